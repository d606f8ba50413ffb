#pragma once

#include "imageio/DecodeOptions.h"

/** WebP decoding over the system libwebp, fed a slice of the file at a time so a stop is
    noticed part-way. Lossy, lossless and with alpha; of an animation, the first frame. */
class WebpCodec final
{
public:
    WebpCodec() = delete;

    /** True when the bytes start with a RIFF header of type WEBP. */
    static bool looksLikeWebp (const void* data, size_t size) noexcept;

    /** Image::RGB, or premultiplied Image::ARGB when the picture has alpha; converted to sRGB
        from an ICCP profile. Null with the reason in `error` for damaged or cut-off files,
        pictures over the limit (refused from the header), and "stopped" when the options say so. */
    static juce::Image decode (const void* data, size_t size, const DecodeOptions& options, juce::String* error = nullptr);
};
