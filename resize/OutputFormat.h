#pragma once

#include <juce_core/juce_core.h>

/** One target format: the canvas every input is fitted onto, and the folder it goes to. */
struct OutputFormat
{
    juce::String deviceName;
    int width = 0;
    int height = 0;

    bool operator== (const OutputFormat& other) const noexcept
    {
        return deviceName == other.deviceName && width == other.width && height == other.height;
    }
};
