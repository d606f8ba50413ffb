/*
 * Checks that a decode can be interrupted and that reading a picture in pieces leaves its pixels
 * unchanged. Helpers encode one synthetic 2400 x 1600 picture into several formats and return the
 * bytes; the TIFF helper goes through a temporary file. The first two tests pass those bytes to
 * ImageDecoders::decode with a callback that counts its calls or answers true at a chosen moment,
 * then look at the picture, the error text and the counts. The last test writes small TIFFs in
 * many layouts and compares TiffCodec's pixels with libtiff's. The HEIC test depends on
 * HeifCodec's count of running decodes, so it waits for earlier ones to end before trusting that
 * count.
 */
#include <gtest/gtest.h>

#include "imageio/HeifCodec.h"
#include "imageio/ImageDecoders.h"
#include "imageio/TiffCodec.h"
#include "tests/support/CodecTestHelpers.h"
#include "tests/support/TestHelpers.h"

#include <gif_lib.h>
#include <libheif/heif.h>
#include <tiffio.h>
#include <webp/encode.h>

namespace
{
// Large enough that every reader asks many times over the picture, small enough to make quickly.
constexpr int width = 2400, height = 1600;

// Grain on a gradient, so that compressed files are large too (libwebp is fed in pieces).
juce::uint8 sampleAt (int x, int y, int c)
{
    // The product wraps at 32 bits and the shift keeps its top six bits, so the grain is a
    // repeatable value from 0 to 63: the same x, y and c give the same sample in each format and
    // on each run.
    const auto grain = (juce::uint32) (x * 7919 + y * 104729 + c * 31) * 2654435761u >> 26;
    // For x 80, y 8 and c 1 the gradient part is (160 + 16) >> 3 = 22, so the sample lies between
    // 22 and 85. Larger sums wrap at 256 in the cast: channel 0 reaches (2399 + 4797) >> 3 = 899
    // in the far corner.
    return (juce::uint8) (((x * (c + 1) + y * (3 - c)) >> 3) + (int) grain);
}

juce::Image gradient()
{
    // The software type keeps the pixels in ordinary memory. They may start uncleared because the
    // loops below set each one.
    juce::Image image (juce::Image::RGB, width, height, false, juce::SoftwareImageType());
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels.setPixelColour (x, y, juce::Colour (sampleAt (x, y, 0), sampleAt (x, y, 1), sampleAt (x, y, 2)));

    return image;
}

// Taking an rvalue lets callers pass a temporary format, which encodes with its default settings.
juce::MemoryBlock writtenBy (juce::ImageFileFormat&& format)
{
    juce::MemoryOutputStream out;
    format.writeImageToStream (gradient(), out);
    return out.getMemoryBlock();
}

// Write callback for giflib, which counts anything less than the full length returned as a failed
// write. UserData is the first argument given to EGifOpen, here the output stream.
int appendGif (GifFileType* gif, const GifByteType* data, int length)
{
    static_cast<juce::MemoryOutputStream*> (gif->UserData)->write (data, (size_t) length);
    return length;
}

juce::MemoryBlock gifFile()
{
    juce::MemoryOutputStream out;
    int error = 0;
    auto* gif = EGifOpen (&out, appendGif, &error);
    std::vector<GifColorType> colours (256);

    for (int i = 0; i < 256; ++i)
        colours[(size_t) i] = { (GifByteType) i, (GifByteType) (255 - i), (GifByteType) (i / 2) };

    auto* map = GifMakeMapObject (256, colours.data());
    // giflib keeps its own copy of the colour map, so the one made here still has to be freed at
    // the end.
    EGifPutScreenDesc (gif, width, height, 8, 0, map);
    EGifPutImageDesc (gif, 0, 0, width, height, false, nullptr);
    std::vector<GifPixelType> row ((size_t) width);

    for (int y = 0; y < height; ++y)
    {
        // The samples are used as palette indices; any byte is a valid one because the map has all
        // 256 entries.
        for (int x = 0; x < width; ++x)
            row[(size_t) x] = sampleAt (x, y, 0);

        EGifPutLine (gif, row.data(), width);
    }

    // Closing writes the end of the file through appendGif and frees the GIF object, so the stream
    // must be read only after this.
    EGifCloseFile (gif, &error);
    GifFreeMapObject (map);
    return out.getMemoryBlock();
}

juce::MemoryBlock bmpFile()
{
    // BMP rows are padded to a multiple of four bytes. At this width 2400 x 3 = 7200 already is
    // one, but a width of 2401 would give 7203, rounded up to 7204.
    const auto rowBytes = (width * 3 + 3) & ~3;
    juce::MemoryOutputStream out;
    out.write ("BM", 2);
    // The 54 bytes are the 14-byte file header plus the 40-byte info header; with 7200 x 1600
    // bytes of pixels the file is 11520054 bytes long. The stream's writeInt and writeShort are
    // little-endian, as BMP requires.
    out.writeInt (54 + rowBytes * height);
    out.writeInt (0);
    out.writeInt (54);
    out.writeInt (40);
    out.writeInt (width);
    // A positive height declares the rows bottom-up, which is why the loop below starts from the
    // last row.
    out.writeInt (height);
    out.writeShort (1);
    out.writeShort (24);
    // The remaining six header fields: compression, image size, two resolutions and two palette
    // counts. Zero means uncompressed with no palette, and lets the size be left out.
    for (int i = 0; i < 6; ++i)
        out.writeInt (0);

    std::vector<juce::uint8> row ((size_t) rowBytes);

    for (int y = height - 1; y >= 0; --y)
    {
        // BMP stores blue first, so byte 0 of a pixel takes channel 2 and byte 2 takes channel 0.
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                row[(size_t) (x * 3 + c)] = sampleAt (x, y, 2 - c);

        out.write (row.data(), row.size());
    }

    return out.getMemoryBlock();
}

juce::MemoryBlock webpFile()
{
    std::vector<juce::uint8> rgb ((size_t) width * height * 3);

    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                rgb[((size_t) y * width + (size_t) x) * 3 + (size_t) c] = sampleAt (x, y, c);

    uint8_t* encoded = nullptr;
    const auto size = WebPEncodeRGB (rgb.data(), width, height, width * 3, 60.0f, &encoded);
    // The encoded buffer belongs to libwebp, so its bytes are copied before WebPFree releases it.
    juce::MemoryBlock file (encoded, size);
    WebPFree (encoded);
    return file;
}

/** An RGB TIFF in strips of stripRows (the whole picture in one when it is the height), or
    in square tiles when tileSize is set; its samples interleaved, or in planes of their own. */
juce::MemoryBlock tiffFile (juce::uint16 compression, juce::uint32 stripRows, juce::uint32 tileSize = 0, bool planes = false)
{
    const ScopedTempDirectory temp;
    const auto file = temp.dir.getChildFile ("big.tif");
    auto* tiff = TIFFOpen (file.getFullPathName().toRawUTF8(), "w");

    // The empty block makes the caller's check on the file size fail, rather than a decode later
    // on.
    if (tiff == nullptr)
        return {};

    // The layout tags have to be set before the first pixel data is written, since libtiff refuses
    // to change them afterwards.
    TIFFSetField (tiff, TIFFTAG_IMAGEWIDTH, (juce::uint32) width);
    TIFFSetField (tiff, TIFFTAG_IMAGELENGTH, (juce::uint32) height);
    TIFFSetField (tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField (tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField (tiff, TIFFTAG_PLANARCONFIG, planes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField (tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField (tiff, TIFFTAG_COMPRESSION, compression);

    if (tileSize > 0)
    {
        TIFFSetField (tiff, TIFFTAG_TILEWIDTH, tileSize);
        TIFFSetField (tiff, TIFFTAG_TILELENGTH, tileSize);
        // Tiles are written at full size even where they hang over the edge: 256-pixel tiles need
        // 10 across and 7 down for 2400 x 1600. This branch writes interleaved samples only, so
        // tileSize is not to be combined with planes.
        std::vector<juce::uint8> tile ((size_t) tileSize * tileSize * 3);

        for (juce::uint32 ty = 0; ty < (juce::uint32) height; ty += tileSize)
            for (juce::uint32 tx = 0; tx < (juce::uint32) width; tx += tileSize)
            {
                // Turns a byte index into a picture position. With 256-pixel tiles, byte 1000
                // belongs to pixel 333 of the tile, so column 77 of row 1, channel 1.
                for (size_t i = 0; i < tile.size(); ++i)
                    tile[i] = sampleAt ((int) (tx + (i / 3) % tileSize), (int) (ty + (i / 3) / tileSize), (int) (i % 3));

                TIFFWriteTile (tiff, tile.data(), tx, ty, 0, 0);
            }
    }
    else if (planes)
    {
        TIFFSetField (tiff, TIFFTAG_ROWSPERSTRIP, stripRows);
        std::vector<juce::uint8> row ((size_t) width);

        // Each plane is finished before the next begins, because compressed scanlines must reach
        // libtiff in strip order and the strips of one plane come before those of the next.
        for (int c = 0; c < 3; ++c)
            for (int y = 0; y < height; ++y)
            {
                for (int x = 0; x < width; ++x)
                    row[(size_t) x] = sampleAt (x, y, c);

                TIFFWriteScanline (tiff, row.data(), (juce::uint32) y, (juce::uint16) c);
            }
    }
    else
    {
        TIFFSetField (tiff, TIFFTAG_ROWSPERSTRIP, stripRows);
        std::vector<juce::uint8> row ((size_t) width * 3);

        for (int y = 0; y < height; ++y)
        {
            for (size_t i = 0; i < row.size(); ++i)
                row[i] = sampleAt ((int) i / 3, y, (int) (i % 3));

            TIFFWriteScanline (tiff, row.data(), (juce::uint32) y, 0);
        }
    }

    // Closing flushes the last strip and writes the directory; loaded any earlier, the file would
    // be incomplete.
    TIFFClose (tiff);
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

// Write callback for heif_context_write, which hands over its last argument as out; here that is
// the memory block being filled.
heif_error appendHeif (heif_context*, const void* data, size_t size, void* out)
{
    static_cast<juce::MemoryBlock*> (out)->append (data, size);
    return { heif_error_Ok, heif_suberror_Unspecified, "" };
}

/** A HEIC of the gradient, or nothing when libheif has no HEVC encoder here. */
juce::MemoryBlock heicFile()
{
    juce::MemoryBlock file;
    auto* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;

    if (heif_context_get_encoder_for_format (context, heif_compression_HEVC, &encoder).code == heif_error_Ok)
    {
        heif_encoder_set_lossy_quality (encoder, 50);
        // The result is ignored, so an encoder that doesn't know this parameter simply carries on
        // with its own defaults.
        heif_encoder_set_parameter_string (encoder, "preset", "ultrafast");
        heif_image* image = nullptr;
        heif_image_create (width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
        heif_image_add_plane (image, heif_channel_interleaved, width, height, 8);
        int stride = 0;
        // libheif may pad its rows, so pixels are addressed by the stride it reports and not by
        // width x 3.
        auto* plane = heif_image_get_plane (image, heif_channel_interleaved, &stride);

        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c)
                    plane[(size_t) y * (size_t) stride + (size_t) (x * 3 + c)] = sampleAt (x, y, c);

        heif_writer writer { 1, appendHeif };

        // A failed encode or write empties the block, dropping partial output. The caller can't
        // tell this from a missing encoder and skips its test in both cases.
        if (heif_context_encode_image (context, image, encoder, nullptr, nullptr).code != heif_error_Ok
            || heif_context_write (context, &writer, &file).code != heif_error_Ok)
            file.reset();

        heif_image_release (image);
        heif_encoder_release (encoder);
    }

    heif_context_free (context);
    return file;
}

// The callback may be empty, as in the last HEIC rounds, and then no question is asked. The error
// text is set through the reference, so callers can check why no picture came back.
juce::Image decodeAsking (const juce::MemoryBlock& file, std::function<bool()> shouldStop, juce::String& error)
{
    DecodeOptions options;
    options.shouldStop = std::move (shouldStop);
    return ImageDecoders::decode (file.getData(), file.getSize(), options, &error);
}
} // namespace

TEST (ReaderStops, EveryReaderAsksAllAlongThePictureAndGivesUpAtTheStop)
{
    // A whole read asks at least once every 128 rows on the average (tiles: every row of
    // them), wherever the rows come from: one TIFF strip holding the whole picture included.
    // Told to stop half way, the reader gives up at that very question, with no picture.
    struct Case
    {
        const char* reader;
        // A function rather than the bytes, so that each large file is made only when its case
        // runs.
        std::function<juce::MemoryBlock()> make;
        // Raised to 256 for the tiled case, where a whole row of tiles has to be read before the
        // next question.
        int rowsPerQuestion = 128;
    };

    const Case cases[] = {
        { "JPEG", [] { return writtenBy (juce::JPEGImageFormat()); } },
        { "PNG", [] { return writtenBy (juce::PNGImageFormat()); } },
        { "GIF", gifFile },
        { "BMP", bmpFile },
        { "WebP", webpFile },
        { "TIFF, 16-row LZW strips", [] { return tiffFile (COMPRESSION_LZW, 16); } },
        { "TIFF, one LZW strip", [] { return tiffFile (COMPRESSION_LZW, height); } },
        { "TIFF, one Deflate strip", [] { return tiffFile (COMPRESSION_ADOBE_DEFLATE, height); } },
        { "TIFF, one uncompressed strip", [] { return tiffFile (COMPRESSION_NONE, height); } },
        { "TIFF, three planes of one LZW strip each", [] { return tiffFile (COMPRESSION_LZW, height, 0, true); } },
        { "TIFF, three planes in 16-row LZW strips", [] { return tiffFile (COMPRESSION_LZW, 16, 0, true); } },
        { "TIFF, 256 x 256 LZW tiles", [] { return tiffFile (COMPRESSION_LZW, 0, 256); }, 256 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reader);
        const auto file = c.make();
        ASSERT_GT (file.getSize(), 0u);

        // A limit of 0 lets the decode run to its end while still counting the questions.
        StopAfter never (0);
        juce::String error;
        const auto whole = decodeAsking (file, never.check(), error);
        ASSERT_TRUE (whole.isValid()) << error;
        EXPECT_EQ (whole.getHeight(), height);
        // For 1600 rows this asks for at least 12 questions, or 6 with 256-row tiles.
        EXPECT_GE (never.polls, height / c.rowsPerQuestion);

        // Half of the count just measured, so the stop falls inside the picture. With the minimum
        // above met, the limit is at least 3 and can't become 0, which would mean no stop at all.
        StopAfter stop (never.polls / 2);
        const auto stopped = decodeAsking (file, stop.check(), error);
        EXPECT_FALSE (stopped.isValid());
        EXPECT_EQ (error, "stopped");
        EXPECT_EQ (stop.polls, stop.limit) << "asked again after it was told to stop";
    }
}

TEST (ReaderStops, AHeicDecodeIsLeftAtOnceAndEndsByItselfLater)
{
    const auto file = heicFile();

    if (file.isEmpty())
        GTEST_SKIP() << "libheif has no HEVC encoder here";

    // Decodes that earlier stops in this process left behind end first.
    HeifCodec::waitForDecodesToEnd();

    juce::String error;
    // Proves that the file decodes when left alone, so the missing picture below can only come
    // from the stop.
    ASSERT_TRUE (decodeAsking (file, [] { return false; }, error).isValid()) << error;

    // Its thread may still be letting go of libheif's copy a moment after the picture came back.
    HeifCodec::waitForDecodesToEnd();

    // Stopped only while libheif decodes: a decode that could be left only once it ended
    // would never see the stop and return its picture.
    int polls = 0;
    // The answer turns true only while a decode is counted as running. One left over from earlier
    // would make it true too soon, hence the wait just before.
    const auto stopped = decodeAsking (file, [&] { ++polls; return HeifCodec::numDecodesRunning() > 0; }, error);
    EXPECT_FALSE (stopped.isValid());
    EXPECT_EQ (error, "stopped");

    // The decode left behind ends by itself and lets go of what it held.
    HeifCodec::waitForDecodesToEnd();
    EXPECT_EQ (HeifCodec::numDecodesRunning(), 0);

    // Stops and whole decodes alternate without a fault; each stopped one is given up at once.
    for (int round = 0; round < 3; ++round)
    {
        int asked = 0;
        EXPECT_FALSE (decodeAsking (file, [&] { return ++asked > 1; }, error).isValid());
        EXPECT_EQ (asked, 2) << "the question before the decode, then the first while it runs";
        // There is no wait after the stopped decode, so this whole one may run beside what was
        // left behind and must still succeed.
        EXPECT_TRUE (decodeAsking (file, {}, error).isValid()) << error;
    }

    // Keeps decode threads from running on into whatever test comes next.
    HeifCodec::waitForDecodesToEnd();
}

TEST (ReaderStops, TiffReadInPiecesGivesLibtiffsOwnPictureInEveryLayout)
{
    // Rows, planes and whole strips are each read their own way; every layout must still give
    // the picture libtiff's own whole-image reader gives, to the byte. Odd sizes, so that
    // last slices and subsampled blocks are partial.
    struct Case
    {
        const char* name;
        juce::uint16 photometric, samples, bits, compression;
        // The default of 1000 rows exceeds the picture's height, which puts the whole picture, or
        // each whole plane, in one strip.
        juce::uint32 stripRows = 1000, tileSize = 0;
        bool planes = false, alpha = false;
        juce::uint16 subsampling = 1;
    };

    const Case cases[] = {
        { "RGB, one LZW strip", PHOTOMETRIC_RGB, 3, 8, COMPRESSION_LZW },
        { "RGB 16 bit, one Deflate strip", PHOTOMETRIC_RGB, 3, 16, COMPRESSION_ADOBE_DEFLATE },
        { "RGBA, 5-row PackBits strips", PHOTOMETRIC_RGB, 4, 8, COMPRESSION_PACKBITS, 5, 0, false, true },
        { "grey, one LZW strip", PHOTOMETRIC_MINISBLACK, 1, 8, COMPRESSION_LZW },
        { "grey 16 bit, one LZW strip", PHOTOMETRIC_MINISBLACK, 1, 16, COMPRESSION_LZW },
        { "RGBA 16 bit, 5-row LZW strips", PHOTOMETRIC_RGB, 4, 16, COMPRESSION_LZW, 5, 0, false, true },
        { "palette of 4 bits, one strip", PHOTOMETRIC_PALETTE, 1, 4, COMPRESSION_NONE },
        { "white is zero, 1 bit, one strip", PHOTOMETRIC_MINISWHITE, 1, 1, COMPRESSION_NONE },
        { "palette, one Deflate strip", PHOTOMETRIC_PALETTE, 1, 8, COMPRESSION_ADOBE_DEFLATE },
        { "JPEG YCbCr, one strip", PHOTOMETRIC_YCBCR, 3, 8, COMPRESSION_JPEG, 1000, 0, false, false, 2 },
        { "YCbCr 2 x 2, uncompressed", PHOTOMETRIC_YCBCR, 3, 8, COMPRESSION_NONE, 1000, 0, false, false, 2 },
        { "RGB planes, one LZW strip each", PHOTOMETRIC_RGB, 3, 8, COMPRESSION_LZW, 1000, 0, true },
        { "RGBA planes, one strip each", PHOTOMETRIC_RGB, 4, 8, COMPRESSION_NONE, 1000, 0, true, true },
        { "grey planes of 7-row strips", PHOTOMETRIC_MINISBLACK, 1, 8, COMPRESSION_LZW, 7, 0, true },
        { "RGB, 32 x 32 tiles", PHOTOMETRIC_RGB, 3, 8, COMPRESSION_LZW, 0, 32 },
    };

    // With 91 rows, 5-row strips leave a last strip of one row, 32-pixel tiles overhang on both
    // sides (3 x 3 tiles cover 96 x 96), and 2 x 2 subsampling needs 39 x 46 blocks, the last
    // column and row only partly used.
    constexpr int w = 77, h = 91;
    const ScopedTempDirectory temp;
    const auto file = temp.dir.getChildFile ("layout.tif");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        {
            auto* tiff = TIFFOpen (file.getFullPathName().toRawUTF8(), "w");
            ASSERT_NE (tiff, nullptr);
            TIFFSetField (tiff, TIFFTAG_IMAGEWIDTH, (juce::uint32) w);
            TIFFSetField (tiff, TIFFTAG_IMAGELENGTH, (juce::uint32) h);
            TIFFSetField (tiff, TIFFTAG_BITSPERSAMPLE, c.bits);
            TIFFSetField (tiff, TIFFTAG_SAMPLESPERPIXEL, c.samples);
            TIFFSetField (tiff, TIFFTAG_PLANARCONFIG, c.planes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
            TIFFSetField (tiff, TIFFTAG_PHOTOMETRIC, c.photometric);
            TIFFSetField (tiff, TIFFTAG_COMPRESSION, c.compression);

            if (c.alpha)
            {
                // Marks the fourth sample as alpha that hasn't been multiplied into the colours,
                // so both readers have the multiplying to do.
                const juce::uint16 extra[] = { EXTRASAMPLE_UNASSALPHA };
                TIFFSetField (tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
            }

            if (c.subsampling > 1)
                TIFFSetField (tiff, TIFFTAG_YCBCRSUBSAMPLING, c.subsampling, c.subsampling);

            std::vector<juce::uint16> map (256);
            if (c.photometric == PHOTOMETRIC_PALETTE)
            {
                // TIFF palettes hold 16-bit values, and 257 stretches a byte over that range
                // exactly: 255 x 257 = 65535. One table serves red, green and blue, giving greys;
                // with 4 bits per sample libtiff takes just the first 16 entries.
                for (int i = 0; i < 256; ++i)
                    map[(size_t) i] = (juce::uint16) (i * 257);

                TIFFSetField (tiff, TIFFTAG_COLORMAP, map.data(), map.data(), map.data());
            }

            // Whatever the layout, the encoded bytes are a pattern; only the readers' agreement counts.
            const auto byte = [] (size_t i, int y) { return (juce::uint8) (sampleAt ((int) i, y, (int) (i % 3)) ^ (i % 7 == 0 ? 0x80 : 0)); };

            if (c.tileSize > 0)
            {
                TIFFSetField (tiff, TIFFTAG_TILEWIDTH, c.tileSize);
                TIFFSetField (tiff, TIFFTAG_TILELENGTH, c.tileSize);
                // The size depends on the tags set above, so it can be asked for only after them.
                std::vector<juce::uint8> tile ((size_t) TIFFTileSize (tiff));

                for (juce::uint32 tile_ = 0; tile_ < TIFFNumberOfTiles (tiff); ++tile_)
                {
                    // The tile number takes the place of the row in the pattern, so that tiles
                    // differ and a mix-up between them would show.
                    for (size_t i = 0; i < tile.size(); ++i)
                        tile[i] = byte (i, (int) tile_);

                    ASSERT_GE (TIFFWriteEncodedTile (tiff, tile_, tile.data(), (tmsize_t) tile.size()), 0);
                }
            }
            else
            {
                TIFFSetField (tiff, TIFFTAG_ROWSPERSTRIP, c.stripRows);

                // In this mode libtiff accepts plain RGB and does the YCbCr conversion and
                // subsampling itself. It also changes what TIFFStripSize returns, to 77 x 91 x 3 =
                // 21021 bytes, so it must be set before the size is asked for.
                if (c.compression == COMPRESSION_JPEG)
                    TIFFSetField (tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);

                // Strips written whole, which suits every layout, subsampled ones included.
                for (juce::uint32 strip = 0; strip < TIFFNumberOfStrips (tiff); ++strip)
                {
                    // Only rows inside the picture count, even when a strip may hold 1000. For
                    // uncompressed 2 x 2 YCbCr a block is four luma and two chroma bytes, so the
                    // strip is 39 x 46 x 6 = 10764 bytes.
                    std::vector<juce::uint8> bytes ((size_t) TIFFStripSize (tiff));

                    for (size_t i = 0; i < bytes.size(); ++i)
                        bytes[i] = byte (i, (int) strip);

                    ASSERT_GE (TIFFWriteEncodedStrip (tiff, strip, bytes.data(), (tmsize_t) bytes.size()), 0);
                }
            }

            // The directory is written on closing, so this has to come before the file is opened
            // for reading.
            TIFFClose (tiff);
        }

        std::vector<juce::uint32> expected ((size_t) w * h);
        {
            auto* tiff = TIFFOpen (file.getFullPathName().toRawUTF8(), "r");
            ASSERT_NE (tiff, nullptr);
            // The top-left orientation puts row 0 first, matching the index y * w + x used below;
            // libtiff's plain variant starts from the bottom. The final 1 makes it stop at a read
            // error, which fails the test.
            ASSERT_EQ (TIFFReadRGBAImageOriented (tiff, w, h, expected.data(), ORIENTATION_TOPLEFT, 1), 1);
            TIFFClose (tiff);
        }

        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        juce::String error;
        const auto image = TiffCodec::decode (bytes.getData(), bytes.getSize(), DecodeOptions {}, &error);
        ASSERT_TRUE (image.isValid()) << error;

        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
        int wrong = 0;

        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const auto value = expected[(size_t) y * w + (size_t) x];
                const auto* p = pixels.getPixelPointer (x, y);
                // Colours can be compared directly because JUCE's ARGB pixels and libtiff's RGBA
                // output both have alpha multiplied in. Any format other than ARGB is read as RGB
                // and given full alpha, and its alpha isn't compared.
                const auto stored = image.getFormat() == juce::Image::ARGB
                                      ? *reinterpret_cast<const juce::PixelARGB*> (p)
                                      : juce::PixelARGB (255, reinterpret_cast<const juce::PixelRGB*> (p)->getRed(),
                                                         reinterpret_cast<const juce::PixelRGB*> (p)->getGreen(),
                                                         reinterpret_cast<const juce::PixelRGB*> (p)->getBlue());

                // Only the first differing pixel is reported by position; the rest are just
                // counted, so a broken layout doesn't flood the log with up to 7007 messages.
                if (stored.getRed() != TIFFGetR (value) || stored.getGreen() != TIFFGetG (value) || stored.getBlue() != TIFFGetB (value)
                    || (image.getFormat() == juce::Image::ARGB && stored.getAlpha() != TIFFGetA (value)))
                    if (wrong++ == 0)
                        ADD_FAILURE() << "pixel " << x << ", " << y << " differs";
            }

        EXPECT_EQ (wrong, 0);
    }
}
