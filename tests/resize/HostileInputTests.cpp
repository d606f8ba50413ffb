/*
 * Feeds damaged, mislabelled and oversized images to the batch command, the resize job and the
 * source cache, and checks the reasons they give. The samples are encoded noise, fixtures and
 * sparse files, and tables pair the bad ones with the text expected in the report. The first two
 * tests pass files by path and look at the reports and at the peak of source bytes held; the first
 * also opens the written pictures. The last one skips the disk and hands a sample, together with a
 * claimed file size, straight to the function that judges a file by its start.
 */
#include <gtest/gtest.h>

#include "batch/BatchCommand.h"
#include "imageio/ImageDecoders.h"
#include "resize/JobReport.h"
#include "resize/ResizeJob.h"
#include "resize/SourceImageCache.h"
#include "tests/support/CodecTestHelpers.h"
#include "tests/support/OddFiles.h"
#include "tests/support/TestHelpers.h"

#include <sstream>

namespace
{
// Takes the format by rvalue reference so that a temporary can be passed: writeImageToStream is
// not const, so a const reference would not do.
juce::MemoryBlock encoded (juce::ImageFileFormat&& format, const juce::Image& image)
{
    juce::MemoryOutputStream out;
    format.writeImageToStream (image, out);
    return out.getMemoryBlock();
}

// Keeps the leading part of a file, as an interrupted copy would. The size is rounded down to a
// whole byte: 1001 bytes cut at 0.5 leave 500.
juce::MemoryBlock cut (const juce::MemoryBlock& file, double fraction)
{
    return juce::MemoryBlock (file.getData(), (size_t) ((double) file.getSize() * fraction));
}

juce::MemoryBlock randomBytes (size_t size)
{
    // The fixed seed gives the same bytes on every run. With a changing one, a run could by chance
    // begin with the signature of a real format and get another reason.
    juce::Random random (1234);
    juce::MemoryBlock bytes (size);
    random.fillBitsRandomly (bytes.getData(), size);
    return bytes;
}
} // namespace

TEST (HostileInput, EachBadFileIsNamedWithItsReasonWhileTheGoodOnesAreWritten)
{
    ScopedTempWorkingDirectory cwd;
    // The arguments below name no formats, so the run takes these two from the working directory.
    cwd.dir.getChildFile ("Formats.xml").replaceWithText ("<FORMATS><FORMAT Device=\"Square\" Width=\"64\" Height=\"64\"/>"
                                                          "<FORMAT Device=\"Banner\" Width=\"120\" Height=\"40\"/></FORMATS>");
    const auto in = cwd.dir.getChildFile ("in");
    ASSERT_TRUE (in.createDirectory());

    // Noise hardly compresses, which keeps both files large enough for the cuts below to fall
    // among the pixel data and not in the header.
    const auto photo = encoded (juce::JPEGImageFormat(), noiseImage (300, 200, 7));
    const auto drawing = encoded (juce::PNGImageFormat(), noiseImage (200, 300, 8));

    // A reason is matched as part of the file's line. Where it stops at an open bracket or in the
    // middle of a phrase, the words that follow are left open on purpose, so a change in that
    // detail does not break the test.
    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        const char* reason;   // nullptr: a good file, written in every format
    };

    // strip.png is extreme in shape but has only 100,000 pixels, so it must be written: fitted to
    // a height of 64, its width works out as 64 / 100000 = 0.00064 of a pixel, which must not end
    // as an empty picture or an error. The 20000 x 20000 claims stand for 400 million pixels in a
    // file of a few bytes.
    const Case cases[] = {
        { "good.jpg", photo, nullptr },
        { "good.png", drawing, nullptr },
        { "strip.png", encoded (juce::PNGImageFormat(), solidImage (1, 100000, juce::Colours::white)), nullptr },
        { "cut.jpg", cut (photo, 0.3), "not a readable JPEG image (Premature end of" },
        { "cut.png", cut (drawing, 0.5), "not a readable PNG image (" },
        { "empty.jpg", {}, "the file is empty" },
        { "noise.png", randomBytes (5000), "not a PNG, JPEG, GIF, BMP, WebP, TIFF, HEIC or AVIF image" },
        { "good-bmp.bmp", imageFixture ("quad-rle8.bmp"), nullptr },
        { "good-webp.webp", imageFixture ("quad-lossy.webp"), nullptr },
        { "good-tiff.tif", imageFixture ("quad-cmyk.tif"), nullptr },
        { "good-heic.heic", imageFixture ("quad.heic"), nullptr },
        { "good-avif.avif", imageFixture ("quad.avif"), nullptr },
        { "cut-bmp.bmp", cut (imageFixture ("quad-24.bmp"), 0.5), "not a readable BMP image (the file ends before its pixels do)" },
        { "cut-rle.bmp", cut (imageFixture ("quad-rle8.bmp"), 0.95), "not a readable BMP image (the file ends before its pixels do)" },
        { "cut-webp.webp", cut (imageFixture ("quad-lossy.webp"), 0.6), "not a readable WebP image (the file ends before its pixels do)" },
        { "cut-tiff.tif", cut (imageFixture ("quad-8.tif"), 0.5), "not a readable TIFF image (" },
        { "cut-heic.heic", cut (imageFixture ("quad.heic"), 0.5), "not a readable HEIC image (" },
        { "cut-avif.avif", cut (imageFixture ("quad.avif"), 0.7), "not a readable AVIF image (" },
        { "bomb-bmp.bmp", fixtureClaiming ("quad-24.bmp", 20000, 20000), "(the image is 20000 x 20000 pixels, more than the limit" },
        { "bomb-tiff.tif", fixtureClaiming ("quad-8.tif", 20000, 20000), "(the image is 20000 x 20000 pixels, more than the limit" },
        { "bomb-heic.heic", fixtureClaiming ("quad.heic", 20000, 20000), "(the image is 20000 x 20000 pixels, more than the limit" },
        // Small canvases let the pixel limit pass an eighth of each side; the few bytes cannot hold the picture.
        { "bomb.jpg", smallFileClaiming ("jpeg", 20000, 20000), "(the file is too short for a 20000 x 20000 picture)" },
        { "bomb.png", smallFileClaiming ("png", 60000, 60000), "(the image is too large (60000 x 60000))" },
        { "list.jpg", juce::MemoryBlock ("milk, eggs, bread\n", 18), "not a PNG, JPEG, GIF, BMP, WebP, TIFF, HEIC or AVIF image" },
    };

    juce::StringArray inputs;

    for (const auto& c : cases)
    {
        const auto file = in.getChildFile (c.name);
        // replaceWithData deletes the file when given no bytes.
        ASSERT_TRUE (c.bytes.isEmpty() ? file.create().wasOk() : file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        inputs.add (file.getFullPathName());
    }

    // A folder with an image's name passes any check that looks at the extension alone. It has no
    // entry in the table, so only its mention in the report is checked.
    const auto folder = in.getChildFile ("folder.png");
    ASSERT_TRUE (folder.createDirectory());
    inputs.add (folder.getFullPathName());

    std::ostringstream out, err;
    juce::StringArray args { "--out", "out" };
    args.addArray (inputs);
    // The good files are written, yet the status is 1, because other inputs failed. Both streams
    // are joined, so the checks hold whichever of them a line went to.
    const auto status = BatchCommand::run (args, out, err, false);
    const auto report = juce::String (out.str()) + juce::String (err.str());

    EXPECT_EQ (status, 1) << report;
    EXPECT_TRUE (report.contains (folder.getFullPathName())) << report;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto path = in.getChildFile (c.name).getFullPathName();
        // The relative "out" given to the command is looked up from the same working directory.
        // The output takes the input's name with its extension replaced by .jpg.
        const auto output = juce::File::getCurrentWorkingDirectory().getChildFile ("out/Square").getChildFile (juce::File (path).getFileNameWithoutExtension() + ".jpg");

        if (c.reason == nullptr)
        {
            // The colon matters: only a path followed by one counts as a complaint. A missing or
            // unreadable output loads as a null image of width 0, so the width check covers those
            // cases too.
            EXPECT_FALSE (report.contains (path + ":")) << report;
            EXPECT_EQ (juce::ImageFileFormat::loadFrom (output).getWidth(), 64);
        }
        else
        {
            // Only the rest of this file's own line is searched, so a reason printed for another
            // file cannot satisfy the check. If the path is not reported at all, the line is empty
            // and the check fails.
            const auto line = report.fromFirstOccurrenceOf (path + ": ", false, false).upToFirstOccurrenceOf ("\n", false, false);
            EXPECT_TRUE (line.contains (c.reason)) << report;
        }
    }

    // The same inputs through the job itself: the bombs never reach memory.
    ResizeJob job (inputs, cwd.dir.getChildFile ("again"), { OutputFormat { "Square", 64, 64, {} } });
    // An empty answer from plan() means there is nothing to object to, and it is needed before
    // start().
    ASSERT_TRUE (job.plan().isEmpty());
    job.start();
    ASSERT_TRUE (runMessageLoopUntil ([&job] { return job.isFinished(); }, 60000));
    // 8 << 20 is 8,388,608 bytes. A single 20000 x 20000 picture at three bytes a pixel would take
    // 1.2 billion, so one decoded bomb is enough to fail this.
    EXPECT_LT (job.getPeakSourceBytes(), (juce::int64) 8 << 20);
}

// Files that take no disk (sparse: a small photo, then a hole). None is read whole, and one
// whose start explains its size reads as it would without the padding.
TEST (HostileInput, HugeFilesAreRefusedBeforeTheyAreReadWhole)
{
    ScopedTempDirectory tmp;
    const auto photo = encoded (juce::JPEGImageFormat(), noiseImage (64, 48, 3));
    // The cast comes before the shift and keeps the products below in 64 bits: 3 * gib is
    // 3,221,225,472, more than a 32-bit int can hold.
    const auto gib = (juce::int64) 1 << 30;

    // The size is the length of the whole file, of which start fills only the beginning. At
    // exactly 2 GiB padded.jpg gets past the size limit and is refused for its padding instead, so
    // the limit itself is still allowed. The 9.0 KB are 64 x 48 pixels of three bytes, 9216 in
    // all. zeros.jpg is nothing but hole, which reads as zero bytes and matches no format.
    const struct
    {
        const char* name;
        juce::MemoryBlock start;
        juce::int64 size;
        const char* reason;
    } cases[] = {
        { "over.jpg", photo, 3 * gib, "larger than 2 GiB, the most an input may be" },
        { "padded.jpg", photo, 2 * gib, "the file is 2.0 GB, far more than its picture (9.0 KB decoded) can explain; the rest is not read" },
        { "padded-too.jpg", photo, gib, "the file is 1.0 GB, far more than its picture (9.0 KB decoded) can explain; the rest is not read" },
        { "zeros.jpg", {}, gib, "not a PNG, JPEG, GIF, BMP, WebP, TIFF, HEIC or AVIF image" },
    };

    juce::StringArray inputs;

    for (const auto& c : cases)
        inputs.add (OddFiles::sparse (tmp.dir.getChildFile (c.name), c.start, c.size).getFullPathName());

    ResizeJob job (inputs, tmp.dir.getChildFile ("out"), { OutputFormat { "Square", 32, 32, {} } });
    ASSERT_TRUE (job.plan().isEmpty());
    job.start();
    ASSERT_TRUE (runMessageLoopUntil ([&job] { return job.isFinished(); }, 60000));

    const auto lines = JobReport::failureLines (job.getResult(), false);

    // Here contains() looks for a whole entry of the array, so the full line must match and not
    // just a part of it.
    for (const auto& c : cases)
        EXPECT_TRUE (lines.contains (juce::String (c.name) + ": " + c.reason)) << lines.joinIntoString ("\n");

    // Held at most: the starts the three opened are judged by, of 7 GiB in the files.
    EXPECT_LE (job.getPeakSourceBytes(), 3 * SourceImageCache::startJudged);

    // A picture large enough for its padding is read whole, and as without it.
    const auto large = encoded (juce::PNGImageFormat(), noiseImage (1500, 1000, 4));
    // The file is 12,345 bytes longer than what is read without question, so its start has to be
    // judged first. The picture decodes to 4.5 million bytes at three a pixel, which is enough to
    // explain that size.
    const auto roomy = OddFiles::sparse (tmp.dir.getChildFile ("roomy.png"), large, SourceImageCache::readWholeUpTo + 12345);
    juce::String error;
    const auto expected = ImageDecoders::decode (large.getData(), large.getSize(), {});
    EXPECT_TRUE (sameImage (SourceImageCache::readFile (roomy, {}, error), expected)) << error;

    // Its bytes beyond those held first are asked for once its start is judged, before they are read.
    juce::int64 asked = 0;
    DecodeOptions options;
    // Answering false turns the request down, which must end the read with "stopped" and no image.
    // The amounts are added up, so the final check holds for the total asked, however many calls
    // it took.
    options.reserveInput = [&asked] (juce::int64 bytes)
    {
        asked += bytes;
        return false;
    };
    EXPECT_FALSE (SourceImageCache::readFile (roomy, options, error).isValid());
    EXPECT_EQ (error, "stopped");
    EXPECT_EQ (asked, roomy.getSize() - SourceImageCache::startJudged);
}

// Every reader tells its picture's size from the first bytes, before it allocates anything: a
// small picture in a huge file is refused from its start in every format.
TEST (HostileInput, EveryFormatsStartSaysHowLargeAFileItsPictureExplains)
{
    const unsigned char gif[] = { 'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xff, 0xff, 0xff, 0, 0, 0,
                                  0x21, 0xf9, 4, 1, 0, 0, 0, 0, 0x2c, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 1, 0, 0x3b };

    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "JPEG", encoded (juce::JPEGImageFormat(), noiseImage (64, 48, 5)) },
        { "progressive JPEG", imageFixture ("quad-progressive.jpg") },
        { "PNG", imageFixture ("quad-palette.png") },
        { "GIF", juce::MemoryBlock (gif, sizeof (gif)) },
        { "BMP", imageFixture ("quad-24.bmp") },
        { "WebP", imageFixture ("quad-lossy.webp") },
        { "TIFF", imageFixture ("quad-8.tif") },
        { "HEIC", imageFixture ("quad.heic") },
        { "AVIF", imageFixture ("quad.avif") },
    };

    for (const auto& [format, bytes] : cases)
    {
        SCOPED_TRACE (format);
        // Shows first that the sample is a good picture, so a refusal below can only come from the
        // claimed size.
        ASSERT_TRUE (ImageDecoders::decode (bytes.getData(), bytes.getSize(), {}).isValid());
        // Nothing of the claimed size exists: the sample serves as the start of a file said to be
        // 1 GiB long. The same sample must not be refused when the claim is just 64 bytes over
        // readWholeUpTo, so some padding is tolerated even around a tiny picture.
        EXPECT_TRUE (SourceImageCache::refusalForStart (bytes.getData(), bytes.getSize(), (juce::int64) 1 << 30, {})
                         .contains ("far more than its picture"));
        EXPECT_EQ (SourceImageCache::refusalForStart (bytes.getData(), bytes.getSize(), SourceImageCache::readWholeUpTo + 64, {}), "");
    }
}
