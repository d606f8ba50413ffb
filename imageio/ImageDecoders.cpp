/*
 * Picks a reader for an input image by its leading bytes and runs it with options adjusted to the
 * picture's orientation. One table of readers drives everything: content detection, the extension
 * test, the format names and the chooser pattern are loops over it, so a new row extends them
 * together. A full decode goes from detection to orientation, adjusted options, reader and finally
 * turning. Reading a size runs the same reader but stops it at the moment it announces its
 * dimensions. The table, built on first use and constant afterwards, is the only state kept
 * between calls.
 */
#include "imageio/ImageDecoders.h"

#include "core/AtomicFileWriter.h"
#include "core/FolderListing.h"
#include "core/RegularFile.h"
#include "imageio/BmpCodec.h"
#include "imageio/ExifOrientation.h"
#include "imageio/GifCodec.h"
#if PIXOLUNE_WITH_HEIF
#include "imageio/HeifCodec.h"
#endif
#include "imageio/JpegCodec.h"
#include "imageio/PngCodec.h"
#include "imageio/TiffCodec.h"
#include "imageio/WebpCodec.h"

#include <algorithm>
#include <limits>
#include <new>

namespace
{
// JpegCodec::decode also has an overload taking a bare stop check; passing DecodeOptions picks the
// one that honours the limits, targets and budget.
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

// A TIFF goes to its own codec for the orientation; other formats go through the EXIF reader. Both
// decode and readSize use this, so they agree on which way up a picture is.
int orientationOf (const void* data, size_t size)
{
    return TiffCodec::looksLikeTiff (data, size) ? TiffCodec::readOrientation (data, size)
                                                 : ExifOrientation::readOrientation (data, size);
}

// Hidden files include the temporary files of an interrupted run, which are never inputs.
bool isHidden (const juce::File& file)
{
    const auto name = file.getFileName();
    return name.startsWithChar ('.') || AtomicFileWriter::isTemporaryName (name) || file.isHidden();
}
} // namespace

const std::vector<ImageDecoders::Reader>& ImageDecoders::all()
{
    // Order matters, as the first row that recognises the bytes wins. HEIC and AVIF share one
    // decoder and differ only in recognition and endings; without PIXOLUNE_WITH_HEIF both vanish
    // from detection, the folder filter and the texts alike.
    static const std::vector<Reader> readers {
        { "PNG", "png", PngCodec::looksLikePng, decodePng },
        { "JPEG", "jpg;jpeg;jpe;jfif", JpegCodec::looksLikeJpeg, decodeJpeg },
        { "GIF", "gif", GifCodec::looksLikeGif, decodeGif },
        { "BMP", "bmp;dib", BmpCodec::looksLikeBmp, BmpCodec::decode },
        { "WebP", "webp", WebpCodec::looksLikeWebp, WebpCodec::decode },
        { "TIFF", "tif;tiff", TiffCodec::looksLikeTiff, TiffCodec::decode },
#if PIXOLUNE_WITH_HEIF
        { "HEIC", "heic;heif;hif", HeifCodec::looksLikeHeic, HeifCodec::decode },
        { "AVIF", "avif", HeifCodec::looksLikeAvif, HeifCodec::decode },
#endif
    };

    return readers;
}

// The result points into the static table, so it stays valid after the call and must not be freed.
const ImageDecoders::Reader* ImageDecoders::find (const void* data, size_t size)
{
    for (const auto& reader : all())
        if (reader.recognises (data, size))
            return &reader;

    return nullptr;
}

const ImageDecoders::Reader* ImageDecoders::findForFile (const juce::File& file)
{
    // Recognition from a file sees no more than these bytes, so a new format whose test looks
    // further in needs bytesToRecognise raised.
    char start[bytesToRecognise];
    const auto count = RegularFile::readStart (file, start, (int) sizeof (start));
    // Only the bytes actually read are judged, so a file shorter than the buffer never exposes its
    // uninitialised rest. An empty or unreadable file gives nullptr.
    return count > 0 ? find (start, (size_t) count) : nullptr;
}

juce::Array<juce::File> ImageDecoders::imagesInFolder (const juce::File& folder, std::vector<LeftOut>* refused,
                                                       const std::function<bool()>& shouldStop)
{
    // Listed as bytes, so a name that is not UTF-8 is kept as it is.
    auto children = FolderListing::entriesOf (folder);
    // Sorting comes before the loop so that an early stop returns the first images by name, not an
    // arbitrary selection.
    std::sort (children.begin(), children.end(), [] (const auto& a, const auto& b) { return a.file < b.file; });
    juce::Array<juce::File> images;

    for (const auto& [child, isFolder] : children)
    {
        if (shouldStop != nullptr && shouldStop())
            break;

        if (isHidden (child))
            continue;

        // Judged by name and type alone: opening one could wait forever.
        if (const auto refusal = RegularFile::refusalAsFile (child); refusal.isNotEmpty())
        {
            if (refused != nullptr && hasImageExtension (child))
                refused->push_back ({ child, refusal });

            continue;
        }

        // The content test opens the file, so it must stay behind the refusal check above. The
        // extension is the fallback that keeps a damaged photo in the list.
        if (! isFolder && (isImageFile (child) || hasImageExtension (child)))
            images.add (child);
    }

    return images;
}

bool ImageDecoders::hasImageExtension (const juce::File& file)
{
    // "photo.JPG" gives ".JPG", then "JPG", which matches the token "jpg" because case is ignored
    // below. A name without an extension gives an empty string and matches nothing.
    const auto extension = file.getFileExtension().fromFirstOccurrenceOf (".", false, false);

    for (const auto& reader : all())
        if (extension.isNotEmpty() && juce::StringArray::fromTokens (reader.extensions, ";", {}).contains (extension, true))
            return true;

    return false;
}

juce::String ImageDecoders::describeFormats()
{
    juce::StringArray names;

    for (const auto& reader : all())
        names.add (reader.name);

    // The last name is taken off to be joined with "or": PNG, JPEG, GIF becomes "PNG, JPEG" and
    // then "PNG, JPEG or GIF". A single name is returned alone.
    const auto last = names.strings.removeAndReturn (names.size() - 1);
    return names.isEmpty() ? last : names.joinIntoString (", ") + " or " + last;
}

juce::String ImageDecoders::fileChooserPattern()
{
    juce::StringArray patterns;

    for (const auto& reader : all())
        for (const auto& extension : juce::StringArray::fromTokens (reader.extensions, ";", {}))
            patterns.add ("*." + extension);

    return patterns.joinIntoString (";");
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

    // An empty reason tells the caller that no reader knew the bytes, as opposed to a reader that
    // failed.
    if (reader == nullptr)
        return fail ({});

    // Phone photos are stored sideways with a note on how to turn them; turning makes a copy.
    const auto orientation = orientationOf (data, size);
    // Orientation 1 and values outside 1 to 8 need no turning, so they reserve once.
    const auto copies = orientation >= 2 && orientation <= 8 ? 2 : 1;

    auto readerOptions = options;

    // Every file gets its own budget, on this thread, whoever calls.
    WorkBudget budget (options.workClock);

    // A budget set by the caller takes precedence over the local one.
    if (readerOptions.budget == nullptr)
        readerOptions.budget = &budget;

    // Orientations 5 to 8 store the picture a quarter turned: its canvases lie the other way.
    if (orientation >= 5 && orientation <= 8)
        readerOptions.targets = DecodeScale::transposed (options.targets);

    // The lambda calls the caller's reserve, not the one being replaced, which would call itself.
    // With orientation 6, a reader asking for 3,000 bytes reserves 6,000.
    if (copies > 1 && options.reserve != nullptr)
        readerOptions.reserve = [&options, copies] (juce::int64 bytes) { return options.reserve (bytes * copies); };

    juce::String reason;
    juce::Image pixels;

    // A reader's allocation that throws fails this file alone.
    try
    {
        pixels = reader->decode (data, size, readerOptions, &reason);
    }
    catch (const std::bad_alloc&)
    {
        return fail ("not enough memory to decode the " + juce::String (reader->name));
    }

    // A reader that gave up because its budget was spent says only that it stopped.
    if (! pixels.isValid())
        return fail (reason == "stopped" && readerOptions.budget->wasExceeded() ? readerOptions.budget->reason() : reason);

    try
    {
        return ExifOrientation::applyOrientation (pixels, orientation);
    }
    catch (const std::bad_alloc&)
    {
        // The size quoted is that of the decoded picture before turning, so its sides may be the
        // reverse of the upright ones.
        return fail ("not enough memory to turn its " + juce::String (pixels.getWidth()) + " x "
                     + juce::String (pixels.getHeight()) + " picture upright");
    }
}

std::optional<juce::Point<int>> ImageDecoders::readSize (const void* data, size_t size, juce::String* error)
{
    const auto* reader = find (data, size);

    if (reader == nullptr)
    {
        if (error != nullptr)
            *error = {};

        return std::nullopt;
    }

    // Every reader admits its picture's size before it allocates, so refusing there leaves
    // only the header read; no pixel limit, as the size is what is asked.
    std::optional<juce::Point<int>> stored;
    DecodeOptions options;
    options.maxPixels = std::numeric_limits<juce::int64>::max();
    options.onAdmit = [&stored] (int width, int height)
    {
        stored = juce::Point<int> (width, height);
        return false;
    };

    WorkBudget budget (options.workClock);
    options.budget = &budget;
    juce::String reason;

    try
    {
        // The returned image is dropped, since refusing admission makes the reader fail on
        // purpose; whether `stored` was filled decides success.
        reader->decode (data, size, options, &reason);
    }
    catch (const std::bad_alloc&)
    {
        reason = "not enough memory to read the " + juce::String (reader->name) + " header";
    }

    if (! stored.has_value())
    {
        // "stopped" would mean nothing to someone who asked for a size, so it is replaced, as an
        // empty reason is, by a general message.
        if (error != nullptr)
            *error = reason.isNotEmpty() && reason != "stopped" ? reason : "the " + juce::String (reader->name) + " header cannot be read";

        return std::nullopt;
    }

    const auto orientation = orientationOf (data, size);
    // Orientations 2 to 4 mirror or half-turn the picture and keep its sides; 5 to 8 swap them, so
    // a stored 4000 x 3000 with orientation 6 is reported as 3000 x 4000.
    return orientation >= 5 && orientation <= 8 ? juce::Point<int> (stored->y, stored->x) : stored;
}
