#pragma once

#include "imageio/DecodeOptions.h"

#include <functional>

/** PNG decoding over the system libpng that can be stopped part-way, with the same pixels
    as JUCE's own PNG loader; the pixel data of plain 8-bit RGB and RGBA files is inflated in
    one piece by libdeflate, with libpng's pixels. Errors never crash: they end in a null image
    with libpng's reason. */
class PngCodec final
{
public:
    using ShouldStop = std::function<bool()>;

    /** True when the bytes start with the 8-byte PNG signature. */
    static bool looksLikePng (const void* data, size_t size) noexcept;

    /** Decodes to sRGB: premultiplied Image::ARGB when the file has an alpha channel or a
        tRNS chunk, Image::RGB otherwise; grey and palette files come out as RGB, 16-bit
        samples are rounded to 8 bits, an iCCP profile is converted from, and no gamma is applied. Returns null with
        the reason in `error` on any failure (a cut-off file included), for images whose
        pixels JUCE's bitmaps cannot address, and with "stopped" as soon as `shouldStop`
        (polled every few rows) says so. */
    static juce::Image decode (const void* data, size_t size, const ShouldStop& shouldStop = {},
                               juce::String* error = nullptr);

    /** The same, within the options' pixel limit, reserving the pixels' memory before allocating it. */
    static juce::Image decode (const void* data, size_t size, const DecodeOptions& options, juce::String* error = nullptr);

    /** The longest side libpng is allowed to accept (its usual default). */
    static constexpr int maxDimension = 1000000;

    /** Encodes as an 8-bit sRGB PNG: RGB from an RGB image, RGBA with straight (not
        premultiplied) colours from an ARGB one, grey from a single-channel one. On failure
        or a stop (polled every few rows) returns false with the reason in `error` and leaves
        `out` empty. */
    static bool encode (const juce::Image& image, juce::MemoryBlock& out, const ShouldStop& shouldStop = {},
                        juce::String* error = nullptr);

    /** The same at a zlib compression level (0 to 9) with every row filter tried, for when
        the size matters more than the time. */
    static bool encode (const juce::Image& image, juce::MemoryBlock& out, int compressionLevel,
                        const ShouldStop& shouldStop = {}, juce::String* error = nullptr);

    /** An opaque RGB picture of at most 256 colours as an exact palette PNG; false with the
        reason for one with more colours, or with alpha. */
    static bool encodeWithPalette (const juce::Image& image, juce::MemoryBlock& out, int compressionLevel,
                                   const ShouldStop& shouldStop = {}, juce::String* error = nullptr);

    static constexpr int strongestCompression = 9;
};
