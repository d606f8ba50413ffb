#include "imageio/TiffCodec.h"

#include "core/ImageMemory.h"
#include "imageio/SrgbConversion.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include <tiffio.h>

namespace
{
constexpr int rowsPerSlice = 32;

// libtiff refuses any single allocation above this: strips and tiles of real files are far smaller.
constexpr tmsize_t maxSingleAllocation = 256 << 20;

struct Source
{
    const juce::uint8* data;
    toff_t size;
    toff_t position;
    char message[256];
};

tmsize_t readProc (thandle_t handle, void* out, tmsize_t length)
{
    auto& source = *static_cast<Source*> (handle);

    if (length <= 0 || source.position >= source.size)
        return 0;

    const auto count = (tmsize_t) juce::jmin ((toff_t) length, source.size - source.position);
    std::memcpy (out, source.data + source.position, (size_t) count);
    source.position += (toff_t) count;
    return count;
}

tmsize_t writeProc (thandle_t, void*, tmsize_t)
{
    return -1;
}

toff_t seekProc (thandle_t handle, toff_t offset, int whence)
{
    auto& source = *static_cast<Source*> (handle);
    const auto base = whence == SEEK_CUR ? source.position : (whence == SEEK_END ? source.size : 0);

    // Offsets past the end are allowed to be set; reads there return nothing.
    if (offset > std::numeric_limits<toff_t>::max() - base)
        return (toff_t) -1;

    source.position = base + offset;
    return source.position;
}

int closeProc (thandle_t)
{
    return 0;
}
toff_t sizeProc (thandle_t handle)
{
    return static_cast<Source*> (handle)->size;
}

int keepError (TIFF*, void* handle, const char* module, const char* format, va_list args)
{
    auto& source = *static_cast<Source*> (handle);

    // The first error is the cause; later ones follow from it.
    if (source.message[0] == 0)
    {
        char text[200];
        std::vsnprintf (text, sizeof (text), format, args);
        std::snprintf (source.message, sizeof (source.message), "%s%s%s", module != nullptr ? module : "",
                       module != nullptr ? ": " : "", text);
    }

    return 1;
}

// Unknown tags and the like are common and harmless; nothing is printed.
int ignoreWarning (TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

struct TiffCloser
{
    void operator() (TIFF* tiff) const { TIFFClose (tiff); }
};

using TiffPointer = std::unique_ptr<TIFF, TiffCloser>;

TiffPointer open (Source& source)
{
    auto* options = TIFFOpenOptionsAlloc();

    if (options == nullptr)
        return nullptr;

    TIFFOpenOptionsSetErrorHandlerExtR (options, keepError, &source);
    TIFFOpenOptionsSetWarningHandlerExtR (options, ignoreWarning, &source);
    TIFFOpenOptionsSetMaxSingleMemAlloc (options, maxSingleAllocation);

    // 'm': no memory mapping, the bytes are already in memory and read through the procs above.
    TiffPointer tiff (TIFFClientOpenExt ("input", "rm", &source, readProc, writeProc, seekProc, closeProc, sizeProc,
                                         nullptr, nullptr, options));
    TIFFOpenOptionsFree (options);
    return tiff;
}

class Decoding : public DecodeOptions::Outcome
{
public:
    Decoding (const void* data, size_t size, const DecodeOptions& o)
        : source{static_cast<const juce::uint8*> (data), (toff_t) size, 0, {}}
        , options (o)
    {
    }

    bool run()
    {
        tiff = open (source);

        if (tiff == nullptr)
            return failFromLibtiff ("the file's header is damaged");

        juce::uint32 w = 0, h = 0;
        TIFFGetField (tiff.get(), TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField (tiff.get(), TIFFTAG_IMAGELENGTH, &h);

        if (const auto refusal = options.refusalFor (w, h); refusal.isNotEmpty())
            return fail (refusal);

        width = (int) w;
        height = (int) h;

        const auto tiled = TIFFIsTiled (tiff.get()) != 0;
        const auto pieces = (juce::uint64) (tiled ? TIFFNumberOfTiles (tiff.get()) : TIFFNumberOfStrips (tiff.get()));
        const auto pieceBytes = (juce::uint64) (tiled ? TIFFTileSize64 (tiff.get()) : TIFFStripSize64 (tiff.get()));

        if (! TiffCodec::piecesFitPicture (pieces, pieceBytes, w, h))
            return fail ("its " + juce::String (tiled ? "tiles" : "strips") + " hold " + juce::String (pieces) + " x "
                         + juce::String (pieceBytes) + " bytes, far more than " + juce::String (w) + " x " + juce::String (h)
                         + " pixels need");

        juce::uint16 photometric = 0, samples = 1, bits = 1, planar = PLANARCONFIG_CONTIG, inkSet = INKSET_CMYK;
        TIFFGetFieldDefaulted (tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
        TIFFGetFieldDefaulted (tiff.get(), TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetFieldDefaulted (tiff.get(), TIFFTAG_PLANARCONFIG, &planar);
        TIFFGetFieldDefaulted (tiff.get(), TIFFTAG_INKSET, &inkSet);
        TIFFGetField (tiff.get(), TIFFTAG_PHOTOMETRIC, &photometric);

        juce::uint32 profileSize = 0;
        void* profile = nullptr;

        if (TIFFGetField (tiff.get(), TIFFTAG_ICCPROFILE, &profileSize, &profile) == 0)
            profile = nullptr;

        // CMYK goes through its own profile; libtiff's RGBA reader knows only the naive formula, and 8 bits only.
        if (photometric == PHOTOMETRIC_SEPARATED && inkSet == INKSET_CMYK && samples >= 4 && (bits == 8 || bits == 16))
            return readCmyk (profile, profileSize, samples, bits, planar == PLANARCONFIG_SEPARATE);

        if (!readRgba())
            return false;

        if (!SrgbConversion::toSrgb (image, profile, profileSize, options))
            return fail ("stopped");

        return true;
    }

private:
    bool failFromLibtiff (const juce::String& fallback)
    {
        return fail (source.message[0] != 0 ? ImageMemory::reasonFromLibrary (source.message, "read the TIFF") : fallback);
    }

    bool makeImage (bool hasAlpha)
    {
        if (DecodeOptions::bytesFor (width, height, hasAlpha ? 4 : 3) > std::numeric_limits<int>::max())
            return fail ("the image is too large (" + juce::String (width) + " x " + juce::String (height) + ")");

        return allocateImage (options, hasAlpha, width, height);
    }

    /** Where the inks of a strip's or tile's pixels lie: `samples` interleaved values of
        `bytes` each a pixel (one for a plane stored apart), `stride` bytes a row. */
    struct InkLayout
    {
        int samples, bytes;
        size_t stride;
    };

    /** Up to four inks of `count` pixels into 8-bit CMYK, four bytes a pixel; 16-bit values
        rounded to the nearest, as libtiff rounds 16-bit RGB. Extra samples are left out. */
    static void copyInks (const juce::uint8* in, const InkLayout& layout, int firstInk, int inks, int count, juce::uint8* out)
    {
        for (int x = 0; x < count; ++x, out += 4)
        {
            const auto* pixel = in + (size_t) x * (size_t) layout.samples * (size_t) layout.bytes;

            for (int k = 0; k < inks; ++k)
            {
                if (layout.bytes == 1)
                {
                    out[firstInk + k] = pixel[k];
                }
                else
                {
                    juce::uint16 value;
                    std::memcpy (&value, pixel + k * 2, 2);
                    out[firstInk + k] = (juce::uint8) ((value + 128) / 257);
                }
            }
        }
    }

    /** CMYK in 8 or 16 bits, any number of extra samples, interleaved or in planes, stripped
        or tiled. Interleaved strips are read a row at a time, however tall; planes and tiles a
        strip or a row of tiles at a time, their inks gathered into 8-bit rows first. */
    bool readCmyk (const void* profile, juce::uint32 profileSize, int samples, int bits, bool planes)
    {
        // Made before the image: Little CMS takes its time over a large profile.
        const SrgbConversion colours (profile, profileSize, SrgbConversion::Samples::cmyk);

        if (!makeImage (false))
            return false;

        const auto bytes = bits / 8;
        const auto tiled = TIFFIsTiled (tiff.get()) != 0;

        if (!tiled && !planes)
            return readCmykRows (colours, InkLayout{samples, bytes, (size_t) width * (size_t) samples * (size_t) bytes});

        juce::uint32 pieceWidth = (juce::uint32) width, pieceRows = 0;

        if (tiled)
        {
            TIFFGetField (tiff.get(), TIFFTAG_TILEWIDTH, &pieceWidth);
            TIFFGetField (tiff.get(), TIFFTAG_TILELENGTH, &pieceRows);
        }
        else
        {
            TIFFGetFieldDefaulted (tiff.get(), TIFFTAG_ROWSPERSTRIP, &pieceRows);
        }

        pieceRows = juce::jlimit ((juce::uint32) 1, (juce::uint32) height, pieceRows);
        const InkLayout layout{planes ? 1 : samples, bytes, (size_t) pieceWidth * (size_t) (planes ? 1 : samples) * (size_t) bytes};
        const auto pieceBytes = (juce::uint64) (tiled ? TIFFTileSize64 (tiff.get()) : TIFFStripSize64 (tiff.get()));

        // Divided, not multiplied: a claimed tile width times its samples could overflow.
        if (pieceWidth == 0 || layout.stride > pieceBytes / pieceRows || pieceBytes > (juce::uint64) maxSingleAllocation)
            return fail ("unexpected CMYK " + juce::String (tiled ? "tile" : "strip") + " size");

        const auto bandBytes = (juce::int64) width * 4 * (juce::int64) pieceRows;

        if (!options.reserveBytes ((juce::int64) pieceBytes + bandBytes))
            return fail ("stopped");

        std::vector<juce::uint8> piece, band;

        try
        {
            piece.resize ((size_t) pieceBytes);
            band.resize ((size_t) bandBytes);
        }
        catch (const std::bad_alloc&)
        {
            return fail ("not enough memory for " + juce::String ((int) pieceRows) + " rows of " + juce::String (width) + " pixels");
        }

        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

        for (juce::uint32 top = 0; top < (juce::uint32) height; top += pieceRows)
        {
            const auto rows = (int) juce::jmin (pieceRows, (juce::uint32) height - top);

            for (int plane = 0; plane < (planes ? 4 : 1); ++plane)
            {
                for (juce::uint32 left = 0; left < (juce::uint32) width; left += pieceWidth)
                {
                    if (options.stopRequested())
                        return fail ("stopped");

                    const auto read = tiled ? TIFFReadTile (tiff.get(), piece.data(), left, top, 0, (juce::uint16) plane)
                                            : TIFFReadEncodedStrip (tiff.get(), TIFFComputeStrip (tiff.get(), top, (juce::uint16) plane), piece.data(),
                                                                    (tmsize_t) pieceBytes);

                    if (read < (tmsize_t) layout.stride * (rows - 1) + (tmsize_t) layout.stride)
                        return failFromLibtiff ("the file ends before its pixels do");

                    const auto count = (int) juce::jmin (pieceWidth, (juce::uint32) width - left);

                    for (int y = 0; y < rows; ++y)
                        copyInks (piece.data() + (size_t) y * layout.stride, layout, planes ? plane : 0, planes ? 1 : 4, count,
                                  band.data() + ((size_t) y * (size_t) width + left) * 4);
                }
            }

            for (int y = 0; y < rows; ++y)
                colours.cmykRowToRgb (band.data() + (size_t) y * (size_t) width * 4, pixels.getLinePointer ((int) top + y), width);
        }

        return true;
    }

    bool readCmykRows (const SrgbConversion& colours, const InkLayout& layout)
    {
        const auto lineSize = TIFFScanlineSize64 (tiff.get());

        if (lineSize < (juce::uint64) layout.stride || lineSize > (juce::uint64) maxSingleAllocation)
            return fail ("unexpected CMYK row size");

        std::vector<juce::uint8> line, inks;

        try
        {
            line.resize ((size_t) lineSize);
            inks.resize ((size_t) width * 4);
        }
        catch (const std::bad_alloc&)
        {
            return fail ("not enough memory for a row of " + juce::String (width) + " pixels");
        }

        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
        const auto direct = layout.samples == 4 && layout.bytes == 1;

        for (int y = 0; y < height; ++y)
        {
            if (y % rowsPerSlice == 0 && options.stopRequested())
                return fail ("stopped");

            if (TIFFReadScanline (tiff.get(), line.data(), (juce::uint32) y, 0) < 0)
                return failFromLibtiff ("the file ends before its pixels do");

            if (!direct)
                copyInks (line.data(), layout, 0, 4, width, inks.data());

            colours.cmykRowToRgb (direct ? line.data() : inks.data(), pixels.getLinePointer (y), width);
        }

        return true;
    }

    /** libtiff's RGBA interface covers every other layout: a slice of rows at a time into a
        small buffer, then into the image in JUCE's byte order. */
    bool readRgba()
    {
        char message[1024] = {};

        if (TIFFRGBAImageOK (tiff.get(), message) == 0)
            return fail ("unsupported layout: " + juce::String (message));

        TIFFRGBAImage reader{};

        if (TIFFRGBAImageBegin (&reader, tiff.get(), 0, message) == 0)
        {
            const auto why = ImageMemory::reasonFromLibrary (message, "read the TIFF");
            return fail (why != message ? why : "unsupported layout: " + why);
        }

        const auto ok = readRgbaSlices (reader);
        TIFFRGBAImageEnd (&reader);
        return ok;
    }

    /** A picture of one plane in strips taller than a slice is read a row at a time: libtiff
        decodes a strip on from where its last row left off, so even a single strip holding the
        whole picture is read in slices, with a stop noticed between them. Shorter strips are
        read whole, which is quicker. Subsampled YCbCr stores its rows in blocks that a last,
        partial slice could not complete, so it keeps to whole strips. */
    bool readsByRows (const TIFFRGBAImage& reader) const
    {
        return TIFFIsTiled (tiff.get()) == 0 && reader.isContig != 0 && reader.photometric != PHOTOMETRIC_YCBCR
               && reader.put.contig != nullptr && stripRows() > (juce::uint32) rowsPerSlice;
    }

    juce::uint32 stripRows() const
    {
        juce::uint32 rows = 0;
        TIFFGetFieldDefaulted (tiff.get(), TIFFTAG_ROWSPERSTRIP, &rows);
        return rows;
    }

    /** Otherwise TIFFRGBAImageGet decodes every strip (or row of tiles) a slice touches, from
        its start, on every call: a slice of whole strips decodes each one once, where a tall
        strip read a few rows at a time would be decoded again and again. */
    int rowsPerRgbaSlice (bool byRows) const
    {
        if (byRows)
            return juce::jmin (height, rowsPerSlice);

        juce::uint32 rows = 0;

        if (TIFFIsTiled (tiff.get()))
            TIFFGetField (tiff.get(), TIFFTAG_TILELENGTH, &rows);
        else
            TIFFGetFieldDefaulted (tiff.get(), TIFFTAG_ROWSPERSTRIP, &rows);

        const auto unit = (int) juce::jlimit ((juce::uint32) 1, (juce::uint32) height, rows);
        return juce::jmin (height, unit * juce::jmax (1, rowsPerSlice / unit));
    }

    enum class Outcome { done, failed, rowsUnsupported };

    bool readRgbaSlices (TIFFRGBAImage& reader)
    {
        if (!makeImage (reader.alpha != 0))
            return false;

        // Rows as stored; turning by the Orientation tag is left to the caller.
        reader.req_orientation = reader.orientation;

        if (readsByRows (reader))
        {
            const auto outcome = readSlices (reader, true);

            if (outcome != Outcome::rowsUnsupported)
                return outcome == Outcome::done;

            // A codec that decodes whole strips only (JBIG) refuses the first row; the strips are read whole instead.
            source.message[0] = 0;
        }

        if (readsByPlanes (reader))
        {
            const auto outcome = readPlanes (reader);

            if (outcome != Outcome::rowsUnsupported)
                return outcome == Outcome::done;

            source.message[0] = 0;
        }

        return readSlices (reader, false) == Outcome::done;
    }

    /** Planes stored apart in tall strips: rows taken from one plane and then the next would
        make libtiff decode each strip again from its start for every row, so every plane is
        read whole, a row at a time, and then converted. Costs the planes' bytes once more,
        which short strips, read whole as they come, do not need. */
    bool readsByPlanes (const TIFFRGBAImage& reader) const
    {
        return TIFFIsTiled (tiff.get()) == 0 && reader.isContig == 0 && reader.photometric != PHOTOMETRIC_YCBCR
               && reader.put.separate != nullptr && stripRows() > (juce::uint32) rowsPerSlice;
    }

    Outcome readPlanes (TIFFRGBAImage& reader)
    {
        // The planes libtiff's own reader takes: grey or palette in one, colours in three, then
        // alpha (or black, for CMYK) from the first extra sample.
        const auto grey = reader.photometric == PHOTOMETRIC_MINISWHITE || reader.photometric == PHOTOMETRIC_MINISBLACK
                          || reader.photometric == PHOTOMETRIC_PALETTE;
        const auto colourPlanes = grey ? 1 : 3;
        const auto numPlanes = colourPlanes + (reader.alpha != 0 ? 1 : 0);
        const auto lineBytes = TIFFScanlineSize64 (tiff.get());

        if (lineBytes <= 0 || numPlanes > reader.samplesperpixel)
            return Outcome::rowsUnsupported;

        const auto planeBytes = (juce::int64) lineBytes * height;
        const auto sliceRows = juce::jmin (height, rowsPerSlice);

        if (!options.reserveBytes (planeBytes * numPlanes + (juce::int64) width * sliceRows * (juce::int64) sizeof (juce::uint32)))
            return failed ("stopped");

        std::vector<std::vector<juce::uint8>> planes ((size_t) numPlanes);
        std::vector<juce::uint32> slice;

        try
        {
            for (auto& plane : planes)
                plane.resize ((size_t) planeBytes);

            slice.resize ((size_t) width * (size_t) sliceRows);
        }
        catch (const std::bad_alloc&)
        {
            return failed ("not enough memory for the " + juce::String (numPlanes) + " planes of " + juce::String (width) + " x "
                           + juce::String (height) + " pixels");
        }

        for (int p = 0; p < numPlanes; ++p)
        {
            for (int y = 0; y < height; ++y)
            {
                if (y % rowsPerSlice == 0 && options.stopRequested())
                    return failed ("stopped");

                if (TIFFReadScanline (tiff.get(), planes[(size_t) p].data() + (size_t) y * (size_t) lineBytes, (juce::uint32) y, (juce::uint16) p) < 0)
                {
                    if (p == 0 && y == 0)
                        return Outcome::rowsUnsupported;

                    failFromLibtiff ("the file ends before its pixels do");
                    return Outcome::failed;
                }
            }
        }

        const auto hasAlpha = reader.alpha != 0;
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

        for (int first = 0; first < height; first += sliceRows)
        {
            if (options.stopRequested())
                return failed ("stopped");

            const auto count = juce::jmin (sliceRows, height - first);
            const auto at = [&] (int p) { return planes[(size_t) p].data() + (size_t) first * (size_t) lineBytes; };

            reader.put.separate (&reader, slice.data(), 0, (juce::uint32) first, (juce::uint32) width, (juce::uint32) count, 0, 0,
                                 at (0), at (grey ? 0 : 1), at (grey ? 0 : 2), hasAlpha ? at (colourPlanes) : nullptr);
            copySlice (slice, first, count, hasAlpha, pixels);
        }

        return Outcome::done;
    }

    void copySlice (const std::vector<juce::uint32>& slice, int first, int count, bool hasAlpha, const juce::Image::BitmapData& pixels) const
    {
        for (int i = 0; i < count; ++i)
        {
            const auto* in = slice.data() + (size_t) i * (size_t) width;
            auto* out = pixels.getLinePointer (first + i);

            for (int x = 0; x < width; ++x)
            {
                // Already premultiplied when the file's alpha is not.
                const auto value = in[x];
                const juce::PixelARGB colour ((juce::uint8) TIFFGetA (value), (juce::uint8) TIFFGetR (value),
                                              (juce::uint8) TIFFGetG (value), (juce::uint8) TIFFGetB (value));

                if (hasAlpha)
                    reinterpret_cast<juce::PixelARGB*> (out)[x] = colour;
                else
                    reinterpret_cast<juce::PixelRGB*> (out)[x].set (colour);
            }
        }
    }

    Outcome readSlices (TIFFRGBAImage& reader, bool byRows)
    {
        const auto hasAlpha = reader.alpha != 0;
        const auto sliceRows = rowsPerRgbaSlice (byRows);
        const auto lineBytes = byRows ? TIFFScanlineSize64 (tiff.get()) : 0;

        if (byRows && (lineBytes <= 0 || lineBytes > maxSingleAllocation / rowsPerSlice))
            return Outcome::rowsUnsupported;

        const auto sliceBytes = ((juce::int64) width * (juce::int64) sizeof (juce::uint32) + (juce::int64) lineBytes) * sliceRows;

        if (!options.reserveBytes (sliceBytes))
            return failed ("stopped");

        std::vector<juce::uint32> slice;
        std::vector<juce::uint8> lines;

        try
        {
            slice.resize ((size_t) width * (size_t) sliceRows);
            lines.resize ((size_t) lineBytes * (size_t) sliceRows);
        }
        catch (const std::bad_alloc&)
        {
            return failed ("not enough memory for a slice of " + juce::String (width) + " x " + juce::String (sliceRows) + " pixels");
        }

        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

        for (int first = 0; first < height; first += sliceRows)
        {
            if (options.stopRequested())
                return failed ("stopped");

            const auto count = juce::jmin (sliceRows, height - first);

            if (byRows)
            {
                for (int i = 0; i < count; ++i)
                {
                    if (TIFFReadScanline (tiff.get(), lines.data() + (size_t) i * (size_t) lineBytes, (juce::uint32) (first + i), 0) < 0)
                    {
                        if (first + i == 0)
                            return Outcome::rowsUnsupported;

                        failFromLibtiff ("the file ends before its pixels do");
                        return Outcome::failed;
                    }
                }

                // The conversion TIFFRGBAImageGet would apply to these rows of a strip.
                reader.put.contig (&reader, slice.data(), 0, (juce::uint32) first, (juce::uint32) width, (juce::uint32) count, 0, 0,
                                   lines.data());
            }
            else
            {
                reader.row_offset = first;
                reader.col_offset = 0;

                if (TIFFRGBAImageGet (&reader, slice.data(), (juce::uint32) width, (juce::uint32) count) == 0)
                {
                    failFromLibtiff ("the file ends before its pixels do");
                    return Outcome::failed;
                }
            }

            copySlice (slice, first, count, hasAlpha, pixels);
        }

        return Outcome::done;
    }

    Outcome failed (const juce::String& why)
    {
        fail (why);
        return Outcome::failed;
    }

    Source source;
    const DecodeOptions& options;
    TiffPointer tiff;
    int width = 0, height = 0;
};
} // namespace

bool TiffCodec::piecesFitPicture (juce::uint64 pieces, juce::uint64 pieceBytes, juce::uint32 width, juce::uint32 height) noexcept
{
    const auto limit = 16.0 * (double) width * (double) height + (double) (64 << 20);
    return (double) pieces * (double) pieceBytes <= limit;
}

bool TiffCodec::looksLikeTiff (const void* data, size_t size) noexcept
{
    const auto* b = static_cast<const juce::uint8*> (data);
    return data != nullptr && size >= 4 && ((b[0] == 'I' && b[1] == 'I' && (b[2] == 42 || b[2] == 43) && b[3] == 0) || (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && (b[3] == 42 || b[3] == 43)));
}

juce::Image TiffCodec::decode (const void* data, size_t size, const DecodeOptions& options, juce::String* error)
{
    if (error != nullptr)
        *error = {};

    if (data == nullptr || size == 0)
    {
        if (error != nullptr)
            *error = "no data";

        return {};
    }

    Decoding decoding (data, size, options);

    try
    {
        if (decoding.run())
            return decoding.image;
    }
    catch (const std::bad_alloc&)
    {
        decoding.reason = "not enough memory to read the TIFF";
    }

    if (error != nullptr)
        *error = decoding.reason;

    return {};
}

int TiffCodec::readOrientation (const void* data, size_t size)
{
    if (!looksLikeTiff (data, size))
        return 1;

    Source source{static_cast<const juce::uint8*> (data), (toff_t) size, 0, {}};
    const auto tiff = open (source);
    juce::uint16 orientation = ORIENTATION_TOPLEFT;

    if (tiff != nullptr)
        TIFFGetFieldDefaulted (tiff.get(), TIFFTAG_ORIENTATION, &orientation);

    return orientation >= 1 && orientation <= 8 ? orientation : 1;
}
