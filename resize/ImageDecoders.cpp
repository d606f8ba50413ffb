/*
 * Picks a codec by asking each row of one fixed table whether it knows the bytes, then runs that
 * codec and turns its picture by the EXIF orientation. The lookup and the list of format names
 * walk the same table, so a new row reaches both. The orientation is read before decoding, because
 * it decides how much memory the codec has to reserve.
 */
#include "resize/ImageDecoders.h"

#include "resize/ExifOrientation.h"
#include "resize/GifCodec.h"
#include "resize/JpegCodec.h"
#include "resize/PngCodec.h"

#include <new>

namespace
{
juce::Image decodeJpeg (const void* data, size_t size, const DecodeOptions& options, juce::String* error)
{
    return JpegCodec::decode (data, size, options, error);
}

juce::Image decodePng (const void* data, size_t size, const DecodeOptions& options, juce::String* error)
{
    return PngCodec::decode (data, size, options, error);
}

juce::Image decodeGif (const void* data, size_t size, const DecodeOptions& options, juce::String* error)
{
    return GifCodec::decode (data, size, options, error);
}
} // namespace

const std::vector<ImageDecoders::Reader>& ImageDecoders::all()
{
    // Built on the first call and kept until the program ends, so the pointers find() hands out
    // stay valid.
    static const std::vector<Reader> readers {
        { "PNG", PngCodec::looksLikePng, decodePng },
        { "JPEG", JpegCodec::looksLikeJpeg, decodeJpeg },
        { "GIF", GifCodec::looksLikeGif, decodeGif },
    };

    return readers;
}

const ImageDecoders::Reader* ImageDecoders::find (const void* data, size_t size)
{
    for (const auto& reader : all())
        if (reader.recognises (data, size))
            return &reader;

    return nullptr;
}

juce::String ImageDecoders::describeFormats()
{
    juce::StringArray names;

    for (const auto& reader : all())
        names.add (reader.name);

    // Taken off before joining, so that it can follow "or"; a single name leaves the list empty
    // and is returned alone.
    const auto last = names.strings.removeAndReturn (names.size() - 1);
    return names.isEmpty() ? last : names.joinIntoString (", ") + " or " + last;
}

juce::Image ImageDecoders::decode (const void* data, size_t size, const DecodeOptions& options, juce::String* error)
{
    const auto fail = [error] (const juce::String& reason)
    {
        if (error != nullptr)
            *error = reason;

        return juce::Image();
    };

    const auto* reader = find (data, size);

    if (reader == nullptr)
        return fail ({});

    // Phone photos are stored sideways with a note on how to turn them; turning makes a copy.
    const auto orientation = ExifOrientation::readOrientation (data, size);
    const auto copies = orientation >= 2 && orientation <= 8 ? 2 : 1;

    auto readerOptions = options;

    // The wrapper holds `options` by reference, so it must not outlive this call. A codec asking
    // for 10 bytes makes the caller's function see 20.
    if (copies > 1 && options.reserve != nullptr)
        readerOptions.reserve = [&options, copies] (juce::int64 bytes) { return options.reserve (bytes * copies); };

    juce::String reason;
    auto pixels = reader->decode (data, size, readerOptions, &reason);

    if (! pixels.isValid())
        return fail (reason);

    // Covers the turning alone: a std::bad_alloc leaving the codec above goes on to the caller.
    try
    {
        return ExifOrientation::applyOrientation (pixels, orientation);
    }
    catch (const std::bad_alloc&)
    {
        return fail ("not enough memory to turn the picture upright");
    }
}
