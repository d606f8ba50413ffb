#pragma once

#include "imageio/DecodeScale.h"
#include "imageio/WorkBudget.h"

#include <juce_graphics/juce_graphics.h>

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

    /** Every canvas the picture goes to, upright: a reader that can shrink while decoding
        stops at the smallest size that still serves them all. Empty means full size. */
    std::vector<DecodeScale::Target> targets;

    ShouldStop shouldStop;
    Reserve reserve;

    /** Asks for more of the input file's bytes than were held for it before it was read (a
        large file's rest, once its start is judged), as reserve does; null when nothing holds them. */
    Reserve reserveInput;

    /** Told the size of each picture a reader admits, before anything is allocated; false
        gives up there, as a refused reserve does. What a read of the size alone needs. */
    std::function<bool (int width, int height)> onAdmit;

    /** The clock of the decode's work budget: the decoding thread's CPU time when null. */
    WorkBudget::Clock workClock;

    /** The decode's work budget, not owned; ImageDecoders::decode gives each reader one. A
        reader's stop polls end the decode once it is spent. */
    WorkBudget* budget = nullptr;

    /** True when the job is stopping or the work budget is spent. */
    bool stopRequested() const { return (shouldStop != nullptr && shouldStop()) || (budget != nullptr && budget->exceeded()); }

    /** Grants the work budget a picture of this size: called by a reader once its header gives
        the stored size, which is what decoding it costs (admit does it for the admitted size). */
    void allowWorkFor (juce::int64 width, juce::int64 height) const;

    bool reserveBytes (juce::int64 bytes) const { return reserve == nullptr || reserve (bytes); }

    /** A pixel limit as written by a person: a whole number above zero, digits only.
        False (and `pixels` untouched) for anything else. */
    static bool parsePixelCount (const juce::String& text, juce::int64& pixels);

    /** Why an image of this size is refused, or empty when it is within the limit. */
    juce::String refusalFor (juce::int64 width, juce::int64 height) const;

    /** Checks the size against the limit and reserves the image's bytes: the step before a
        reader allocates. False with the reason ("stopped" when the job is stopping). */
    bool admit (int width, int height, int bytesPerPixel, juce::String& refusal) const;

    /** The bytes of a JUCE software image of this size, rows padded as JUCE pads them. */
    static juce::int64 bytesFor (juce::int64 width, juce::int64 height, int bytesPerPixel) noexcept;

    /** An uncleared software image, ARGB when the picture has alpha and RGB otherwise, marked
        with whether it had alpha; or null with the reason when memory runs out: an allocation
        failure ends one file, not the job. */
    static juce::Image allocate (bool hasAlpha, int width, int height, juce::String& refusal);

    /** What a reader leaves: the picture, or no picture and the reason. Readers build on it. */
    struct Outcome
    {
        juce::Image image;
        juce::String reason;

        /** Drops the picture and keeps the reason; false, for a reader to return. */
        bool fail (const juce::String& why);

        /** Admits the picture's size and allocates it, as admit and allocate do; false with
            the reason when either refuses. */
        bool allocateImage (const DecodeOptions& options, bool hasAlpha, int width, int height);
    };
};
