/*
 * Compresses a JUCE image to lossy WebP in memory and hands the bytes over once encoding has
 * succeeded. Pixels are first brought to a layout libwebp can import: grey is widened to RGB,
 * premultiplied ARGB is made straight, and RGB goes in as it is. During encoding libwebp calls
 * back into this code to append output and to ask whether to stop. One job object holds the
 * libwebp state, and failures become a text for the caller. Memory exceptions from the larger
 * buffers are caught and reported the same way.
 */
#include "imageio/WebpEncoder.h"

#include "core/ImageMemory.h"
#include "imageio/EncoderInput.h"

#include <new>
#include <vector>

#include <webp/encode.h>

namespace
{
// Ties the public limit to the installed header, so a difference stops the build instead of
// surfacing as a failed encode.
static_assert (WebpEncoder::maxDimension == WEBP_MAX_DIMENSION, "libwebp's limit changed");

constexpr bool blueFirst = juce::PixelRGB::indexB == 0;

// Codes without their own text leave the switch and get the general message with their number.
juce::String reasonFor (WebPEncodingError code)
{
    switch (code)
    {
        case VP8_ENC_ERROR_OUT_OF_MEMORY:
        case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:  return "not enough memory for the WebP encoder";
        case VP8_ENC_ERROR_BAD_DIMENSION:            return "WebP sides are limited to " + juce::String (WebpEncoder::maxDimension) + " pixels";
        case VP8_ENC_ERROR_PARTITION0_OVERFLOW:
        case VP8_ENC_ERROR_PARTITION_OVERFLOW:       return "the picture is too detailed for one WebP partition";
        case VP8_ENC_ERROR_FILE_TOO_BIG:             return "the WebP data would exceed 4 GiB";
        case VP8_ENC_ERROR_USER_ABORT:               return "stopped";
        case VP8_ENC_OK:
        case VP8_ENC_ERROR_NULL_PARAMETER:
        case VP8_ENC_ERROR_INVALID_CONFIGURATION:
        case VP8_ENC_ERROR_BAD_WRITE:
        case VP8_ENC_ERROR_LAST:
        default: break;
    }

    return "the WebP encoder failed (error " + juce::String ((int) code) + ")";
}

// Progress hook: returning 0 makes libwebp abort with VP8_ENC_ERROR_USER_ABORT, which reasonFor
// turns into "stopped". An empty ShouldStop is tested before the call and lets the encode run on.
int keepGoing (int, const WebPPicture* picture)
{
    const auto& shouldStop = *static_cast<const WebpEncoder::ShouldStop*> (picture->user_data);
    return shouldStop != nullptr && shouldStop() ? 0 : 1;
}

/** Straight colours from premultiplied ones, in the image's byte order, rounded rather than cut. */
std::vector<uint8_t> unpremultiplied (const juce::Image::BitmapData& pixels)
{
    // Packed without row padding, which is why encode passes width * 4 as the stride.
    std::vector<uint8_t> straight ((size_t) pixels.width * (size_t) pixels.height * 4);
    auto* out = straight.data();

    for (int y = 0; y < pixels.height; ++y)
    {
        // Fetched anew for each row, since the image's rows may be padded.
        const auto* in = pixels.getLinePointer (y);

        for (int x = 0; x < pixels.width; ++x, in += 4, out += 4)
        {
            const auto alpha = (juce::uint32) in[juce::PixelARGB::indexA];

            // Adding alpha / 2 rounds to nearest: a stored 64 at alpha 128 gives (16320 + 64) /
            // 128 = 128. Alpha 0 gives 0 and avoids the division. The cap covers colours above
            // their alpha: 200 at alpha 100 would give 510 and becomes 255.
            for (int c = 0; c < 3; ++c)
                out[c] = alpha == 0 ? 0 : (uint8_t) juce::jmin (255u, ((juce::uint32) in[c] * 255u + alpha / 2) / alpha);

            out[3] = (uint8_t) alpha;
        }
    }

    return straight;
}

/** A single-channel picture as grey RGB, as the PNG writer and the resampler take it (JUCE's own
    conversion draws it as a mask, and does not check its memory). */
juce::Image greyAsRgb (const juce::Image& grey)
{
    // A std::bad_alloc from here is left to encode, which catches it.
    auto rgb = ImageMemory::make (juce::Image::RGB, grey.getWidth(), grey.getHeight(), false);
    const juce::Image::BitmapData in (grey, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData out (rgb, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < in.height; ++y)
    {
        const auto* from = in.getLinePointer (y);
        auto* to = out.getLinePointer (y);

        for (int x = 0; x < in.width; ++x, to += 3)
            to[0] = to[1] = to[2] = from[x * in.pixelStride];
    }

    return rgb;
}

/** Owns libwebp's picture and output buffer, so every way out frees them. */
struct Encoding
{
    // Done at construction so that the destructor can clear the writer on any path, even before
    // anything was written.
    Encoding()   { WebPMemoryWriterInit (&writer); }

    ~Encoding()
    {
        // WebPPictureFree may only see a picture that WebPPictureInit has set up; the flag stays
        // false when that step failed or was not reached.
        if (pictureReady)
            WebPPictureFree (&picture);

        WebPMemoryWriterClear (&writer);
    }

    WebPConfig config {};
    WebPPicture picture {};
    WebPMemoryWriter writer {};
    bool pictureReady = false;
};

void report (juce::String* error, const juce::String& reason)
{
    if (error != nullptr)
        *error = reason;
}
} // namespace

bool WebpEncoder::encode (const juce::Image& image, juce::MemoryBlock& out, int quality,
                          const ShouldStop& shouldStop, juce::String* error)
{
    if (! EncoderInput::accept (image, maxDimension, [] { return reasonFor (VP8_ENC_ERROR_BAD_DIMENSION); }, out, error))
        return false;

    Encoding job;

    // Both calls compare the library's ABI version with the headers. If the first fails the second
    // does not run, so the picture is marked ready only after both.
    if (! WebPConfigInit (&job.config) || ! WebPPictureInit (&job.picture))
    {
        report (error, "the WebP library does not match its headers");
        return false;
    }

    job.pictureReady = true;
    // Out-of-range values are clamped: 0 becomes 1 and 150 becomes 100.
    job.config.quality = (float) juce::jlimit (1, 100, quality);

    auto& picture = job.picture;
    // Has to be set before the import, as it makes the importer fill the ARGB plane instead of
    // converting to YUV at once.
    picture.use_argb = 1;
    picture.width = image.getWidth();
    picture.height = image.getHeight();
    picture.writer = WebPMemoryWrite;
    // WebPMemoryWrite finds its growing buffer through this pointer.
    picture.custom_ptr = &job.writer;
    picture.progress_hook = keepGoing;
    // The cast only fits the void pointer; keepGoing reads it back as const. The reference stays
    // valid because WebPEncode runs within this call.
    picture.user_data = const_cast<ShouldStop*> (&shouldStop);

    // Shares the caller's pixels; the grey case replaces this handle and leaves the caller's image
    // alone.
    auto source = image;

    if (source.getFormat() == juce::Image::SingleChannel)
    {
        try
        {
            source = greyAsRgb (image);
        }
        catch (const std::bad_alloc&)
        {
            report (error, reasonFor (VP8_ENC_ERROR_OUT_OF_MEMORY));
            return false;
        }
    }

    // Opened after the possible grey conversion, so the format tested below is ARGB or
    // three-channel.
    const juce::Image::BitmapData pixels (source, juce::Image::BitmapData::readOnly);
    int imported = 0;

    if (pixels.pixelFormat == juce::Image::ARGB)
    {
        // Lives in this block alone: the import copies the pixels, so the buffer is freed before
        // encoding needs memory of its own.
        std::vector<uint8_t> straight;

        // Up to a gigabyte for the largest canvas: a refusal, not the end of the worker.
        try
        {
            straight = unpremultiplied (pixels);
        }
        catch (const std::bad_alloc&)
        {
            report (error, reasonFor (VP8_ENC_ERROR_OUT_OF_MEMORY));
            return false;
        }

        const auto stride = pixels.width * 4;
        imported = blueFirst ? WebPPictureImportBGRA (&picture, straight.data(), stride)
                             : WebPPictureImportRGBA (&picture, straight.data(), stride);
    }
    else
    {
        // No copy is needed here; lineStride lets libwebp step over row padding.
        imported = blueFirst ? WebPPictureImportBGR (&picture, pixels.data, pixels.lineStride)
                             : WebPPictureImportRGB (&picture, pixels.data, pixels.lineStride);
    }

    // A failed import that left no code is reported as lack of memory.
    if (! imported)
    {
        report (error, reasonFor (picture.error_code != VP8_ENC_OK ? picture.error_code : VP8_ENC_ERROR_OUT_OF_MEMORY));
        return false;
    }

    if (! WebPValidateConfig (&job.config))
    {
        report (error, reasonFor (VP8_ENC_ERROR_INVALID_CONFIGURATION));
        return false;
    }

    // Runs the whole compression, calling the writer and the progress hook along the way; a stop
    // request also ends up in this branch.
    if (! WebPEncode (&job.config, &picture))
    {
        // Some of libwebp's allocations (the alpha plane's among them) fail without a code.
        report (error, reasonFor (picture.error_code != VP8_ENC_OK ? picture.error_code : VP8_ENC_ERROR_OUT_OF_MEMORY));
        return false;
    }

    try
    {
        // Copies the bytes, since job frees the writer's buffer on return.
        out.replaceAll (job.writer.mem, job.writer.size);
    }
    catch (const std::bad_alloc&)
    {
        report (error, "not enough memory for the WebP data");
        return false;
    }

    return true;
}
