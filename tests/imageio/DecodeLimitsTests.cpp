/*
 * Checks that image decoding stays within its bounds: the pixel limit, the memory asked for
 * through a callback, the memory the process can get, and the CPU time budget. A list of small
 * samples, each with its expected reader, size and reservations, drives the limit and budget
 * tests, while others use files whose headers claim huge sizes. decodeWithin records what a decode
 * asks to reserve, which tells a refusal before any reservation from one after it. The budget
 * tests supply their own clock, so their outcome does not depend on the machine's speed.
 */
#include <gtest/gtest.h>

#include "imageio/HeifCodec.h"
#include "imageio/ImageDecoders.h"
#include "tests/support/CodecTestHelpers.h"
#include "tests/support/ExifFixtures.h"
#include "tests/support/TestHelpers.h"

#include <limits>

namespace
{
juce::MemoryBlock encodedWith (juce::ImageFileFormat&& format, const juce::Image& image)
{
    juce::MemoryOutputStream out;
    format.writeImageToStream (image, out);
    return out.getMemoryBlock();
}

// A zero in reserved means the usual amount, bytesFor of the image's size; a zero in thenReserved
// means no second request. The 4 x 1 TIFF therefore expects two entries, the image's bytes and
// then 16. Their order matters, since the lists are compared as they are.
struct Sample
{
    const char* reader;
    juce::MemoryBlock file;
    int width, height, bytesPerPixel;
    juce::int64 reserved = 0;   // when not just the image's bytes
    juce::int64 thenReserved = 0;   // the reader's own rows, asked for after the image

    std::vector<juce::int64> expectedReservations() const
    {
        std::vector<juce::int64> bytes { reserved > 0 ? reserved : DecodeOptions::bytesFor (width, height, bytesPerPixel) };

        if (thenReserved > 0)
            bytes.push_back (thenReserved);

        return bytes;
    }
};

std::vector<Sample> oneOfEach()
{
    // A one-pixel red GIF, made by hand.
    const juce::uint8 gif[] = { 'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xff, 0, 0, 0, 0, 0,
                                0x2c, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 1, 0, 0x3b };

    // Tests that loop over this list cover just the readers named in it, so a new reader needs a
    // row. PNG, BMP and WebP have one row without alpha and one with it, at 3 and 4 bytes per
    // pixel.
    return {
        { "JPEG", encodedWith (juce::JPEGImageFormat(), solidImage (40, 30, juce::Colours::red)), 40, 30, 3 },
        { "PNG", encodedWith (juce::PNGImageFormat(), solidImage (40, 30, juce::Colours::red)), 40, 30, 3 },
        { "PNG", encodedWith (juce::PNGImageFormat(), solidImage (40, 30, juce::Colours::red.withAlpha (0.5f), juce::Image::ARGB)), 40, 30, 4 },
        { "GIF", juce::MemoryBlock (gif, sizeof (gif)), 1, 1, 3 },
        { "BMP", imageFixture ("quad-rle8.bmp"), 16, 16, 3 },
        { "BMP", imageFixture ("quad-32alpha.bmp"), 16, 16, 4 },
        { "WebP", imageFixture ("quad-lossy.webp"), 16, 16, 3 },
        { "WebP", imageFixture ("quad-alpha.webp"), 16, 16, 4 },
        { "TIFF", imageFixture ("quad-cmyk.tif"), 16, 16, 3 },
        { "TIFF", imageFixture ("deep16.tif"), 4, 1, 3, 0, 4 * 1 * 4 },   // one slice of libtiff's RGBA rows
        { "HEIC", imageFixture ("quad.heic"), 16, 16, 3, HeifCodec::bytesToReserve (16, 16, false) },
        { "AVIF", imageFixture ("quad.avif"), 16, 16, 3, HeifCodec::bytesToReserve (16, 16, false) },
    };
}

struct Decoded
{
    juce::Image image;
    juce::String error;
    std::vector<juce::int64> reservations;
};

Decoded decodeWithin (const juce::MemoryBlock& file, juce::int64 maxPixels, bool grant = true)
{
    Decoded result;
    DecodeOptions options;
    options.maxPixels = maxPixels;
    // The request is noted before it is answered, so a refused one is recorded too. The callback
    // holds a reference to the local result, which is enough because it is only needed while
    // decode runs.
    options.reserve = [&result, grant] (juce::int64 bytes)
    {
        result.reservations.push_back (bytes);
        return grant;
    };

    result.image = ImageDecoders::decode (file.getData(), file.getSize(), options, &result.error);
    return result;
}
} // namespace

TEST (DecodeOptions, PixelCountsAsAPersonWritesThem)
{
    // Surrounding spaces are accepted, but signs, exponents, units and fractions are not, nor is
    // zero. A refused text must leave -1 in pixels, the value it starts with below.
    const std::pair<const char*, juce::int64> cases[] = {
        { "300000000", 300000000 }, { " 1 ", 1 }, { "999999999999999", 999999999999999 },
        { "0", -1 }, { "", -1 }, { "-5", -1 }, { "+5", -1 }, { "3e8", -1 }, { "200MP", -1 }, { "1.5", -1 },
        { "1000000000000000", -1 },   // sixteen digits
    };

    for (const auto& [text, expected] : cases)
    {
        juce::int64 pixels = -1;
        EXPECT_EQ (DecodeOptions::parsePixelCount (text, pixels), expected > 0) << text;
        EXPECT_EQ (pixels, expected) << text;
    }
}

TEST (DecodeLimits, EveryReaderChecksTheLimitAndReservesBeforeAllocating)
{
    for (const auto& sample : oneOfEach())
    {
        SCOPED_TRACE (sample.reader);
        // Makes sure the sample reaches the reader it is meant for; otherwise the checks below
        // could pass on another reader's behaviour.
        ASSERT_STREQ (ImageDecoders::find (sample.file.getData(), sample.file.getSize())->name, sample.reader);
        const auto pixels = (juce::int64) sample.width * sample.height;

        const auto within = decodeWithin (sample.file, pixels);
        ASSERT_TRUE (within.image.isValid()) << within.error;
        EXPECT_EQ (within.image.getWidth(), sample.width);
        EXPECT_EQ (within.reservations, sample.expectedReservations());

        // The limit is inclusive: 40 x 30 passes at 1200 and fails at 1199. The empty reservations
        // below show that the limit is checked before memory is asked for.
        const auto over = decodeWithin (sample.file, pixels - 1);
        EXPECT_FALSE (over.image.isValid());
        EXPECT_TRUE (over.error.contains ("more than the limit of " + juce::String (pixels - 1) + " pixels")) << over.error;
        EXPECT_TRUE (over.reservations.empty());

        const auto refused = decodeWithin (sample.file, pixels, false);
        EXPECT_FALSE (refused.image.isValid());
        EXPECT_EQ (refused.error, "stopped");
    }
}

TEST (DecodeLimits, APictureThatMustBeTurnedReservesItsCopyToo)
{
    Tiff tiff;
    tiff.orientation = 6;
    const auto bytes = jpegWithExif (tiff, solidImage (40, 30, juce::Colours::blue));
    const auto turned = decodeWithin (juce::MemoryBlock (bytes.data(), bytes.size()), 1200);

    ASSERT_TRUE (turned.image.isValid()) << turned.error;
    EXPECT_EQ (turned.image.getWidth(), 30);
    // Orientation 6 is a quarter turn, so the 40 x 30 picture comes out 30 wide. Picture and
    // turned copy exist side by side, and both are asked for in one request, not in two.
    EXPECT_EQ (turned.reservations, std::vector<juce::int64> { 2 * DecodeOptions::bytesFor (40, 30, 3) });
}

TEST (DecodeLimits, HeaderBombsAreRefusedWithoutTouchingTheirClaimedSize)
{
    // A lossless WebP's header holds at most 16384 on a side.
    auto webp = imageFixture ("quad-lossless.webp");
    ASSERT_EQ (juce::String::fromUTF8 (static_cast<const char*> (webp.getData()) + 12, 4), "VP8L");
    const auto sizeBits = (juce::uint32) 16383 | ((juce::uint32) 16383 << 14);

    // Width and height are stored less one, in 14 bits each, from byte 21 on in little-endian
    // order. The 28 bits fill three bytes and the low half of the fourth; the mask 0xf0 keeps that
    // byte's upper half, which holds the alpha flag and the version.
    for (size_t i = 0; i < 4; ++i)
        webp[21 + i] = (char) (((juce::uint8) webp[21 + i] & (i == 3 ? 0xf0 : 0)) | (juce::uint8) (sizeBits >> (8 * i)));

    // All claims exceed the default limit of 200 million pixels: 20000 x 20000 is 400 million, and
    // 16384 x 16384 is about 268 million.
    const std::pair<juce::MemoryBlock, const char*> bombs[] = {
        { smallFileClaiming ("jpeg", 20000, 20000), "20000 x 20000" },
        { smallFileClaiming ("png", 20000, 20000), "20000 x 20000" },
        { fixtureClaiming ("quad-24.bmp", 20000, 20000), "20000 x 20000" },
        { fixtureClaiming ("quad-rle8.bmp", 20000, 20000), "20000 x 20000" },
        { fixtureClaiming ("quad-8.tif", 20000, 20000), "20000 x 20000" },
        { fixtureClaiming ("quad.heic", 20000, 20000), "20000 x 20000" },
        { fixtureClaiming ("quad.avif", 20000, 20000), "20000 x 20000" },
        { webp, "16384 x 16384" },
    };

    for (const auto& [file, size] : bombs)
    {
        SCOPED_TRACE (ImageDecoders::find (file.getData(), file.getSize())->name);
        const auto result = decodeWithin (file, DecodeOptions::defaultMaxPixels);
        EXPECT_FALSE (result.image.isValid());
        EXPECT_EQ (result.error, "the image is " + juce::String (size) + " pixels, more than the limit of 200000000 pixels");
        EXPECT_TRUE (result.reservations.empty());
    }
}

TEST (DecodeLimits, APictureWithinTheLimitThatGetsNoMemoryFailsAlone)
{
    // 195 megapixels: allowed, but 585 MB that a tight address space cannot give.
    const auto jpeg = smallFileClaiming ("jpeg", 15000, 13000);
    const auto png = smallFileClaiming ("png", 15000, 13000);
    // Both files are built before this line, as building them takes memory too. The headroom is
    // 256 MB, less than half of what the image needs, and stays limited until the end of the
    // scope.
    ScopedAddressSpaceHeadroom headroom (256u << 20);

    if (! headroom.active)
        GTEST_SKIP() << "the address space cannot be limited here";

    // Looping over pointers avoids copying the blocks while memory is short.
    for (const auto* file : { &jpeg, &png })
    {
        const auto result = decodeWithin (*file, DecodeOptions::defaultMaxPixels);
        EXPECT_FALSE (result.image.isValid());
        EXPECT_EQ (result.error, "not enough memory for 15000 x 13000 pixels");
    }
}

TEST (DecodeLimits, EveryReaderGivesUpOnceTheWorkBudgetOfItsPictureIsSpent)
{
    // The clock stands for the thread's CPU time: 0 when the budget starts, `spent` at every later look.
    for (const auto& sample : oneOfEach())
    {
        SCOPED_TRACE (sample.reader);
        const auto allowed = WorkBudget::allowanceFor ((juce::int64) sample.width * sample.height);

        // Spending exactly the allowance is still accepted; one more is too much.
        for (const auto spent : { allowed, allowed + 1 })
        {
            juce::int64 looks = 0;
            DecodeOptions options;
            options.workClock = [&looks, spent] { return looks++ == 0 ? 0 : spent; };

            juce::String error;
            const auto image = ImageDecoders::decode (sample.file.getData(), sample.file.getSize(), options, &error);

            // A reader that looked at the clock only once, at the start, could never notice that
            // its budget is spent.
            EXPECT_GT (looks, 1);

            if (spent == allowed)
                EXPECT_TRUE (image.isValid()) << error;
            else
                EXPECT_TRUE (! image.isValid() && error.startsWith ("took too long to decode: ")) << error;
        }
    }
}

TEST (DecodeLimits, TheWorkBudgetGrowsWithThePictureAndTheClockIsTheThreads)
{
    constexpr auto most = std::numeric_limits<juce::int64>::max();
    const std::pair<juce::int64, juce::int64> cases[] = {
        { -1, WorkBudget::fixedAllowance },
        { 0, WorkBudget::fixedAllowance },
        { 100'000'000, WorkBudget::fixedAllowance + 100'000'000 * WorkBudget::perPixel },
        { most, most },   // no overflow, whatever a header claims
    };

    for (const auto& [pixels, allowance] : cases)
        EXPECT_EQ (WorkBudget::allowanceFor (pixels), allowance) << pixels;

    // The budget is only as good as its clock: a clock that cannot be read would allow any time.
    const auto before = WorkBudget::threadCpuTime();
    // volatile keeps the compiler from removing the additions, which are there to use up CPU time.
    volatile juce::uint64 sum = 0;

    // Ends as soon as the clock moves. The upper bound makes a clock that stands still fail the
    // check below instead of looping forever.
    for (int i = 0; i < 20'000'000 && WorkBudget::threadCpuTime() == before; ++i)
        sum = sum + (juce::uint64) i;

    EXPECT_GT (WorkBudget::threadCpuTime(), before);

    // A JPEG shrunk on load still decodes every stored coefficient: its budget is the stored picture's.
    juce::int64 looks = 0;
    DecodeOptions options;
    options.targets = { { 40, 30 } };
    // The clock reports the full allowance of the stored 400 x 300 picture. A budget worked out
    // from the smaller decoded size would be overspent, and the decode would fail.
    options.workClock = [&looks] { return looks++ == 0 ? 0 : WorkBudget::allowanceFor (400 * 300); };
    const auto file = encodedWith (juce::JPEGImageFormat(), solidImage (400, 300, juce::Colours::red));
    juce::String error;
    const auto image = ImageDecoders::decode (file.getData(), file.getSize(), options, &error);
    ASSERT_TRUE (image.isValid()) << error;
    // Without this, a decode at full size would pass too and the case would say nothing about
    // shrinking.
    EXPECT_LT (image.getWidth(), 400);
}
