#pragma once

#include <juce_core/juce_core.h>

/** One target format: the canvas every input is fitted onto, and the folder it goes to. */
struct OutputFormat
{
    juce::String deviceName;
    int width = 0;
    int height = 0;

    /** Why the entry cannot be used (a bad size, no name); empty when it can. */
    juce::String problem;

    bool isUsable() const noexcept    { return problem.isEmpty(); }

    bool operator== (const OutputFormat& other) const noexcept
    {
        return deviceName == other.deviceName && width == other.width && height == other.height && problem == other.problem;
    }
};
