/*
 * Decodes a Windows or OS/2 bitmap held in memory into a JUCE image, or gives a reason for
 * refusing it. Each call makes one Decoding, whose run reads the header, checks the size limit,
 * reads the palette, checks the length of uncompressed pixels and only then allocates. Rows or
 * run-length codes are then written through put, and pictures with an alpha mask get a last pass
 * over it. Later steps rely on fields that earlier ones have checked, so the order matters.
 */
#include "imageio/BmpCodec.h"

#include <array>
#include <cstring>
#include <limits>

namespace
{
constexpr int rowsPerPoll = 64;

enum Compression : juce::uint32
{
    plainRgb = 0,
    rle8 = 1,
    rle4 = 2,
    bitFields = 3,
    alphaBitFields = 6
};

// Built byte by byte, so neither the host's byte order nor the alignment of p matters.
juce::uint32 read32 (const juce::uint8* p) noexcept
{
    return (juce::uint32) p[0] | ((juce::uint32) p[1] << 8) | ((juce::uint32) p[2] << 16) | ((juce::uint32) p[3] << 24);
}

juce::uint16 read16 (const juce::uint8* p) noexcept
{
    return (juce::uint16) (p[0] | (p[1] << 8));
}

bool isKnownHeaderSize (juce::uint32 size) noexcept
{
    return size == 12 || size == 16 || size == 40 || size == 52 || size == 56 || size == 64 || size == 108 || size == 124;
}

/** One channel given by a bit mask: where it starts, and how to stretch its values to 0...255. */
struct Channel
{
    // Finds the lowest set bit and the length of the run above it: 0x03e0 gives shift 5 and bits
    // 5. An empty mask must return early, as the first loop would find no set bit to stop at and
    // shift past 31.
    explicit Channel (juce::uint32 m = 0) noexcept
        : mask (m)
    {
        if (mask == 0)
            return;

        while (((mask >> shift) & 1) == 0)
            ++shift;

        // The bound is tested first because a mask such as 0xff000000 reaches a shift + bits of
        // 32, and shifting a 32-bit value by 32 is undefined.
        while (shift + bits < 32 && ((mask >> (shift + bits)) & 1) != 0)
            ++bits;
    }

    juce::uint8 operator() (juce::uint32 pixel) const noexcept
    {
        if (bits == 0)
            return 0;

        const auto value = (pixel & mask) >> shift;
        const auto max = (juce::uint32) ((1ull << bits) - 1);
        // Adding half of max rounds to the nearest value: with five bits, 16 gives (4080 + 15) /
        // 31 = 132, and 31 gives exactly 255.
        return (juce::uint8) ((value * 255 + max / 2) / max);
    }

    juce::uint32 mask;
    int shift = 0;
    int bits = 0;
};

// The state of one decode. Reading a header changes the defaults of fields such as topDown and
// paletteEntrySize and nothing sets them back, so each picture needs a new object.
class Decoding : public DecodeOptions::Outcome
{
public:
    Decoding (const juce::uint8* d, size_t s, const DecodeOptions& o)
        : data (d)
        , size (s)
        , options (o)
    {
    }

    bool run()
    {
        // The 14-byte file header and the smallest info header, 12 bytes, must be there before the
        // offset at byte 10 and the header size at byte 14 are read.
        if (size < 14 + 12)
            return fail ("the file ends inside its header");

        const auto offset = read32 (data + 10);
        const auto headerSize = read32 (data + 14);

        if (!isKnownHeaderSize (headerSize))
            return fail ("unknown BMP header size " + juce::String (headerSize));

        if (size < 14 + (size_t) headerSize)
            return fail ("the file ends inside its header");

        if (!readHeader (headerSize))
            return false;

        if (const auto refusal = options.refusalFor (width, height); refusal.isNotEmpty())
            return fail (refusal);

        if (!readPalette (headerSize, offset))
            return false;

        if (offset >= size)
            return fail ("the file ends before its pixels");

        pixelsStart = offset;
        const auto hasAlpha = alpha.mask != 0;

        if ((juce::int64) (hasAlpha ? 4 : 3) * width * height > std::numeric_limits<int>::max())
            return fail ("the image is too large (" + juce::String (width) + " x " + juce::String (height) + ")");

        if (compression == plainRgb || compression == bitFields || compression == alphaBitFields)
        {
            // A cut-off file is refused before its memory is taken.
            const auto stride = (((juce::int64) width * bitsPerPixel + 31) / 32) * 4;

            // The last row may lack its padding. With 3 pixels of 24 bits the stride is 12 bytes
            // but a row uses 9, so two rows need 12 + 9 = 21 bytes. Once this holds, readRows can
            // index the file without further checks.
            if ((juce::int64) (size - pixelsStart) < stride * (height - 1) + ((juce::int64) width * bitsPerPixel + 7) / 8)
                return fail ("the file ends before its pixels do");

            rowStride = (size_t) stride;
        }

        if (!allocateImage (options, hasAlpha, width, height))
            return false;

        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

        const auto ok = (compression == rle8 || compression == rle4) ? readRle (pixels) : readRows (pixels);

        if (ok && hasAlpha)
            settleAlpha (pixels);

        return ok;
    }

private:
    // Unlike fail, this leaves the partly written image in place; decode returns a null image
    // whenever run is false.
    bool stopped()
    {
        if (!options.stopRequested())
            return false;

        reason = "stopped";
        return true;
    }

    bool readHeader (juce::uint32 headerSize)
    {
        const auto* h = data + 14;

        if (headerSize == 12)
        {
            // OS/2 1.x: 16-bit sides, palette entries of three bytes.
            width = read16 (h + 4);
            height = (juce::int16) read16 (h + 6);
            bitsPerPixel = read16 (h + 10);
            paletteEntrySize = 3;
        }
        else
        {
            width = (juce::int32) read32 (h + 4);
            height = (juce::int32) read32 (h + 8);
            bitsPerPixel = read16 (h + 14);
            // Short headers end before these fields: compression takes header bytes 16 to 19 and
            // the colour count bytes 32 to 35. A 16-byte header therefore counts as uncompressed
            // with a full palette.
            compression = headerSize >= 20 ? read32 (h + 16) : plainRgb;
            coloursUsed = headerSize >= 36 ? read32 (h + 32) : 0;
        }

        if (height < 0)
        {
            if (height == std::numeric_limits<juce::int32>::min())
                return fail ("the image's height is out of range");

            height = -height;
            topDown = true;
        }

        if (width <= 0 || height <= 0)
            return fail ("the image has no pixels (" + juce::String (width) + " x " + juce::String (height) + ")");

        // Later code leans on this list: readPalette shifts by depths up to 8, and readRows takes
        // whatever is not 1, 4, 8, 16 or 24 for 32 bits.
        const auto knownDepth = bitsPerPixel == 1 || bitsPerPixel == 4 || bitsPerPixel == 8 || bitsPerPixel == 16 || bitsPerPixel == 24 || bitsPerPixel == 32;

        if (!knownDepth)
            return fail ("unsupported depth of " + juce::String (bitsPerPixel) + " bits a pixel");

        switch (compression)
        {
            case plainRgb:
                // With no masks in the file, 16-bit pixels are read as five bits a channel with
                // the top bit ignored. Palette and 24-bit pictures need no masks, as readRows
                // builds their colours directly.
                if (bitsPerPixel == 16)
                    setMasks (0x7c00, 0x03e0, 0x001f, 0);
                else if (bitsPerPixel == 32)
                    setMasks (0xff0000, 0xff00, 0xff, 0); // the fourth byte is padding
                return true;

            case rle8:
            case rle4:
                if (bitsPerPixel != (compression == rle8 ? 8 : 4))
                    return fail ("RLE" + juce::String (compression == rle8 ? 8 : 4) + " with " + juce::String (bitsPerPixel) + " bits a pixel");
                // readRle places rows from the bottom up and does not look at topDown.
                if (topDown)
                    return fail ("a top-down picture cannot be run-length coded");
                return true;

            case bitFields:
            case alphaBitFields:
                return readMasks (headerSize);

            default:
                return fail ("unsupported compression " + juce::String (compression));
        }
    }

    bool readMasks (juce::uint32 headerSize)
    {
        if (bitsPerPixel != 16 && bitsPerPixel != 32)
            return fail ("bit fields with " + juce::String (bitsPerPixel) + " bits a pixel");

        // The masks follow a 40-byte header, or are part of a longer one.
        const auto withAlpha = compression == alphaBitFields || headerSize >= 56;
        // Byte 54 suits both layouts: just behind a 40-byte header, or at the same place inside
        // one of 52 bytes or more.
        const size_t at = 14 + 40;

        if (size < at + (withAlpha ? 16 : 12))
            return fail ("the file ends inside its colour masks");

        setMasks (read32 (data + at), read32 (data + at + 4), read32 (data + at + 8), withAlpha ? read32 (data + at + 12) : 0);

        if (red.mask == 0 && green.mask == 0 && blue.mask == 0)
            return fail ("the colour masks are empty");

        return true;
    }

    void setMasks (juce::uint32 r, juce::uint32 g, juce::uint32 b, juce::uint32 a)
    {
        red = Channel (r);
        green = Channel (g);
        blue = Channel (b);
        alpha = Channel (a);
    }

    bool readPalette (juce::uint32 headerSize, juce::uint32 offset)
    {
        if (bitsPerPixel > 8)
            return true;

        const auto maxColours = 1u << bitsPerPixel;
        // Zero stands for a full table, and a count beyond what the depth can index is cut: a
        // 4-bit picture claiming 300 colours reads 16.
        const auto count = coloursUsed == 0 ? maxColours : juce::jmin (coloursUsed, maxColours);
        auto at = (size_t) 14 + headerSize;

        if (compression == bitFields || compression == alphaBitFields)
            at += 12;

        // The table must end before the pixels as well as before the file's end: a full 8-bit one
        // behind a 40-byte header ends at 54 + 256 * 4 = 1078.
        if (at + (size_t) count * paletteEntrySize > juce::jmin (size, (size_t) offset))
            return fail ("the file ends inside its palette");

        numColours = (int) count;

        for (juce::uint32 i = 0; i < count; ++i, at += paletteEntrySize)
            palette[i].setARGB (0xff, data[at + 2], data[at + 1], data[at]);

        return true;
    }

    juce::PixelARGB paletteColour (int index)
    {
        // Out-of-range indices happen in sloppy writers' files; black is what viewers show.
        return index < numColours ? palette[(size_t) index] : juce::PixelARGB (0xff, 0, 0, 0);
    }

    // The caller keeps x and y inside the picture. The colour goes in as it stands, without
    // premultiplying, and an RGB image drops its alpha.
    void put (const juce::Image::BitmapData& pixels, int x, int y, juce::PixelARGB colour)
    {
        auto* p = pixels.getPixelPointer (x, y);

        if (pixels.pixelFormat == juce::Image::ARGB)
            reinterpret_cast<juce::PixelARGB*> (p)->set (colour);
        else
            reinterpret_cast<juce::PixelRGB*> (p)->set (colour);
    }

    juce::PixelARGB fromMasks (juce::uint32 value) const
    {
        return juce::PixelARGB (alpha.mask != 0 ? alpha (value) : 0xff, red (value), green (value), blue (value));
    }

    bool readRows (const juce::Image::BitmapData& pixels)
    {
        for (int row = 0; row < height; ++row)
        {
            if (row % rowsPerPoll == 0 && stopped())
                return false;

            const auto* in = data + pixelsStart + (size_t) row * rowStride;
            const auto y = topDown ? row : height - 1 - row;

            for (int x = 0; x < width; ++x)
            {
                switch (bitsPerPixel)
                {
                    case 1:
                        // The leftmost pixel is the highest bit: x = 10 reads byte 1 shifted right
                        // by 5.
                        put (pixels, x, y, paletteColour ((in[x >> 3] >> (7 - (x & 7))) & 1));
                        break;
                    case 4:
                        put (pixels, x, y, paletteColour ((in[x >> 1] >> ((x & 1) != 0 ? 0 : 4)) & 15));
                        break;
                    case 8:
                        put (pixels, x, y, paletteColour (in[x]));
                        break;
                    case 16:
                        put (pixels, x, y, fromMasks (read16 (in + 2 * x)));
                        break;
                    case 24:
                        put (pixels, x, y, juce::PixelARGB (0xff, in[3 * x + 2], in[3 * x + 1], in[3 * x]));
                        break;
                    default:
                        put (pixels, x, y, fromMasks (read32 (in + 4 * x)));
                        break;
                }
            }
        }

        return true;
    }

    /** Runs of one index, escapes for end of line, end of picture, a jump, or literal indices.
        Every run and jump is clipped to the picture; reading never passes the file's end. */
    bool readRle (const juce::Image::BitmapData& pixels)
    {
        // The image comes from allocate uncleared, and jumps, short lines or an early end leave
        // pixels unwritten, so the black behind them is laid first.
        for (int y = 0; y < pixels.height; ++y)
            std::memset (pixels.getLinePointer (y), 0, (size_t) pixels.width * (size_t) pixels.pixelStride);

        const auto four = compression == rle4;
        auto at = pixelsStart;
        int x = 0, row = 0;
        juce::int64 steps = 0;

        const auto plot = [&] (int index)
        {
            if (x < width && row < height)
                put (pixels, x, height - 1 - row, paletteColour (index));

            ++x;
        };

        while (row < height)
        {
            // Each pass takes at least two bytes or returns, so the loop ends with the file even
            // when the codes draw nothing.
            if (steps++ % 4096 == 0 && stopped())
                return false;

            if (at + 2 > size)
                return fail ("the file ends before its pixels do");

            const int count = data[at];
            const int value = data[at + 1];
            at += 2;

            if (count > 0)
            {
                // RLE4 alternates the two halves of value: count 3 with 0x12 draws indices 1, 2,
                // 1. Stopping at the right edge loses nothing, as x can only grow until the line
                // ends.
                for (int i = 0; i < count && x < width; ++i)
                    plot (four ? ((i & 1) == 0 ? value >> 4 : value & 15) : value);

                continue;
            }

            if (value == 0) // end of line
            {
                x = 0;
                ++row;
            }
            else if (value == 1) // end of picture
            {
                // The rest of the picture keeps the black it was cleared to, and this counts as
                // success.
                return true;
            }
            else if (value == 2) // jump right and up
            {
                if (at + 2 > size)
                    return fail ("the file ends before its pixels do");

                x += data[at];
                row += data[at + 1];
                at += 2;
            }
            else // literal run, padded to two bytes
            {
                const auto bytes = (size_t) (four ? (value + 1) / 2 : value);

                if (at + bytes > size)
                    return fail ("the file ends before its pixels do");

                for (int i = 0; i < value; ++i)
                    plot (four ? ((i & 1) == 0 ? data[at + (size_t) i / 2] >> 4 : data[at + (size_t) i / 2] & 15)
                               : data[at + (size_t) i]);

                // Five RLE4 indices take 3 bytes and one of padding, so at moves by 4. The padding
                // may be absent at the file's end; at then lies one past size, and the check at
                // the top of the loop stops there.
                at += bytes + (bytes & 1);
            }
        }

        return true;
    }

    /** An alpha mask that no pixel uses is left over from the writer: the picture is opaque.
        Otherwise the colours are premultiplied, as JUCE keeps them. */
    void settleAlpha (const juce::Image::BitmapData& pixels)
    {
        // When every alpha is 0, premultiplying would turn the whole picture black, so the colours
        // are kept and alpha becomes 0xff.
        auto anyVisible = false;

        for (int y = 0; y < pixels.height && !anyVisible; ++y)
            for (int x = 0; x < pixels.width && !anyVisible; ++x)
                anyVisible = reinterpret_cast<const juce::PixelARGB*> (pixels.getPixelPointer (x, y))->getAlpha() != 0;

        for (int y = 0; y < pixels.height; ++y)
        {
            auto* row = reinterpret_cast<juce::PixelARGB*> (pixels.getLinePointer (y));

            for (int x = 0; x < pixels.width; ++x)
            {
                if (anyVisible)
                    row[x].premultiply();
                else
                    row[x].setAlpha (0xff);
            }
        }

        // The image was marked as having alpha when it was allocated, because the mask was there;
        // the pixels have shown otherwise.
        if (!anyVisible)
            image.getProperties()->set ("originalImageHadAlpha", false);
    }

    const juce::uint8* data;
    size_t size;
    const DecodeOptions& options;

    juce::int32 width = 0, height = 0;
    int bitsPerPixel = 0;
    juce::uint32 compression = plainRgb;
    juce::uint32 coloursUsed = 0;
    size_t paletteEntrySize = 4;
    bool topDown = false;
    Channel red, green, blue, alpha;
    std::array<juce::PixelARGB, 256> palette{};
    int numColours = 0;
    size_t pixelsStart = 0;
    size_t rowStride = 0;
};
} // namespace

bool BmpCodec::looksLikeBmp (const void* data, size_t size) noexcept
{
    const auto* bytes = static_cast<const juce::uint8*> (data);
    return data != nullptr && size >= 18 && bytes[0] == 'B' && bytes[1] == 'M' && isKnownHeaderSize (read32 (bytes + 14));
}

// The error pointer may be null. Its text is emptied first, so one left by an earlier call cannot
// pass for a failure of this one.
juce::Image BmpCodec::decode (const void* data, size_t size, const DecodeOptions& options, juce::String* error)
{
    if (error != nullptr)
        *error = {};

    if (data == nullptr || size == 0)
    {
        if (error != nullptr)
            *error = "no data";

        return {};
    }

    Decoding decoding (static_cast<const juce::uint8*> (data), size, options);

    if (decoding.run())
        return decoding.image;

    if (error != nullptr)
        *error = decoding.reason;

    return {};
}
