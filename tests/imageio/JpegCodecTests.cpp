/*
 * Checks the JPEG codec by setting it against JUCE's own reader and writer, pixel for pixel when
 * decoding and byte for byte when encoding, and then by feeding it damaged, oversized and
 * interrupted work. Helpers draw a picture or write a libjpeg pattern, and decode() hands the
 * bytes to the codec and returns image and error together. The stop tests run twice over the same
 * input: a first run counts how often the codec polls, and later runs stop at chosen polls within
 * that count. The damage tests find header fields through marker offsets, so they depend on the
 * layout of the file JUCE writes.
 */
#include <gtest/gtest.h>

#include "imageio/JpegCodec.h"
#include "resize/SourceImageCache.h"
#include "tests/support/CodecTestHelpers.h"
#include "tests/support/TestHelpers.h"

#include <cstdio>
#include <cstdlib>
#include <limits>

#include <jpeglib.h>

namespace
{
/** Gradients, a soft translucent disc and hard edges: enough for chroma subsampling and
    upsampling to matter. */
juce::Image photoLike (int width, int height, juce::Image::PixelFormat format = juce::Image::RGB)
{
    juce::Image image (format, width, height, true);
    juce::Graphics g (image);
    // Shapes are placed as fractions of the size, so the picture keeps its layout at other sizes.
    // At 200 x 120 the green rectangle covers x 120 to 180 and y 60 to 108, which the round-trip
    // test relies on for its sample point.
    const auto w = (float) width, h = (float) height;

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xffe08030), 0.0f, 0.0f, juce::Colour (0xff2040a0), w, h, false));
    g.fillAll();
    g.setColour (juce::Colours::white.withAlpha (0.6f));
    g.fillEllipse (w * 0.2f, h * 0.1f, w * 0.5f, h * 0.6f);
    g.setColour (juce::Colours::darkgreen);
    g.fillRect (juce::Rectangle<float> (w * 0.6f, h * 0.5f, w * 0.3f, h * 0.4f));
    g.setColour (juce::Colours::red);
    g.drawLine (0.0f, h, w, 0.0f, 2.0f);
    return image;
}

/** The same picture with alpha from 0 to nearly opaque across it. */
juce::MemoryBlock writtenByJuce (const juce::Image& image, float quality = -1.0f)
{
    juce::JPEGImageFormat format;

    // A negative quality leaves the writer's own default in place; 0 and above are passed on.
    if (quality >= 0.0f)
        format.setQuality (quality);

    juce::MemoryOutputStream out;
    format.writeImageToStream (image, out);
    return out.getMemoryBlock();
}

/** A libjpeg file of a pattern with detail in every component. */
juce::MemoryBlock writtenByLibjpeg (int width, int height, J_COLOR_SPACE input, J_COLOR_SPACE stored, bool progressive = false)
{
    // The value is a horizontal ramp, plus 60 per component, plus 40 on alternate 8 x 8 squares,
    // plus the row, wrapped to a byte. With width 16, x 8, y 0 and component 1 it is 127 + 60 + 40
    // = 227.
    return libjpegFile (width, height, { input, stored, progressive },
                        [width] (int x, int y, int c)
                        { return (juce::uint8) ((x * 255 / width + c * 60 + (x / 8 + y / 8) % 2 * 40 + y) & 0xff); });
}

::testing::AssertionResult samePixels (const juce::Image& actual, const juce::Image& expected)
{
    // Tested first because two null images have equal, empty bounds: the loops below would then
    // compare nothing and report a match.
    if (! actual.isValid() || ! expected.isValid())
        return ::testing::AssertionFailure() << "null image (actual " << actual.isValid() << ", expected " << expected.isValid() << ")";

    // Equal bounds are also what lets the loops use one pair of coordinates for both images.
    if (actual.getBounds() != expected.getBounds())
        return ::testing::AssertionFailure() << "size " << actual.getWidth() << " x " << actual.getHeight()
                                             << " instead of " << expected.getWidth() << " x " << expected.getHeight();

    for (int y = 0; y < actual.getHeight(); ++y)
        for (int x = 0; x < actual.getWidth(); ++x)
            if (actual.getPixelAt (x, y) != expected.getPixelAt (x, y))
                return ::testing::AssertionFailure() << "pixel " << x << ", " << y << " is " << actual.getPixelAt (x, y).toDisplayString (false)
                                                     << " instead of " << expected.getPixelAt (x, y).toDisplayString (false);

    return ::testing::AssertionSuccess();
}

/** The offset of the first marker of a kind (the byte after 0xff), or -1. */
int markerAt (const juce::MemoryBlock& file, juce::uint8 kind)
{
    // Written as i + 1 < size because the size is unsigned: size - 1 would wrap round on an empty
    // block. The casts matter as well, since the block yields plain char, where 0xff may read as
    // -1.
    for (size_t i = 0; i + 1 < file.getSize(); ++i)
        if ((juce::uint8) file[i] == 0xff && (juce::uint8) file[i + 1] == kind)
            return (int) i;

    return -1;
}

// 0xc0 is the baseline frame marker. A progressive file carries 0xc2 instead, so startOfFrame
// suits only the baseline files that the tests below patch.
constexpr juce::uint8 startOfFrame = 0xc0, huffmanTable = 0xc4, startOfScan = 0xda;

DecodeResult decode (const juce::MemoryBlock& file, const std::function<bool()>& shouldStop = {})
{
    return decodeWith<JpegCodec> (file, shouldStop);
}
} // namespace

//==============================================================================
TEST (JpegCodec, RecognisesTheStartOfAJpeg)
{
    struct Case
    {
        const char* what;
        std::vector<juce::uint8> bytes;
        bool expected;
    };

    // The SOI pair alone is not enough to be recognised, so the check must look past the second
    // byte and still stay inside a buffer of two bytes or none.
    const Case cases[] = {
        { "SOI and a marker", { 0xff, 0xd8, 0xff, 0xe0 }, true },
        { "SOI alone", { 0xff, 0xd8 }, false },
        { "PNG signature", { 0x89, 'P', 'N', 'G', 0x0d, 0x0a }, false },
        { "GIF signature", { 'G', 'I', 'F', '8', '9', 'a' }, false },
        { "nothing", {}, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (JpegCodec::looksLikeJpeg (c.bytes.data(), c.bytes.size()), c.expected) << c.what;

    // The length claims four bytes here, so the null pointer itself has to be what makes the
    // answer false.
    EXPECT_FALSE (JpegCodec::looksLikeJpeg (nullptr, 4));
    const auto file = writtenByJuce (photoLike (8, 8));
    EXPECT_TRUE (JpegCodec::looksLikeJpeg (file.getData(), file.getSize()));
}

TEST (JpegCodec, DecodesTheSamePixelsAsJuce)
{
    struct Case
    {
        const char* what;
        juce::MemoryBlock file;
    };

    // With 4:2:0 the blocks are 16 x 16, so 173 x 97 leaves 13 columns and 1 row over: partial
    // blocks at both edges, where upsampling and cropping can differ between readers.
    const Case cases[] = {
        { "colour photo, 4:2:0, odd size", writtenByJuce (photoLike (173, 97)) },
        { "colour, one pixel", writtenByJuce (photoLike (1, 1)) },
        { "grey", writtenByLibjpeg (61, 35, JCS_GRAYSCALE, JCS_GRAYSCALE) },
        { "progressive colour", writtenByLibjpeg (90, 70, JCS_RGB, JCS_YCbCr, true) },
        { "stored as RGB", writtenByLibjpeg (40, 30, JCS_RGB, JCS_RGB) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto ours = decode (c.file);
        EXPECT_TRUE (ours.error.isEmpty()) << ours.error;
        // Holds for the grey file too: it comes out as RGB, not as a single-channel image.
        EXPECT_EQ (ours.image.getFormat(), juce::Image::RGB);
        EXPECT_TRUE (samePixels (ours.image, readByJuce (c.file)));
    }

    const auto grey = decode (writtenByLibjpeg (61, 35, JCS_GRAYSCALE, JCS_GRAYSCALE)).image;
    // Must stop the test here, because a null image would count no coloured pixels and pass the
    // next check.
    ASSERT_TRUE (grey.isValid());
    EXPECT_EQ (countPixels (grey, grey.getBounds(), [] (juce::Colour c) { return c.getRed() != c.getGreen() || c.getGreen() != c.getBlue(); }), 0);
}

TEST (JpegCodec, EncodesTheSameBytesAsJuce)
{
    struct Case
    {
        const char* what;
        juce::Image image;
        float quality;
    };

    // Starts cleared to zero and gets one rectangle at half alpha, so the encoder meets both empty
    // and partly covered pixels in an image that has no colour channels.
    juce::Image mask (juce::Image::SingleChannel, 33, 21, true);
    mask.clear ({ 4, 4, 20, 10 }, juce::Colours::white.withAlpha (0.5f));

    const Case cases[] = {
        { "RGB photo", photoLike (173, 97), 0.85f },
        { "RGB at quality 0.5", photoLike (64, 48), 0.5f },
        { "RGB at quality 1", photoLike (64, 48), 1.0f },
        { "translucent ARGB", translucentGradient (50, 40), 0.85f },
        { "single channel", mask, 0.85f },
        { "one pixel", photoLike (1, 1), 0.85f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::MemoryBlock ours;
        juce::String error;
        ASSERT_TRUE (JpegCodec::encode (c.image, ours, c.quality, {}, &error)) << error;
        EXPECT_TRUE (error.isEmpty());
        // Equal bytes demand the same tables, subsampling and headers as well as the same pixels,
        // so a change to any encoder setting shows up here.
        EXPECT_TRUE (ours == writtenByJuce (c.image, c.quality)) << ours.getSize() << " bytes";
    }
}

TEST (JpegCodec, RoundTripKeepsSizeAndColours)
{
    const auto original = photoLike (200, 120);
    juce::MemoryBlock file;
    ASSERT_TRUE (JpegCodec::encode (original, file));

    const auto back = decode (file).image;
    ASSERT_TRUE (back.isValid());
    ASSERT_EQ (back.getBounds(), original.getBounds());

    double totalError = 0.0;

    for (int y = 0; y < back.getHeight(); ++y)
        for (int x = 0; x < back.getWidth(); ++x)
        {
            const auto a = back.getPixelAt (x, y), b = original.getPixelAt (x, y);
            // The channel values are promoted to int before the subtraction, so a negative
            // difference survives until std::abs.
            totalError += std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue());
        }

    // The mean error per channel sample: 200 x 120 x 3 is 72000 samples, so the total has to stay
    // below 288000.
    EXPECT_LT (totalError / (3.0 * back.getWidth() * back.getHeight()), 4.0);
    // This point lies in the 16 x 16 block from (160, 80), which is wholly inside the green
    // rectangle, so no edge bleeds into the colour compared.
    EXPECT_TRUE (coloursNear (back.getPixelAt (170, 90), juce::Colours::darkgreen, 12));
}

TEST (JpegCodec, StopsDecodingWhenAsked)
{
    struct Case
    {
        const char* what;
        juce::MemoryBlock file;
    };

    // Progressive files are read whole before the first row comes out; that stage is watched too.
    const Case cases[] = {
        { "baseline", writtenByJuce (photoLike (300, 200)) },
        { "progressive", writtenByLibjpeg (300, 200, JCS_RGB, JCS_YCbCr, true) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        StopAfter never (0);
        ASSERT_TRUE (decode (c.file, never.check()).image.isValid());
        // At least three polls keep polls / 2 at 1 or more. A stop count of 0 is the one used
        // above for a run that never stops, so it must not turn up in the loop.
        ASSERT_GT (never.polls, 2);

        // The first, a middle and the very last poll: with 20 polls the runs stop at 1, 10 and 20.
        // Even the last one must discard a picture that is nearly done.
        for (const auto stopAt : { 1, never.polls / 2, never.polls })
        {
            SCOPED_TRACE (stopAt);
            StopAfter stop (stopAt);
            const auto result = decode (c.file, stop.check());
            EXPECT_FALSE (result.image.isValid());
            EXPECT_EQ (result.error, "stopped");
            // Once told to stop, the codec must not ask again.
            EXPECT_EQ (stop.polls, stopAt);
        }
    }
}

TEST (JpegCodec, AFileThatRepeatsAScanIsRefusedAsItsScansPassTheLimit)
{
    // libjpeg's simple progression writes ten scans; the copies make up the rest.
    const struct
    {
        int copies;
        // The ten original scans count towards the limit: maxScans - 10 copies make exactly
        // maxScans and are read, one more copy is refused.
        bool read;
    } cases[] = { { 0, true }, { JpegCodec::maxScans - 10, true }, { JpegCodec::maxScans - 9, false }, { 5000, false } };

    // Set by the first refused case and compared with the later one, so 5000 copies must cost no
    // more polls than a single scan too many. The -1 means not set yet.
    int pollsWhenRefused = -1;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.copies);
        StopAfter counter (0);
        const auto result = decode (repeatedScanJpeg (64, 48, c.copies), counter.check());
        EXPECT_EQ (result.image.isValid(), c.read) << result.error;

        if (c.read)
            continue;

        EXPECT_TRUE (result.error.startsWith ("more than " + juce::String (JpegCodec::maxScans) + " scans")) << result.error;

        // Refused as the first scan past the limit starts, whatever follows it.
        if (pollsWhenRefused < 0)
            pollsWhenRefused = counter.polls;

        EXPECT_EQ (counter.polls, pollsWhenRefused);
    }
}

TEST (JpegCodec, StopsEncodingWhenAsked)
{
    const auto image = photoLike (300, 200);
    StopAfter never (0);
    juce::MemoryBlock file;
    ASSERT_TRUE (JpegCodec::encode (image, file, 0.85f, never.check()));

    // More polls than rows handed over (16 per call): the final Huffman pass is watched too.
    ASSERT_GT (never.polls, (image.getHeight() + 15) / 16);

    for (const auto stopAt : { 1, never.polls / 2, never.polls })
    {
        SCOPED_TRACE (stopAt);
        StopAfter stop (stopAt);
        // Starts with 100 bytes so that the size check below proves a stopped encode empties the
        // block, not merely that it wrote nothing.
        juce::MemoryBlock out (100, true);
        juce::String error;
        EXPECT_FALSE (JpegCodec::encode (image, out, 0.85f, stop.check(), &error));
        EXPECT_EQ (error, "stopped");
        EXPECT_EQ (out.getSize(), (size_t) 0);
        EXPECT_EQ (stop.polls, stopAt);
    }
}

TEST (JpegCodec, BrokenFilesGiveAnErrorNotAPicture)
{
    const auto good = writtenByJuce (photoLike (64, 48));
    const auto sof = markerAt (good, startOfFrame);
    const auto dht = markerAt (good, huffmanTable);
    const auto sos = markerAt (good, startOfScan);
    // markerAt gives -1 for a missing marker, and 0 is where SOI sits. The offsets below are only
    // meaningful once this holds.
    ASSERT_TRUE (sof > 0 && dht > 0 && sos > 0);

    const auto cut = [&good] (int length) { return juce::MemoryBlock (good.getData(), (size_t) length); };
    // Overwrites bytes in a copy from the given offset on. The length stays the same and the good
    // file is left intact for the next case.
    const auto patched = [&good] (int at, std::initializer_list<juce::uint8> bytes)
    {
        auto file = good;

        for (auto b : bytes)
            file[at++] = (char) b;

        return file;
    };

    // The fixed seed gives the same noise on each run, so a failure can be repeated.
    juce::Random random (42);
    juce::MemoryBlock noise (2000);
    random.fillBitsRandomly (noise.getData(), noise.getSize());
    // Rules out an accidental SOI at the start; the second block then gets a real one, to carry
    // the same noise past the signature check.
    noise[0] = 0x12;
    auto soiAndNoise = noise;
    soiAndNoise[0] = (char) 0xff;
    soiAndNoise[1] = (char) 0xd8;

    struct Case
    {
        const char* what;
        juce::MemoryBlock file;
        const char* expectedError;
    };

    // Offsets count from the 0xff of the marker: two marker bytes, two length bytes, then the
    // payload. In the frame header that puts precision at 4, height at 5 and width at 7. In the
    // Huffman segment the counts start at 5, and four of 0xff claim 1020 codes where a table holds
    // at most 256.
    const Case cases[] = {
        { "random bytes", noise, "Not a JPEG file" },
        { "SOI and random bytes", soiAndNoise, "" },
        { "cut after SOI", cut (2), "Premature end" },
        { "cut inside the headers", cut (sos / 2), "Premature end" },
        { "cut inside the scan", cut ((sos + (int) good.getSize()) / 2), "Premature end" },
        { "cut before the end marker", cut ((int) good.getSize() - 2), "Premature end" },
        { "12-bit precision", patched (sof + 4, { 12 }), "precision" },
        { "zero width", patched (sof + 7, { 0, 0 }), "" },
        { "bogus Huffman counts", patched (dht + 5, { 0xff, 0xff, 0xff, 0xff }), "" },
        { "lossless frame", patched (sof + 1, { 0xc3 }), "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto result = decode (c.file);
        EXPECT_FALSE (result.image.isValid());
        EXPECT_TRUE (result.error.isNotEmpty());
        EXPECT_TRUE (result.error.contains (c.expectedError)) << result.error;
    }

    EXPECT_FALSE (JpegCodec::decode (nullptr, 0).isValid());
}

TEST (JpegCodec, EveryDamagedByteEndsInAPictureOrAnError)
{
    // Kept tiny because the whole file is decoded three times for each of its bytes.
    const auto good = writtenByJuce (photoLike (24, 16));

    for (size_t at = 0; at < good.getSize(); ++at)
    {
        const auto original = (juce::uint8) good[at];

        // The XOR flips four bits and so always changes the byte, while 0x00 or 0xff may equal
        // what was there already.
        for (const auto value : { (juce::uint8) 0x00, (juce::uint8) 0xff, (juce::uint8) (original ^ 0x55) })
        {
            auto file = good;
            file[at] = (char) value;
            const auto result = decode (file);
            // Comparing the two flags for inequality demands exactly one of them: a picture
            // without an error, or an error without a picture.
            ASSERT_NE (result.image.isValid(), result.error.isNotEmpty())
                << "byte " << at << " set to " << (int) value << ": " << result.error;
        }
    }
}

TEST (JpegCodec, RefusesWhatItCannotHold)
{
    // CMYK and YCCK are read now (their colours are checked with the other readers').
    for (const auto stored : { JCS_CMYK, JCS_YCCK })
    {
        const auto result = decode (writtenByLibjpeg (16, 16, JCS_CMYK, stored));
        EXPECT_TRUE (result.image.isValid()) << result.error;
        EXPECT_EQ (result.image.getFormat(), juce::Image::RGB);
    }

    // A small file can claim 30000 x 30000: more bytes than JUCE's bitmaps can address.
    auto huge = writtenByJuce (photoLike (16, 16));
    const auto sof = markerAt (huge, startOfFrame);
    ASSERT_GT (sof, 0);

    // Height at 5 and width at 7, high byte first: 30000 is written as 0x75, 0x30. At three bytes
    // a pixel that claims 2.7 billion bytes, beyond a signed 32-bit count.
    for (const auto offset : { 5, 7 })
    {
        huge[(size_t) (sof + offset)] = (char) (30000 >> 8);
        huge[(size_t) (sof + offset + 1)] = (char) (30000 & 0xff);
    }

    const auto result = decode (huge);
    EXPECT_FALSE (result.image.isValid());
    EXPECT_TRUE (result.error.contains ("too large")) << result.error;
}

TEST (JpegCodec, EncodeRefusesSidesBeyondTheLimit)
{
    struct Case
    {
        int width, height;
        bool accepted;
    };

    // The limit itself is accepted and one more is refused, tried on each side separately. The
    // other side is 1, so the images stay small.
    const Case cases[] = {
        { JpegCodec::maxDimension, 1, true },
        { JpegCodec::maxDimension + 1, 1, false },
        { 1, JpegCodec::maxDimension + 1, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        juce::MemoryBlock out (10, true);
        juce::String error;
        const auto image = solidImage (c.width, c.height, juce::Colours::orange);
        EXPECT_EQ (JpegCodec::encode (image, out, 0.85f, {}, &error), c.accepted) << error;
        EXPECT_EQ (error.isEmpty(), c.accepted) << error;

        if (c.accepted)
            EXPECT_EQ (decode (out).image.getBounds(), image.getBounds());
        else
            EXPECT_EQ (out.getSize(), (size_t) 0);
    }

    juce::MemoryBlock out;
    juce::String error;
    // A null image has no side beyond the limit, yet it must also be refused with a reason.
    EXPECT_FALSE (JpegCodec::encode ({}, out, 0.85f, {}, &error));
    EXPECT_TRUE (error.isNotEmpty());
}

TEST (JpegCodec, SourceFilesStopWhileDecodingJpegs)
{
    ScopedTempDirectory tmp;
    const auto picture = photoLike (120, 80);
    const auto jpeg = writeImageFile (tmp.dir.getChildFile ("a.jpg"), picture);

    juce::MemoryBlock jpegBytes;
    ASSERT_TRUE (jpeg.loadFileAsData (jpegBytes));
    EXPECT_TRUE (samePixels (SourceImageCache::decodeFile (jpeg), readByJuce (jpegBytes)));

    StopAfter stop (1);
    // No picture after a single poll shows that the stop reaches the codec through decodeFile, and
    // that no other reader then delivers the image instead.
    EXPECT_FALSE (SourceImageCache::decodeFile (jpeg, stop.check()).isValid());
    EXPECT_EQ (stop.polls, 1);
}

TEST (JpegCodec, ShrinksOnLoadAndCountsTheScaledPixels)
{
    // 800 x 600 for a 100 x 100 canvas: 1/8 gives exactly the fitted 100 x 75.
    const auto sequential = writtenByLibjpeg (800, 600, JCS_RGB, JCS_YCbCr);
    const auto progressive = writtenByLibjpeg (800, 600, JCS_RGB, JCS_YCbCr, true);

    juce::int64 reserved = 0;
    DecodeOptions options;
    options.targets = { { 100, 100, OutputFormat::Fit::contain } };
    // 7500 pixels is far below the stored 480000, so the sequential file passes only if the limit
    // is applied to the scaled size.
    options.maxPixels = 100 * 75;
    // Adds up the requests and grants each one, so the check below covers the total reserved and
    // not just the last request.
    options.reserve = [&reserved] (juce::int64 bytes) { reserved += bytes; return true; };

    juce::String error;
    const auto shrunk = JpegCodec::decode (sequential.getData(), sequential.getSize(), options, &error);
    ASSERT_TRUE (shrunk.isValid()) << error;
    EXPECT_EQ (shrunk.getBounds(), juce::Rectangle<int> (100, 75));
    EXPECT_EQ (reserved, DecodeOptions::bytesFor (100, 75, 3));

    // The scaled picture is the full one reduced, not a corner of it.
    const auto full = decode (sequential).image;
    for (const auto& [x, y] : { std::pair { 10, 10 }, std::pair { 90, 60 } })
    {
        // Each scaled pixel stands for an 8 x 8 square, and + 4 picks a point near its middle:
        // (10, 10) is compared with (84, 84), and (90, 60) with (724, 484). The wide tolerance
        // allows for one pixel being held against an average.
        const auto a = shrunk.getPixelAt (x, y), b = full.getPixelAt (x * 8 + 4, y * 8 + 4);
        EXPECT_NEAR (a.getRed(), b.getRed(), 40) << x << ", " << y;
        EXPECT_NEAR (a.getBlue(), b.getBlue(), 40) << x << ", " << y;
    }

    // A progressive picture holds every coefficient of its stored size: that size meets the limit.
    const auto refused = JpegCodec::decode (progressive.getData(), progressive.getSize(), options, &error);
    EXPECT_FALSE (refused.isValid());
    EXPECT_EQ (error, "the image is 800 x 600 pixels, more than the limit of 7500 pixels");

    // Exactly the stored size, so the limit is inclusive. The progressive file is then shrunk just
    // like the sequential one.
    options.maxPixels = 800 * 600;
    const auto progressiveShrunk = JpegCodec::decode (progressive.getData(), progressive.getSize(), options, &error);
    ASSERT_TRUE (progressiveShrunk.isValid()) << error;
    EXPECT_EQ (progressiveShrunk.getBounds(), juce::Rectangle<int> (100, 75));

    // A canvas as large as the picture gets it whole.
    options.targets = { { 100, 100, OutputFormat::Fit::contain }, { 800, 800, OutputFormat::Fit::cover } };
    EXPECT_EQ (JpegCodec::decode (sequential.getData(), sequential.getSize(), options).getBounds(), juce::Rectangle<int> (800, 600));
}
