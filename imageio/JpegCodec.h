#pragma once

#include "imageio/DecodeOptions.h"

#include <functional>

/** JPEG decoding and encoding over the system libjpeg that can be stopped part-way, with the
    same pixels and bytes as JUCE's own JPEG reader and writer. Errors never crash: they end
    in a null image or `false` with libjpeg's reason. */
class JpegCodec final
{
public:
    using ShouldStop = std::function<bool()>;

    /** True when the bytes start like a JPEG (SOI marker). */
    static bool looksLikeJpeg (const void* data, size_t size) noexcept;

    /** Decodes to an Image::RGB image in sRGB; grey JPEGs come out as grey RGB. An ICC profile
        in APP2 markers is converted from; CMYK and YCCK (inverted when an Adobe marker says
        Adobe wrote them) go through their profile or the naive formula. Returns null with the
        reason in `error` on any failure, and with "stopped" as soon as `shouldStop` (polled
        every scanline or so) says so. More than maxScans scans are refused. */
    static juce::Image decode (const void* data, size_t size, const ShouldStop& shouldStop = {},
                               juce::String* error = nullptr);

    /** The same, within the options' pixel limit, reserving the pixels' memory before allocating it.
        With targets in the options the picture is decoded at the smallest DCT scale (1/8 to 8/8)
        that serves them all; the limit and the reservation count the scaled pixels (and a
        progressive picture's stored size, whose coefficients are all held). */
    static juce::Image decode (const void* data, size_t size, const DecodeOptions& options, juce::String* error = nullptr);

    /** Encodes an image of any pixel format as a baseline JPEG (taking the unpremultiplied RGB
        of ARGB images). On failure or a stop returns false with the reason in `error` and
        leaves `out` empty. Sides longer than 65500 pixels are refused. */
    static bool encode (const juce::Image& image, juce::MemoryBlock& out, float quality = 0.85f,
                        const ShouldStop& shouldStop = {}, juce::String* error = nullptr);

    /** A JPEG with more scans than this is refused as soon as the next one starts. Encoders
        write about ten (libjpeg's simple progression 10, grey 6); each scan is a pass over every
        block, so a file repeating one scan a thousand times costs a minute. libjpeg-turbo's own
        tools stop at 500 when asked to; half that is still 25 times any encoder's count. */
    static constexpr int maxScans = 256;

    /** libjpeg's limit on either side. */
    static constexpr int maxDimension = 65500;
};
