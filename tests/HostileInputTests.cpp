/*
 * Runs one batch of good, shortened, empty, random and oversized images, plus a folder with an
 * image name, through the batch command and checks the outcome file by file. A table pairs the
 * bytes of each file with either no reason, in which case an output must exist, or the text its
 * report line must contain. The same paths then go through ResizeJob directly, where the peak of
 * source memory is checked instead of the messages. All of it happens in a temporary working
 * directory, since the output folder is given by a relative name.
 */
#include <gtest/gtest.h>

#include "resize/BatchCommand.h"
#include "resize/ResizeJob.h"
#include "tests/CodecTestHelpers.h"
#include "tests/TestHelpers.h"

#include <sstream>

namespace
{
// The rvalue reference lets a caller pass a temporary format, while the non-const
// writeImageToStream can still be called on it. The block is a copy, so it outlives the stream.
juce::MemoryBlock encoded (juce::ImageFileFormat&& format, const juce::Image& image)
{
    juce::MemoryOutputStream out;
    format.writeImageToStream (image, out);
    return out.getMemoryBlock();
}

// Keeps the leading part of the file and rounds down: half of 1001 bytes is 500. The header stays
// intact as long as the fraction leaves room for it.
juce::MemoryBlock cut (const juce::MemoryBlock& file, double fraction)
{
    return juce::MemoryBlock (file.getData(), (size_t) ((double) file.getSize() * fraction));
}

juce::MemoryBlock randomBytes (size_t size)
{
    // The fixed seed gives the same bytes on every run, so the noise cannot resemble a real image
    // signature on one run and not on the next.
    juce::Random random (1234);
    juce::MemoryBlock bytes (size);
    random.fillBitsRandomly (bytes.getData(), size);
    return bytes;
}
} // namespace

TEST (HostileInput, EachBadFileIsNamedWithItsReasonWhileTheGoodOnesAreWritten)
{
    // Declared first and so destroyed last: the job at the end is gone before its folders are
    // removed.
    ScopedTempWorkingDirectory cwd;
    cwd.dir.getChildFile ("Formats.xml").replaceWithText ("<FORMATS><FORMAT Device=\"Square\" Width=\"64\" Height=\"64\"/>"
                                                          "<FORMAT Device=\"Banner\" Width=\"120\" Height=\"40\"/></FORMATS>");
    const auto in = cwd.dir.getChildFile ("in");
    ASSERT_TRUE (in.createDirectory());

    // Each picture is encoded once and used both whole and cut, so a cut case differs from its
    // good one only in length.
    const auto photo = encoded (juce::JPEGImageFormat(), noiseImage (300, 200, 7));
    const auto drawing = encoded (juce::PNGImageFormat(), noiseImage (200, 300, 8));

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        const char* reason;   // nullptr: a good file, written in every format
    };

    // Reasons are matched as substrings. Those ending in an open bracket fix the wording up to
    // there and leave the detail after it free. The strip is extreme in shape but holds only
    // 100000 pixels, so it has to succeed.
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

    // A folder with an image extension must be reported too. It is not in the table, so only the
    // mention of its path is checked.
    const auto folder = in.getChildFile ("folder.png");
    ASSERT_TRUE (folder.createDirectory());
    inputs.add (folder.getFullPathName());

    std::ostringstream out, err;
    juce::StringArray args { "--out", "out" };
    args.addArray (inputs);
    const auto status = BatchCommand::run (args, out, err, false);
    // Both streams are joined, so the checks below do not depend on which of them a message goes
    // to.
    const auto report = juce::String (out.str()) + juce::String (err.str());

    // A single bad input is enough for status 1, even though the good files are still written.
    EXPECT_EQ (status, 1) << report;
    EXPECT_TRUE (report.contains (folder.getFullPathName())) << report;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto path = in.getChildFile (c.name).getFullPathName();
        // The output keeps the base name and takes the extension .jpg: in/good-bmp.bmp becomes
        // out/Square/good-bmp.jpg.
        const auto output = juce::File::getCurrentWorkingDirectory().getChildFile ("out/Square").getChildFile (juce::File (path).getFileNameWithoutExtension() + ".jpg");

        if (c.reason == nullptr)
        {
            EXPECT_FALSE (report.contains (path + ":")) << report;
            // A missing or unreadable output loads as a null image of width 0, so this one check
            // covers existence, format and canvas width.
            EXPECT_EQ (juce::ImageFileFormat::loadFrom (output).getWidth(), 64);
        }
        else
        {
            // Cuts out the rest of the line after the path. If the path was not reported the
            // result is empty, and the check fails because no reason in the table is empty.
            const auto line = report.fromFirstOccurrenceOf (path + ": ", false, false).upToFirstOccurrenceOf ("\n", false, false);
            EXPECT_TRUE (line.contains (c.reason)) << report;
        }
    }

    // The same inputs through the job itself: the bombs never reach memory.
    ResizeJob job (inputs, cwd.dir.getChildFile ("again"), { OutputFormat { "Square", 64, 64, {} } });
    // The job is started only after plan() has come back empty; anything else ends the test here.
    ASSERT_TRUE (job.plan().isEmpty());
    job.start();
    ASSERT_TRUE (runMessageLoopUntil ([&job] { return job.isFinished(); }, 60000));
    // The limit is 8388608 bytes. A single 20000 x 20000 picture at three bytes a pixel would take
    // 1200000000, so even one of them decoded in full would show. The peak is read only once the
    // job has finished.
    EXPECT_LT (job.getPeakSourceBytes(), (juce::int64) 8 << 20);
}
