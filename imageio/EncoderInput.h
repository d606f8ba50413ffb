#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

/** What every writer checks before it starts, so each refuses the same way: the output and
    the error cleared, a picture to write, and no side longer than the format can hold. */
class EncoderInput final
{
public:
    EncoderInput() = delete;

    /** False, with the reason in `error` (when given), when the image cannot be written;
        `tooLarge` gives the format's own words for a side over `maxSide`. */
    static bool accept (const juce::Image& image, int maxSide, const std::function<juce::String()>& tooLarge,
                        juce::MemoryBlock& out, juce::String* error);
};
