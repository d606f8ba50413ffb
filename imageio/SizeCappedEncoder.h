#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

/** Encodes a picture so that its file stays within a number of bytes: lossy formats at the
    highest quality that fits, PNG with the strongest compression and, for an opaque picture,
    the smallest exact layout. Every try is made in memory; only the chosen bytes are kept. */
class SizeCappedEncoder final
{
public:
    SizeCappedEncoder() = delete;

    using ShouldStop = std::function<bool()>;

    /** Encodes at one quality into `out`; false with the reason on failure. */
    using EncodeAt = std::function<bool (int quality, juce::MemoryBlock& out, juce::String& error)>;

    struct Outcome
    {
        bool ok = false;
        juce::MemoryBlock bytes;
        int quality = 0;       // the quality the bytes were made at (lossy formats)
        int encodings = 0;     // how many encodings were made to find them
        juce::String error;    // why nothing fits, or the encoder's reason
    };

    /** Below this quality a lossy picture is not lowered: what is left is blocks and smears. */
    static constexpr int lowestQuality = 30;

    /** The highest quality from `quality` down to lowestQuality (or `quality` when that is
        lower) whose encoding has at most maxBytes, found by bisection: the result fits and the
        quality one above it does not (or is `quality` itself). maxBytes of 0 or less is no limit. */
    static Outcome fitLossy (const EncodeAt& encodeAt, int quality, juce::int64 maxBytes);

    /** A PNG of at most maxBytes: the usual encoding, else the strongest compression, else
        for an opaque picture the smallest exact file of a grey one (all pixels grey) and a
        palette one (at most 256 colours). A picture with alpha keeps its 32 bits. */
    static Outcome fitPng (const juce::Image& image, juce::int64 maxBytes, const ShouldStop& shouldStop = {});

    /** A size as people read it: "512 bytes", "300 KB", "1.4 MB" (1000-based, one decimal
        at most, never rounded down to the limit it is compared with). */
    static juce::String describeBytes (juce::int64 bytes);

    /** "would be 1.4 MB at quality 30, over the 1 MB limit" and the like. */
    static juce::String overLimit (juce::int64 bytes, const juce::String& how, juce::int64 maxBytes);

    /** Whether every pixel of an opaque picture has equal red, green and blue. */
    static bool isOpaqueGrey (const juce::Image& image);
};
