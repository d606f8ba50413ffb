/*
 * Checks the byte limit a format may carry, from the attribute text that sets it to the files and
 * report lines that follow from it. A FormatCatalog turns the text into maxBytes and a problem
 * text, FormatEncoder lowers the quality until the output fits and keeps a note of that under the
 * output's path, and JobReport repeats the notes of a whole job. The notes outlast the calls that
 * make them, so the steps of the second test build on one another and must keep their order.
 */
#include <gtest/gtest.h>

#include "imageio/JpegCodec.h"
#include "resize/FormatCatalog.h"
#include "resize/FormatEncoder.h"
#include "resize/JobReport.h"
#include "resize/ResizeJob.h"
#include "tests/support/TestHelpers.h"

TEST (MaxSize, AttributeTexts)
{
    // A bytes value of 0 goes both with no limit and with a refused text, so only the problem
    // tells those two apart. KB counts in thousands and KiB in 1024s: 300KB is 300 x 1000 =
    // 300000, while 1024KiB is 1024 x 1024 = 1048576. In the last row the first limit stands
    // beside the problem.
    const struct
    {
        const char* attributes;
        juce::int64 bytes;
        const char* problem;
    } cases[] = {
        { "", 0, "" },
        { "MaxSize=\"300KB\"", 300000, "" },
        { "MaxSize=\"1MB\"", 1000000, "" },
        { "MaxSize=\"1024KiB\"", 1048576, "" },
        { "MaxSize=\" 1.5 mb \"", 1500000, "" },
        { "MaxSize=\"2mib\"", 2097152, "" },
        { "MaxSize=\"500000\"", 500000, "" },
        { "MaxSize=\"4096B\"", 4096, "" },
        { "MaxSize=\"1GB\"", 1000000000, "" },
        { "MaxSize=\"\"", 0, "maximum size \"\" is not a size such as 300KB, 1MB or 1024KiB" },
        { "MaxSize=\"big\"", 0, "maximum size \"big\" is not a size such as 300KB, 1MB or 1024KiB" },
        { "MaxSize=\"300 KBs\"", 0, "maximum size \"300 KBs\" is not a size such as 300KB, 1MB or 1024KiB" },
        { "MaxSize=\"1.2.3MB\"", 0, "maximum size \"1.2.3MB\" is not a size such as 300KB, 1MB or 1024KiB" },
        { "MaxSize=\"-5KB\"", 0, "maximum size \"-5KB\" is not above 0" },
        { "MaxSize=\"0\"", 0, "maximum size \"0\" is under 100 bytes" },
        { "MaxSize=\"99\"", 0, "maximum size \"99\" is under 100 bytes" },
        { "MaxSize=\"1500.5\"", 0, "maximum size \"1500.5\" is not a whole number of bytes" },
        { "MaxSize=\"2000GB\"", 0, "maximum size \"2000GB\" is over 1000 GB" },
        // The attribute's name is exact: another spelling is not read.
        { "maxsize=\"10\"", 0, "" },
        { "MaxSize=\"1MB\" MaxSize=\"2MB\"", 1000000, "MaxSize is given twice" },
    };

    for (const auto& c : cases)
    {
        FormatCatalog catalog;
        // A refused size does not fail the load: the format stays in the catalog as entry 0 and
        // carries its problem.
        ASSERT_TRUE (catalog.loadFromText ("<FORMATS><FORMAT Device=\"D\" Width=\"10\" Height=\"10\" " + juce::String (c.attributes) + "/></FORMATS>"))
            << c.attributes;
        EXPECT_EQ (catalog[0].maxBytes, c.bytes) << c.attributes;
        EXPECT_EQ (catalog[0].problem, c.problem) << c.attributes;
    }
}

TEST (MaxSize, LoweredQualityIsNotedForTheOutputAndForgottenWhenNotLowered)
{
    ScopedTempDirectory temp;
    const auto target = temp.dir.getChildFile ("noise.jpg");
    // Noise compresses poorly as JPEG, which is what pushes the quality below 85 at the 40000-byte
    // limit.
    const auto canvas = noiseImage (300, 300, 11);

    OutputFormat capped { "Capped", 300, 300, {} };
    capped.maxBytes = 40000;

    const auto encoded = FormatEncoder::encode (canvas, capped);
    ASSERT_TRUE (encoded.ok) << encoded.error;
    ASSERT_LT (encoded.quality, 85);
    EXPECT_EQ (encoded.note, "quality " + juce::String (encoded.quality) + " to fit 40 KB");

    ASSERT_TRUE (FormatEncoder::writeReplacing (canvas, capped, target).wasOk());
    EXPECT_LE (target.getSize(), 40000);
    // The note is looked up by full path, and equals the one from encode because the canvas and
    // the limit are the same.
    EXPECT_EQ (FormatEncoder::noteFor (target.getFullPathName()), encoded.note);

    // Written again with room to spare: the old note must not stay with the new file.
    capped.maxBytes = 10000000;
    ASSERT_TRUE (FormatEncoder::writeReplacing (canvas, capped, target).wasOk());
    EXPECT_EQ (FormatEncoder::noteFor (target.getFullPathName()), "");

    // A worker that writes the bytes itself gets the note kept by the same path.
    juce::MemoryBlock bytes;
    juce::String error;
    capped.maxBytes = 40000;
    // The target names the path the note is kept under, while the encoded data comes back in
    // bytes. The write before this left an empty note, so the one found below must come from this
    // call.
    ASSERT_TRUE (FormatEncoder::encode (canvas, capped, target, bytes, {}, error)) << error;
    EXPECT_LE ((juce::int64) bytes.getSize(), 40000);
    EXPECT_EQ (FormatEncoder::noteFor (target.getFullPathName()), encoded.note);

    // A picture that cannot fit leaves the old file as it was and says why.
    const auto before = target.getSize();
    capped.maxBytes = 1000;
    const auto refused = FormatEncoder::writeReplacing (canvas, capped, target);
    EXPECT_TRUE (refused.failed());
    // Only the end of the message is compared, since the size it reports before that depends on
    // the encoder.
    EXPECT_TRUE (refused.getErrorMessage().endsWith ("at quality 30, over the 1 KB limit")) << refused.getErrorMessage();
    EXPECT_EQ (target.getSize(), before);
}

TEST (MaxSize, JobReportNamesLoweredOutputsAndCappedFormats)
{
    ScopedTempDirectory temp;
    temp.dir.getChildFile ("in").createDirectory();
    const auto input = writeImageFile (temp.dir.getChildFile ("in/noise.png"), noiseImage (400, 400, 2));
    // A flat picture compresses to very little, so it needs no lowering and must add no quality
    // line.
    writeImageFile (temp.dir.getChildFile ("in/flat.png"), solidImage (400, 400, juce::Colours::grey));

    OutputFormat capped { "Capped", 400, 400, {} };
    capped.maxBytes = 60000;
    OutputFormat tooSmall { "Tiny", 400, 400, {} };
    // Too little for the noise picture even at quality 30, so the job ends with a failure although
    // Capped writes both of its files.
    tooSmall.maxBytes = 2000;

    ResizeJob job ({ temp.dir.getChildFile ("in").getFullPathName() }, temp.dir.getChildFile ("out"), { capped, tooSmall });
    ASSERT_EQ (job.plan(), "");
    job.start();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return job.isFinished(); }, 20000));

    const auto result = job.getResult();
    const auto noiseOut = temp.dir.getChildFile ("out/Capped/noise.jpg");
    ASSERT_TRUE (noiseOut.existsAsFile()) << JobReport::fullText (result);
    EXPECT_LE (noiseOut.getSize(), 60000);

    // With false the line begins with the format's folder and file name; fullText further down
    // gives the full path instead.
    const auto lines = JobReport::qualityLines (result, false);
    ASSERT_EQ (lines.size(), 1) << lines.joinIntoString ("\n") << " (the flat picture fits at 85)";
    EXPECT_TRUE (lines[0].startsWith ("Capped/noise.jpg: quality ")) << lines[0];
    EXPECT_TRUE (lines[0].endsWith (" to fit 60 KB")) << lines[0];

    // Without the failing format the job succeeds, and the dialog names the lowered file.
    auto succeeded = result;
    // The failure and its format must both go, or the copy would still describe a job that failed.
    // Tiny was listed last, so pop_back removes it and leaves Capped.
    succeeded.failures.clear();
    succeeded.formats.pop_back();
    EXPECT_EQ (JobReport::dialogMessage (succeeded, {}),
               "All files have been converted; 1 file was written at a lower quality to fit the maximum size:\n" + lines[0]);

    const auto text = JobReport::fullText (result);
    EXPECT_TRUE (text.contains ("Capped (400 x 400, at most 60 KB): 2 of 2 written")) << text;
    EXPECT_TRUE (text.contains ("Written at a lower quality to fit the maximum size:\n  " + noiseOut.getFullPathName() + ": quality "))
        << text;
    // A refused output is listed by its input's name and its format, as no output file exists to
    // name.
    EXPECT_TRUE (text.contains ("noise.png (Tiny): would be ")) << text;
    EXPECT_TRUE (text.contains (" at quality 30, over the 2 KB limit")) << text;
    juce::ignoreUnused (input);
}
