#include "imageio/PngCodec.h"

#include "core/ImageMemory.h"
#include "imageio/PngUnfilter.h"
#include "imageio/SrgbConversion.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include <libdeflate.h>

#include <unordered_map>
#include <png.h>

namespace
{
// libpng writes rows straight into the image in JUCE's byte order; only alpha is fixed up afterwards.
static_assert (juce::PixelRGB::indexG == 1
               && ((juce::PixelRGB::indexR == 0 && juce::PixelRGB::indexB == 2)
                   || (juce::PixelRGB::indexR == 2 && juce::PixelRGB::indexB == 0)),
               "unexpected PixelRGB layout");
static_assert (juce::PixelARGB::indexA == 3 && juce::PixelARGB::indexG == 1
               && (int) juce::PixelARGB::indexR == (int) juce::PixelRGB::indexR
               && (int) juce::PixelARGB::indexB == (int) juce::PixelRGB::indexB,
               "unexpected PixelARGB layout");

constexpr bool blueFirst = juce::PixelRGB::indexB == 0;

// A poll every 16 rows, or more often for very wide rows, keeps a stop quick at any width.
constexpr int maxRowsPerPoll = 16;
constexpr size_t bytesPerPoll = 1 << 20;

/** All the state of one decode. The setjmp sits in the function under which every libpng
    call runs, so its frame is live at any jump; that function keeps its state here, owned by
    its caller, so a jump skips no destructor and reads no clobbered local. */
struct Decoding
{
    ~Decoding()
    {
        if (png != nullptr)
            png_destroy_read_struct (&png, &info, nullptr);
    }

    std::jmp_buf jump;
    png_structp png;
    png_infop info;
    const png_byte* data;
    size_t size;
    size_t position;
    const DecodeOptions* options;
    bool stopped;
    bool hasAlpha;
    bool inflatableWhole;
    std::vector<std::pair<size_t, size_t>> pixelData;   // offset and length of each IDAT's data
    size_t pixelDataLength;
    int extraRows;
    char message[256];
    juce::String refusal;
    juce::Image image;
    std::unique_ptr<juce::Image::BitmapData> pixels;
    juce::MemoryBlock profile;
};

Decoding& decodingOf (png_voidp pointer)
{
    return *static_cast<Decoding*> (pointer);
}

[[noreturn]] void jumpOnError (png_structp png, png_const_charp message)
{
    auto& job = decodingOf (png_get_error_ptr (png));
    std::snprintf (job.message, sizeof (job.message), "%s", message != nullptr ? message : "libpng error");
    std::longjmp (job.jump, 1);
}

// Benign problems (a bad CRC in an ancillary chunk, extra data) are tolerated, as JUCE does; nothing is printed.
void ignoreWarning (png_structp, png_const_charp) {}

// Running out of bytes is an error rather than a picture with a missing bottom.
void readBytes (png_structp png, png_bytep out, size_t length)
{
    auto& job = decodingOf (png_get_io_ptr (png));

    if (length > job.size - job.position)
        png_error (png, "Premature end of PNG file");

    std::memcpy (out, job.data + job.position, length);
    job.position += length;
}

bool stopRequested (Decoding& job)
{
    job.stopped = job.options->stopRequested();
    return job.stopped;
}

/** 8 bits per sample (16 rounded to the nearest), palette and low depths expanded, grey
    spread to RGB, tRNS turned into alpha, and no gamma correction. */
void setConversions (Decoding& job)
{
    const auto bitDepth = png_get_bit_depth (job.png, job.info);
    const auto colourType = png_get_color_type (job.png, job.info);
    const auto hasTransparency = png_get_valid (job.png, job.info, PNG_INFO_tRNS) != 0;

    if (bitDepth == 16)
        png_set_scale_16 (job.png);

    if (colourType == PNG_COLOR_TYPE_PALETTE || bitDepth < 8 || hasTransparency)
        png_set_expand (job.png);

    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb (job.png);

    if (blueFirst)
        png_set_bgr (job.png);

    job.hasAlpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || hasTransparency;

    // The layout of photos and screenshots, whose rows need no conversion but the byte order.
    job.inflatableWhole = bitDepth == 8 && ! hasTransparency
                       && (colourType == PNG_COLOR_TYPE_RGB || colourType == PNG_COLOR_TYPE_RGB_ALPHA)
                       && png_get_interlace_type (job.png, job.info) == PNG_INTERLACE_NONE;
}

void keepProfile (Decoding& job)
{
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 length = 0;

    if (png_get_iCCP (job.png, job.info, &name, &compression, &profile, &length) != 0 && profile != nullptr)
        job.profile.replaceAll (profile, length);
}

int bytesPerPixel (const Decoding& job)
{
    return job.hasAlpha ? 4 : 3;
}

bool refuseSize (Decoding& job)
{
    // JUCE's bitmap code multiplies rows by the row size in int; beyond that its pixels cannot be addressed.
    const auto width = (size_t) png_get_image_width (job.png, job.info);
    const auto height = (size_t) png_get_image_height (job.png, job.info);
    const auto lineStride = ((size_t) bytesPerPixel (job) * width + 3) & ~(size_t) 3;

    if (lineStride * height <= (size_t) std::numeric_limits<int>::max())
        return false;

    job.refusal = "the image is too large (" + juce::String (width) + " x " + juce::String (height) + ")";
    return true;
}

// libpng writes whole rows into the image's lines; anything but the expected layout would overrun them.
bool refuseLayout (Decoding& job)
{
    const auto width = (size_t) png_get_image_width (job.png, job.info);

    if (png_get_bit_depth (job.png, job.info) == 8
        && png_get_channels (job.png, job.info) == bytesPerPixel (job)
        && png_get_rowbytes (job.png, job.info) == width * (size_t) bytesPerPixel (job))
        return false;

    job.refusal = "unexpected pixel layout from libpng";
    return true;
}

// Owned by the caller's job, so a jump from a later libpng call leaves them to be destroyed normally.
bool makeImage (Decoding& job)
{
    const auto width = (int) png_get_image_width (job.png, job.info);
    const auto height = (int) png_get_image_height (job.png, job.info);

    // Pixel data inflated whole lies in the picture's own memory and a few rows below it.
    if (job.inflatableWhole)
    {
        juce::String ignored;
        const auto allRows = DecodeOptions::allocate (job.hasAlpha, width, height + job.extraRows, ignored);

        if (allRows.isValid())
        {
            job.image = allRows.getClippedImage ({ 0, 0, width, height });
            job.image.getProperties()->set ("originalImageHadAlpha", job.hasAlpha);
        }

        // libpng's reading needs no more than the picture.
        job.inflatableWhole = job.image.isValid();
    }

    if (! job.image.isValid())
        job.image = DecodeOptions::allocate (job.hasAlpha, width, height, job.refusal);

    if (! job.image.isValid())
        return false;

    job.pixels = std::make_unique<juce::Image::BitmapData> (job.image, juce::Image::BitmapData::writeOnly);
    return true;
}

/** Runs `work (firstRow, numRows)` over the image in slices, asking before each whether to stop. */
template <typename Work>
bool inSlices (Decoding& job, Work&& work)
{
    const auto height = job.pixels->height;
    const auto rowsPerSlice = juce::jlimit (1, maxRowsPerPoll, (int) (bytesPerPoll / (size_t) job.pixels->lineStride));

    for (int first = 0; first < height; first += rowsPerSlice)
    {
        if (stopRequested (job))
            return false;

        work (first, juce::jmin (rowsPerSlice, height - first));
    }

    return true;
}

void readRows (Decoding& job, int first, int count)
{
    png_bytep rows[maxRowsPerPoll];

    for (int i = 0; i < count; ++i)
        rows[i] = job.pixels->getLinePointer (first + i);

    png_read_rows (job.png, rows, nullptr, (png_uint_32) count);
}

void premultiplyRows (const juce::Image::BitmapData& pixels, int first, int count)
{
    for (int y = first; y < first + count; ++y)
    {
        auto* pixel = reinterpret_cast<juce::PixelARGB*> (pixels.getLinePointer (y));

        for (int x = 0; x < pixels.width; ++x)
            pixel[x].premultiply();
    }
}

//==============================================================================
/* libpng inflates the pixel data through zlib as it streams and unfilters it a byte at a
   time: nearly all of a large photo's decoding time. libdeflate inflates the whole of it in one
   call about three times as fast, and the rows are then unfiltered a pixel at a time; neither
   libpng nor libspng unfilters rows inflated elsewhere. This is done for files whose pixel data
   and end are plainly sound; anything it cannot vouch for (a wrong checksum, a short or overlong
   stream, an unknown filter, odd chunks after the pixels) is left to libpng's own reading, which
   then gives the same pixels, warnings and errors as it always has. */
enum class WholeRead
{
    done,
    stopped,
    leftToLibpng
};

bool isChunkType (const png_byte* type)
{
    for (int i = 0; i < 4; ++i)
        if (! ((type[i] >= 'A' && type[i] <= 'Z') || (type[i] >= 'a' && type[i] <= 'z')))
            return false;

    return true;
}

bool crcMatches (const png_byte* chunk, size_t length)
{
    return libdeflate_crc32 (0, chunk + 4, length + 4) == png_get_uint_32 (chunk + 8 + length);
}

/** Finds the pixel data: its IDAT chunks, checked as libpng checks them, and after them
    nothing libpng would object to: side chunks (whose faults libpng only warns about) and an
    intact IEND. */
bool findPixelData (Decoding& job)
{
    // libpng has read the first IDAT's length and type, and no further.
    if (job.position < 8)
        return false;

    auto at = job.position - 8;

    for (; at + 12 <= job.size && std::memcmp (job.data + at + 4, "IDAT", 4) == 0;)
    {
        const auto length = (size_t) png_get_uint_32 (job.data + at);

        if (length > PNG_UINT_31_MAX || length > job.size - at - 12 || ! crcMatches (job.data + at, length))
            return false;

        job.pixelData.emplace_back (at + 8, length);
        job.pixelDataLength += length;
        at += 12 + length;
    }

    for (; at + 12 <= job.size;)
    {
        const auto* chunk = job.data + at;
        const auto length = (size_t) png_get_uint_32 (chunk);

        if (length > PNG_UINT_31_MAX || length > job.size - at - 12 || ! isChunkType (chunk + 4))
            return false;

        if (std::memcmp (chunk + 4, "IEND", 4) == 0)
            return length == 0 && crcMatches (chunk, 0) && job.pixelDataLength > 0;

        if ((chunk[4] & 0x20) == 0)
            return false;

        at += 12 + length;
    }

    return false;
}

size_t lineStrideOf (const Decoding& job)
{
    return ((size_t) bytesPerPixel (job) * (size_t) png_get_image_width (job.png, job.info) + 3) & ~(size_t) 3;
}

/** Whether the pixel data can be inflated whole, and how many rows below the picture it then takes. */
bool planWholeRead (Decoding& job)
{
    try
    {
        if (! findPixelData (job))
            return false;
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }

    // libpng takes the window size from the stream's header and zlib holds a stream to it;
    // libdeflate ignores it, so only the usual 32 KB window is taken here.
    const auto& [first, firstLength] = job.pixelData.front();

    if (firstLength < 2 || (job.data[first] >> 4) != 7)
        return false;

    // The inflated rows, one byte longer than the picture's each, end where the extra rows
    // do: enough of them keeps every inflated byte ahead of the pixel made from it.
    const auto lineStride = lineStrideOf (job);
    const auto height = (size_t) png_get_image_height (job.png, job.info);
    job.extraRows = (int) (1 + (height - 1) / lineStride);
    return lineStride * (height + (size_t) job.extraRows) <= (size_t) std::numeric_limits<int>::max();
}

/** What the rows below the picture and a copy of pixel data in pieces take. */
juce::int64 bytesBesideThePicture (const Decoding& job)
{
    return (juce::int64) (lineStrideOf (job) * (size_t) job.extraRows + (job.pixelData.size() > 1 ? job.pixelDataLength : 0));
}

/** An unfiltered row, in the file's byte order with straight alpha, made the image's, in one
    pass: a 4-byte pixel here always has alpha (no tRNS), premultiplied as JUCE does it. */
template <int channels>
void finishPixels (juce::uint8* pixel, int width)
{
    for (int x = 0; x < width; ++x, pixel += channels)
    {
        const auto r = pixel[0], g = pixel[1], b = pixel[2];
        pixel[juce::PixelRGB::indexR] = r;
        pixel[juce::PixelRGB::indexG] = g;
        pixel[juce::PixelRGB::indexB] = b;

        if constexpr (channels == 4)
            reinterpret_cast<juce::PixelARGB*> (pixel)->premultiply();
    }
}

void finishRow (Decoding& job, int y)
{
    (bytesPerPixel (job) == 4 ? finishPixels<4> : finishPixels<3>) (job.pixels->getLinePointer (y), job.pixels->width);
}

struct DecompressorDeleter
{
    void operator() (libdeflate_decompressor* d) const noexcept { libdeflate_free_decompressor (d); }
};

WholeRead readWhole (Decoding& job)
{
    const auto width = job.pixels->width;
    const auto height = job.pixels->height;
    const auto channels = bytesPerPixel (job);
    const auto rowBytes = (size_t) width * (size_t) channels;
    const auto rawBytes = (rowBytes + 1) * (size_t) height;
    auto* raw = job.pixels->data + (size_t) job.pixels->lineStride * (size_t) (height + job.extraRows) - rawBytes;

    const auto* zlibStart = job.data + job.pixelData.front().first;
    std::unique_ptr<png_byte[]> copied;
    std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor (libdeflate_alloc_decompressor());

    if (job.pixelData.size() > 1)
    {
        copied.reset (new (std::nothrow) png_byte[job.pixelDataLength]);

        if (copied == nullptr)
            return WholeRead::leftToLibpng;

        size_t at = 0;

        for (const auto& [offset, length] : job.pixelData)
        {
            std::memcpy (copied.get() + at, job.data + offset, length);
            at += length;
        }

        zlibStart = copied.get();
    }

    if (decompressor == nullptr)
        return WholeRead::leftToLibpng;

    if (stopRequested (job))
        return WholeRead::stopped;

    size_t readIn = 0, written = 0;

    if (libdeflate_zlib_decompress_ex (decompressor.get(), zlibStart, job.pixelDataLength, raw, rawBytes, &readIn, &written)
            != LIBDEFLATE_SUCCESS
        || readIn != job.pixelDataLength || written != rawBytes)
        return WholeRead::leftToLibpng;

    copied.reset();
    const auto rowsPerSlice = juce::jlimit (1, maxRowsPerPoll, (int) (bytesPerPoll / (size_t) job.pixels->lineStride));

    for (int first = 0; first < height; first += rowsPerSlice)
    {
        if (stopRequested (job))
            return WholeRead::stopped;

        for (int y = first; y < juce::jmin (height, first + rowsPerSlice); ++y)
        {
            const auto* filtered = raw + (size_t) y * (rowBytes + 1);
            const auto* above = y > 0 ? job.pixels->getLinePointer (y - 1) : nullptr;

            if (! PngUnfilter::unfilterRow (filtered[0], filtered + 1, job.pixels->getLinePointer (y), above, rowBytes, channels))
                return WholeRead::leftToLibpng;

            // The row above is done with once this one is unfiltered.
            if (y > 0)
                finishRow (job, y - 1);
        }
    }

    finishRow (job, height - 1);
    return WholeRead::done;
}

bool runDecoding (Decoding& job)
{
    if (setjmp (job.jump) != 0)
        return false;

    // Errors while creating go to the handler already, so the jump target is set first.
    job.png = png_create_read_struct (PNG_LIBPNG_VER_STRING, &job, jumpOnError, ignoreWarning);

    if (job.png != nullptr)
        job.info = png_create_info_struct (job.png);

    if (job.info == nullptr)
    {
        job.refusal = "not enough memory to start libpng";
        return false;
    }

    png_set_read_fn (job.png, &job, readBytes);
    png_set_user_limits (job.png, (png_uint_32) PngCodec::maxDimension, (png_uint_32) PngCodec::maxDimension);
    // Bounds what libpng inflates a compressed side chunk (a profile, compressed text) to.
    png_set_chunk_malloc_max (job.png, 16u << 20);
    png_read_info (job.png, job.info);

    setConversions (job);
    keepProfile (job);

    // Before libpng sets up its row buffers, let alone the image.
    if (refuseSize (job)
        || ! job.options->admit ((int) png_get_image_width (job.png, job.info), (int) png_get_image_height (job.png, job.info),
                                 bytesPerPixel (job), job.refusal))
        return false;

    const auto passes = png_set_interlace_handling (job.png);
    png_read_update_info (job.png, job.info);

    if (refuseLayout (job))
        return false;

    job.inflatableWhole = job.inflatableWhole && planWholeRead (job);

    if (job.inflatableWhole && ! job.options->reserveBytes (bytesBesideThePicture (job)))
    {
        job.stopped = true;
        return false;
    }

    if (! makeImage (job))
        return false;

    if (job.inflatableWhole)
    {
        const auto whole = readWhole (job);

        if (whole != WholeRead::leftToLibpng)
            return whole == WholeRead::done;
    }

    // Interlaced rows fill in over the passes, so their alpha is premultiplied once all are in.
    const auto premultiplyAsRead = job.hasAlpha && passes == 1;

    for (int pass = 0; pass < passes; ++pass)
    {
        const auto read = inSlices (job, [&job, premultiplyAsRead] (int first, int count)
        {
            readRows (job, first, count);

            if (premultiplyAsRead)
                premultiplyRows (*job.pixels, first, count);
        });

        if (! read)
            return false;
    }

    if (job.hasAlpha && ! premultiplyAsRead
        && ! inSlices (job, [&job] (int first, int count) { premultiplyRows (*job.pixels, first, count); }))
        return false;

    // Reads up to IEND, so a file cut after its pixels is still an error.
    png_read_end (job.png, job.info);
    return true;
}

void report (juce::String* error, const juce::String& reason)
{
    if (error != nullptr)
        *error = reason;
}

/** libpng allocates a side chunk (text, a suggested palette, EXIF) at the length its header
    claims before reading it, its own size limit being only a warning; a few bytes claiming
    gigabytes would have it allocate them. Such a chunk cannot be whole when the file ends
    first, so the file is refused before libpng sees it. Critical chunks (the pixel data) are
    read as they stream, and libpng names a file cut inside them itself. */
juce::String overlongSideChunk (const png_byte* data, size_t size)
{
    for (size_t at = 8; at + 8 <= size;)
    {
        const auto length = (size_t) png_get_uint_32 (data + at);
        const auto* type = data + at + 4;
        const auto remaining = size - at - 8;

        if (length > PNG_UINT_31_MAX || length > remaining)
        {
            if ((type[0] & 0x20) == 0 || length > PNG_UINT_31_MAX)
                return {};

            return "its " + juce::String (reinterpret_cast<const char*> (type), 4) + " chunk claims " + juce::String ((juce::int64) length)
                 + " bytes, more than the file holds";
        }

        if (std::memcmp (type, "IEND", 4) == 0)
            break;

        at += 12 + length;
    }

    return {};
}
} // namespace

//==============================================================================
bool PngCodec::looksLikePng (const void* data, size_t size) noexcept
{
    return data != nullptr && size >= 8 && png_sig_cmp (static_cast<png_const_bytep> (data), 0, 8) == 0;
}

juce::Image PngCodec::decode (const void* data, size_t size, const ShouldStop& shouldStop, juce::String* error)
{
    DecodeOptions options;
    options.shouldStop = shouldStop;
    return decode (data, size, options, error);
}

juce::Image PngCodec::decode (const void* data, size_t size, const DecodeOptions& options, juce::String* error)
{
    report (error, {});

    if (data == nullptr || size == 0)
    {
        report (error, "no data");
        return {};
    }

    Decoding job {};
    job.data = static_cast<const png_byte*> (data);
    job.size = size;
    job.options = &options;

    if (const auto refusal = overlongSideChunk (job.data, size); refusal.isNotEmpty())
    {
        report (error, refusal);
        return {};
    }

    auto finished = false;

    try
    {
        finished = runDecoding (job);
    }
    catch (const std::bad_alloc&)
    {
        job.refusal = "not enough memory to decode the PNG";
    }

    job.pixels.reset();

    if (finished && ! SrgbConversion::toSrgb (job.image, job.profile.getData(), job.profile.getSize(), options))
    {
        job.image = {};
        job.stopped = true;
        finished = false;
    }

    if (finished)
        return job.image;

    report (error, job.stopped ? juce::String ("stopped")
                               : (job.refusal.isNotEmpty() ? job.refusal : ImageMemory::reasonFromLibrary (job.message, "decode the PNG")));
    return {};
}

//==============================================================================
namespace
{
/** The state of one encode, kept out of the function that calls setjmp for the same reasons
    as Decoding's. */
struct Encoding
{
    ~Encoding()
    {
        if (png != nullptr)
            png_destroy_write_struct (&png, &info);
    }

    std::jmp_buf jump;
    png_structp png;
    png_infop info;
    const juce::Image::BitmapData* pixels;
    juce::MemoryOutputStream* stream;
    const PngCodec::ShouldStop* shouldStop;
    bool stopped;
    bool writeFailed;
    char message[256];
    std::vector<png_byte> row;
    int compressionLevel;   // below 0: libpng's usual level and filters
    const std::vector<png_color>* palette;   // with indices: a palette file instead of the pixels' own layout
    const std::vector<png_byte>* indices;
};

Encoding& encodingOf (png_voidp pointer)
{
    return *static_cast<Encoding*> (pointer);
}

[[noreturn]] void jumpOnEncodeError (png_structp png, png_const_charp message)
{
    auto& job = encodingOf (png_get_error_ptr (png));
    std::snprintf (job.message, sizeof (job.message), "%s", message != nullptr ? message : "libpng error");
    std::longjmp (job.jump, 1);
}

void writeBytes (png_structp png, png_bytep data, size_t length)
{
    auto& job = encodingOf (png_get_io_ptr (png));
    auto written = false;

    // The stream's block throws when it cannot grow, and no throw may cross libpng.
    try
    {
        written = job.stream->write (data, length);
    }
    catch (const std::bad_alloc&)
    {
    }

    if (! written)
    {
        job.writeFailed = true;
        png_error (png, "not enough memory for the PNG data");
    }
}

void flushNothing (png_structp) {}

/** The colours of a premultiplied row made straight again, rounded rather than cut, so that
    colours under low alpha stay as close as eight bits allow. */
void unpremultiplyRow (const juce::uint8* in, png_byte* out, int width)
{
    for (int x = 0; x < width; ++x, in += 4, out += 4)
    {
        const auto alpha = (juce::uint32) in[juce::PixelARGB::indexA];

        for (int c = 0; c < 3; ++c)
            out[c] = alpha == 0 ? 0 : (png_byte) juce::jmin (255u, ((juce::uint32) in[c] * 255u + alpha / 2) / alpha);

        out[3] = (png_byte) alpha;
    }
}

bool runEncoding (Encoding& job)
{
    if (setjmp (job.jump) != 0)
        return false;

    job.png = png_create_write_struct (PNG_LIBPNG_VER_STRING, &job, jumpOnEncodeError, ignoreWarning);

    if (job.png != nullptr)
        job.info = png_create_info_struct (job.png);

    if (job.info == nullptr)
    {
        std::snprintf (job.message, sizeof (job.message), "not enough memory to start libpng");
        return false;
    }

    png_set_write_fn (job.png, &job, writeBytes, flushNothing);

    if (job.compressionLevel >= 0)
    {
        png_set_compression_level (job.png, job.compressionLevel);
        png_set_filter (job.png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    }

    const auto& pixels = *job.pixels;
    const auto indexed = job.palette != nullptr;
    const auto withAlpha = ! indexed && pixels.pixelFormat == juce::Image::ARGB;
    const auto grey = ! indexed && pixels.pixelFormat == juce::Image::SingleChannel;
    const auto colourType = indexed ? PNG_COLOR_TYPE_PALETTE
                                    : (withAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : (grey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB));

    png_set_IHDR (job.png, job.info, (png_uint_32) pixels.width, (png_uint_32) pixels.height, 8, colourType,
                  PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_sRGB (job.png, job.info, PNG_sRGB_INTENT_PERCEPTUAL);

    if (indexed)
        png_set_PLTE (job.png, job.info, job.palette->data(), (int) job.palette->size());

    png_write_info (job.png, job.info);

    if (blueFirst && ! grey && ! indexed)
        png_set_bgr (job.png);

    if (withAlpha)
        job.row.resize ((size_t) pixels.width * 4);

    for (int y = 0; y < pixels.height; ++y)
    {
        if ((y % maxRowsPerPoll) == 0 && *job.shouldStop != nullptr && (*job.shouldStop)())
        {
            job.stopped = true;
            return false;
        }

        auto* line = pixels.getLinePointer (y);

        if (indexed)
            line = const_cast<png_byte*> (job.indices->data() + (size_t) y * (size_t) pixels.width);
        else if (withAlpha)
        {
            unpremultiplyRow (line, job.row.data(), pixels.width);
            line = job.row.data();
        }

        png_write_row (job.png, line);
    }

    png_write_end (job.png, job.info);
    return true;
}
/** Runs a prepared encoding into `out`; on failure `out` is left empty and the reason given. */
bool encodeInto (Encoding& job, juce::MemoryBlock& out, juce::String* error)
{
    bool finished = false;

    {
        // The stream trims the block to what was written when it goes, so it goes first.
        juce::MemoryOutputStream stream (out, false);
        job.stream = &stream;

        try
        {
            finished = runEncoding (job);
        }
        catch (const std::bad_alloc&)
        {
            std::snprintf (job.message, sizeof (job.message), "not enough memory for a row of the PNG");
        }
    }

    if (finished)
        return true;

    out.reset();
    report (error, job.stopped ? juce::String ("stopped") : ImageMemory::reasonFromLibrary (job.message, "encode the PNG"));
    return false;
}
} // namespace

bool PngCodec::encode (const juce::Image& image, juce::MemoryBlock& out, const ShouldStop& shouldStop, juce::String* error)
{
    return encode (image, out, -1, shouldStop, error);
}

bool PngCodec::encode (const juce::Image& image, juce::MemoryBlock& out, int compressionLevel, const ShouldStop& shouldStop,
                       juce::String* error)
{
    report (error, {});
    out.reset();

    if (! image.isValid())
    {
        report (error, "no image to encode");
        return false;
    }

    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    Encoding job {};
    job.pixels = &pixels;
    job.compressionLevel = juce::jlimit (-1, strongestCompression, compressionLevel);
    job.shouldStop = &shouldStop;
    return encodeInto (job, out, error);
}

bool PngCodec::encodeWithPalette (const juce::Image& image, juce::MemoryBlock& out, int compressionLevel, const ShouldStop& shouldStop,
                                  juce::String* error)
{
    report (error, {});
    out.reset();

    if (! image.isValid() || image.getFormat() != juce::Image::RGB)
    {
        report (error, "only an opaque picture can take a palette");
        return false;
    }

    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    std::vector<png_color> palette;
    std::vector<png_byte> indices;
    std::unordered_map<juce::uint32, png_byte> known;

    try
    {
        indices.resize ((size_t) pixels.width * (size_t) pixels.height);

        for (int y = 0; y < pixels.height; ++y)
            for (int x = 0; x < pixels.width; ++x)
            {
                const auto c = pixels.getPixelColour (x, y);
                const auto key = c.getARGB();
                auto found = known.find (key);

                if (found == known.end())
                {
                    if (palette.size() == 256)
                    {
                        report (error, "the picture has more than 256 colours");
                        return false;
                    }

                    found = known.emplace (key, (png_byte) palette.size()).first;
                    palette.push_back ({ c.getRed(), c.getGreen(), c.getBlue() });
                }

                indices[(size_t) y * (size_t) pixels.width + (size_t) x] = found->second;
            }
    }
    catch (const std::bad_alloc&)
    {
        report (error, "not enough memory for the palette's indices");
        return false;
    }

    Encoding job {};
    job.pixels = &pixels;
    job.compressionLevel = juce::jlimit (-1, strongestCompression, compressionLevel);
    job.palette = &palette;
    job.indices = &indices;
    job.shouldStop = &shouldStop;
    return encodeInto (job, out, error);
}
