#pragma once

#include <juce_core/juce_core.h>

/** One input that did not become an output of one format, and why. */
struct FileFailure
{
    enum class Kind
    {
        unreadable,      // the input is missing, unreadable or not an image
        unwritable,      // the output or its folder could not be written
        protectedInput   // the output would have replaced an input of the job
    };

    juce::String input;
    juce::String format;
    Kind kind = Kind::unreadable;
    juce::String reason;
};
