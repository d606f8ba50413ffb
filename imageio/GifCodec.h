#pragma once

#include "imageio/DecodeOptions.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>

/** GIF decoding over the system giflib that can be stopped part-way and spends no memory on
    pixels before the size is checked. Shows what JUCE's loader shows of a normal GIF: the
    first frame only. Errors never crash: they end in a null image with the reason. */
class GifCodec final
{
public:
    /** True when the bytes start with "GIF87a" or "GIF89a". */
    static bool looksLikeGif (const void* data, size_t size) noexcept;

    /** Decodes the first frame onto a canvas of the file's logical screen size. Like JUCE's
        loader: Image::RGB, or premultiplied Image::ARGB when a graphic control block names a
        transparent colour (its pixels come out clear). A frame smaller than the screen also
        gives ARGB, the rest of the screen clear.
        Returns null with the reason in `error` for a screen or frame without pixels or over
        `options.maxPixels`, a frame reaching outside the screen, a frame without a colour
        map, a colour index beyond the map, an LZW code size above 8 bits, damaged data or a
        file that ends before the frame's pixel data does, and with "stopped" when
        `options.reserveBytes` says no or `options.stopRequested()` (polled every few rows)
        says so. */
    static juce::Image decode (const void* data, size_t size, const DecodeOptions& options, juce::String* error = nullptr);

    /** The same with the default limits and only a stop check. */
    static juce::Image decode (const void* data, size_t size, const std::function<bool()>& shouldStop = {},
                               juce::String* error = nullptr);
};
