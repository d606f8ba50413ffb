#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** What a reader of an input image may spend, asked before the pixels are allocated. */
struct DecodeOptions
{
    using ShouldStop = std::function<bool()>;

    /** Asks for the bytes the decoded pixels will take; may wait until other images are
        dropped. False means give up (the job is stopping). */
    using Reserve = std::function<bool (juce::int64 bytes)>;

    /** Larger than any camera's picture, small enough to decode in well under a gigabyte. */
    static constexpr juce::int64 defaultMaxPixels = 200'000'000;

    juce::int64 maxPixels = defaultMaxPixels;
    ShouldStop shouldStop;
    Reserve reserve;

    bool stopRequested() const { return shouldStop != nullptr && shouldStop(); }
    bool reserveBytes (juce::int64 bytes) const { return reserve == nullptr || reserve (bytes); }

    /** Why an image of this size is refused, or empty when it is within the limit. */
    juce::String refusalFor (juce::int64 width, juce::int64 height) const
    {
        if (width <= 0 || height <= 0)
            return "the image has no pixels (" + juce::String (width) + " x " + juce::String (height) + ")";

        if (width * height <= maxPixels)
            return {};

        return "the image is " + juce::String (width) + " x " + juce::String (height) + " pixels, more than the limit of "
             + juce::String (maxPixels) + " (--max-pixels raises it)";
    }
};
