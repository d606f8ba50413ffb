/*
 * Runs the batch command inside the test process with a size cap on each format, then checks the
 * files on disk and the command's own report. The first run has caps that can be met and must
 * succeed; the second reuses the same photo with a cap that cannot, so it must fail and leave no
 * output.
 */
#include <gtest/gtest.h>

#include "batch/BatchCommand.h"
#include "imageio/PngCodec.h"
#include "tests/support/TestHelpers.h"

#include <sstream>

TEST (BatchCommand, MaxSizeKeepsEveryOutputUnderItsCapAndSaysWhatWasLowered)
{
    ScopedTempWorkingDirectory cwd;
    // Noise compresses badly, so the JPEG and WebP outputs can meet their caps only at a lowered
    // quality.
    writeImageFile (cwd.dir.getChildFile ("photo.png"), noiseImage (600, 400, 4));
    cwd.dir.getChildFile ("f.xml").replaceWithText (
        "<FORMATS><FORMAT Device=\"Form\" Width=\"600\" Height=\"400\" Quality=\"95\" MaxSize=\"150KB\"/>"
        "<FORMAT Device=\"Web\" Width=\"600\" Height=\"400\" Type=\"webp\" MaxSize=\"120KiB\"/>"
        "<FORMAT Device=\"Icon\" Width=\"64\" Height=\"64\" Type=\"png\" Background=\"transparent\" MaxSize=\"1024KB\"/></FORMATS>");

    std::ostringstream out, err;
    std::istringstream in;
    const auto status = BatchCommand::run ({ "--formats-file", "f.xml", "--out", "o", "photo.png" }, out, err, false, in);
    ASSERT_EQ (status, 0) << out.str() << err.str();

    // KB counts in thousands and KiB in 1024s: 150KB is 150000 bytes, 120KiB is 122880.
    EXPECT_LE (cwd.dir.getChildFile ("o/Form/photo.jpg").getSize(), 150000);
    EXPECT_LE (cwd.dir.getChildFile ("o/Web/photo.webp").getSize(), 120 * 1024);
    EXPECT_TRUE (cwd.dir.getChildFile ("o/Icon/photo.png").existsAsFile());

    const auto text = juce::String (out.str());
    EXPECT_TRUE (text.contains ("Form/photo.jpg: quality ")) << text;
    EXPECT_TRUE (text.contains (" to fit 150 KB")) << text;
    EXPECT_TRUE (text.contains ("Web/photo.webp: quality ")) << text;
    EXPECT_TRUE (text.contains (" to fit 120 KiB")) << text;
    EXPECT_FALSE (text.contains ("Icon/photo.png:")) << "a PNG that fits is not noted: " << text;

    // One that cannot fit fails the run with its reason.
    cwd.dir.getChildFile ("g.xml").replaceWithText ("<FORMATS><FORMAT Device=\"Tight\" Width=\"600\" Height=\"400\" MaxSize=\"5KB\"/></FORMATS>");
    // 5000 bytes for 600 x 400 pixels leaves about a sixth of a bit for each, out of reach for
    // noise.
    std::ostringstream out2, err2;
    const auto failed = BatchCommand::run ({ "--formats-file", "g.xml", "--out", "p", "photo.png" }, out2, err2, false, in);
    EXPECT_NE (failed, 0);
    EXPECT_TRUE (juce::String (out2.str()).contains ("at quality 30, over the 5 KB limit")) << out2.str();
    EXPECT_FALSE (cwd.dir.getChildFile ("p/Tight/photo.jpg").exists());
}
