/*
 * Turns a WebP file in memory into a JUCE image by letting libwebp write straight into the image's
 * rows. A demuxer first finds the canvas size, the first frame and any colour profile; the limits
 * are checked before pixels are allocated, then an incremental decoder fills them and the profile
 * conversion comes last. The outcome, image or reason, collects in one object that the public
 * entry point unpacks. The demuxer points into the caller's bytes, so these must stay in place
 * until decoding returns.
 */
#include "imageio/WebpCodec.h"

#include "imageio/SrgbConversion.h"

#include <cstring>
#include <memory>

#include <webp/decode.h>
#include <webp/demux.h>

namespace
{
// Chooses the libwebp output mode that matches JUCE's byte order, so no channel swap is needed
// afterwards.
constexpr bool blueFirst = juce::PixelRGB::indexB == 0;
// 65536 bytes between two looks at the stop request: a 200000-byte frame is fed up to 65536,
// 131072, 196608 and then 200000.
constexpr size_t bytesPerStep = 1 << 16;

struct DemuxDeleter
{
    void operator() (WebPDemuxer* demux) const { WebPDemuxDelete (demux); }
};

struct DecoderDeleter
{
    void operator() (WebPIDecoder* decoder) const { WebPIDelete (decoder); }
};

juce::String reasonFor (VP8StatusCode status)
{
    switch (status)
    {
        case VP8_STATUS_OUT_OF_MEMORY:
            return "not enough memory to decode";
        case VP8_STATUS_INVALID_PARAM:
            return "libwebp refused the parameters";
        case VP8_STATUS_BITSTREAM_ERROR:
            return "the picture data is damaged";
        case VP8_STATUS_UNSUPPORTED_FEATURE:
            return "the file uses a feature libwebp does not support";
        case VP8_STATUS_NOT_ENOUGH_DATA:
        // Reaches this text when every byte has been fed and the decoder still waits for more.
        case VP8_STATUS_SUSPENDED:
            return "the file ends before its pixels do";
        case VP8_STATUS_USER_ABORT:
            return "stopped";
        case VP8_STATUS_OK:
            break;
    }

    return "libwebp error " + juce::String ((int) status);
}

// The image, the reason, fail and allocateImage come from the base; run returns false as soon as
// one step fails.
struct Decoding : DecodeOptions::Outcome
{
    bool run (const juce::uint8* data, size_t size, const DecodeOptions& options)
    {
        const WebPData whole{data, size};
        WebPDemuxState state = WEBP_DEMUX_PARSE_ERROR;
        // The partial parser accepts a cut-off file and tells through state how far it got, so a
        // size can be refused even when the rest is absent.
        const std::unique_ptr<WebPDemuxer, DemuxDeleter> demux (WebPDemuxPartial (&whole, &state));

        if (demux == nullptr || state == WEBP_DEMUX_PARSE_ERROR)
            return fail ("the file's structure is damaged");

        if (state == WEBP_DEMUX_PARSING_HEADER)
            return fail ("the file ends inside its header");

        // Comes before the completeness check and the allocation: an oversized, truncated file is
        // reported as oversized.
        if (const auto refusal = options.refusalFor ((juce::int64) WebPDemuxGetI (demux.get(), WEBP_FF_CANVAS_WIDTH),
                                                     (juce::int64) WebPDemuxGetI (demux.get(), WEBP_FF_CANVAS_HEIGHT));
            refusal.isNotEmpty())
            return fail (refusal);

        if (state != WEBP_DEMUX_DONE)
            return fail ("the file ends before its pixels do");

        // Frames count from 1; libwebp takes 0 to mean the last one.
        WebPIterator frame{};

        if (!WebPDemuxGetFrame (demux.get(), 1, &frame))
            return fail ("the file has no picture");

        // These point into the caller's data, not into the iterator, so they stay valid after its
        // release.
        const auto* bitstream = frame.fragment.bytes;
        const auto length = frame.fragment.size;
        WebPDemuxReleaseIterator (&frame);

        WebPDecoderConfig config;

        if (!WebPInitDecoderConfig (&config))
            return fail ("libwebp does not match the version it was built for");

        if (const auto status = WebPGetFeatures (bitstream, length, &config.input); status != VP8_STATUS_OK)
            return fail (reasonFor (status));

        // The frame's own size, which in an animation can be smaller than the canvas checked
        // above.
        const auto width = config.input.width;
        const auto height = config.input.height;
        const auto hasAlpha = config.input.has_alpha != 0;

        if (!allocateImage (options, hasAlpha, width, height))
            return false;

        {
            // The block ends this write access before the profile conversion works on the same
            // image. The decoder, declared later, is destroyed before it.
            const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

            // Straight into the image's rows, premultiplied as JUCE keeps them.
            config.output.colorspace = hasAlpha ? (blueFirst ? MODE_bgrA : MODE_Argb) : (blueFirst ? MODE_BGR : MODE_RGB);
            // Tells libwebp that the buffer belongs to the caller: it neither allocates nor frees
            // it.
            config.output.is_external_memory = 1;
            config.output.u.RGBA.rgba = pixels.data;
            config.output.u.RGBA.stride = pixels.lineStride;
            config.output.u.RGBA.size = (size_t) pixels.lineStride * (size_t) height;

            // Created without data. It keeps pointers into config, which therefore has to outlive
            // it.
            const std::unique_ptr<WebPIDecoder, DecoderDeleter> decoder (WebPIDecode (nullptr, 0, &config));

            if (decoder == nullptr)
                return fail ("not enough memory to start libwebp");

            auto status = VP8_STATUS_SUSPENDED;

            // SUSPENDED means that more input is wanted; success or an error ends the loop early.
            for (size_t fed = 0; fed < length && status == VP8_STATUS_SUSPENDED;)
            {
                if (options.stopRequested())
                    return fail ("stopped");

                fed = juce::jmin (length, fed + bytesPerStep);
                // WebPIUpdate wants the whole prefix from the first byte, not just the new slice,
                // hence the unchanged pointer and growing length.
                status = WebPIUpdate (decoder.get(), bitstream, fed);
            }

            if (status != VP8_STATUS_OK)
                return fail (reasonFor (status));
        }

        WebPChunkIterator profile{};

        if ((WebPDemuxGetI (demux.get(), WEBP_FF_FORMAT_FLAGS) & ICCP_FLAG) != 0 && WebPDemuxGetChunk (demux.get(), "ICCP", 1, &profile))
        {
            const auto converted = SrgbConversion::toSrgb (image, profile.chunk.bytes, profile.chunk.size, options);
            // Released after the conversion has read the profile bytes, and before the result is
            // tested, so both ways out pass here.
            WebPDemuxReleaseChunkIterator (&profile);

            if (!converted)
                return fail ("stopped");
        }

        return true;
    }
};
} // namespace

bool WebpCodec::looksLikeWebp (const void* data, size_t size) noexcept
{
    // Bytes 4 to 7 hold the RIFF length and are not compared. The null and size tests come first,
    // so memcmp never reads past a short buffer.
    const auto* bytes = static_cast<const char*> (data);
    return data != nullptr && size >= 12 && std::memcmp (bytes, "RIFF", 4) == 0 && std::memcmp (bytes + 8, "WEBP", 4) == 0;
}

juce::Image WebpCodec::decode (const void* data, size_t size, const DecodeOptions& options, juce::String* error)
{
    Decoding decoding;
    const auto ok = data != nullptr && size > 0 ? decoding.run (static_cast<const juce::uint8*> (data), size, options)
                                                : decoding.fail ("no data");

    if (error != nullptr)
        *error = ok ? juce::String() : decoding.reason;

    // After a failure the image may be partly filled, so an empty one is returned instead.
    return ok ? decoding.image : juce::Image();
}
