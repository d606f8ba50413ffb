/*
 * Checks the image decoding code against fixture files, against TIFF, JPEG and BMP files built in
 * memory or in temporary files, and against deliberately broken input. Most tests follow one path:
 * get the bytes, decode them into a juce::Image with an error string, then compare chosen pixels
 * with a tolerance, or every pixel where the result must be exact. The rest look at the code
 * around decoding: the proportion check on TIFF strips and tiles, the conversion to sRGB, the list
 * of formats, and the search of a folder for images. The tests share only constants and small
 * helpers, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <lcms2.h>

#include "imageio/ImageDecoders.h"
#include "imageio/SrgbConversion.h"
#include "imageio/TiffCodec.h"
#include "mainscreen/HelpPageText.h"
#include "resize/SourceImageCache.h"
#include "resources/EmbeddedResources.h"
#include "tests/support/CodecTestHelpers.h"
#include "tests/support/OddFiles.h"
#include "tests/support/TestHelpers.h"

#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>
#include <tiffio.h>

namespace
{
// Channels are plain ints so that computed values, such as a rounded 16-bit sample, can be braced
// in without a narrowing error. Alpha has no place here and has to be checked separately.
struct Rgb
{
    int r, g, b;
};

constexpr Rgb red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255}, yellow{255, 255, 0};

::testing::AssertionResult near (const juce::Image& image, int x, int y, Rgb expected, int tolerance)
{
    // For an ARGB image getPixelAt divides the alpha back out, so the comparison is with the plain
    // colour, not the premultiplied one that is stored.
    const auto c = image.getPixelAt (x, y);

    // The channels are promoted to int before the subtraction, so a difference below zero stays
    // negative and std::abs sees its true size.
    if (std::abs (c.getRed() - expected.r) <= tolerance && std::abs (c.getGreen() - expected.g) <= tolerance && std::abs (c.getBlue() - expected.b) <= tolerance)
        return ::testing::AssertionSuccess();

    // The casts to int matter: an 8-bit channel streamed as it is would print as a character, not
    // a number.
    return ::testing::AssertionFailure() << "pixel " << x << ", " << y << " is " << (int) c.getRed() << "," << (int) c.getGreen() << ","
                                         << (int) c.getBlue() << " instead of about " << expected.r << "," << expected.g << "," << expected.b;
}

juce::Image decodeFixture (const juce::MemoryBlock& file, juce::String& error)
{
    // Default options mean that no stop request or pixel limit of a test's own applies; tests that
    // need either call ImageDecoders::decode directly.
    return ImageDecoders::decode (file.getData(), file.getSize(), DecodeOptions(), &error);
}

/** A CMYK JPEG written by libjpeg: with Adobe's marker the inks are stored inverted, as
    Adobe's encoder does; without it they are stored as they are. */
juce::MemoryBlock cmykJpeg (int width, int height, const std::vector<juce::uint8>& inks, bool adobe)
{
    return libjpegFile (width, height, { JCS_CMYK, JCS_CMYK, false, adobe, 100 },
                        [&] (int x, int y, int c)
                        {
                            // Four inks per pixel, row by row: in a picture 24 wide, ink 2 of
                            // pixel (3, 1) is at (24 + 3) * 4 + 2 = 110. The vector must therefore
                            // hold width * height * 4 values.
                            const auto ink = inks[((size_t) y * (size_t) width + (size_t) x) * 4 + (size_t) c];
                            return adobe ? (juce::uint8) (255 - ink) : ink;
                        });
}
} // namespace

TEST (ImageDecoders, EachFormatVariantKeepsItsColoursAndOrientation)
{
    // Every fixture but the bilevel one is the same 16 x 16 picture: red, green / blue, yellow quadrants.
    struct Case
    {
        const char* file;
        const char* reader;
        int tolerance; // lossy formats shift colours a little
        // Whether the decoded image must be ARGB. An opaque file has to come back as RGB, so a
        // reader that always returned ARGB would fail.
        bool alpha;
    };

    const Case cases[] = {
        {"quad-palette.png", "PNG", 0, false},
        {"quad-alpha.png", "PNG", 0, true},
        {"quad-progressive.jpg", "JPEG", 8, false},
        {"quad-24.bmp", "BMP", 0, false},
        {"quad-4.bmp", "BMP", 0, false},
        {"quad-rle8.bmp", "BMP", 0, false},
        {"quad-32alpha.bmp", "BMP", 0, true},
        {"quad-lossless.webp", "WebP", 0, false},
        {"quad-lossy.webp", "WebP", 24, false},
        {"quad-alpha.webp", "WebP", 0, true},
        {"quad-8.tif", "TIFF", 0, false},
        {"quad-cmyk.tif", "TIFF", 1, false},
        {"quad.heic", "HEIC", 24, false},
        {"quad.avif", "AVIF", 24, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        const auto file = imageFixture (c.file);
        ASSERT_GT (file.getSize(), 0u);
        // Only the bytes are passed, so the reader is found by content. This has to be an ASSERT
        // because the next line dereferences the pointer.
        ASSERT_NE (ImageDecoders::find (file.getData(), file.getSize()), nullptr);
        EXPECT_STREQ (ImageDecoders::find (file.getData(), file.getSize())->name, c.reader);

        juce::String error;
        const auto image = decodeFixture (file, error);
        ASSERT_TRUE (image.isValid()) << error;
        EXPECT_EQ (image.getBounds(), juce::Rectangle<int> (16, 16));
        EXPECT_EQ (image.getFormat(), c.alpha ? juce::Image::ARGB : juce::Image::RGB);

        // The quadrants are 8 pixels wide, so 3 and 12 lie well inside them. Samples next to the
        // border at 8 would pick up the neighbour's colour in the lossy formats.
        EXPECT_TRUE (near (image, 3, 3, red, c.tolerance));
        EXPECT_TRUE (near (image, 12, 3, green, c.tolerance));
        EXPECT_TRUE (near (image, 3, 12, blue, c.tolerance));

        // The alpha fixtures make the yellow quadrant half transparent.
        if (c.alpha)
        {
            // The helper ignores alpha, so it is tested by itself: about 128 in the yellow
            // quadrant and exactly 255 in the red one, which shows that alpha is read per pixel.
            EXPECT_NEAR (image.getPixelAt (12, 12).getAlpha(), 128, 1);
            // The tolerance is 2 even for lossless files, because JUCE keeps ARGB pixels
            // premultiplied and dividing by an alpha of about 128 can bring a channel back
            // slightly off.
            EXPECT_TRUE (near (image, 12, 12, yellow, 2));
            EXPECT_EQ (image.getPixelAt (3, 3).getAlpha(), 255);
        }
        else
        {
            EXPECT_TRUE (near (image, 12, 12, yellow, c.tolerance));
        }
    }
}

// Covers samples that are not 8-bit colour: grey must spread equally over the three channels, one
// bit must become full black or white, and 16 bits must be rounded down to 8.
TEST (ImageDecoders, GreyBilevelAndDeepSamples)
{
    juce::String error;

    // Grey: the left half is red's and blue's grey, the right green's and yellow's.
    for (const auto* name : {"grey.png", "grey.tif"})
    {
        SCOPED_TRACE (name);
        const auto image = decodeFixture (imageFixture (name), error);
        ASSERT_TRUE (image.isValid()) << error;
        const auto c = image.getPixelAt (12, 3);
        EXPECT_EQ (c.getRed(), c.getGreen());
        EXPECT_EQ (c.getGreen(), c.getBlue());
        // Only the order of the two greys is checked, since their exact values depend on how the
        // fixture was made. It catches inverted grey as well as a flat picture.
        EXPECT_GT (c.getRed(), image.getPixelAt (3, 3).getRed());
    }

    const auto bilevel = decodeFixture (imageFixture ("bilevel-1.bmp"), error);
    ASSERT_TRUE (bilevel.isValid()) << error;
    EXPECT_TRUE (near (bilevel, 3, 12, {0, 0, 0}, 0));        // blue is dark
    EXPECT_TRUE (near (bilevel, 12, 12, {255, 255, 255}, 0)); // yellow is light

    // 16-bit samples rounded to the nearest 8-bit value, where the high byte alone would be off by one.
    const juce::uint16 deep[4][3] = {{0x00ff, 0xff00, 0x8080}, {0xffff, 0x0000, 0x7f80}, {0x0180, 0x017f, 0xfe80}, {0x1234, 0xabcd, 0x5678}};

    for (const auto* name : {"deep16.png", "deep16.tif"})
    {
        SCOPED_TRACE (name);
        const auto image = decodeFixture (imageFixture (name), error);
        ASSERT_TRUE (image.isValid()) << error;

        for (int x = 0; x < 4; ++x)
        {
            // Integer form of v / 257 rounded to nearest. 0x00ff gives (65025 + 32895) >> 16 = 1
            // where the high byte is 0, and 0xff00 gives 254 where the high byte is 255. The
            // largest product, 65535 * 255, still fits an int.
            const auto rounded = [] (int v)
            { return (v * 255 + 32895) >> 16; };
            EXPECT_TRUE (near (image, x, 0, {rounded (deep[x][0]), rounded (deep[x][1]), rounded (deep[x][2])}, 0));
        }
    }
}

TEST (ImageDecoders, TiffStripsAndTilesOfAnySizeLandOnTheirRows)
{
    // Grey LZW pictures, read through libtiff's general interface: strips shorter than a slice,
    // strips taller than one, one strip for the whole picture, and tiles that overhang the edges.
    struct Case
    {
        const char* name;
        // Exactly one of the two is nonzero in each case: a tileSize above 0 selects tiles,
        // otherwise stripRows sets the strip height. 1000 rows is more than the picture's 120, so
        // everything falls into one strip.
        juce::uint32 stripRows, tileSize;
    };

    const Case cases[] = {{"7-row strips", 7, 0}, {"50-row strips", 50, 0}, {"one strip", 1000, 0}, {"16 x 16 tiles", 0, 16}};
    constexpr int width = 20, height = 120;
    // Neighbouring rows differ by 2 and neighbouring columns by 1, so a row or column put in the
    // wrong place shows up. The cast wraps in the last row, where 119 * 2 + 19 = 257 becomes 1;
    // writing and checking both use this function, so they agree.
    const auto valueAt = [] (int x, int y) { return (juce::uint8) (y * 2 + x); };
    const auto file = juce::File::createTempFile ("tif");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        {
            auto* tiff = TIFFOpen (file.getFullPathName().toRawUTF8(), "w");
            ASSERT_NE (tiff, nullptr);
            // TIFFSetField takes variable arguments and converts nothing, so each value must
            // already have the type libtiff reads for that tag, here 32 bits.
            TIFFSetField (tiff, TIFFTAG_IMAGEWIDTH, (juce::uint32) width);
            TIFFSetField (tiff, TIFFTAG_IMAGELENGTH, (juce::uint32) height);
            TIFFSetField (tiff, TIFFTAG_BITSPERSAMPLE, 8);
            TIFFSetField (tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
            TIFFSetField (tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
            TIFFSetField (tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
            TIFFSetField (tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);

            if (c.tileSize > 0)
            {
                TIFFSetField (tiff, TIFFTAG_TILEWIDTH, c.tileSize);
                TIFFSetField (tiff, TIFFTAG_TILELENGTH, c.tileSize);
                std::vector<juce::uint8> tile (c.tileSize * c.tileSize);

                // Tiles are always written whole. At 20 x 120 the second column of tiles covers x
                // 16 to 31 and the last row covers y 112 to 127; the overhang carries the pattern
                // on, and the reader has to drop it.
                for (juce::uint32 ty = 0; ty < (juce::uint32) height; ty += c.tileSize)
                    for (juce::uint32 tx = 0; tx < (juce::uint32) width; tx += c.tileSize)
                    {
                        for (juce::uint32 i = 0; i < tile.size(); ++i)
                            tile[i] = valueAt ((int) (tx + i % c.tileSize), (int) (ty + i / c.tileSize));

                        ASSERT_GE (TIFFWriteTile (tiff, tile.data(), tx, ty, 0, 0), 0);
                    }
            }
            else
            {
                TIFFSetField (tiff, TIFFTAG_ROWSPERSTRIP, c.stripRows);
                std::vector<juce::uint8> row (width);

                for (int y = 0; y < height; ++y)
                {
                    for (int x = 0; x < width; ++x)
                        row[(size_t) x] = valueAt (x, y);

                    // Scanlines go in from top to bottom, as compressed strips require; libtiff
                    // gathers them into strips of the height set above.
                    ASSERT_EQ (TIFFWriteScanline (tiff, row.data(), (juce::uint32) y, 0), 1);
                }
            }

            // Closing writes out the remaining data and the directory, so it must come before the
            // file is loaded again.
            TIFFClose (tiff);
        }

        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        juce::String error;
        const auto image = decodeFixture (bytes, error);
        ASSERT_TRUE (image.isValid()) << error;
        ASSERT_EQ (image.getBounds(), juce::Rectangle<int> (width, height));

        // Counting the wrong pixels gives one failure for each layout instead of up to 2400.
        int wrong = 0;

        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                wrong += image.getPixelAt (x, y).getGreen() != valueAt (x, y) ? 1 : 0;

        EXPECT_EQ (wrong, 0);
    }

    file.deleteFile();
}

// Writes the same inks in many TIFF layouts and compares each decoded picture with the one from a
// plain 8-bit file. Only that reference is checked against a formula; the other layouts need only
// match it.
TEST (ImageDecoders, CmykTiffsOfSixteenBitsPlanesOrTilesReadAsTheirEightBitRounding)
{
    // Inks that are off by one when a 16-bit value is truncated instead of rounded.
    constexpr int w = 37, h = 29;
    // The pattern varies with x, y and the ink, so swapped planes or shifted pieces change the
    // picture. The last term moves the low byte about, so that some values round up and others
    // down.
    const auto ink16 = [] (int x, int y, int k) { return (juce::uint16) ((x * 4099 + y * 977 + k * 12345 + (x + k) % 3 * 0x7f) & 0xffff); };
    // Adding 128 before dividing by 257 rounds to nearest: 0x00ff gives 383 / 257 = 1, while its
    // high byte is 0. The sum is computed as int, so 65535 + 128 doesn't wrap.
    const auto ink8 = [&] (int x, int y, int k) { return (juce::uint8) ((ink16 (x, y, k) + 128) / 257); };

    struct Layout
    {
        const char* name;
        juce::uint16 bits;
        // With these defaults a layout given only a name and a depth has interleaved samples, no
        // alpha and one LZW strip, since 1000 rows exceed the height of 29.
        bool planes = false, alpha = false;
        juce::uint32 stripRows = 1000, tileSize = 0;
        juce::uint16 compression = COMPRESSION_LZW;
    };

    const ScopedTempDirectory temp;
    const auto file = temp.dir.getChildFile ("cmyk.tif");

    // Writes one layout to the shared temporary file, replacing the one before, and returns its
    // bytes. The caller gets a copy in memory, so the next call can't disturb a picture being
    // decoded.
    const auto write = [&] (const Layout& layout)
    {
        auto* tiff = TIFFOpen (file.getFullPathName().toRawUTF8(), "w");
        const auto samples = (juce::uint16) (layout.alpha ? 5 : 4);
        TIFFSetField (tiff, TIFFTAG_IMAGEWIDTH, (juce::uint32) w);
        TIFFSetField (tiff, TIFFTAG_IMAGELENGTH, (juce::uint32) h);
        TIFFSetField (tiff, TIFFTAG_BITSPERSAMPLE, layout.bits);
        TIFFSetField (tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
        TIFFSetField (tiff, TIFFTAG_PLANARCONFIG, layout.planes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
        TIFFSetField (tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
        TIFFSetField (tiff, TIFFTAG_COMPRESSION, layout.compression);

        if (layout.alpha)
        {
            // Declares the fifth sample as unassociated alpha, meaning that the inks are not
            // multiplied by it. The pictures are compared with a reference that has no alpha, so
            // it must leave the colours alone.
            const juce::uint16 extra[] = { EXTRASAMPLE_UNASSALPHA };
            TIFFSetField (tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
        }

        // A piece is one strip or tile. Strips are as wide as the picture and no taller than it;
        // tiles keep their full size even where they overhang. In separate planes a piece holds
        // one sample per pixel, otherwise all 4 or 5.
        const auto pieceWidth = layout.tileSize > 0 ? (int) layout.tileSize : w;
        const auto pieceRows = layout.tileSize > 0 ? (int) layout.tileSize : (int) juce::jmin (layout.stripRows, (juce::uint32) h);
        const auto perPixel = layout.planes ? 1 : (int) samples;

        if (layout.tileSize > 0)
        {
            TIFFSetField (tiff, TIFFTAG_TILEWIDTH, layout.tileSize);
            TIFFSetField (tiff, TIFFTAG_TILELENGTH, layout.tileSize);
        }
        else
        {
            TIFFSetField (tiff, TIFFTAG_ROWSPERSTRIP, layout.stripRows);
        }

        // Each strip or tile of each plane whole; alpha, left out of the colours, is a pattern of its own.
        std::vector<juce::uint8> piece ((size_t) (pieceWidth * pieceRows * perPixel * layout.bits / 8));

        // Interleaved samples need a single pass with plane 0; separate planes repeat the whole
        // grid for each sample, alpha included.
        for (int plane = 0; plane < (layout.planes ? (int) samples : 1); ++plane)
            for (int top = 0; top < h; top += pieceRows)
                for (int left = 0; left < w; left += pieceWidth)
                {
                    // The buffer is reused, so it is cleared first. Otherwise the overhang of an
                    // edge tile, such as the one at x 32 with only 5 of its 16 columns inside the
                    // picture, would hold leftovers from the tile before.
                    std::fill (piece.begin(), piece.end(), (juce::uint8) 0);

                    for (int y = 0; y < pieceRows && top + y < h; ++y)
                        for (int x = 0; x < pieceWidth && left + x < w; ++x)
                            for (int k = 0; k < perPixel; ++k)
                            {
                                // In separate planes k is always 0 and the plane number tells
                                // which ink this is; interleaved, k does. Index 4 is alpha.
                                const auto ink = layout.planes ? plane : k;
                                // A sample index, not a byte offset: 16-bit samples double it
                                // below. Rows are pieceWidth apart, so a tile's rows keep their
                                // full length even at the right edge.
                                const auto at = (size_t) ((y * pieceWidth + x) * perPixel + k);
                                const auto value = ink == 4 ? (juce::uint16) (x * 2000) : ink16 (left + x, top + y, ink);

                                if (layout.bits == 16)
                                    std::memcpy (piece.data() + at * 2, &value, 2);
                                else
                                    piece[at] = ink == 4 ? (juce::uint8) value : ink8 (left + x, top + y, ink);
                            }

                    // The last strip is written at its true height: 29 rows in strips of 7 leave 1
                    // row, which is 37 * 4 * 2 = 296 bytes for interleaved 16-bit inks. Tiles
                    // always go in whole. TIFFComputeStrip turns the row and plane into a strip
                    // number, as each plane has its own run of strips.
                    const auto written = layout.tileSize > 0
                                           ? TIFFWriteTile (tiff, piece.data(), (juce::uint32) left, (juce::uint32) top, 0, (juce::uint16) plane)
                                           : TIFFWriteEncodedStrip (tiff, TIFFComputeStrip (tiff, (juce::uint32) top, (juce::uint16) plane), piece.data(),
                                                                    (tmsize_t) (juce::jmin (pieceRows, h - top) * pieceWidth * perPixel * layout.bits / 8));
                    // EXPECT rather than ASSERT, because ASSERT returns without a value and this
                    // lambda has to return the bytes.
                    EXPECT_GE (written, 0);
                }

        TIFFClose (tiff);
        juce::MemoryBlock bytes;
        EXPECT_TRUE (file.loadFileAsData (bytes));
        return bytes;
    };

    juce::String error;
    // The 8-bit file holds inks already rounded by ink8, so it shows what the 16-bit layouts must
    // decode to if their samples are rounded in the same way.
    const auto expected = decodeFixture (write ({ "8 bits, one strip", 8 }), error);
    ASSERT_TRUE (expected.isValid()) << error;

    // The reference's own colours: the naive formula on the rounded inks.
    const auto naive = [&] (int x, int y, int k) { return juce::roundToInt ((255 - ink8 (x, y, k)) * (255 - ink8 (x, y, 3)) / 255.0); };
    // At (5, 7) the rounded inks are 107, 154, 203 and 251, so the formula gives about 2, 2, 1.
    EXPECT_TRUE (near (expected, 5, 7, { naive (5, 7, 0), naive (5, 7, 1), naive (5, 7, 2) }, 1));

    const Layout layouts[] = {
        { "16 bits, one strip", 16 },
        { "16 bits, 5-row strips, uncompressed", 16, false, false, 5, 0, COMPRESSION_NONE },
        { "16 bits and alpha, 7-row strips", 16, false, true, 7 },
        { "16 bits in planes, 7-row strips", 16, true, false, 7 },
        { "16 bits in planes, one strip each", 16, true },
        { "16 bits, 16 x 16 tiles", 16, false, false, 0, 16 },
        { "16 bits and alpha in planes of 16 x 16 tiles", 16, true, true, 0, 16 },
        { "8 bits in planes, one strip each", 8, true },
        { "8 bits and alpha, 16 x 16 tiles", 8, false, true, 0, 16 },
    };

    for (const auto& layout : layouts)
    {
        SCOPED_TRACE (layout.name);
        const auto image = decodeFixture (write (layout), error);
        ASSERT_TRUE (image.isValid()) << error;
        EXPECT_TRUE (sameImage (image, expected));
    }
}

TEST (ImageDecoders, TiffStripsOrTilesOutOfProportionToThePictureAreRefused)
{
    struct Case
    {
        const char* what;
        // The number of strips or tiles and the decoded size of one of them in bytes. Their
        // product is what has to be in proportion to the picture.
        juce::uint64 pieces, pieceBytes;
        juce::uint32 width, height;
        bool fits;
    };

    // The sizes follow from the layouts: 16 * 65013 * 158 = 164352864 bytes for the first, 6000 *
    // 4000 * 6 = 144000000 for the second. Four 256 x 256 RGB tiles hold far more than 100 x 100
    // pixels need, yet must pass. In the last case the product would wrap to 1 in 64 bits, so a
    // plain multiplication would take it for a tiny picture.
    const Case cases[] = {
        {"158 samples a pixel in one strip", 1, 164352864, 16, 65013, false},
        {"24 MP of 16-bit RGB in one strip", 1, 144000000, 6000, 4000, true},
        {"16-bit CMYK and alpha in small strips", 4000, 60000, 6000, 4000, true},
        {"256 x 256 tiles over a small picture", 4, 196608, 100, 100, true},
        {"16384 x 16 tiles down a one-pixel column", 250000, 262144, 1, 4000000, false},
        {"more bytes than 64 bits count", ~0ull, ~0ull, 1, 1, false},
    };

    for (const auto& c : cases)
        EXPECT_EQ (TiffCodec::piecesFitPicture (c.pieces, c.pieceBytes, c.width, c.height), c.fits) << c.what;

    // The fuzzer's 250-byte file: refused before libtiff clears 164 MB for a thousand pixel rows.
    juce::MemoryBlock file;
    ASSERT_TRUE (juce::File (PIXOLUNE_FUZZ_DIR).getChildFile ("regressions/tiff/one-tall-strip-of-158-samples").loadFileAsData (file));
    juce::String error;
    EXPECT_FALSE (decodeFixture (file, error).isValid());
    // The message must name the picture's size, which shows that the proportion check refused the
    // file and not some later failure in libtiff.
    EXPECT_TRUE (error.contains ("far more than 16 x 65013 pixels need")) << error;
}

TEST (ImageDecoders, EmbeddedProfilesAreConvertedToSrgb)
{
    // A green of 40,170,80 in a wide-gamut RGB (Adobe RGB's primaries and gamma) is 0,172,72 in sRGB.
    const std::pair<const char*, int> cases[] = {
        {"tagged.png", 1},
        {"tagged.jpg", 3},
        {"tagged.webp", 3},
        {"tagged.tif", 1},
        {"tagged.heic", 6},
    };

    for (const auto& [name, tolerance] : cases)
    {
        SCOPED_TRACE (name);
        juce::String error;
        const auto image = decodeFixture (imageFixture (name), error);
        ASSERT_TRUE (image.isValid()) << error;
        EXPECT_TRUE (near (image, 8, 8, {0, 172, 72}, tolerance));
    }

    // The same picture without its profile is taken as sRGB.
    const auto profile = imageFixture ("wide-rgb.icc");
    juce::Image plain (juce::Image::RGB, 1, 1, false);
    plain.setPixelAt (0, 0, juce::Colour (40, 170, 80));
    // Copying a juce::Image only shares its pixels, and toSrgb changes them in place, so
    // createCopy is needed to keep the two conversions apart.
    auto converted = plain.createCopy();
    ASSERT_TRUE (SrgbConversion::toSrgb (plain, nullptr, 0, {}));
    EXPECT_TRUE (near (plain, 0, 0, {40, 170, 80}, 0));
    ASSERT_TRUE (SrgbConversion::toSrgb (converted, profile.getData(), profile.getSize(), {}));
    EXPECT_TRUE (near (converted, 0, 0, {0, 172, 72}, 0));

    // sRGB under another name is left as it is; a profile only a little off sRGB is still applied.
    const auto savedProfile = [] (cmsHPROFILE profile)
    {
        // The first call, without a buffer, only reports the size needed; the second fills the
        // block. The profile is closed here, so a caller hands over a handle and must not use it
        // again.
        cmsUInt32Number size = 0;
        cmsSaveProfileToMem (profile, nullptr, &size);
        juce::MemoryBlock bytes (size);
        cmsSaveProfileToMem (profile, bytes.getData(), &size);
        cmsCloseProfile (profile);
        return bytes;
    };

    cmsCIExyY d65 {};
    cmsWhitePointFromTemp (&d65, 6504);
    // Each entry is a chromaticity x, y followed by the luminance Y. These are sRGB's own
    // primaries, so the profile differs from sRGB mainly in its plain 2.2 gamma curve.
    const cmsCIExyYTRIPLE srgbPrimaries { { 0.64, 0.33, 1.0 }, { 0.30, 0.60, 1.0 }, { 0.15, 0.06, 1.0 } };
    cmsToneCurve* gamma22 = cmsBuildGamma (nullptr, 2.2);
    cmsToneCurve* curves[3] { gamma22, gamma22, gamma22 };
    const auto srgb = savedProfile (cmsCreate_sRGBProfile());
    const auto nearSrgb = savedProfile (cmsCreateRGBProfile (&d65, &srgbPrimaries, curves));
    // One curve serves all three channels, so it is freed once, and only after the profile built
    // from it has been saved and closed.
    cmsFreeToneCurve (gamma22);

    // Every channel runs through all 256 values: red rises, green falls, and blue steps by 7 and
    // wraps, which still reaches each value once because 7 is odd.
    juce::Image ramp (juce::Image::RGB, 256, 1, false);
    for (int x = 0; x < 256; ++x)
        ramp.setPixelAt (x, 0, juce::Colour ((juce::uint8) x, (juce::uint8) (255 - x), (juce::uint8) (x * 7)));

    auto keptAsSrgb = ramp.createCopy(), gammaApplied = ramp.createCopy();
    ASSERT_TRUE (SrgbConversion::toSrgb (keptAsSrgb, srgb.getData(), srgb.getSize(), {}));
    ASSERT_TRUE (SrgbConversion::toSrgb (gammaApplied, nearSrgb.getData(), nearSrgb.getSize(), {}));

    for (int x = 0; x < 256; ++x)
        ASSERT_EQ (keptAsSrgb.getPixelAt (x, 0), ramp.getPixelAt (x, 0)) << x;

    // The 2.2 curve and sRGB's differ most in the dark tones: 40 comes out at about 35. A profile
    // wrongly taken for sRGB would leave it at 40.
    EXPECT_GT (std::abs (gammaApplied.getPixelAt (40, 0).getRed() - 40), 2);

    // A damaged or foreign profile is ignored rather than failing the picture.
    auto damaged = profile;
    // Overwrites the whole copy but keeps its length, so the size alone can't give the profile
    // away as unusable.
    damaged.fillWith (0x5a);
    auto untouched = plain.createCopy();
    ASSERT_TRUE (SrgbConversion::toSrgb (untouched, damaged.getData(), damaged.getSize(), {}));
    EXPECT_TRUE (near (untouched, 0, 0, {40, 170, 80}, 0));
}

TEST (ImageDecoders, CmykJpegsPlainAndAdobeInverted)
{
    // Inks per pixel (C, M, Y, K): none, full cyan, full magenta plus half black; blocks of 8 for the DCT.
    const juce::uint8 inks[3][4] = {{0, 0, 0, 0}, {255, 0, 0, 0}, {0, 255, 0, 128}};
    // Each channel is (255 - ink) * (255 - K) / 255. Full magenta with K 128 gives 255 * 127 / 255
    // = 127 for red and blue, and 0 for green.
    const Rgb expected[3] = {{255, 255, 255}, {0, 255, 255}, {127, 0, 127}};
    std::vector<juce::uint8> pixels;

    // Each ink fills an 8 x 8 block of its own, so no DCT block contains an edge and the
    // compression has next to nothing to blur.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 24; ++x)
            pixels.insert (pixels.end(), inks[x / 8], inks[x / 8] + 4);

    for (const auto adobe : {false, true})
    {
        SCOPED_TRACE (adobe ? "Adobe, inverted" : "plain");
        const auto file = cmykJpeg (24, 8, pixels, adobe);
        juce::String error;
        const auto image = decodeFixture (file, error);
        ASSERT_TRUE (image.isValid()) << error;
        EXPECT_EQ (image.getFormat(), juce::Image::RGB);

        // Samples the middle of each block, at x 4, 12 and 20. Both passes expect the same
        // colours, so the reader has to undo the inversion just when the marker is there.
        for (int block = 0; block < 3; ++block)
            EXPECT_TRUE (near (image, block * 8 + 4, 4, expected[block], 3));
    }
}

TEST (ImageDecoders, TheRegistryIsTheOneListOfWhatIsRead)
{
    const auto pattern = juce::StringArray::fromTokens (ImageDecoders::fileChooserPattern(), ";", {});
    const auto help = EmbeddedResources::loadText ("help.htm");

    for (const auto* extension : {"jpg", "jpeg", "png", "gif", "bmp", "webp", "tif", "tiff", "heic", "heif", "avif"})
        EXPECT_TRUE (pattern.contains (juce::String ("*.") + extension)) << extension;

    // Every list of formats on the help page is the registry's, in the same words and order:
    // as written for this build, and as the screen fills it in for any build.
    EXPECT_TRUE (help.contains ("<!--formats-->" + ImageDecoders::describeFormats() + "<!--/formats-->"));
    // Filling in the formats must leave a page that already has them unchanged, character for
    // character.
    EXPECT_EQ (HelpPageText::withFormats (help, ImageDecoders::describeFormats()), help);
    EXPECT_EQ (ImageDecoders::describeFormats(), "PNG, JPEG, GIF, BMP, WebP, TIFF, HEIC or AVIF");
}

// Content finds images whatever their names; a name alone still counts, so that a damaged
// photo in a folder is reported as a failure rather than silently passed over.
TEST (ImageDecoders, FoldersHoldFilesReadByContentOrNamedLikeImages)
{
    ScopedTempDirectory tmp;
    const auto write = [&tmp] (const char* name, const juce::MemoryBlock& bytes)
    {
        return tmp.dir.getChildFile (name).replaceWithData (bytes.getData(), bytes.getSize());
    };

    ASSERT_TRUE (write ("photo-without-extension", imageFixture ("quad.heic")));
    ASSERT_TRUE (write ("b.webp", imageFixture ("quad-lossless.webp")));
    // The explicit length leaves out the terminating zero. The content is no image, so only the
    // name gets this file into the list.
    ASSERT_TRUE (write ("notes.jpg", juce::MemoryBlock ("just text, named like a photo", 29)));
    // Expected in neither list below, although both its name and its content are those of an
    // image: hidden files are passed over without a report.
    ASSERT_TRUE (write (".hidden.png", imageFixture ("quad-palette.png")));
    ASSERT_TRUE (write ("a.tif", imageFixture ("quad-8.tif")));
    ASSERT_TRUE (write ("readme.txt", juce::MemoryBlock ("not a picture", 13)));
    ASSERT_TRUE (tmp.dir.getChildFile ("sub.png").createDirectory());

    // Never opened: named when they look like images (folders too), passed over like any other file when not.
    OddFiles odd;
    // Opening a FIFO for reading normally blocks until a writer turns up, so a search that opened
    // this one to look at its content would hang.
    odd.fifo (tmp.dir.getChildFile ("x.jpg"));
    odd.fifo (tmp.dir.getChildFile ("pipe"));
    OddFiles::socket (tmp.dir.getChildFile ("s.png"));
    OddFiles::link (tmp.dir.getChildFile ("zero.gif"));
    OddFiles::loop (tmp.dir.getChildFile ("loop.jpg"));
    OddFiles::dangling (tmp.dir.getChildFile ("gone.png"));
    OddFiles::loop (tmp.dir.getChildFile ("loop"));

    juce::StringArray names, refusedNames;
    std::vector<ImageDecoders::LeftOut> refused;

    for (const auto& file : ImageDecoders::imagesInFolder (tmp.dir, &refused))
        names.add (file.getFileName());

    for (const auto& left : refused)
        refusedNames.add (left.file.getFileName() + ": " + left.reason);

    // The files were created in another order, so this also checks that the result is sorted by
    // name. readme.txt, pipe and loop are in neither list, having neither the content nor the name
    // of an image.
    EXPECT_EQ (names, juce::StringArray ({"a.tif", "b.webp", "notes.jpg", "photo-without-extension"}));
    EXPECT_EQ (refusedNames.joinIntoString ("; "), "gone.png: a link to nothing; loop.jpg: a link that loops; "
                                                   "s.png: a socket, not a regular file; sub.png: a folder, not a file; "
                                                   "x.jpg: a FIFO, not a regular file; zero.gif: a device, not a regular file");
    EXPECT_EQ (ImageDecoders::findForFile (tmp.dir.getChildFile ("x.jpg")), nullptr);
    // Asked last, so that it covers the single-file lookup above as well as the search of the
    // folder.
    EXPECT_FALSE (odd.hadToLetGo()) << "something waited in an open";
}

TEST (ImageDecoders, EveryNewReaderStopsWhenAsked)
{
    for (const auto* name : {"quad-24.bmp", "quad-rle8.bmp", "quad-lossy.webp", "quad-8.tif", "quad-cmyk.tif", "quad.heic", "quad.avif", "tagged.png"})
    {
        SCOPED_TRACE (name);
        const auto file = imageFixture (name);
        DecodeOptions options;
        // The request is there from the start, so even these small pictures must ask at least once
        // before they are finished, and must then give up instead of returning what they have.
        options.shouldStop = []
        { return true; };
        juce::String error;
        EXPECT_FALSE (ImageDecoders::decode (file.getData(), file.getSize(), options, &error).isValid());
        EXPECT_EQ (error, "stopped");
    }
}

TEST (ImageDecoders, EveryDamagedByteEndsInAPictureOrAReason)
{
    // Each byte of each small file set to 0, 255 and flipped: the readers must neither crash
    // nor read outside the file, and a failure always says why.
    for (const auto* name : {"bilevel-1.bmp", "quad-4.bmp", "quad-rle8.bmp", "quad-32alpha.bmp", "quad-lossless.webp",
                             "quad-lossy.webp", "grey.tif", "deep16.tif", "quad.avif"})
    {
        SCOPED_TRACE (name);
        const auto good = imageFixture (name);

        for (size_t at = 0; at < good.getSize(); ++at)
        {
            for (const auto value : {(juce::uint8) 0x00, (juce::uint8) 0xff, (juce::uint8) (good[at] ^ 0x55)})
            {
                // A fresh copy each time, so that only one byte is ever damaged. Where the byte
                // already was 0 or 255, one of the three rounds decodes the intact file.
                auto file = good;
                file[at] = (char) value;
                DecodeOptions options;
                // About a million pixels. A damaged size field can claim a huge picture, and this
                // limit keeps such a claim from costing memory and time in each of the many
                // rounds.
                options.maxPixels = 1 << 20;
                juce::String error;
                const auto image = ImageDecoders::decode (file.getData(), file.getSize(), options, &error);

                // A damaged signature may leave no reader for the file, and then nothing is
                // asserted. Otherwise exactly one of the two must hold: a valid picture with no
                // error text, or no picture and a reason.
                if (ImageDecoders::find (file.getData(), file.getSize()) != nullptr)
                    ASSERT_NE (image.isValid(), error.isNotEmpty()) << "byte " << at << " set to " << (int) value << ": " << error;
            }
        }
    }
}

// Feeds hand-written run-length codes to the BMP reader. A pair of count and index is a run; a
// leading 0 introduces a row end (0), the picture's end (1), a jump (2 and two offsets) or that
// many literal indices (3 and up).
TEST (ImageDecoders, RunLengthCodesStayInsideThePicture)
{
    // A 4 x 2 RLE8 bitmap of two colours, its codes given per case.
    const auto rle8 = [] (std::vector<juce::uint8> codes)
    {
        // The pixel data starts at 14 + 40 + 8 = 62, after both headers and the palette. The
        // second line is the info header: 40 bytes long, 4 wide, 2 high, one plane, 8 bits,
        // compression 1 for RLE8. The height is positive, so rows are stored from the bottom up.
        std::vector<juce::uint8> file{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 14 + 40 + 8, 0, 0, 0,
                                      40, 0, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0, 1, 0, 8, 0, 1, 0, 0, 0};
        file.resize (14 + 40, 0);
        file[46] = 2;                                               // two palette entries
        const juce::uint8 palette[] = {0, 0, 255, 0, 255, 0, 0, 0}; // red, blue (stored as B, G, R)
        file.insert (file.end(), palette, palette + 8);
        file.insert (file.end(), codes.begin(), codes.end());
        return juce::MemoryBlock (file.data(), file.size());
    };

    struct Case
    {
        const char* what;
        std::vector<juce::uint8> codes;
        const char* error; // nullptr: decodes
        // One pixel from each row: the bottom row is decoded first, the top one last. Cases that
        // expect an error never look at these.
        Rgb bottomLeft, topRight;
    };

    const Rgb red{255, 0, 0}, blueish{0, 0, 255}, black{0, 0, 0};
    // In the second case a run of 200 fills only the 4 pixels of the bottom row, and the top row,
    // never written, stays black. In the third, two red pixels are followed by a jump of 255 both
    // ways, so the run after it must not land anywhere. Index 9 has no entry in a palette of two.
    const Case cases[] = {
        {"runs per row", {4, 0, 0, 0, 4, 1, 0, 1}, nullptr, red, blueish},
        {"a run longer than the row is cut", {200, 1, 0, 0, 0, 1}, nullptr, blueish, black},
        {"a jump far outside ends the picture", {2, 0, 0, 2, 255, 255, 4, 1, 0, 1}, nullptr, red, black},
        {"literal indices", {0, 4, 1, 0, 1, 0, 0, 0, 0, 4, 0, 0, 0, 1, 0, 1}, nullptr, blueish, blueish},
        {"a literal run past the file's end", {0, 200, 1, 0}, "the file ends before its pixels do", black, black},
        {"no end of picture", {4, 0}, "the file ends before its pixels do", black, black},
        {"an index beyond the palette is black", {4, 9, 0, 1}, nullptr, black, black},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::String error;
        const auto file = rle8 (c.codes);
        const auto image = ImageDecoders::decode (file.getData(), file.getSize(), {}, &error);

        if (c.error != nullptr)
        {
            EXPECT_FALSE (image.isValid());
            EXPECT_EQ (error, c.error);
            continue;
        }

        ASSERT_TRUE (image.isValid()) << error;
        // Image rows count from the top, so y 1 is the bottom row, the first one in the file.
        EXPECT_TRUE (near (image, 0, 1, c.bottomLeft, 0));
        EXPECT_TRUE (near (image, 3, 0, c.topRight, 0));
    }
}
