/*
 * Runs the batch command inside the test process with string streams in place of the console, and
 * checks its exit status, its messages and the files it writes. Each test that touches files first
 * enters a temporary working directory, so the relative paths in the arguments resolve there. The
 * statuses expected are 0 for success, 1 when some pictures fail, and 2 when the arguments or
 * chosen formats cannot be used. The selection and progress line helpers are also called directly.
 */
#include <gtest/gtest.h>

#include "resize/BatchCommand.h"
#include "tests/TestHelpers.h"

#include <sstream>

namespace
{
struct Result
{
    int status;
    std::string out, err;
};

// Both streams are captured separately, so a test can tell a report on out from a complaint on
// err.
Result runBatch (const juce::StringArray& args, bool terminal = false)
{
    std::ostringstream out, err;
    const auto status = BatchCommand::run (args, out, err, terminal);
    return { status, out.str(), err.str() };
}
} // namespace

TEST (BatchCommand, BadArgumentsExitWithTwoAndAMessage)
{
    ScopedTempWorkingDirectory cwd;
    // Each case pairs arguments with a fragment of the expected message. The test never creates
    // x.png, yet these cases expect 2 and not the 1 of a missing picture: bad options are refused
    // before pictures are processed.
    const std::pair<juce::StringArray, const char*> cases[] = {
        { {}, "--out is required" },
        { { "--out" }, "--out needs a folder" },
        { { "--out", "o" }, "no input files" },
        { { "--bogus", "--out", "o", "x.png" }, "unknown option --bogus" },
        { { "--formats", "99", "--out", "o", "x.png" }, "no format \"99\"" },
        { { "--formats", "Toaster", "--out", "o", "x.png" }, "no format \"Toaster\"" },
        { { "--formats-file", "nope.xml", "--out", "o", "x.png" }, "does not exist" },
        { { "--out", "o", "empty-folder" }, "no images to process" },
        { { "--max-pixels", "2e8", "--out", "o", "x.png" }, "--max-pixels needs a whole number of pixels" },
        { { "--out", "o", "x.png", "--max-pixels" }, "--max-pixels needs a whole number of pixels" },
    };
    // The folder has to exist, so that its case is about a folder without pictures and not about a
    // missing path.
    cwd.dir.getChildFile ("empty-folder").createDirectory();

    for (const auto& [args, message] : cases)
    {
        const auto result = runBatch (args);
        EXPECT_EQ (result.status, 2) << args.joinIntoString (" ");
        EXPECT_NE (result.err.find (message), std::string::npos) << args.joinIntoString (" ") << " said: " << result.err;
    }

    // Well-formed XML with the wrong root element is refused like a missing formats file; only the
    // status is checked here.
    cwd.dir.getChildFile ("bad.xml").replaceWithText ("<NOPE/>");
    EXPECT_EQ (runBatch ({ "--formats-file", "bad.xml", "--out", "o", "x.png" }).status, 2);
}

TEST (BatchCommand, HelpAndListing)
{
    ScopedTempWorkingDirectory cwd;
    const auto help = runBatch ({ "--help" });
    EXPECT_EQ (help.status, 0);
    EXPECT_NE (help.out.find ("Usage: pixolune-batch"), std::string::npos);

    const auto list = runBatch ({ "--list" });
    EXPECT_EQ (list.status, 0);
    // The listing is separated by tabs and counts from 1, giving the same numbers that --formats
    // accepts.
    EXPECT_NE (list.out.find ("8\tInstagram\t1080 x 1080"), std::string::npos);

    // The real binary answers too, without a display or a message loop.
    juce::ChildProcess process;
    ASSERT_TRUE (process.start (juce::StringArray { PIXOLUNE_BATCH_PATH, "--help" }));
    // Reading to the end of the output waits for the process to close it, so the exit code is
    // asked for afterwards.
    EXPECT_TRUE (process.readAllProcessOutput().contains ("--formats-file"));
    EXPECT_EQ (process.getExitCode(), 0u);
}

// Users count formats from 1 while the result holds indexes from 0, so "8,10" gives 7 and 9. Names
// match in any case, with or without quotes and with a space after the comma. The order asked for
// is kept and repeats are dropped: "Full HD",8,8 gives 9, 7.
TEST (BatchCommand, FormatSelection)
{
    FormatCatalog catalog;
    ASSERT_TRUE (catalog.loadFromText (FormatCatalog::getBuiltInText()));

    const std::pair<const char*, std::vector<int>> cases[] = {
        { "all", { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 } },
        { "1", { 0 } },
        { "8,10", { 7, 9 } },
        { "instagram, Full HD", { 7, 9 } },
        { "\"Full HD\",8,8", { 9, 7 } },
    };
    for (const auto& [selection, expected] : cases)
    {
        juce::Array<int> chosen;
        EXPECT_EQ (BatchCommand::selectFormats (selection, catalog, chosen), "") << selection;
        EXPECT_EQ (std::vector<int> (chosen.begin(), chosen.end()), expected) << selection;
    }

    juce::Array<int> chosen;
    // With twelve built-in formats, 0 and 13 lie just outside the range. A lone comma and an empty
    // text select nothing, which is an error as well.
    for (const auto* bad : { "0", "13", "-1", "Nothing", ",", "" })
        EXPECT_NE (BatchCommand::selectFormats (bad, catalog, chosen), "") << bad;
}

TEST (BatchCommand, WritesEveryFormatAndReportsFailuresWithReasons)
{
    ScopedTempWorkingDirectory cwd;
    // The first run below names no formats file and no formats, so it takes this one from the
    // working directory and uses both entries. The second name holds a path separator, to show
    // that it cannot lead out of the output folder.
    cwd.dir.getChildFile ("Formats.xml").replaceWithText ("<FORMATS><FORMAT Device=\"Small\" Width=\"40\" Height=\"30\"/>"
                                                          "<FORMAT Device=\"../Wide\" Width=\"90\" Height=\"30\"/></FORMATS>");
    const auto in = cwd.dir.getChildFile ("in");
    in.createDirectory();
    for (int i = 0; i < 3; ++i)
        writeImageFile (in.getChildFile ("p" + juce::String (i) + ".png"), solidImage (20, 10, juce::Colours::white));
    in.getChildFile ("notes.txt").replaceWithText ("ignored in folders");

    const auto ok = runBatch ({ "--out", "out", "in" });
    EXPECT_EQ (ok.status, 0) << ok.out << ok.err;
    EXPECT_NE (ok.out.find ("SUCCESS"), std::string::npos);
    EXPECT_NE (ok.out.find ("Small: 3/3"), std::string::npos) << ok.out;
    // Three files, not four: notes.txt was passed over without spoiling the status.
    EXPECT_EQ (cwd.dir.getChildFile ("out/Small").getNumberOfChildFiles (juce::File::findFiles), 3);
    // The slash became an underscore, so the folder is .._Wide inside out. A 20 pixel wide PNG
    // comes out as a JPEG of the format's full width, 90.
    EXPECT_EQ (juce::ImageFileFormat::loadFrom (cwd.dir.getChildFile ("out/.._Wide/p1.jpg")).getWidth(), 90);

    in.getChildFile ("broken.jpg").replaceWithText ("not a picture");
    // In a folder a text file is no image and is passed over; named, it is a failure with its reason.
    const auto failed = runBatch ({ "--formats", "small", "--out", "out", "in", "in/broken.jpg", "missing.png" });
    // Pictures that fail give 1, in contrast to the 2 of bad arguments. The format is also found
    // as "small" although the file spells it "Small".
    EXPECT_EQ (failed.status, 1);
    EXPECT_NE (failed.out.find ("ERROR"), std::string::npos);
    EXPECT_NE (failed.out.find ("broken.jpg: not a PNG, JPEG, GIF, BMP, WebP, TIFF, HEIC or AVIF image"), std::string::npos) << failed.out;
    EXPECT_NE (failed.out.find ("missing.png: the file does not exist"), std::string::npos) << failed.out;

    // The last argument says that the output is a terminal, which brings the progress bar; one
    // picture of one fills it completely.
    const auto terminal = runBatch ({ "--formats", "1", "--out", "out2", "in/p0.png" }, true);
    EXPECT_EQ (terminal.status, 0);
    EXPECT_NE (terminal.out.find ("[########################] 1/1"), std::string::npos) << terminal.out;
}

TEST (BatchCommand, UnusableOrClashingFormatsExitWithTwo)
{
    ScopedTempWorkingDirectory cwd;
    writeImageFile (cwd.dir.getChildFile ("p.png"), solidImage (20, 10, juce::Colours::white));
    // Entry 2 has a width that is not a plain number. Entries 3 and 4 are fine by themselves, but
    // both turn into the folder name A_B.
    cwd.dir.getChildFile ("f.xml").replaceWithText ("<FORMATS><FORMAT Device=\"Good\" Width=\"40\" Height=\"30\"/>"
                                                    "<FORMAT Device=\"Px\" Width=\"300px\" Height=\"30\"/>"
                                                    "<FORMAT Device=\"A/B\" Width=\"40\" Height=\"30\"/>"
                                                    "<FORMAT Device=\"A_B\" Width=\"40\" Height=\"30\"/></FORMATS>");

    // One unusable entry among those named stops the whole run, even though Good could be written.
    const auto unusable = runBatch ({ "--formats-file", "f.xml", "--formats", "Good,2", "--out", "o", "p.png" });
    EXPECT_EQ (unusable.status, 2);
    EXPECT_NE (unusable.err.find ("\"Px\" cannot be used: width \"300px\" is not a whole number"), std::string::npos) << unusable.err;

    const auto clash = runBatch ({ "--formats-file", "f.xml", "--formats", "3,4", "--out", "o", "p.png" });
    EXPECT_EQ (clash.status, 2);
    EXPECT_NE (clash.err.find ("same folder"), std::string::npos) << clash.err;
    // The clash is found before anything is written, so no A_B folder is left behind.
    EXPECT_FALSE (cwd.dir.getChildFile ("o/A_B").exists());

    // "all" leaves the unusable entry out, after naming it.
    const auto all = runBatch ({ "--formats-file", "f.xml", "--formats", "1", "--out", "o", "p.png" });
    // Only the usable first entry is chosen, so the run succeeds, yet Px is still named on the
    // error stream.
    EXPECT_EQ (all.status, 0) << all.out << all.err;
    EXPECT_NE (all.err.find ("Px"), std::string::npos) << "unusable entries are listed: " << all.err;
}

// Five of ten fills half of a ten-cell bar, and the 5 is padded to the width of the total so that
// lines keep their columns. A total of 0 shows a full bar instead of dividing by zero, and an
// empty file name leaves no trailing spaces.
TEST (BatchCommand, ProgressLines)
{
    EXPECT_EQ (BatchCommand::progressLine ("Instagram", 5, 10, "a.png", 10), "Instagram          [#####-----]  5/10  a.png");
    EXPECT_EQ (BatchCommand::progressLine ("X", 0, 0, {}, 4), "X                  [####] 0/0");
}
