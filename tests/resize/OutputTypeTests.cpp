/*
 * Checks the image bytes the program writes, from a single encode in memory up to the folders of a
 * whole job. PNG and WebP output is decoded by direct calls to libpng and libwebp into straight
 * RGBA, so the program's own readers cannot hide a fault in its encoders; JPEG pixels are read
 * through juce::ImageFileFormat. The two readers put a failure into the error field, which has to
 * be empty before pixels are looked at, since pixel access is unchecked. The last test covers
 * output names alone and touches no files.
 */
#include <gtest/gtest.h>

#include "imageio/PngCodec.h"
#include "imageio/WebpEncoder.h"
#include "resize/FormatCatalog.h"
#include "resize/ImgProcessorThread.h"
#include "resize/OutputPaths.h"
#include "resize/ResizeJob.h"
#include "tests/support/CodecTestHelpers.h"
#include "tests/support/TestHelpers.h"

#include <png.h>
#include <webp/decode.h>

namespace
{
/** Straight RGBA pixels as a reader outside the program sees them. */
struct Rgba
{
    int width = 0, height = 0;
    std::vector<juce::uint8> pixels;
    juce::String error;

    // Rows are packed without padding, four bytes a pixel: in a picture 64 wide, (5, 5) starts at
    // byte (5 * 64 + 5) * 4 = 1300. Nothing checks the range, so this must not be called after a
    // failed read.
    const juce::uint8* at (int x, int y) const   { return pixels.data() + ((size_t) y * (size_t) width + (size_t) x) * 4; }
    juce::Colour colourAt (int x, int y) const   { const auto* p = at (x, y); return juce::Colour (p[0], p[1], p[2], p[3]); }
};

Rgba readPng (const juce::MemoryBlock& file)
{
    Rgba result;
    png_image image {};
    image.version = PNG_IMAGE_VERSION;

    if (png_image_begin_read_from_memory (&image, file.getData(), file.getSize()) == 0)
    {
        result.error = image.message;
        return result;
    }

    // Set after the header is read, which fills in the file's own format, and before
    // PNG_IMAGE_SIZE, which depends on it. Asking for RGBA gives an RGB file an alpha of 255, so
    // both kinds come back in one layout.
    image.format = PNG_FORMAT_RGBA;
    result.width = (int) image.width;
    result.height = (int) image.height;
    result.pixels.resize (PNG_IMAGE_SIZE (image));

    if (png_image_finish_read (&image, nullptr, result.pixels.data(), 0, nullptr) == 0)
        result.error = image.message;

    png_image_free (&image);
    return result;
}

Rgba readWebp (const juce::MemoryBlock& file)
{
    Rgba result;
    // libwebp allocates the pixels and writes the size through the two pointers. The buffer has to
    // go back through WebPFree, so it is copied into the vector first.
    auto* decoded = WebPDecodeRGBA (static_cast<const uint8_t*> (file.getData()), file.getSize(), &result.width, &result.height);

    if (decoded == nullptr)
    {
        result.error = "libwebp cannot decode it";
        return result;
    }

    result.pixels.assign (decoded, decoded + (size_t) result.width * (size_t) result.height * 4);
    WebPFree (decoded);
    return result;
}

// Reads just the header. A file that cannot be parsed also counts as having no alpha, so a false
// result means little without a decode beside it.
bool hasWebpAlpha (const juce::MemoryBlock& file)
{
    WebPBitstreamFeatures features {};
    return WebPGetFeatures (static_cast<const uint8_t*> (file.getData()), file.getSize(), &features) == VP8_STATUS_OK
           && features.has_alpha != 0;
}

/** The PNG colour type from the IHDR chunk: 2 for RGB, 6 for RGBA. */
int pngColourType (const juce::MemoryBlock& file)
{
    // The signature (8 bytes), chunk length (4), chunk type (4), width (4), height (4) and bit
    // depth (1) come first, which puts the colour type at offset 25. A shorter block gives -1.
    return file.getSize() > 25 ? (int) static_cast<const juce::uint8*> (file.getData())[25] : -1;
}

/** The first value (the DC step) of the first quantisation table of a JPEG, which libjpeg
    derives from the quality: 16 at 50, 5 at 85, 40 at 20, 1 at 100. */
int firstQuantisationStep (const juce::MemoryBlock& file)
{
    const auto* bytes = static_cast<const juce::uint8*> (file.getData());

    // Starts past the two-byte start marker and looks for FF DB, which opens a table segment. Two
    // length bytes follow, then a byte whose high four bits are 0 for 8-bit values, then the first
    // value, hence the offsets 4 and 5. A table of 16-bit values gives -1.
    for (size_t i = 2; i + 5 < file.getSize(); ++i)
        if (bytes[i] == 0xff && bytes[i + 1] == 0xdb)
            return bytes[i + 4] >> 4 == 0 ? bytes[i + 5] : -1;

    return -1;
}

// Encodes without a stop check. A refusal fails the calling test but does not end it, because
// gtest's ASSERT macros cannot be used in a function that returns a value.
juce::MemoryBlock encoded (const juce::Image& canvas, OutputFormat::Type type, int quality = 85)
{
    OutputFormat format { "x", canvas.getWidth(), canvas.getHeight(), {} };
    format.type = type;
    format.quality = quality;

    juce::MemoryBlock block;
    juce::String error;
    EXPECT_TRUE (ImgProcessorThread::encode (canvas, format, block, {}, error)) << error;
    return block;
}

/** A smooth picture: lossy codecs keep it close. */
juce::Image gradient (int w, int h)
{
    juce::Image image (juce::Image::RGB, w, h, false);

    // Both sides must be at least 2, or the division is by zero. With w = 120, x = 60 gives 60 *
    // 255 / 119 = 128 and x = 119 gives 255.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixelAt (x, y, juce::Colour ((juce::uint8) (x * 255 / (w - 1)), (juce::uint8) (y * 255 / (h - 1)), (juce::uint8) 128));

    return image;
}

// The largest gap in any colour channel of any pixel, 0 for identical colours. Alpha is left out,
// and decoded must be at least as large as expected, whose size sets the loops.
int worstDifference (const Rgba& decoded, const juce::Image& expected)
{
    int worst = 0;

    for (int y = 0; y < expected.getHeight(); ++y)
        for (int x = 0; x < expected.getWidth(); ++x)
        {
            const auto* p = decoded.at (x, y);
            const auto e = expected.getPixelAt (x, y);
            worst = juce::jmax (worst, std::abs (p[0] - e.getRed()), std::abs (p[1] - e.getGreen()), std::abs (p[2] - e.getBlue()));
        }

    return worst;
}

/** Rounded premultiplication, the inverse of the encoders' rounded unpremultiplication. */
juce::uint8 premultiplied (int straight, int alpha)
{
    // Adding 127 rounds to the nearest: 201 at alpha 128 is 25728 / 255 = 100.9, and (25728 + 127)
    // / 255 gives 101 where plain division would give 100.
    return (juce::uint8) ((straight * alpha + 127) / 255);
}
} // namespace

TEST (OutputEncoding, PngKeepsEveryPixelAndAlphaAsItIs)
{
    // Opaque canvases are RGB files, lossless to the byte.
    const auto noise = noiseImage (37, 23, 5);
    // A width of 37 makes an RGB row 111 bytes, not a multiple of four, so mixing up row length
    // and row stride would shift the noise and show at once.
    const auto rgbFile = encoded (noise, OutputFormat::Type::png);
    EXPECT_EQ (pngColourType (rgbFile), 2);
    const auto rgb = readPng (rgbFile);
    ASSERT_EQ (rgb.error, "");
    ASSERT_EQ (rgb.width, 37);
    EXPECT_EQ (worstDifference (rgb, noise), 0);

    // Clear canvases are RGBA files with straight colours that give back the same premultiplied pixels.
    const auto clear = translucentGradient (64, 32);
    const auto rgbaFile = encoded (clear, OutputFormat::Type::png);
    EXPECT_EQ (pngColourType (rgbaFile), 6);
    const auto rgba = readPng (rgbaFile);
    ASSERT_EQ (rgba.error, "");

    const juce::Image::BitmapData source (clear, juce::Image::BitmapData::readOnly);
    int mismatches = 0;

    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x)
        {
            const auto& original = *reinterpret_cast<const juce::PixelARGB*> (source.getPixelPointer (x, y));
            const auto* p = rgba.at (x, y);
            // Compared premultiplied, since a low alpha cannot hold the straight colour: at alpha
            // 1, every straight value from 0 to 127 is stored as 0. Counting gives one message
            // instead of up to 2048.
            mismatches += (p[3] != original.getAlpha() || premultiplied (p[0], p[3]) != original.getRed()
                           || premultiplied (p[1], p[3]) != original.getGreen() || premultiplied (p[2], p[3]) != original.getBlue())
                              ? 1 : 0;
        }

    EXPECT_EQ (mismatches, 0);

    // The file says it is sRGB.
    const auto* bytes = static_cast<const char*> (rgbFile.getData());
    const std::string tag ("sRGB");
    EXPECT_NE (std::search (bytes, bytes + rgbFile.getSize(), tag.begin(), tag.end()), bytes + rgbFile.getSize());
}

TEST (OutputEncoding, WebpDecodesBackWithItsAlphaAndQuality)
{
    const auto smooth = gradient (120, 80);
    const auto file = encoded (smooth, OutputFormat::Type::webp, 90);
    const juce::String riff (static_cast<const char*> (file.getData()), 4);
    EXPECT_EQ (riff, "RIFF");
    EXPECT_FALSE (hasWebpAlpha (file));

    const auto decoded = readWebp (file);
    ASSERT_EQ (decoded.error, "");
    ASSERT_EQ (decoded.width, 120);
    ASSERT_EQ (decoded.height, 80);
    EXPECT_LE (worstDifference (decoded, smooth), 12);

    // A clear left half stays clear, the opaque right half opaque.
    juce::Image half (juce::Image::ARGB, 64, 32, true);
    half.clear ({ 32, 0, 32, 32 }, juce::Colours::orange);
    const auto halfFile = encoded (half, OutputFormat::Type::webp);
    EXPECT_TRUE (hasWebpAlpha (halfFile));
    const auto halfDecoded = readWebp (halfFile);
    ASSERT_EQ (halfDecoded.error, "");
    EXPECT_EQ (halfDecoded.at (5, 5)[3], 0);
    EXPECT_EQ (halfDecoded.at (60, 5)[3], 255);

    // A single-channel picture is grey, as the PNG writer and the resampler take it.
    juce::Image grey (juce::Image::SingleChannel, 40, 30, true);
    // A SingleChannel image keeps only the alpha of the colour, so the right half holds 0x80 and
    // must decode as the opaque grey 0xff808080. The left half stays 0 and must come out black.
    grey.clear ({ 20, 0, 20, 30 }, juce::Colour (0x80ffffff));
    const auto greyDecoded = readWebp (encoded (grey, OutputFormat::Type::webp, 100));
    ASSERT_EQ (greyDecoded.error, "");
    EXPECT_TRUE (coloursNear (greyDecoded.colourAt (5, 15), juce::Colours::black, 4)) << greyDecoded.colourAt (5, 15).toString();
    EXPECT_TRUE (coloursNear (greyDecoded.colourAt (35, 15), juce::Colour (0xff808080), 4)) << greyDecoded.colourAt (35, 15).toString();

    // The quality is the encoder's: lower costs detail and bytes.
    const auto noise = noiseImage (96, 96, 3);
    EXPECT_LT (encoded (noise, OutputFormat::Type::webp, 10).getSize() * 2, encoded (noise, OutputFormat::Type::webp, 90).getSize());
}

TEST (OutputEncoding, EncodersStopAndNameWhatTheyCannotDo)
{
    const auto picture = gradient (256, 256);

    for (const auto type : { OutputFormat::Type::jpeg, OutputFormat::Type::png, OutputFormat::Type::webp })
    {
        OutputFormat format { "x", 256, 256, {} };
        format.type = type;
        juce::MemoryBlock block;
        juce::String error;

        EXPECT_FALSE (ImgProcessorThread::encode (picture, format, block, [] { return true; }, error)) << (int) type;
        EXPECT_EQ (error, "stopped") << (int) type;
        EXPECT_EQ (block.getSize(), 0u) << (int) type;

        // The string still holds "stopped" here, so this also shows that each refusal writes its
        // own message.
        EXPECT_FALSE (ImgProcessorThread::encode ({}, format, block, {}, error)) << (int) type;
        EXPECT_EQ (error, "no image to encode") << (int) type;
    }

    juce::MemoryBlock block;
    juce::String error;
    // One pixel past the limit, which comes from WebP's 14-bit sides; a height of 1 keeps the
    // image small.
    EXPECT_FALSE (WebpEncoder::encode (juce::Image (juce::Image::RGB, 16384, 1, true), block, 85, {}, &error));
    EXPECT_EQ (error, "WebP sides are limited to 16383 pixels");
}

TEST (OutputTypes, EveryAttributeReachesTheFilesOfAJob)
{
    ScopedTempDirectory tmp;
    const auto in = tmp.dir.getChildFile ("in");
    in.createDirectory();

    // Same stem twice, so the numbering shows in every folder; a 2:1 white picture.
    const auto first = writeImageFile (in.getChildFile ("pic.png"), solidImage (80, 40, juce::Colours::white));
    const auto second = writeImageFile (in.getChildFile ("pic.jpg"), solidImage (80, 40, juce::Colours::white));

    FormatCatalog catalog;
    ASSERT_TRUE (catalog.loadFromText ("<FORMATS>"
                                       "<FORMAT Device=\"Clear\" Width=\"40\" Height=\"40\" Type=\"png\" Background=\"transparent\"/>"
                                       "<FORMAT Device=\"Web\" Width=\"40\" Height=\"40\" Type=\"WEBP\" Background=\"transparent\" Fit=\"cover\"/>"
                                       "<FORMAT Device=\"Blue\" Width=\"40\" Height=\"40\" Type=\"png\" Background=\"#0000ff\"/>"
                                       "<FORMAT Device=\"Stretched\" Width=\"30\" Height=\"60\" Quality=\"50\" Fit=\"exact\"/>"
                                       "<FORMAT Device=\"Plain\" Width=\"40\" Height=\"40\"/>"
                                       "</FORMATS>"));
    ASSERT_TRUE (catalog.getProblems().isEmpty());

    const auto out = tmp.dir.getChildFile ("out");
    ResizeJob job ({ first.getFullPathName(), second.getFullPathName() }, out, catalog.getFormats());
    ASSERT_EQ (job.plan(), "");
    job.start();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return job.isFinished(); }, 60000));
    ASSERT_TRUE (job.getResult().succeeded()) << job.getResult().failures.size();

    const auto load = [&] (const char* path)
    {
        juce::MemoryBlock block;
        EXPECT_TRUE (out.getChildFile (path).loadFileAsData (block)) << path;
        return block;
    };

    // Transparent padding: clear above and below the picture, which stays opaque white.
    for (const auto* name : { "Clear/pic.png", "Clear/pic (2).png" })
    {
        const auto file = load (name);
        EXPECT_EQ (pngColourType (file), 6) << name;
        const auto clear = readPng (file);
        ASSERT_EQ (clear.error, "") << name;
        ASSERT_EQ (clear.width, 40);

        // 80 x 40 fitted into 40 x 40 becomes 40 x 20, which leaves bars of 10 rows: clear for y 0
        // to 9 and 30 to 39. ASSERT ends the test at the first wrong pixel.
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x)
                ASSERT_EQ (clear.colourAt (x, y), y < 10 || y >= 30 ? juce::Colours::transparentBlack : juce::Colours::white)
                    << name << " " << x << "," << y;
    }

    // Cover leaves nothing clear, even with a transparent background.
    const auto web = readWebp (load ("Web/pic (2).webp"));
    ASSERT_EQ (web.error, "");
    ASSERT_EQ (web.width, 40);
    // The 80 x 40 picture already has the canvas height, so cover cuts its width. Fitted whole, it
    // would leave the rows of these probes clear, with alpha 0.
    EXPECT_EQ (web.at (0, 0)[3], 255);
    EXPECT_EQ (web.at (39, 39)[3], 255);
    EXPECT_GE (web.at (20, 0)[0], 250);

    // An opaque background gives an RGB PNG with bars of its colour.
    const auto blueFile = load ("Blue/pic.png");
    EXPECT_EQ (pngColourType (blueFile), 2);
    const auto blue = readPng (blueFile);
    EXPECT_EQ (blue.colourAt (20, 0), juce::Colours::blue);
    EXPECT_EQ (blue.colourAt (20, 20), juce::Colours::white);

    // Exact fills the canvas of another shape; the quality is the JPEG's.
    const auto stretched = load ("Stretched/pic.jpg");
    EXPECT_EQ (firstQuantisationStep (stretched), 16);
    const auto stretchedImage = juce::ImageFileFormat::loadFrom (stretched.getData(), stretched.getSize());
    ASSERT_EQ (stretchedImage.getBounds(), juce::Rectangle<int> (30, 60));
    // Kept in proportion, the picture would be 30 x 15 in the middle, and rows 1 and 58 would be
    // bars. White there shows that it was stretched.
    EXPECT_TRUE (stretchedImage.getPixelAt (15, 1).getRed() > 240 && stretchedImage.getPixelAt (1, 58).getBlue() > 240);

    // Without attributes nothing changed: quality 85, bars of black.
    const auto plain = load ("Plain/pic (2).jpg");
    // libjpeg scales its base step of 16 by 200 - 2 * 85 = 30 percent: (16 * 30 + 50) / 100 = 5.
    EXPECT_EQ (firstQuantisationStep (plain), 5);
    EXPECT_LT (juce::ImageFileFormat::loadFrom (plain.getData(), plain.getSize()).getPixelAt (20, 2).getRed(), 8);

    EXPECT_EQ (out.getChildFile ("Web").getNumberOfChildFiles (juce::File::findFiles), 2);
}

TEST (OutputTypes, NamesFollowTheTypeAndStayTheSameInEveryFolder)
{
    // Stems are compared without regard to letter case, so Pic clashes with pic, yet each keeps
    // its own spelling. The input's extension plays no part.
    const juce::StringArray inputs { "/a/pic.jpg", "/b/Pic.png", "/c/x" };
    EXPECT_EQ (OutputPaths::outputNamesFor (inputs, ".png"), juce::StringArray ({ "pic.png", "Pic (2).png", "x.png" }));
    EXPECT_EQ (OutputPaths::outputNamesFor (inputs, ".webp"), juce::StringArray ({ "pic.webp", "Pic (2).webp", "x.webp" }));
    EXPECT_EQ (OutputPaths::outputNamesFor (inputs), juce::StringArray ({ "pic.jpg", "Pic (2).jpg", "x.jpg" }));

    // Two stems that differ only at the 252nd byte: with the room a job keeps for ".webp"
    // they meet, so the second is numbered, and it is numbered in the JPEG folder too.
    const auto stem = juce::String::repeatedString ("n", 250);
    // Each stem here is 251 bytes long. Five bytes kept for the extension leave 255 - 5 = 250, so
    // both are cut to the same 250 letters; the second gives up 4 more for " (2)", which leaves
    // 246.
    const juce::StringArray longOnes { "/a/" + stem + "a.png", "/b/" + stem + "b.png" };
    const auto stems = OutputPaths::outputStemsFor (longOnes, 5);
    ASSERT_EQ (stems.size(), 2);
    EXPECT_EQ (stems[0], stem);
    EXPECT_EQ (stems[1], stem.substring (0, 246) + " (2)");

    for (const auto& s : stems)
        EXPECT_LE ((int) (s + ".webp").getNumBytesAsUTF8(), 255) << s;
}
