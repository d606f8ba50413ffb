/*
 * Checks that the orientation stored in a JPEG's Exif segment or a PNG's eXIf chunk is read
 * correctly, and that a picture is turned to match it. A Tiff object describes the metadata block,
 * helpers wrap it in a real image file, and the readers get the raw bytes; a block that cannot be
 * read must give 1, the value that leaves a picture as it is. Reading and turning are mostly
 * tested apart, since the readers return a number and applyOrientation takes one. The damage tests
 * start from a sound file and change or drop some of its bytes.
 */
#include <gtest/gtest.h>

#include "imageio/ExifOrientation.h"
#include "resize/SourceImageCache.h"
#include "tests/support/ExifFixtures.h"
#include "tests/support/TestHelpers.h"

#include <cstring>
#include <zlib.h>

namespace
{
/** A real PNG with an eXIf chunk (correct CRC) inserted before its first IDAT. */
Bytes pngWithExif (const Tiff& tiff)
{
    juce::PNGImageFormat png;
    auto file = encoded (png);

    const auto data = tiff.build();
    Bytes chunk;
    // A PNG chunk is a length, a type, the data and a CRC. The length counts the data alone, while
    // the CRC covers type and data, so it is computed from four bytes into the chunk and appended
    // last.
    putBigEndian32 (chunk, data.size());
    chunk.insert (chunk.end(), { 'e', 'X', 'I', 'f' });
    chunk.insert (chunk.end(), data.begin(), data.end());
    putBigEndian32 (chunk, crc32 (0, chunk.data() + 4, (uInt) (chunk.size() - 4)));

    const juce::uint8 idat[] = { 'I', 'D', 'A', 'T' };
    // The search lands on the chunk's type, but the chunk starts four bytes earlier with its
    // length. Inserting at the type itself would tear the IDAT chunk away from its length.
    const auto at = std::search (file.begin(), file.end(), std::begin (idat), std::end (idat)) - 4;
    file.insert (at, chunk.begin(), chunk.end());
    return file;
}

juce::Image decode (const Bytes& file)
{
    return juce::ImageFileFormat::loadFrom (file.data(), file.size());
}

// Both readers get the same plain signature, so the damage test can keep them as function pointers
// next to the files they read.
int jpegOrientation (const Bytes& b)    { return ExifOrientation::readJpegOrientation (b.data(), b.size()); }
int pngOrientation (const Bytes& b)     { return ExifOrientation::readPngOrientation (b.data(), b.size()); }

/** The picture as rows of letters, a...f naming the pixels of a 3 x 2 fixture. */
juce::String lettersOf (const juce::Image& image, const juce::Image& fixture)
{
    juce::StringArray rows;

    for (int y = 0; y < image.getHeight(); ++y)
    {
        juce::String row;

        for (int x = 0; x < image.getWidth(); ++x)
        {
            // A pixel that matches none of the six stays '?', so a blended or lost pixel shows in
            // the failure message. The fixture's pixels must all differ, because the last match
            // wins. Index 4, for example, is column 4 % 3 = 1 and row 4 / 3 = 1, the letter 'e'.
            auto letter = '?';

            for (int i = 0; i < 6; ++i)
                if (fixture.getPixelAt (i % 3, i / 3) == image.getPixelAt (x, y))
                    letter = (char) ('a' + i);

            row << juce::String::charToString ((juce::juce_wchar) letter);
        }

        rows.add (row);
    }

    return rows.joinIntoString ("/");
}
} // namespace

TEST (ExifOrientation, ReadsEveryValueFromJpegAndPngInBothByteOrders)
{
    for (const auto littleEndian : { true, false })
        for (size_t orientation = 1; orientation <= 8; ++orientation)
        {
            SCOPED_TRACE ((littleEndian ? "II " : "MM ") + juce::String ((int) orientation));

            Tiff tiff;
            tiff.littleEndian = littleEndian;
            tiff.orientation = orientation;

            const auto jpeg = jpegWithExif (tiff);
            EXPECT_EQ (jpegOrientation (jpeg), (int) orientation);
            EXPECT_EQ (decode (jpeg).getBounds(), juce::Rectangle<int> (3, 2));   // still a sound JPEG

            const auto png = pngWithExif (tiff);
            EXPECT_EQ (pngOrientation (png), (int) orientation);
            EXPECT_EQ (decode (png).getBounds(), juce::Rectangle<int> (3, 2));

            // Each reader ignores the other's format.
            EXPECT_EQ (pngOrientation (jpeg), 1);
            EXPECT_EQ (jpegOrientation (png), 1);
        }

    // Other APP1 segments (XMP) may come first.
    Tiff six;
    six.orientation = 6;
    // This payload does not start with an Exif header, so the reader has to walk on to the next
    // segment instead of giving up at the first APP1.
    const Bytes xmp { 'h', 't', 't', 'p', ':', '/', '/', 'n', 's', 0 };
    EXPECT_EQ (jpegOrientation (jpegWithSegments ({ xmp, exifPayload (six.build()) })), 6);
}

TEST (ExifOrientation, JudgesTheDataBySignature)
{
    Tiff tiff;
    tiff.orientation = 8;

    const auto orientationOf = [] (const Bytes& bytes) { return ExifOrientation::readOrientation (bytes.data(), bytes.size()); };

    EXPECT_EQ (orientationOf (jpegWithExif (tiff)), 8);
    EXPECT_EQ (orientationOf (pngWithExif (tiff)), 8);

    juce::JPEGImageFormat jpeg;
    EXPECT_EQ (orientationOf (encoded (jpeg)), 1);
    EXPECT_EQ (orientationOf ({ 'h', 'i' }), 1);
    EXPECT_EQ (orientationOf ({}), 1);

    // Files that cannot be read give no picture at all rather than a failure to turn.
    ScopedTempDirectory tmp;
    EXPECT_FALSE (SourceImageCache::decodeFile (tmp.dir.getChildFile ("missing.jpg")).isValid());
    // This path exists but is a directory, so checking for existence alone would not be enough.
    EXPECT_FALSE (SourceImageCache::decodeFile (tmp.dir).isValid());
}

TEST (ExifOrientation, MalformedBlocksGiveOne)
{
    struct Case
    {
        const char* what;
        std::function<void (Tiff&)> spoil;
    };

    const Case tiffCases[] = {
        { "value 0",                [] (Tiff& t) { t.orientation = 0; } },
        { "value 9",                [] (Tiff& t) { t.orientation = 9; } },
        { "type LONG",              [] (Tiff& t) { t.orientationType = 4; } },
        { "count 0",                [] (Tiff& t) { t.orientationCount = 0; } },
        { "bad magic",              [] (Tiff& t) { t.magic = 43; } },
        { "IFD inside the header",  [] (Tiff& t) { t.ifdOffset = 4; } },
        { "IFD beyond the end",     [] (Tiff& t) { t.ifdOffset = 0xfffffff0; } },
        { "too many entries",       [] (Tiff& t) { t.entryCount = 0xffff; t.orientation = 6; } },
        { "orientation not listed", [] (Tiff& t) { t.entryCount = 1; t.orientation = 6; } },
    };

    for (const auto& c : tiffCases)
    {
        SCOPED_TRACE (c.what);

        for (const auto littleEndian : { true, false })
        {
            Tiff tiff;
            tiff.littleEndian = littleEndian;
            // A valid value other than 1 goes in first, so a reader that overlooks the damage
            // returns it and fails the test. The spoiling function must run after these
            // assignments, because some cases replace the orientation themselves.
            tiff.orientation = 3;
            c.spoil (tiff);

            EXPECT_EQ (jpegOrientation (jpegWithExif (tiff)), 1);
            EXPECT_EQ (pngOrientation (pngWithExif (tiff)), 1);
        }
    }

    Tiff six;
    six.orientation = 6;
    auto unknownOrder = six.build();
    // The first two bytes name the byte order, II or MM. With neither of them, none of the numbers
    // that follow can be interpreted.
    unknownOrder[0] = unknownOrder[1] = 'X';
    EXPECT_EQ (jpegOrientation (jpegWithSegments ({ exifPayload (unknownOrder) })), 1);

    auto segmentTooLong = jpegWithExif (six);
    // Bytes 4 and 5 are the big-endian length of the first segment, after the two-byte start
    // marker and the two-byte segment marker. A high byte of 0xff claims at least 65280 bytes, far
    // more than this file has.
    segmentTooLong[4] = 0xff;
    EXPECT_EQ (jpegOrientation (segmentTooLong), 1);

    auto segmentTooShort = jpegWithExif (six);
    // A segment's length includes its own two bytes, so 1 is impossible; subtracting those two
    // bytes from it would underflow.
    segmentTooShort[4] = 0;
    segmentTooShort[5] = 1;
    EXPECT_EQ (jpegOrientation (segmentTooShort), 1);

    auto chunkTooLong = pngWithExif (six);
    const juce::uint8 exifType[] = { 'e', 'X', 'I', 'f' };
    // The four bytes before the type are the chunk's length, most significant byte first, so 0x7f
    // there claims more than two billion bytes.
    const auto type = std::search (chunkTooLong.begin(), chunkTooLong.end(), std::begin (exifType), std::end (exifType));
    *(type - 4) = 0x7f;
    EXPECT_EQ (pngOrientation (chunkTooLong), 1);

    EXPECT_EQ (ExifOrientation::readJpegOrientation (nullptr, 100), 1);
    EXPECT_EQ (ExifOrientation::readPngOrientation (nullptr, 100), 1);
}

TEST (ExifOrientation, SurvivesTruncationAndRandomDamage)
{
    Tiff ii, mm;
    ii.orientation = 6;
    mm.littleEndian = false;
    mm.orientation = 8;

    const std::vector<std::pair<Bytes, int (*) (const Bytes&)>> files = {
        { jpegWithExif (ii), jpegOrientation }, { jpegWithExif (mm), jpegOrientation },
        { pngWithExif (ii), pngOrientation },   { pngWithExif (mm), pngOrientation },
    };

    juce::Random random (20240611);

    for (const auto& [file, read] : files)
    {
        // Each fixture must read as something other than 1, or the loops below could not tell a
        // value that was found from the fallback.
        const auto expected = read (file);
        EXPECT_NE (expected, 1);

        // Cut short anywhere, on a heap block of exactly that size so a sanitizer sees overreads.
        for (size_t length = 0; length < file.size(); ++length)
        {
            const Bytes cut (file.begin(), file.begin() + (std::ptrdiff_t) length);
            const auto value = read (cut);
            ASSERT_TRUE (value == 1 || value == expected) << "length " << length;
        }

        // Flip random bytes in the first 120 bytes, where the metadata sits.
        for (int round = 0; round < 3000; ++round)
        {
            auto damaged = file;

            // Replaces one to four bytes: with flips at 1, the decrement gives 0 and the body runs
            // once. A replacement may hit the orientation itself, so any value from 1 to 8 is
            // accepted, but nothing outside that range. The fixed seed makes a failing round
            // repeat on the next run.
            for (int flips = 1 + random.nextInt (4); --flips >= 0;)
                damaged[(size_t) random.nextInt (120)] = (juce::uint8) random.nextInt (256);

            const auto value = read (damaged);
            ASSERT_TRUE (value >= 1 && value <= 8) << "round " << round;
        }
    }
}

TEST (ExifOrientation, TurnsThePictureUpright)
{
    struct Case
    {
        int orientation;
        const char* expected;   // rows of the 3 x 2 fixture "abc/def" after turning
    };

    // For orientation 6 the left column of "abc/def", read from the bottom up, becomes the top row
    // "da"; the next columns give "eb" and "fc", so 3 x 2 turns into 2 x 3.
    const Case cases[] = {
        { 1, "abc/def" },
        { 2, "cba/fed" },       // mirror horizontal
        { 3, "fed/cba" },       // rotate 180
        { 4, "def/abc" },       // mirror vertical
        { 5, "ad/be/cf" },      // transpose
        { 6, "da/eb/fc" },      // rotate 90 clockwise
        { 7, "fc/eb/da" },      // transverse
        { 8, "cf/be/ad" },      // rotate 270 clockwise
        { 0, "abc/def" },       // out of range: unchanged
        { 9, "abc/def" },
        { -6, "abc/def" },
    };

    for (const auto format : { juce::Image::RGB, juce::Image::ARGB, juce::Image::SingleChannel })
    {
        // Six distinct pixels; a single-channel image can only tell them apart by level.
        juce::Image fixture (format, 3, 2, false);

        // The levels run from 40 to 240 and the hues lie a sixth of the circle apart, so lettersOf
        // can tell the pixels apart. The image was created without being cleared, so the loop has
        // to set every pixel.
        for (int i = 0; i < 6; ++i)
            fixture.setPixelAt (i % 3, i / 3, format == juce::Image::SingleChannel
                                                  ? juce::Colours::white.withAlpha ((juce::uint8) (40 * (i + 1)))
                                                  : juce::Colour::fromHSV ((float) i / 6.0f, 1.0f, 1.0f, 1.0f));

        for (const auto& c : cases)
        {
            SCOPED_TRACE ("format " + juce::String ((int) format) + ", orientation " + juce::String (c.orientation));

            const auto turned = ExifOrientation::applyOrientation (fixture, c.orientation);
            EXPECT_EQ (turned.getFormat(), format);
            EXPECT_EQ (lettersOf (turned, fixture), juce::String (c.expected));
        }
    }

    EXPECT_TRUE (ExifOrientation::applyOrientation (juce::Image(), 6).isNull());
}
