/*
 * Checks that pictures are fitted under a byte limit, by searching lossy qualities or by trying
 * smaller exact PNG encodings, and that sizes are worded as expected. The codecs really run: a
 * test first encodes the picture directly to learn its size, then derives a cap from that size, so
 * no codec-dependent byte count is written into the expectations. The lossy search sees an encoder
 * only as a callback taking a quality, which lets one test body serve JPEG and WebP and lets
 * another inject a failing encoder.
 */
#include <gtest/gtest.h>

#include "imageio/JpegCodec.h"
#include "imageio/PngCodec.h"
#include "imageio/SizeCappedEncoder.h"
#include "imageio/WebpEncoder.h"
#include "tests/support/TestHelpers.h"

namespace
{
// Blue wraps at 256 while red and green rise steadily. In a 256 x 256 picture, the pixel at x 200,
// y 100 gets red 199, green 99 and blue 300 & 255 = 44.
juce::Image gradientImage (int w, int h)
{
    // The image is created uncleared, so the loops below must write every pixel.
    juce::Image image (juce::Image::RGB, w, h, false);

    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixelAt (x, y, juce::Colour ((juce::uint8) (x * 255 / w), (juce::uint8) (y * 255 / h), (juce::uint8) ((x + y) & 255)));

    return image;
}

// Gives both codecs one call shape, with quality on a scale up to 100, so that the tests can loop
// over them.
struct Lossy
{
    const char* name;
    std::function<bool (const juce::Image&, int, juce::MemoryBlock&, juce::String&)> encode;
};

// JPEG takes quality as a fraction, so 90 becomes 0.9, while WebP takes the integer itself. JPEG
// must stay first: a later test picks it by index 0.
const Lossy lossyTypes[] = {
    { "jpeg", [] (const juce::Image& image, int q, juce::MemoryBlock& out, juce::String& error)
      { return JpegCodec::encode (image, out, (float) q / 100.0f, {}, &error); } },
    { "webp", [] (const juce::Image& image, int q, juce::MemoryBlock& out, juce::String& error)
      { return WebpEncoder::encode (image, out, q, {}, &error); } },
};

// Encodes directly, past the code under test, to get a reference size. A failed encoding is
// recorded as a test failure but still returns whatever size the block has. The result is signed
// so that it compares with the caps without a sign mismatch.
juce::int64 sizeAt (const Lossy& type, const juce::Image& image, int quality)
{
    juce::MemoryBlock out;
    juce::String error;
    EXPECT_TRUE (type.encode (image, quality, out, error)) << error;
    return (juce::int64) out.getSize();
}
} // namespace

// Pictures of known entropy against caps from roomy to tight: the chosen quality fits and the
// one above it does not, so no quality was given away.
TEST (SizeCappedEncoder, LossyTakesTheHighestQualityThatFits)
{
    const struct
    {
        const char* picture;
        juce::Image image;
    } pictures[] = { { "flat", solidImage (256, 256, juce::Colour (0xff3060a0)) },
                     { "gradient", gradientImage (256, 256) },
                     { "noise", noiseImage (256, 256, 7) } };

    for (const auto& type : lossyTypes)
        for (const auto& picture : pictures)
        {
            const auto atTop = sizeAt (type, picture.image, 90);
            // The caps below follow from the two end sizes. If quality 90 took 9000 bytes and the
            // lowest 3000, they would be 9001, 6000 and 3001.
            const auto atLowest = sizeAt (type, picture.image, SizeCappedEncoder::lowestQuality);

            // Roomy, between the ends, and just above the lowest quality's size.
            for (const auto cap : { atTop + 1, (atTop + atLowest) / 2, atLowest + 1 })
            {
                SCOPED_TRACE (juce::String (type.name) + " " + picture.picture + " cap " + juce::String (cap));
                const auto outcome = SizeCappedEncoder::fitLossy ([&] (int q, juce::MemoryBlock& out, juce::String& error)
                                                                  { return type.encode (picture.image, q, out, error); },
                                                                  90, cap);
                // Stops the test here, since the checks below read bytes and a quality that a
                // failed outcome need not hold.
                ASSERT_TRUE (outcome.ok) << outcome.error;
                EXPECT_LE ((juce::int64) outcome.bytes.getSize(), cap);
                // Encodes again at the reported quality, which relies on the encoders giving the
                // same size for the same input.
                EXPECT_EQ ((juce::int64) outcome.bytes.getSize(), sizeAt (type, picture.image, outcome.quality)) << "the bytes are those of the quality said";
                EXPECT_GE (outcome.quality, SizeCappedEncoder::lowestQuality);
                EXPECT_LE (outcome.quality, 90);

                // At 90 the search is already at its upper bound, so there is no higher permitted
                // quality to compare with.
                if (outcome.quality < 90)
                    EXPECT_GT (sizeAt (type, picture.image, outcome.quality + 1), cap);

                // One try when it fits at once; else the two ends and a bisection of 60 steps.
                EXPECT_LE (outcome.encodings, cap > atTop ? 1 : 2 + 6);
            }
        }
}

TEST (SizeCappedEncoder, LossyThatCannotFitSaysHowLargeItWouldBe)
{
    const auto noise = noiseImage (800, 800, 3);
    const auto jpeg = lossyTypes[0];
    const auto atLowest = sizeAt (jpeg, noise, SizeCappedEncoder::lowestQuality);
    // A precondition: if the lowest quality fitted in 100000 bytes, the refusal below would not be
    // tested at all.
    ASSERT_GT (atLowest, 100000) << "the noise must need more than the cap";

    const auto outcome = SizeCappedEncoder::fitLossy ([&] (int q, juce::MemoryBlock& out, juce::String& error)
                                                      { return jpeg.encode (noise, q, out, error); },
                                                      85, 100000);
    EXPECT_FALSE (outcome.ok);
    EXPECT_TRUE (outcome.bytes.isEmpty());
    // The size named is the one at the lowest quality, the best that could be offered. It is
    // worded by describeBytes here too, so the expectation holds whatever the codec produces.
    EXPECT_EQ (outcome.error, "would be " + SizeCappedEncoder::describeBytes (atLowest) + " at quality 30, over the 100 KB limit");

    // A format already below the lowest quality is not lowered further.
    const auto low = SizeCappedEncoder::fitLossy ([&] (int q, juce::MemoryBlock& out, juce::String& error)
                                                  { return jpeg.encode (noise, q, out, error); },
                                                  20, 1000);
    EXPECT_FALSE (low.ok);
    // The starting quality 20 is below the floor of 30, so it is the sole candidate and one
    // encoding settles the matter.
    EXPECT_EQ (low.encodings, 1);
    EXPECT_TRUE (low.error.contains ("at quality 20, over the 1 KB limit")) << low.error;

    // An encoder's own failure (a stop) comes out as it is, not as a size.
    const auto stopped = SizeCappedEncoder::fitLossy ([] (int, juce::MemoryBlock&, juce::String& error)
                                                      { error = "stopped"; return false; },
                                                      85, 1000);
    EXPECT_FALSE (stopped.ok);
    EXPECT_EQ (stopped.error, "stopped");
}

TEST (SizeCappedEncoder, PngTakesTheStrongestCompressionThenTheSmallestExactLayoutForOpaquePictures)
{
    // A grey gradient: the usual RGB encoding is larger than the strongest grey one.
    juce::Image grey (juce::Image::RGB, 300, 300, false);
    // A fixed seed gives the same pictures on each run. The palette picture further down draws
    // from the same generator, so adding or removing a draw here changes that one too.
    juce::Random random (5);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 300; ++x)
        {
            // The largest level is 598 / 3 + 3 = 202, so the sum stays within 8 bits.
            const auto level = (juce::uint8) ((x + y) / 3 + random.nextInt (4));
            grey.setPixelAt (x, y, juce::Colour (level, level, level));
        }

    juce::MemoryBlock usual, strongest;
    ASSERT_TRUE (PngCodec::encode (grey, usual));
    ASSERT_TRUE (PngCodec::encode (grey, strongest, PngCodec::strongestCompression));
    EXPECT_LE (strongest.getSize(), usual.getSize());

    // One byte less than the strongest RGB file, so stronger compression alone cannot succeed and
    // a smaller pixel layout has to be found.
    const auto cap = (juce::int64) strongest.getSize() - 1;
    const auto fitted = SizeCappedEncoder::fitPng (grey, cap);
    ASSERT_TRUE (fitted.ok) << fitted.error;
    EXPECT_LE ((juce::int64) fitted.bytes.getSize(), cap);

    // Exact: the grey file reads back as the same pixels.
    const auto back = PngCodec::decode (fitted.bytes.getData(), fitted.bytes.getSize());
    ASSERT_TRUE (back.isValid());
    for (const auto point : { juce::Point<int> (0, 0), { 150, 77 }, { 299, 299 } })
        EXPECT_EQ (back.getPixelAt (point.x, point.y).getARGB(), grey.getPixelAt (point.x, point.y).getARGB());

    // Fits as it is: one encoding, the usual bytes.
    const auto roomy = SizeCappedEncoder::fitPng (grey, (juce::int64) usual.getSize());
    EXPECT_EQ (roomy.encodings, 1);
    EXPECT_EQ (roomy.bytes, usual);

    // Four colours scattered at random: only a palette file is small, and it is exact.
    juce::Image fewColours (juce::Image::RGB, 300, 300, false);
    // Four opaque colours need 2 bits a pixel in a palette, so 90000 pixels take about 22500 bytes
    // before compression, against 270000 as RGB.
    const juce::Colour inks[] = { juce::Colours::red, juce::Colours::navy, juce::Colours::gold, juce::Colour (0xff102030) };
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 300; ++x)
            fewColours.setPixelAt (x, y, inks[random.nextInt (4)]);

    juce::MemoryBlock fewStrongest;
    ASSERT_TRUE (PngCodec::encode (fewColours, fewStrongest, PngCodec::strongestCompression));
    const auto paletteCap = (juce::int64) fewStrongest.getSize() - 1;
    const auto palette = SizeCappedEncoder::fitPng (fewColours, paletteCap);
    ASSERT_TRUE (palette.ok) << palette.error;
    EXPECT_LE ((juce::int64) palette.bytes.getSize(), paletteCap);
    const auto paletteBack = PngCodec::decode (palette.bytes.getData(), palette.bytes.getSize());
    ASSERT_TRUE (paletteBack.isValid());
    // Comparing exact colours rules out a palette that merely approximates the picture.
    for (const auto point : { juce::Point<int> (0, 0), { 150, 77 }, { 299, 299 }, { 3, 250 } })
        EXPECT_EQ (paletteBack.getPixelAt (point.x, point.y).getARGB(), fewColours.getPixelAt (point.x, point.y).getARGB());

    // Colour noise with alpha keeps its 32 bits and cannot fit.
    const auto noise = noiseImage (200, 200, 9).convertedToFormat (juce::Image::ARGB);
    const auto refused = SizeCappedEncoder::fitPng (noise, 50000);
    EXPECT_FALSE (refused.ok);
    // Just the first digit is fixed, leaving the exact size to the PNG encoder.
    EXPECT_TRUE (refused.error.startsWith ("would be 1")) << refused.error;
    EXPECT_TRUE (refused.error.endsWith ("as a PNG at the strongest compression, over the 50 KB limit")) << refused.error;
}

TEST (SizeCappedEncoder, SizesReadAsPeopleSayThem)
{
    // Exact binary sizes read in binary units: 1572864 is "1.5 MiB", but one byte more is "1.6
    // MB". Whole thousands stay decimal, so 1024000 is "1024 KB" although it is also 1000 KiB.
    // Small remainders are rounded away, as 300001 shows.
    const std::pair<juce::int64, const char*> cases[] = {
        { 1, "1 byte" },           { 999, "999 bytes" },      { 1000, "1 KB" },          { 300000, "300 KB" },
        { 300001, "300 KB" }, { 300100, "300.1 KB" },    { 1400000, "1.4 MB" },     { 1000000, "1 MB" },       { 1000001, "1 MB" },
        { 1048576, "1 MiB" },      { 1024000, "1024 KB" },      { 1024 * 1024 * 3 / 2, "1.5 MiB" }, { 1572865, "1.6 MB" }, { 1024, "1 KiB" }, { 2000000000, "2 GB" },
    };

    for (const auto& [bytes, text] : cases)
        EXPECT_EQ (SizeCappedEncoder::describeBytes (bytes), text) << bytes;
}

TEST (SizeCappedEncoder, OverLimitNeverReadsAsTheLimit)
{
    EXPECT_EQ (SizeCappedEncoder::overLimit (1400000, "at quality 30", 1000000), "would be 1.4 MB at quality 30, over the 1 MB limit");
    // Rounded, 1000001 would read "1 MB", the same as the limit it exceeds, so the plain byte
    // count is expected instead.
    EXPECT_EQ (SizeCappedEncoder::overLimit (1000001, "at quality 30", 1000000), "would be 1000001 bytes at quality 30, over the 1 MB limit");
}
