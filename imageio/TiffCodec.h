#pragma once

#include "imageio/DecodeOptions.h"

/** TIFF decoding over the system libtiff: the first page, 8 or 16 bits a sample, RGB, grey,
    palette or CMYK, with or without alpha (CMYK's extra samples are left out), stripped or tiled. Every decode has its own error
    handlers and a cap on libtiff's single allocations, so threads do not mix their messages
    and a damaged file cannot ask for gigabytes. */
class TiffCodec final
{
public:
    TiffCodec() = delete;

    /** True when the bytes start with a little- or big-endian TIFF (or BigTIFF) header. */
    static bool looksLikeTiff (const void* data, size_t size) noexcept;

    /** Image::RGB, or premultiplied Image::ARGB when the page has an alpha sample; converted to
        sRGB from an embedded ICC profile (CMYK by the naive formula without one). The page is
        given as stored: its Orientation tag is applied by the caller. Null with the reason in
        `error` on failure, and "stopped" when the options say so. */
    static juce::Image decode (const void* data, size_t size, const DecodeOptions& options, juce::String* error = nullptr);

    /** Whether `pieces` strips or tiles of `pieceBytes` each, as libtiff decodes them, are in
        proportion to a picture of width x height: at most 16 bytes a pixel (four 32-bit samples),
        plus 64 MB for tiles that overhang a small picture. libtiff decodes and clears every
        strip or tile whole, so a small file claiming dozens of samples a pixel, or tiles far
        larger than its picture, would otherwise take minutes over a few pixels. */
    static bool piecesFitPicture (juce::uint64 pieces, juce::uint64 pieceBytes, juce::uint32 width, juce::uint32 height) noexcept;

    /** The Orientation tag of the first page (1 to 8), 1 when missing or not a TIFF. */
    static int readOrientation (const void* data, size_t size);
};
