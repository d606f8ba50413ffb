#pragma once

#include "resize/OutputFormat.h"

#include <functional>

/** Turns a fitted canvas into the bytes of its format's file, within the format's maximum
    size when it has one, and puts them in place. When a lossy format's quality had to be
    lowered to fit, a note says so; it is kept by output path for the job's report. */
class FormatEncoder final
{
public:
    FormatEncoder() = delete;

    struct Encoded
    {
        bool ok = false;
        juce::MemoryBlock bytes;
        juce::String error;
        int quality = 0;     // the quality used, for JPEG and WebP
        juce::String note;   // "quality 62 to fit 300 KB" when it was lowered, else empty
    };

    /** Encodes in the format's type at its quality, or at the highest quality from there down
        that fits its maximum size; a canvas that cannot fit fails with the size it would have. */
    static Encoded encode (const juce::Image& canvas, const OutputFormat& format, const std::function<bool()>& shouldStop = {});

    /** The same for a worker that writes the bytes itself: `encoded` holds them, or `error`
        says why not, and the note is kept for the target (or an older one forgotten). The
        report reads notes of written outputs only, so a write that fails later does no harm. */
    static bool encode (const juce::Image& canvas, const OutputFormat& format, const juce::File& target, juce::MemoryBlock& encoded,
                        const std::function<bool()>& shouldStop, juce::String& error);

    /** Encodes, then puts the bytes in place of the target whole (or leaves it as it was),
        and keeps the note for the target (or forgets an older one). */
    static juce::Result writeReplacing (const juce::Image& canvas, const OutputFormat& format, const juce::File& target,
                                        const std::function<bool()>& shouldStop = {});

    /** What the last write to this output noted, or an empty string. */
    static juce::String noteFor (const juce::String& outputPath);

    /** Keeps (or, when empty, forgets) the note of an output just put in place. */
    static void recordNote (const juce::String& outputPath, const juce::String& note);
};
