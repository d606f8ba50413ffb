#pragma once

#include "imageio/DecodeOptions.h"

/** A reader of Windows and OS/2 bitmaps of our own: no Debian library is made for BMP. Every
    field is checked against the file's length before it is read, and nothing is allocated
    before the size is within the limit. Reads 1, 4 and 8 bit palette pictures (also RLE4 and
    RLE8), 16, 24 and 32 bit ones (with or without bit fields), bottom-up and top-down. */
class BmpCodec final
{
public:
    BmpCodec() = delete;

    /** True when the bytes start with "BM" and a known header size. */
    static bool looksLikeBmp (const void* data, size_t size) noexcept;

    /** Image::RGB, or premultiplied Image::ARGB when bit fields give an alpha mask that some
        pixel uses. Pixels an RLE picture skips come out black. Null with the reason in
        `error` for damaged, cut-off or unsupported files, and "stopped" when the options say so. */
    static juce::Image decode (const void* data, size_t size, const DecodeOptions& options, juce::String* error = nullptr);
};
