/*
 * Tests PngCodec on PNG files built in memory, comparing its pictures with JUCE's loader and its
 * pictures and error texts with libpng. Files come from libpng's or JUCE's writer, and the chunk
 * helpers then cut, patch or rebuild them, mostly restoring the CRC so that the damage reaches the
 * code behind the checksum. One file then goes through the codec and through a reference reader,
 * and the two outcomes are compared. Other tests count how often the codec asks whether to stop
 * and what memory it asks to reserve, through callbacks passed to the decode.
 */
#include <gtest/gtest.h>

#include "imageio/PngCodec.h"
#include "resize/SourceImageCache.h"
#include "tests/support/CodecTestHelpers.h"
#include "tests/support/TestHelpers.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <png.h>
#include <zlib.h>

namespace
{
/** What to write with libpng directly, for what JUCE's writer cannot make: grey, palette,
    low and 16-bit depths, tRNS, gAMA and interlaced files. */
struct PngLayout
{
    PngLayout (int w, int h, int type, int depth = 8) : width (w), height (h), colourType (type), bitDepth (depth) {}

    // These three return a changed copy and leave the original alone, so they can be chained on a
    // temporary, as in PngLayout (37, 23, palette).withTransparency().interlaced().
    PngLayout interlaced() const                { auto s = *this; s.adam7 = true; return s; }
    PngLayout withTransparency() const          { auto s = *this; s.transparency = true; return s; }
    PngLayout withGamma (double value) const    { auto s = *this; s.gamma = value; return s; }

    int width, height, colourType, bitDepth;
    bool adam7 = false;
    bool transparency = false;   // a tRNS chunk: alpha per palette entry, or one colour key
    double gamma = 0.0;          // a gAMA chunk when not 0
};

// Samples stored per pixel in the file, not in the decoded picture. A palette pixel is a single
// index and takes the default of 1.
int channelsOf (int colourType)
{
    switch (colourType)
    {
        case PNG_COLOR_TYPE_GRAY:       return 1;
        case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
        case PNG_COLOR_TYPE_RGB:        return 3;
        case PNG_COLOR_TYPE_RGB_ALPHA:  return 4;
        default:                        return 1;
    }
}

/** Sample values that vary in every channel, alpha included, from 0 to the depth's maximum;
    16-bit samples have busy low bytes, so dropping and rounding them give different results. */
int sampleAt (int x, int y, int channel, int bitDepth)
{
    // Depends on nothing but its arguments, because the tRNS key is computed by a second call for
    // the same pixel and must match what was written. Pixel (1, 0), channel 0, gives 37 + 29 = 66.
    const auto value = x * 37 + y * 91 + channel * 53 + ((x ^ y) & 7) * 29 + x * y * 7;

    // For pixel (1, 0), channel 0, this is 66 * 251 + 128 + 13 * 61 = 17487, or 0x444f.
    if (bitDepth == 16)
        return (value * 251 + 0x80 + (x * 13 + y) * 0x3d) & 0xffff;

    // Keeps the value within the depth: 66 stays 66 at 8 bits and becomes 2 at 2 bits.
    return value % (1 << bitDepth);
}

// libpng's write callback. The io pointer is the stream that writtenByLibpng registers, so the
// cast holds only for write structs set up there.
void writeToBlock (png_structp png, png_bytep data, size_t length)
{
    static_cast<juce::MemoryOutputStream*> (png_get_io_ptr (png))->write (data, length);
}

// Memory needs no flushing, but a function must be given: with a null pointer libpng falls back to
// its default flush, which treats the io pointer as a FILE.
void flushNothing (png_structp) {}

// Builds the file in the order libpng demands: header, palette, transparency and gamma are set on
// the info struct, then written, and only then come the pixels and the end chunk. The samples come
// from sampleAt, so equal layouts give equal files.
juce::MemoryBlock writtenByLibpng (const PngLayout& layout)
{
    juce::MemoryOutputStream out;
    auto* png = png_create_write_struct (PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    auto* info = png_create_info_struct (png);
    png_set_write_fn (png, &out, writeToBlock, flushNothing);

    png_set_IHDR (png, info, (png_uint_32) layout.width, (png_uint_32) layout.height, layout.bitDepth, layout.colourType,
                  layout.adam7 ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);

    // The highest sample value, and for palette files also the highest index: 2 bits give 3, so
    // four palette entries.
    const auto maxSample = layout.bitDepth == 16 ? 0xffff : (1 << layout.bitDepth) - 1;
    std::vector<png_color> palette;
    std::vector<png_byte> paletteAlpha;

    if (layout.colourType == PNG_COLOR_TYPE_PALETTE)
    {
        // One entry for each index a sample can take, so no pixel points outside the palette. The
        // casts wrap at 256: entry 4 has red 4 * 67 + 13 = 281, stored as 25.
        for (int i = 0; i <= maxSample; ++i)
            palette.push_back ({ (png_byte) (i * 67 + 13), (png_byte) (255 - i * 41), (png_byte) (i * 5 + 100) });

        png_set_PLTE (png, info, palette.data(), (int) palette.size());

        // Alpha starts at 0 and steps by 97 modulo 256. A 2-bit palette gets 0, 97 and 194 for its
        // first three colours, which covers clear, partly transparent and, for the fourth, opaque.
        if (layout.transparency)
        {
            // Fewer entries than colours: the rest stay opaque.
            for (int i = 0; i < juce::jmax (1, (int) palette.size() - 1); ++i)
                paletteAlpha.push_back ((png_byte) (i * 97 % 256));

            png_set_tRNS (png, info, paletteAlpha.data(), (int) paletteAlpha.size(), nullptr);
        }
    }
    else if (layout.transparency)
    {
        // The colour of a pixel that occurs in the image, so some pixels do turn transparent.
        png_color_16 key {};
        // libpng uses gray for grey files and the other three for RGB, so all four are filled. At
        // 8 bits the key is grey 66 or the colour (66, 119, 172).
        key.gray = (png_uint_16) sampleAt (1, 0, 0, layout.bitDepth);
        key.red = (png_uint_16) sampleAt (1, 0, 0, layout.bitDepth);
        key.green = (png_uint_16) sampleAt (1, 0, 1, layout.bitDepth);
        key.blue = (png_uint_16) sampleAt (1, 0, 2, layout.bitDepth);
        png_set_tRNS (png, info, nullptr, 1, &key);
    }

    if (layout.gamma > 0.0)
        png_set_gAMA (png, info, layout.gamma);

    // Writes the chunks that come before the pixels, so everything set on the info struct has to
    // be in place by now.
    png_write_info (png, info);

    // The rows below hold one byte per sample even at 1, 2 or 4 bits. This makes libpng pack them;
    // without it the bytes would be taken as already packed.
    if (layout.bitDepth < 8)
        png_set_packing (png);

    const auto channels = channelsOf (layout.colourType);
    const auto bytesPerSample = layout.bitDepth == 16 ? 2 : 1;
    std::vector<png_byte> pixels ((size_t) (layout.width * layout.height * channels * bytesPerSample));
    std::vector<png_bytep> rows;

    for (int y = 0; y < layout.height; ++y)
    {
        auto* row = pixels.data() + (size_t) (y * layout.width * channels * bytesPerSample);
        rows.push_back (row);

        for (int x = 0; x < layout.width; ++x)
            for (int c = 0; c < channels; ++c)
            {
                const auto value = sampleAt (x, y, c, layout.bitDepth);

                // PNG stores 16-bit samples with the high byte first, so 0x444f is written as
                // 0x44, 0x4f.
                if (bytesPerSample == 2)
                    *row++ = (png_byte) (value >> 8);

                *row++ = (png_byte) value;
            }
    }

    // Takes all rows at once because an interlaced file goes over the picture in seven passes.
    // That is why the rows are collected first and not written one by one.
    png_write_image (png, rows.data());
    png_write_end (png, info);
    png_destroy_write_struct (&png, &info);
    return out.getMemoryBlock();
}

juce::MemoryBlock writtenByJuce (const juce::Image& image)
{
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

//==============================================================================
/** A chunk of a PNG file: where its length field starts and how long its data is. */
struct Chunk
{
    size_t at = 0, length = 0;

    // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC. An IHDR at offset 8
    // with 13 bytes of data has its data at 16, its CRC at 29, and the next chunk starts at 33.
    size_t dataAt() const   { return at + 8; }
    size_t crcAt() const    { return at + 8 + length; }
    size_t end() const      { return at + 12 + length; }
};

// Each byte is widened before the shift, so a first byte of 0x80 or more does not run into an
// int's sign bit. The caller makes sure that four bytes are there.
juce::uint32 bigEndianAt (const juce::MemoryBlock& file, size_t at)
{
    const auto* b = static_cast<const juce::uint8*> (file.getData()) + at;
    return (juce::uint32) b[0] << 24 | (juce::uint32) b[1] << 16 | (juce::uint32) b[2] << 8 | b[3];
}

// Overwrites four bytes that must already exist; the block does not grow. The highest byte goes
// first, so 0x7f000025 is stored as 7f 00 00 25.
void putBigEndian (juce::MemoryBlock& file, size_t at, juce::uint32 value)
{
    for (int i = 0; i < 4; ++i)
        file[at + (size_t) i] = (char) (value >> (24 - 8 * i));
}

std::vector<Chunk> chunksOf (const juce::MemoryBlock& file)
{
    std::vector<Chunk> chunks;

    // Starts after the 8-byte signature and goes on while at least 12 bytes are left, the size of
    // a chunk without data. The length fields are taken at their word, so this suits files whose
    // chunk structure is intact.
    for (size_t at = 8; at + 12 <= file.getSize();)
    {
        chunks.push_back ({ at, bigEndianAt (file, at) });
        at = chunks.back().end();
    }

    return chunks;
}

// Gives the first chunk of the type, which matters for files with several IDATs. When there is
// none, the test is marked as failed but runs on with an empty chunk at offset 0.
Chunk chunkOf (const juce::MemoryBlock& file, const char* type)
{
    for (const auto& chunk : chunksOf (file))
        if (std::memcmp (static_cast<const char*> (file.getData()) + chunk.at + 4, type, 4) == 0)
            return chunk;

    ADD_FAILURE() << "no " << type << " chunk";
    return {};
}

// The CRC covers the type and the data but not the length field, hence the start at 4 and the 4
// extra bytes. Call it after the last change to the chunk.
void fixCrc (juce::MemoryBlock& file, const Chunk& chunk)
{
    const auto* bytes = static_cast<const Bytef*> (file.getData());
    putBigEndian (file, chunk.crcAt(), (juce::uint32) crc32 (0, bytes + chunk.at + 4, (uInt) chunk.length + 4));
}

/** Bytes written into a chunk's data, with its CRC made right again so libpng looks further. */
juce::MemoryBlock patched (juce::MemoryBlock file, const char* type, size_t offset, std::initializer_list<juce::uint8> bytes)
{
    const auto chunk = chunkOf (file, type);

    // Replaces bytes without moving any, so the length field and the later chunks stay valid. The
    // offset counts from the start of the chunk's data, and the bytes have to fit inside it.
    for (auto b : bytes)
        file[chunk.dataAt() + offset++] = (char) b;

    fixCrc (file, chunk);
    return file;
}

// IHDR data begins with width and height, four bytes each. The pixel data stays as it was, so the
// header can claim a picture of any size while the file stays small.
juce::MemoryBlock withSize (juce::MemoryBlock file, juce::uint32 width, juce::uint32 height)
{
    const auto ihdr = chunkOf (file, "IHDR");
    putBigEndian (file, ihdr.dataAt(), width);
    putBigEndian (file, ihdr.dataAt() + 4, height);
    fixCrc (file, ihdr);
    return file;
}

// Joins what lies before and after the chunk. Only the first chunk of the type goes, so removing
// all pixel data needs a file with a single IDAT.
juce::MemoryBlock without (const juce::MemoryBlock& file, const char* type)
{
    const auto chunk = chunkOf (file, type);
    juce::MemoryBlock result (file.getData(), chunk.at);
    result.append (static_cast<const char*> (file.getData()) + chunk.end(), file.getSize() - chunk.end());
    return result;
}

// Inverting a byte always changes it, so the CRC is wrong whatever it was before. The chunk's data
// is left intact.
juce::MemoryBlock withBadCrc (juce::MemoryBlock file, const char* type)
{
    const auto chunk = chunkOf (file, type);
    file[chunk.crcAt()] = (char) ~file[chunk.crcAt()];
    return file;
}

/** The file with its pixel data replaced by `rows` rows of grey bytes after the given filter type. */
juce::MemoryBlock withPixelRows (const juce::MemoryBlock& file, int rows, int rowBytes, juce::uint8 filter)
{
    // Every row is a filter byte followed by its pixel bytes. 31 rows of 120 bytes make 31 * 121 =
    // 3751 bytes, where a header for 30 rows calls for 3630.
    std::vector<Bytef> raw ((size_t) (rows * (rowBytes + 1)), 0x40);

    for (int y = 0; y < rows; ++y)
        raw[(size_t) (y * (rowBytes + 1))] = filter;

    // Holds the buffer's capacity going into compress and the number of bytes used coming out. The
    // code below uses this value and not packed.size(), which stays at the larger bound.
    auto packedSize = compressBound ((uLong) raw.size());
    std::vector<Bytef> packed (packedSize);
    compress (packed.data(), &packedSize, raw.data(), (uLong) raw.size());

    juce::MemoryBlock chunk (12 + packedSize, true);
    putBigEndian (chunk, 0, (juce::uint32) packedSize);
    chunk.copyFrom ("IDAT", 4, 4);
    chunk.copyFrom (packed.data(), 8, packedSize);
    // The new chunk stands alone in its block, so its position is 0 here.
    fixCrc (chunk, { 0, packedSize });

    const auto idat = chunkOf (file, "IDAT");
    juce::MemoryBlock result (file.getData(), idat.at);
    result.append (chunk.getData(), chunk.getSize());
    result.append (static_cast<const char*> (file.getData()) + idat.end(), file.getSize() - idat.end());
    return result;
}

/** The file with a chunk header put in before the chunk `before`, claiming far more data than
    follows it, and a few bytes of text after it. */
juce::MemoryBlock withOverlongChunk (const juce::MemoryBlock& file, const char* before, const char* type)
{
    const auto at = chunkOf (file, before).at;
    juce::MemoryBlock header (8, true);
    // 2130706469 bytes, just below the 2^31 - 1 that PNG allows for a chunk, so the length is not
    // invalid in itself and only the file's size shows that it cannot be true.
    putBigEndian (header, 0, 0x7f000025);
    header.copyFrom (type, 4, 4);

    juce::MemoryBlock result (file.getData(), at);
    result.append (header.getData(), header.getSize());
    // The text without its terminating zero. No CRC follows, as the claimed data runs past the end
    // of the file and would take in the chunks after it.
    result.append ("date:modify", 11);
    result.append (static_cast<const char*> (file.getData()) + at, file.getSize() - at);
    return result;
}

// Copies the first `length` bytes; the length must not exceed the file's size.
juce::MemoryBlock cut (const juce::MemoryBlock& file, size_t length)
{
    return { file.getData(), length };
}

//==============================================================================
/** Filtered rows deflated by zlib with its usual 32 KB window (libpng's writer shrinks the
    window of small images, and such streams are left to libpng). */
std::vector<Bytef> deflated (const std::vector<Bytef>& raw)
{
    auto packedSize = compressBound ((uLong) raw.size());
    std::vector<Bytef> packed (packedSize);
    compress (packed.data(), &packedSize, raw.data(), (uLong) raw.size());
    // Drops the unused room up to compressBound; left in, it would count as extra bytes after the
    // zlib stream.
    packed.resize (packedSize);
    return packed;
}

// Builds a complete chunk with a correct CRC. Without data it is just the 12 bytes of length, type
// and CRC, and `data` is not read.
juce::MemoryBlock chunkWith (const char* type, const void* data, size_t length)
{
    juce::MemoryBlock chunk (12 + length, true);
    putBigEndian (chunk, 0, (juce::uint32) length);
    chunk.copyFrom (type, 4, 4);

    if (length > 0)
        chunk.copyFrom (data, 8, length);

    fixCrc (chunk, { 0, length });
    return chunk;
}

bool isChunk (const juce::MemoryBlock& file, const Chunk& chunk, const char* type)
{
    return std::memcmp (static_cast<const char*> (file.getData()) + chunk.at + 4, type, 4) == 0;
}

/** A file of the given size and colour type whose pixel data is this zlib stream, split into
    IDAT chunks of at most `pieceSize` bytes. */
juce::MemoryBlock withPixelStream (int width, int height, int colourType, const std::vector<Bytef>& stream, size_t pieceSize)
{
    // Supplies the header, the end chunk and their order; its own pixel data is thrown away.
    const auto file = writtenByLibpng (PngLayout (width, height, colourType));
    const auto chunks = chunksOf (file);
    const auto firstIdat = std::find_if (chunks.begin(), chunks.end(), [&file] (const Chunk& c) { return isChunk (file, c, "IDAT"); });
    juce::MemoryBlock result (file.getData(), firstIdat->at);

    // The last piece takes what is left: 1050 bytes in pieces of 500 give 500, 500 and 50. The
    // piece size must be above zero or the loop would not advance.
    for (size_t at = 0; at < stream.size(); at += pieceSize)
    {
        const auto piece = chunkWith ("IDAT", stream.data() + at, juce::jmin (pieceSize, stream.size() - at));
        result.append (piece.getData(), piece.getSize());
    }

    // Goes on from the old first IDAT and skips every IDAT, so the old pixel data does not follow
    // the new.
    for (auto c = firstIdat; c != chunks.end(); ++c)
        if (! isChunk (file, *c, "IDAT"))
            result.append (static_cast<const char*> (file.getData()) + c->at, c->end() - c->at);

    return result;
}

// `raw` holds the rows as PNG filters them, each with its filter byte in front, and its size need
// not match the given width and height. The damage tests rely on that.
juce::MemoryBlock withFilteredRows (int width, int height, int colourType, const std::vector<Bytef>& raw, size_t pieceSize)
{
    return withPixelStream (width, height, colourType, deflated (raw), pieceSize);
}

/** The file with a chunk put in at a byte offset (the start of another chunk). */
juce::MemoryBlock withChunkAt (const juce::MemoryBlock& file, size_t at, const char* type, const char* text)
{
    const auto chunk = chunkWith (type, text, std::strlen (text));
    juce::MemoryBlock result (file.getData(), at);
    result.append (chunk.getData(), chunk.getSize());
    result.append (static_cast<const char*> (file.getData()) + at, file.getSize() - at);
    return result;
}

/** Rows of random bytes, each after a filter type: the first row's is `firstFilter` and
    each next row takes the next type, so every type meets every kind of row above. */
std::vector<Bytef> randomFilteredRows (int width, int height, int channels, int firstFilter, int seed)
{
    // Seeded, so a failing case gives the same bytes on the next run.
    juce::Random random (seed);
    const auto rowBytes = (size_t) (width * channels);
    std::vector<Bytef> raw ((rowBytes + 1) * (size_t) height);

    for (int y = 0; y < height; ++y)
    {
        auto* row = raw.data() + (size_t) y * (rowBytes + 1);
        // PNG knows the filter types 0 to 4. Starting from 3, the rows take 3, 4, 0, 1, 2 and so
        // on. The bytes after it can be anything, since undoing a filter works modulo 256.
        row[0] = (Bytef) ((firstFilter + y) % 5);

        for (size_t i = 1; i <= rowBytes; ++i)
            row[i] = (Bytef) random.nextInt (256);
    }

    return raw;
}

// Keeps warnings quiet; with a null pointer libpng would print them to stderr.
void throwNothingOnWarning (png_structp, png_const_charp) {}

// libpng requires that this does not return. The message is copied into the result's error string
// first, because the jump abandons the libpng calls in progress and any buffer of theirs that
// holds the text.
[[noreturn]] void referenceError (png_structp png, png_const_charp message)
{
    *static_cast<juce::String*> (png_get_error_ptr (png)) = message;
    png_longjmp (png, 1);
}

// Holds everything the reference read has to free. It lives in decodedByLibpng, outside the
// function that libpng's error jump returns to, so the vectors and the libpng structs are released
// on errors as well.
struct ReferenceRead
{
    // Not owned; the file must outlive the read. `at` is the read position in it.
    const juce::MemoryBlock* file = nullptr;
    size_t at = 0;
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<png_byte> pixels;
    std::vector<png_bytep> rows;
    bool hasAlpha = false;

    ~ReferenceRead() { png_destroy_read_struct (&png, &info, nullptr); }
};

void referenceBytes (png_structp png, png_bytep out, size_t length)
{
    auto& read = *static_cast<ReferenceRead*> (png_get_io_ptr (png));

    // Subtracting cannot wrap, because `at` only moves on after this check and so never passes the
    // end. png_error does not return, and its text matters: sameOutcome compares messages in full.
    if (length > read.file->getSize() - read.at)
        png_error (png, "Premature end of PNG file");

    std::memcpy (out, static_cast<const char*> (read.file->getData()) + read.at, length);
    read.at += length;
}

bool readByLibpng (ReferenceRead& read)
{
    // Returns 0 when first called and non-zero when referenceError jumps back here. No local below
    // has a destructor, since a jump would skip it.
    if (setjmp (png_jmpbuf (read.png)) != 0)
        return false;

    png_set_read_fn (read.png, &read, referenceBytes);
    // The same dimension limits as the codec's, so that a size refused by one is not accepted by
    // the other.
    png_set_user_limits (read.png, (png_uint_32) PngCodec::maxDimension, (png_uint_32) PngCodec::maxDimension);
    png_set_chunk_malloc_max (read.png, 16u << 20);
    png_read_info (read.png, read.info);

    const auto colourType = png_get_color_type (read.png, read.info);
    const auto transparency = png_get_valid (read.png, read.info, PNG_INFO_tRNS) != 0;
    // Decided from the file's own layout before any conversion is set: alpha comes from an alpha
    // channel or from a tRNS chunk.
    read.hasAlpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || transparency;

    // Rounds to 8 bits instead of dropping the low byte: 0x44ff becomes 69, where dropping would
    // give 68.
    if (png_get_bit_depth (read.png, read.info) == 16)
        png_set_scale_16 (read.png);

    // Turns palette indices into colours, widens low-depth grey to 8 bits and makes an alpha
    // channel from tRNS.
    if (colourType == PNG_COLOR_TYPE_PALETTE || png_get_bit_depth (read.png, read.info) < 8 || transparency)
        png_set_expand (read.png);

    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb (read.png);

    // Where JUCE keeps blue first in memory, libpng is asked for that order, so rows can be copied
    // without swapping.
    if (juce::PixelRGB::indexB == 0)
        png_set_bgr (read.png);

    png_set_interlace_handling (read.png);
    // Applies the conversions asked for above to the info struct, so they have to be set before
    // it. The row size read next is the converted one: 37 grey pixels take 111 bytes as RGB, not
    // 37.
    png_read_update_info (read.png, read.info);

    const auto rowBytes = png_get_rowbytes (read.png, read.info);
    const auto height = png_get_image_height (read.png, read.info);
    read.pixels.resize (rowBytes * height);

    // The row pointers point into `pixels`, which must not be resized from here on.
    for (png_uint_32 y = 0; y < height; ++y)
        read.rows.push_back (read.pixels.data() + y * rowBytes);

    png_read_image (read.png, read.rows.data());
    // Reads on to IEND, so damage after the pixel data is reported by the reference too.
    png_read_end (read.png, read.info);
    return true;
}

/** What libpng itself makes of a file, streaming it through its own zlib with the
    conversions the reader asks for (8 bits, RGB, alpha premultiplied as JUCE does): the
    picture, or libpng's reason. */
DecodeResult decodedByLibpng (const juce::MemoryBlock& file)
{
    DecodeResult result;
    ReferenceRead read;
    read.file = &file;
    // Errors are written straight into the result that is returned, so a failed read needs no
    // further copying.
    read.png = png_create_read_struct (PNG_LIBPNG_VER_STRING, &result.error, referenceError, throwNothingOnWarning);
    read.info = png_create_info_struct (read.png);

    if (! readByLibpng (read))
        return result;

    const auto width = (int) png_get_image_width (read.png, read.info);
    const auto height = (int) png_get_image_height (read.png, read.info);
    // Not cleared, because every row is copied over it. The software image type gives plain memory
    // with the 3 or 4 bytes per pixel that libpng delivers.
    result.image = juce::Image (read.hasAlpha ? juce::Image::ARGB : juce::Image::RGB, width, height, false, juce::SoftwareImageType());
    result.image.getProperties()->set ("originalImageHadAlpha", read.hasAlpha);
    const juce::Image::BitmapData pixels (result.image, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < height; ++y)
    {
        // Copies the pixels alone; a line of the image may be longer than its pixels.
        std::memcpy (pixels.getLinePointer (y), read.rows[(size_t) y], (size_t) (width * pixels.pixelStride));

        // PNG stores colours unmultiplied, while JUCE's ARGB pixels hold them multiplied by alpha,
        // so this has to follow the copy.
        if (read.hasAlpha)
            for (int x = 0; x < width; ++x)
                reinterpret_cast<juce::PixelARGB*> (pixels.getLinePointer (y))[x].premultiply();
    }

    return result;
}

/** A decode that records what it asks to reserve: the picture, then, when the pixel data is
    inflated in one piece, what that takes beside it. */
struct ReservingDecode
{
    DecodeResult result;
    std::vector<juce::int64> reservations;
};

ReservingDecode decodeReserving (const juce::MemoryBlock& file, int refuseFrom = 0)
{
    ReservingDecode decode;
    DecodeOptions options;
    options.reserve = [&decode, refuseFrom] (juce::int64 bytes)
    {
        decode.reservations.push_back (bytes);
        // Zero never refuses. Otherwise the call with that number and those after it are refused:
        // with 2, the first call sees a count of 1 and passes, the second sees 2 and does not.
        return refuseFrom == 0 || (int) decode.reservations.size() < refuseFrom;
    };
    decode.result.image = PngCodec::decode (file.getData(), file.getSize(), options, &decode.result.error);
    return decode;
}

::testing::AssertionResult sameOutcome (const DecodeResult& ours, const DecodeResult& libpngs)
{
    // Valid on one side only is a mismatch whatever the messages say, and both are reported.
    if (ours.image.isValid() != libpngs.image.isValid())
        return ::testing::AssertionFailure() << (ours.image.isValid() ? "a picture" : "\"" + ours.error + "\"") << " where libpng gives "
                                             << (libpngs.image.isValid() ? "a picture" : "\"" + libpngs.error + "\"");

    // When both fail, the texts must be equal, so the codec has to fail for the same reason as
    // libpng and not just fail.
    if (! ours.image.isValid())
        return ours.error == libpngs.error ? ::testing::AssertionSuccess()
                                           : ::testing::AssertionFailure() << "\"" << ours.error << "\" instead of \"" << libpngs.error << "\"";

    return sameImage (ours.image, libpngs.image);
}

DecodeResult decode (const juce::MemoryBlock& file, const std::function<bool()>& shouldStop = {})
{
    return decodeWith<PngCodec> (file, shouldStop);
}

// Puts an opaque ellipse over the translucent gradient, so that one picture has both full and
// partial alpha.
juce::Image translucentPicture (int width, int height)
{
    auto image = translucentGradient (width, height);
    juce::Graphics g (image);
    g.setColour (juce::Colours::yellow);
    g.fillEllipse (2.0f, 2.0f, (float) width * 0.5f, (float) height * 0.5f);
    return image;
}

constexpr auto grey = PNG_COLOR_TYPE_GRAY, greyAlpha = PNG_COLOR_TYPE_GRAY_ALPHA, rgb = PNG_COLOR_TYPE_RGB,
               rgba = PNG_COLOR_TYPE_RGB_ALPHA, palette = PNG_COLOR_TYPE_PALETTE;
} // namespace

//==============================================================================
TEST (PngCodec, RecognisesTheSignature)
{
    struct Case
    {
        const char* what;
        std::vector<juce::uint8> bytes;
        bool expected;
    };

    // The case with converted line ends has eight bytes too, so it must be refused for its content
    // and not for its length.
    const Case cases[] = {
        { "signature and more", { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a, 0, 0 }, true },
        { "signature alone", { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a }, true },
        { "seven bytes of it", { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a }, false },
        { "line ends converted", { 0x89, 'P', 'N', 'G', 0x0a, 0x1a, 0x0a, 0x00 }, false },
        { "JPEG", { 0xff, 0xd8, 0xff, 0xe0, 0, 0, 0, 0 }, false },
        { "nothing", {}, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (PngCodec::looksLikePng (c.bytes.data(), c.bytes.size()), c.expected) << c.what;

    // The size alone would pass, so the pointer has to be checked before any byte is read.
    EXPECT_FALSE (PngCodec::looksLikePng (nullptr, 8));
}

TEST (PngCodec, DecodesTheSameImageAsJuce)
{
    struct Case
    {
        // More than a label: a name that contains "16 bits" is compared with a tolerance of 2 and
        // the others exactly, so a new 16-bit case needs those words.
        const char* what;
        juce::MemoryBlock file;
        juce::Image::PixelFormat format;
    };

    // 40 x 30 RGB: rows of 120 bytes.
    const auto plain = writtenByLibpng (PngLayout (40, 30, rgb).withGamma (0.45));

    // The two warning cases start from `plain`. It has a gAMA chunk whose CRC can be spoilt, and
    // its 30 rows of 120 bytes are replaced by 31.
    const Case cases[] = {
        { "RGB by JUCE's writer", writtenByJuce (translucentPicture (29, 17).convertedToFormat (juce::Image::RGB)), juce::Image::RGB },
        { "RGBA with partial alpha by JUCE's writer", writtenByJuce (translucentPicture (40, 30)), juce::Image::ARGB },
        { "RGB", writtenByLibpng (PngLayout (37, 23, rgb)), juce::Image::RGB },
        { "RGBA", writtenByLibpng (PngLayout (37, 23, rgba)), juce::Image::ARGB },
        { "grey", writtenByLibpng (PngLayout (37, 23, grey)), juce::Image::RGB },
        { "grey, 1 bit", writtenByLibpng (PngLayout (37, 23, grey, 1)), juce::Image::RGB },
        { "grey, 4 bits", writtenByLibpng (PngLayout (37, 23, grey, 4)), juce::Image::RGB },
        { "grey and alpha", writtenByLibpng (PngLayout (37, 23, greyAlpha)), juce::Image::ARGB },
        { "grey with a tRNS key", writtenByLibpng (PngLayout (37, 23, grey).withTransparency()), juce::Image::ARGB },
        { "RGB with a tRNS key", writtenByLibpng (PngLayout (37, 23, rgb).withTransparency()), juce::Image::ARGB },
        { "palette", writtenByLibpng (PngLayout (37, 23, palette)), juce::Image::RGB },
        { "palette, 2 bits", writtenByLibpng (PngLayout (37, 23, palette, 2)), juce::Image::RGB },
        { "palette with tRNS", writtenByLibpng (PngLayout (37, 23, palette).withTransparency()), juce::Image::ARGB },
        { "palette, 4 bits, with tRNS", writtenByLibpng (PngLayout (37, 23, palette, 4).withTransparency()), juce::Image::ARGB },
        { "RGB, 16 bits", writtenByLibpng (PngLayout (37, 23, rgb, 16)), juce::Image::RGB },
        { "RGBA, 16 bits", writtenByLibpng (PngLayout (37, 23, rgba, 16)), juce::Image::ARGB },
        { "grey, 16 bits, with a tRNS key", writtenByLibpng (PngLayout (37, 23, grey, 16).withTransparency()), juce::Image::ARGB },
        { "RGB with gAMA 1.0", writtenByLibpng (PngLayout (37, 23, rgb).withGamma (1.0)), juce::Image::RGB },
        { "RGBA with gAMA 0.7", writtenByLibpng (PngLayout (37, 23, rgba).withGamma (0.7)), juce::Image::ARGB },
        { "interlaced RGB", writtenByLibpng (PngLayout (37, 23, rgb).interlaced()), juce::Image::RGB },
        { "interlaced RGBA", writtenByLibpng (PngLayout (37, 23, rgba).interlaced()), juce::Image::ARGB },
        { "interlaced palette with tRNS", writtenByLibpng (PngLayout (37, 23, palette).withTransparency().interlaced()), juce::Image::ARGB },
        { "interlaced grey, 16 bits", writtenByLibpng (PngLayout (37, 23, grey, 16).interlaced()), juce::Image::RGB },
        { "interlaced 3 x 2, some passes empty", writtenByLibpng (PngLayout (3, 2, rgba).interlaced()), juce::Image::ARGB },
        { "one pixel", writtenByLibpng (PngLayout (1, 1, rgb)), juce::Image::RGB },
        { "one interlaced pixel", writtenByLibpng (PngLayout (1, 1, greyAlpha).interlaced()), juce::Image::ARGB },
        { "one column", writtenByLibpng (PngLayout (1, 40, rgba)), juce::Image::ARGB },
        { "warning: gAMA with a wrong CRC", withBadCrc (plain, "gAMA"), juce::Image::RGB },
        { "warning: more pixel data than rows", withPixelRows (plain, 31, 120, 0), juce::Image::RGB },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto ours = decode (c.file);
        // Holds for the warning cases as well: something libpng only warns about must not leave an
        // error beside the picture.
        EXPECT_TRUE (ours.error.isEmpty()) << ours.error;
        EXPECT_EQ (ours.image.getFormat(), c.format);

        // JUCE keeps the high byte of 16-bit samples; ours are rounded, so they may be one higher,
        // and a colour premultiplied by an alpha one higher may be two.
        if (juce::String (c.what).contains ("16 bits"))
            EXPECT_TRUE (sameImageWithin (ours.image, readByJuce (c.file), 2));
        else
            EXPECT_TRUE (sameImage (ours.image, readByJuce (c.file)));
    }

    // The fixtures do reach every kind of alpha: none, partly see-through and fully clear.
    const auto paletteAlpha = decode (writtenByLibpng (PngLayout (37, 23, palette).withTransparency().interlaced())).image;
    // A colour key makes a pixel either fully clear or fully opaque, which is why no partial alpha
    // may be found in it below.
    const auto key = decode (writtenByLibpng (PngLayout (37, 23, rgb).withTransparency())).image;
    const auto isPartial = [] (juce::Colour c) { return c.getAlpha() > 0 && c.getAlpha() < 255; };
    const auto isClear = [] (juce::Colour c) { return c.getAlpha() == 0; };
    EXPECT_GT (countPixels (paletteAlpha, paletteAlpha.getBounds(), isPartial), 0);
    EXPECT_GT (countPixels (key, key.getBounds(), isClear), 0);
    EXPECT_EQ (countPixels (key, key.getBounds(), isPartial), 0);
}

TEST (PngCodec, StopsDecodingWhenAsked)
{
    struct Case
    {
        const char* what;
        juce::MemoryBlock file;
        // The least number of polls in an undisturbed decode: 200 / 16 = 12 for the plain files.
        // For the interlaced one it is seven passes of 215 / 16 = 13, plus one for the
        // premultiplying, so 92.
        int minPolls;
    };

    // At least a poll per 16 rows; interlaced files are read in seven passes and their alpha
    // premultiplied afterwards, and that last stage is watched too.
    const Case cases[] = {
        { "RGB", writtenByLibpng (PngLayout (300, 200, rgb)), 200 / 16 },
        { "RGBA inflated in one piece", withFilteredRows (300, 200, rgba, randomFilteredRows (300, 200, 4, 0, 1), 4096), 200 / 16 },
        { "interlaced RGBA", writtenByLibpng (PngLayout (300, 200, rgba).interlaced()), 7 * ((200 + 15) / 16) + 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Runs to the end and only counts the polls; the count then gives the places to stop at.
        StopAfter never (0);
        const auto whole = decode (c.file, never.check());
        ASSERT_TRUE (sameImage (whole.image, readByJuce (c.file)));
        // Fatal, because the loop below divides the count by two and needs a result of at least 1.
        ASSERT_GE (never.polls, c.minPolls);

        // The first, a middle and the last poll. Stopping at the last one must still give no
        // picture, although nearly all the work is done.
        for (const auto stopAt : { 1, never.polls / 2, never.polls })
        {
            SCOPED_TRACE (stopAt);
            StopAfter stop (stopAt);
            const auto result = decode (c.file, stop.check());
            EXPECT_FALSE (result.image.isValid());
            EXPECT_EQ (result.error, "stopped");
            // Equal counts show that the codec does not ask again once it has been told to stop.
            EXPECT_EQ (stop.polls, stopAt);
        }
    }
}

TEST (PngCodec, BrokenFilesGiveAnErrorNotAPicture)
{
    // The helpers change the first IDAT only, so this picture is kept small enough to have a
    // single one.
    const auto good = writtenByLibpng (PngLayout (40, 30, rgb));
    const auto idat = chunkOf (good, "IDAT");
    const auto iend = chunkOf (good, "IEND");

    auto badCrc = good;
    badCrc[idat.crcAt()] = (char) ~badCrc[idat.crcAt()];

    juce::Random random (42);
    juce::MemoryBlock noise (2000);
    random.fillBitsRandomly (noise.getData(), noise.getSize());
    // The signature starts with 0x89, so this keeps the random bytes from beginning like a PNG.
    noise[0] = 0x12;
    auto signatureAndNoise = noise;
    signatureAndNoise.copyFrom (good.getData(), 0, 8);

    struct Case
    {
        const char* what;
        juce::MemoryBlock file;
        // A part of the message. An empty text matches any message, so those cases only require
        // that there is one.
        const char* expectedError;
    };

    // The cut at 20 leaves 4 of the 13 header bytes, just the width. Offset 8 in IHDR is the bit
    // depth, after two 4-byte sizes. Offset 2 in IDAT skips the zlib header, so the damage falls
    // on the compressed data. Filter 5 is the first value past the valid 0 to 4.
    const Case cases[] = {
        { "random bytes", noise, "Not a PNG file" },
        { "signature and random bytes", signatureAndNoise, "" },
        { "cut inside the signature", cut (good, 5), "Premature end" },
        { "cut inside the header", cut (good, 20), "Premature end" },
        { "cut inside the pixels", cut (good, idat.dataAt() + idat.length / 2), "Premature end" },
        { "cut after the pixels", cut (good, iend.at), "Premature end" },
        { "cut inside the end chunk", cut (good, good.getSize() - 2), "Premature end" },
        { "pixel data with a wrong CRC", badCrc, "CRC error" },
        { "no pixel data", without (good, "IDAT"), "" },
        { "damaged compressed data", patched (good, "IDAT", 2, { 0xff, 0xff, 0xff, 0xff }), "IDAT" },
        { "rows with an unknown filter", withPixelRows (good, 30, 120, 5), "filter" },
        { "fewer rows than the header says", withPixelRows (good, 29, 120, 0), "Not enough image data" },
        { "zero width", withSize (good, 0, 30), "IHDR" },
        { "wider than libpng allows", withSize (good, (juce::uint32) PngCodec::maxDimension + 1, 30), "IHDR" },
        { "bit depth 3", patched (good, "IHDR", 8, { 3 }), "IHDR" },
        { "palette without PLTE", without (writtenByLibpng (PngLayout (8, 8, palette)), "PLTE"), "PLTE" },
        // libpng would allocate the two gigabytes claimed before finding the file too short.
        { "text claiming 2 GB before the pixels", withOverlongChunk (good, "IDAT", "tEXt"), "tEXt chunk claims 2130706469 bytes" },
        { "text claiming 2 GB after the pixels", withOverlongChunk (good, "IEND", "zTXt"), "zTXt chunk claims 2130706469 bytes" },
        { "EXIF claiming 2 GB", withOverlongChunk (good, "IDAT", "eXIf"), "eXIf chunk claims" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto result = decode (c.file);
        EXPECT_FALSE (result.image.isValid());
        EXPECT_TRUE (result.error.isNotEmpty());
        EXPECT_TRUE (result.error.contains (c.expectedError)) << result.error;
    }

    // Called without an error string, so this also covers a caller who does not ask for the
    // reason.
    EXPECT_FALSE (PngCodec::decode (nullptr, 0).isValid());
}

TEST (PngCodec, EveryCutOrDamagedByteEndsInAPictureOrAnError)
{
    struct Case
    {
        const char* what;
        juce::MemoryBlock file;
    };

    // Tiny pictures, because a file of n bytes is decoded n times cut short and 6n times damaged:
    // three values for each byte, with and without a corrected CRC.
    const Case cases[] = {
        { "RGBA, 16 bits", writtenByLibpng (PngLayout (9, 7, rgba, 16)) },
        { "interlaced palette with tRNS", writtenByLibpng (PngLayout (13, 11, palette, 4).withTransparency().interlaced()) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto& good = c.file;
        // Taken from the undamaged file, so that a damaged length field does not change where the
        // CRC is put right.
        const auto chunks = chunksOf (good);

        // Wherever the file ends early, it is an error; nothing of it is shown.
        for (size_t length = 0; length < good.getSize(); ++length)
        {
            const auto result = decode (cut (good, length));
            ASSERT_FALSE (result.image.isValid()) << "cut at " << length;
            ASSERT_TRUE (result.error.isNotEmpty()) << "cut at " << length;
        }

        // With the CRC made right again, damage gets past the checksum into the chunk parsers and zlib.
        for (const auto fixChecksum : { false, true })
            for (size_t at = 0; at < good.getSize(); ++at)
            {
                const auto original = (juce::uint8) good[at];

                // The first two values may equal the byte that is there, which leaves the file
                // good; the third always differs from it.
                for (const auto value : { (juce::uint8) 0x00, (juce::uint8) 0xff, (juce::uint8) (original ^ 0x55) })
                {
                    auto file = good;
                    file[at] = (char) value;

                    // Only the chunk that holds the byte is corrected. The 8 signature bytes
                    // belong to no chunk, and a damaged CRC field is simply restored.
                    if (fixChecksum)
                        for (const auto& chunk : chunks)
                            if (at >= chunk.at && at < chunk.end())
                                fixCrc (file, chunk);

                    const auto result = decode (file);
                    // Passes when exactly one is true: a picture without an error, or an error
                    // without a picture.
                    ASSERT_NE (result.image.isValid(), result.error.isNotEmpty())
                        << "byte " << at << " set to " << (int) value << (fixChecksum ? " with its CRC fixed: " : ": ") << result.error;
                }
            }
    }
}

// What counts is the size after conversion. 30000 x 30000 in 1-bit grey is a modest file, but as
// RGB it takes 2.7 billion bytes, more than the 2147483647 an int can hold.
TEST (PngCodec, RefusesImagesJuceCannotAddress)
{
    struct Case
    {
        const char* what;
        juce::MemoryBlock file;
    };

    // Small files whose headers claim more bytes than an int can count; refused before any pixel memory is taken.
    const Case cases[] = {
        { "RGB, 65535 x 65535", withSize (writtenByLibpng (PngLayout (8, 8, rgb)), 65535, 65535) },
        { "RGBA, a million x 600", withSize (writtenByLibpng (PngLayout (8, 8, rgba)), (juce::uint32) PngCodec::maxDimension, 600) },
        { "grey turned RGB, 30000 x 30000", withSize (writtenByLibpng (PngLayout (8, 8, grey, 1)), 30000, 30000) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto result = decode (c.file);
        EXPECT_FALSE (result.image.isValid());
        EXPECT_TRUE (result.error.contains ("too large")) << result.error;
    }
}

TEST (PngCodec, SourceFilesStopWhileDecodingPngs)
{
    ScopedTempDirectory tmp;
    const auto write = [&tmp] (const char* name, const juce::MemoryBlock& bytes)
    {
        const auto file = tmp.dir.getChildFile (name);
        file.replaceWithData (bytes.getData(), bytes.getSize());
        return file;
    };

    const auto pngBytes = writtenByLibpng (PngLayout (120, 80, rgba).interlaced());
    const auto png = write ("a.png", pngBytes);
    EXPECT_TRUE (sameImage (SourceImageCache::decodeFile (png), readByJuce (pngBytes)));

    // Stops at the first poll. The count staying at 1 shows that nothing polled again after the
    // stop.
    StopAfter stop (1);
    EXPECT_FALSE (SourceImageCache::decodeFile (png, stop.check()).isValid());
    EXPECT_EQ (stop.polls, 1);

    // Damaged PNGs, and a file that only starts like one, never reach JUCE's loader.
    auto notQuite = pngBytes;
    // The eighth and last byte of the signature; the seven before it still match.
    notQuite[7] = 0;

    for (const auto& bytes : { cut (pngBytes, pngBytes.getSize() / 2), notQuite })
        EXPECT_FALSE (SourceImageCache::decodeFile (write ("c.png", bytes)).isValid());
}

TEST (PngCodec, GivesLibpngsOwnPixelsInEveryLayout)
{
    struct Case
    {
        juce::String what;
        juce::MemoryBlock file;
        // Sets how many reservations are expected, two or one. In the last group of layouts only
        // the one with gAMA qualifies, so its flag is taken from the gamma; a layout added there
        // needs that condition looked at again.
        bool inflatedWhole;
    };

    std::vector<Case> cases;

    // Random filtered rows: every filter type on the first row and under every other, at widths
    // where a row ends inside and at the end of the bytes a pixel is read in, in one IDAT and in many.
    for (const auto colourType : { rgb, rgba })
        for (const auto width : { 1, 2, 5, 37, 64 })
            for (int firstFilter = 0; firstFilter < 5; ++firstFilter)
                for (const size_t pieceSize : { (size_t) 1 << 20, (size_t) 11 })
                {
                    // Seven rows take all five filter types and then the first two again. A piece
                    // size of 1 << 20 keeps the stream in one IDAT, while 11 cuts it within rows
                    // and within pixels.
                    const auto channels = channelsOf (colourType);
                    const auto raw = randomFilteredRows (width, 7, channels, firstFilter, width * 5 + firstFilter);
                    cases.push_back ({ juce::String (colourType == rgb ? "RGB " : "RGBA ") + juce::String (width) + " wide, first filter "
                                           + juce::String (firstFilter) + ", IDATs of " + juce::String ((juce::int64) pieceSize) + " bytes",
                                       withFilteredRows (width, 7, colourType, raw, pieceSize), true });
                }

    // Columns, whose inflated rows need many rows below the picture to stay ahead of its pixels.
    for (const auto colourType : { rgb, rgba })
        for (const auto width : { 1, 3 })
            cases.push_back ({ juce::String (colourType == rgb ? "RGB " : "RGBA ") + juce::String (width) + " x 301",
                               withFilteredRows (width, 301, colourType, randomFilteredRows (width, 301, channelsOf (colourType), 4, width), 64), true });

    // libpng's own writer, choosing filters row by row, on images large enough for its usual window.
    cases.push_back ({ "RGB 300 x 200 by libpng", writtenByLibpng (PngLayout (300, 200, rgb)), true });
    cases.push_back ({ "RGBA 301 x 199 by libpng", writtenByLibpng (PngLayout (301, 199, rgba)), true });

    // Everything else is converted by libpng as it reads.
    for (const auto& layout : { PngLayout (37, 23, rgb), PngLayout (37, 23, grey), PngLayout (37, 23, grey, 2), PngLayout (37, 23, greyAlpha),
                                PngLayout (37, 23, palette, 4), PngLayout (37, 23, palette).withTransparency(), PngLayout (37, 23, rgb).withTransparency(),
                                PngLayout (37, 23, rgb, 16), PngLayout (37, 23, rgba, 16), PngLayout (300, 200, rgba).interlaced(),
                                PngLayout (300, 200, rgb).withGamma (0.45) })
        cases.push_back ({ "type " + juce::String (layout.colourType) + ", " + juce::String (layout.bitDepth) + " bits"
                               + (layout.adam7 ? ", interlaced" : "") + (layout.transparency ? ", tRNS" : "") + (layout.gamma > 0 ? ", gAMA" : ""),
                           writtenByLibpng (layout), layout.gamma > 0 });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto ours = decodeReserving (c.file);
        const auto libpngs = decodedByLibpng (c.file);
        // The reference has to succeed here; otherwise two equal failures would pass as a match.
        ASSERT_TRUE (libpngs.image.isValid()) << libpngs.error;
        EXPECT_TRUE (sameOutcome (ours.result, libpngs));

        // The picture, then the inflated rows when they were inflated in one piece.
        EXPECT_EQ (ours.reservations.size(), c.inflatedWhole ? 2u : 1u);
    }
}

TEST (PngCodec, DamagedPixelDataEndsAsInLibpng)
{
    constexpr int width = 37, height = 23;
    const auto raw = randomFilteredRows (width, height, 4, 0, 7);
    const auto stream = deflated (raw);
    // Random bytes hardly compress, so the 23 rows of 149 bytes, 3427 in all, are spread over
    // several IDATs of up to 500 bytes.
    const auto make = [] (const std::vector<Bytef>& zlib) { return withPixelStream (width, height, rgba, zlib, 500); };
    const auto good = make (stream);
    const auto chunks = chunksOf (good);
    const auto iend = chunkOf (good, "IEND");
    // Chunk 0 is IHDR and chunk 1 the first IDAT. The assertion below stops the test if the stream
    // ever fits in one.
    const auto secondIdat = chunks[2];
    ASSERT_TRUE (isChunk (good, secondIdat, "IDAT"));

    // Changes the rows before compression, so the zlib stream is valid and only its content is
    // wrong. withStream changes the compressed bytes instead. Both get correct chunk CRCs, so the
    // damage is not stopped at the chunk level.
    const auto withRows = [&] (std::vector<Bytef> rows) { return make (deflated (rows)); };
    const auto withStream = [&] (const std::function<void (std::vector<Bytef>&)>& change)
    {
        auto changed = stream;
        change (changed);
        return make (changed);
    };
    // A zlib header with another first byte and its check bits made right.
    const auto header = [] (Bytef cmf, bool dictionary)
    {
        return [cmf, dictionary] (std::vector<Bytef>& zlib)
        {
            zlib[0] = cmf;
            // Keeps the two level bits, sets or clears the dictionary bit and zeroes the five
            // check bits for the next line.
            zlib[1] = (Bytef) ((zlib[1] & 0xc0) | (dictionary ? 0x20 : 0));
            // A zlib header read as a 16-bit number must be a multiple of 31. For 0x68 with level
            // bits 0x80, 26752 % 31 is 30, so 1 is added and 26753 = 31 * 863. At most 30 is
            // added, which never reaches the dictionary bit.
            zlib[1] = (Bytef) (zlib[1] + (31 - ((cmf * 256 + zlib[1]) % 31)) % 31);
        };
    };

    auto unknownFilter = raw;
    // The filter byte of the eleventh row, at 10 * 149 = 1490, so ten good rows come before the
    // bad one.
    unknownFilter[(size_t) (10 * (width * 4 + 1))] = 5;
    auto rowMore = raw;
    rowMore.insert (rowMore.end(), raw.begin(), raw.begin() + width * 4 + 1);

    auto badIdatCrc = good;
    badIdatCrc[secondIdat.crcAt()] = (char) ~badIdatCrc[secondIdat.crcAt()];
    auto badIendCrc = good;
    badIendCrc[iend.crcAt()] = (char) ~badIendCrc[iend.crcAt()];
    auto badName = withChunkAt (good, iend.at, "teXt", "x");
    // The type starts 4 bytes into the chunk, so this replaces its second letter.
    badName[iend.at + 5] = '#';

    struct Case
    {
        const char* what;
        juce::MemoryBlock file;
    };

    // Dropping 3 bytes leaves one byte of the 4-byte Adler-32. Where two chunks go in at the same
    // offset, the one added last comes first in the file, so the text ends up before the extra
    // IDAT.
    const Case cases[] = {
        { "as made", good },
        { "an IDAT with a wrong CRC", badIdatCrc },
        { "a wrong Adler-32", withStream ([] (std::vector<Bytef>& zlib) { zlib.back() ^= 0x5a; }) },
        { "a stream cut short of its checksum", withStream ([] (std::vector<Bytef>& zlib) { zlib.resize (zlib.size() - 3); }) },
        { "bytes after the stream", withStream ([] (std::vector<Bytef>& zlib) { zlib.insert (zlib.end(), { 1, 2, 3 }); }) },
        { "damaged compressed data", withStream ([] (std::vector<Bytef>& zlib) { zlib[zlib.size() / 2] ^= 0xff; zlib[zlib.size() / 2 + 1] ^= 0x33; }) },
        { "a 16 KB window claimed", withStream (header (0x68, false)) },
        { "a 64 KB window claimed", withStream (header (0x88, false)) },
        { "a preset dictionary claimed", withStream (header (0x78, true)) },
        { "an unknown filter type", withRows (unknownFilter) },
        { "a row short", withRows ({ raw.begin(), raw.end() - (width * 4 + 1) }) },
        { "a row too many", withRows (rowMore) },
        { "an empty IDAT after the others", withChunkAt (good, iend.at, "IDAT", "") },
        { "text between the IDATs", withChunkAt (good, secondIdat.at, "tEXt", "a\0b") },
        { "an IDAT after text after the pixels", withChunkAt (withChunkAt (good, iend.at, "IDAT", "xyz"), iend.at, "tEXt", "note") },
        { "text with a wrong CRC after the pixels", withBadCrc (withChunkAt (good, iend.at, "tEXt", "note"), "tEXt") },
        { "an unknown critical chunk after the pixels", withChunkAt (good, iend.at, "ABCD", "?") },
        { "a chunk named with a non-letter after the pixels", badName },
        { "an IEND with a wrong CRC", badIendCrc },
        { "an IEND with data", patched (withChunkAt (cut (good, iend.at), iend.at, "IEND", "x"), "IEND", 0, { 'y' }) },
        { "no IEND", cut (good, iend.at) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto ours = decode (c.file);
        const auto libpngs = decodedByLibpng (c.file);
        EXPECT_TRUE (sameOutcome (ours, libpngs));
    }

    // The table reaches both outcomes.
    EXPECT_TRUE (decode (badIdatCrc).error.contains ("CRC error"));
    EXPECT_TRUE (decode (withRows (rowMore)).image.isValid());
}

TEST (PngCodec, ReservesTheRowsItInflatesWholeBesideThePicture)
{
    constexpr int width = 40, height = 30;
    const auto raw = randomFilteredRows (width, height, 4, 2, 3);
    // The piece size is far larger than the stream, so there is one IDAT and nothing to put
    // together.
    const auto inOnePiece = withFilteredRows (width, height, rgba, raw, 1 << 20);
    const auto inPieces = withFilteredRows (width, height, rgba, raw, 64);
    const auto picture = DecodeOptions::bytesFor (width, height, 4);

    // The rows are inflated into the picture's own memory and a row below it; pieces are put
    // together before inflating, so they are held too.
    const auto row = (juce::int64) width * 4;
    // With filter bytes the rows inflate to 30 * 161 = 4830 bytes, 30 more than the 4800 of the
    // pixels, so one further row of 160 bytes has room for them. The joined pieces add the size of
    // the whole compressed stream.
    const auto pieces = (juce::int64) deflated (raw).size();
    EXPECT_EQ (decodeReserving (inOnePiece).reservations, (std::vector<juce::int64> { picture, row }));
    EXPECT_EQ (decodeReserving (inPieces).reservations, (std::vector<juce::int64> { picture, row + pieces }));

    // A job that stops while the rows wait for memory ends the decode there.
    const auto refused = decodeReserving (inPieces, 2);
    // The picture's reservation was granted and the second one refused, so the picture must be
    // given up even though its memory was available.
    EXPECT_FALSE (refused.result.image.isValid());
    EXPECT_EQ (refused.result.error, "stopped");
}
