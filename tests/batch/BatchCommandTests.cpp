/*
 * Drives the batch command in two ways: in process through BatchCommand::run with string streams,
 * and as the built program at PIXOLUNE_BATCH_PATH in a child process. The child process serves
 * where a run could block, where the shell redirects its streams or where it is pinned to a CPU.
 * Tests that work on files first enter a temporary folder, and the relative paths in their
 * arguments and in Formats.xml lookups resolve against it. The exit status carries the contract
 * throughout: 0 when the run succeeded, 1 when some file or write failed, 2 when the command was
 * refused.
 */
#include <gtest/gtest.h>

#include "batch/BatchCommand.h"
#include "core/AtomicFileWriter.h"
#include "tests/support/OddFiles.h"
#include "tests/support/TestHelpers.h"

#include <map>
#include <sstream>
#include <thread>

namespace
{
// What one in-process run gave back. The two streams are kept apart because the tests check which
// of them a message lands on: refusals on standard error, the report on standard output unless a
// JSON summary takes its place there.
struct Result
{
    int status;
    std::string out, err;
};

// By default the run believes that it is not on a terminal and finds standard input at its end, so
// a test that gives no input but asks for "--files-from -" gets an empty list instead of waiting.
Result runBatch (const juce::StringArray& args, bool terminal = false, const std::string& standardInput = {})
{
    std::ostringstream out, err;
    std::istringstream in (standardInput);
    // The run comes before the str() calls, which copy what the streams hold at that moment.
    const auto status = BatchCommand::run (args, out, err, terminal, in);
    return { status, out.str(), err.str() };
}

/** Every file under root, by its path relative to root, with its bytes. */
std::map<juce::String, juce::MemoryBlock> filesUnder (const juce::File& root)
{
    // Keyed by relative path, so that the trees of two output folders can be compared entry by
    // entry although their roots differ.
    std::map<juce::String, juce::MemoryBlock> files;
    // Links are not followed, so what stands behind a linked folder is not counted. Hidden files
    // are found too, which lets a leftover temporary file show up in the count. The entry is made
    // by operator[] before the load, so a file that cannot be read still counts, with an empty
    // block.
    for (const auto& file : root.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
        file.loadFileAsData (files[file.getRelativePathFrom (root)]);
    return files;
}
} // namespace

TEST (BatchCommand, BadArgumentsExitWithTwoAndAMessage)
{
    ScopedTempWorkingDirectory cwd;
    // Each message is looked for as a part of standard error, so text around it may change freely.
    // An option at the end of the line has no value and must be refused like one with a bad value:
    // "--max-pixels" last and "--max-pixels 2e8" share a message, as only plain digits count as a
    // whole number.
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
    // The folder has to exist, or its case would fail for a missing path instead of for having no
    // images in it.
    cwd.dir.getChildFile ("empty-folder").createDirectory();

    for (const auto& [args, message] : cases)
    {
        const auto result = runBatch (args);
        EXPECT_EQ (result.status, 2) << args.joinIntoString (" ");
        EXPECT_NE (result.err.find (message), std::string::npos) << args.joinIntoString (" ") << " said: " << result.err;
    }

    // Well-formed XML with the wrong root element. Only the status is fixed here, not the wording.
    cwd.dir.getChildFile ("bad.xml").replaceWithText ("<NOPE/>");
    EXPECT_EQ (runBatch ({ "--formats-file", "bad.xml", "--out", "o", "x.png" }).status, 2);
}

TEST (BatchCommand, HelpAndListing)
{
    // An empty working folder matters for the listing: a Formats.xml found there would replace the
    // built-in formats, as other tests use on purpose.
    ScopedTempWorkingDirectory cwd;
    const auto help = runBatch ({ "--help" });
    EXPECT_EQ (help.status, 0);
    EXPECT_NE (help.out.find ("Usage: pixolune-batch"), std::string::npos);

    const auto list = runBatch ({ "--list" });
    EXPECT_EQ (list.status, 0);
    // The number in front is the one to give to --formats and counts from 1, so entry 8 here is
    // index 7 in the catalog. Fields are separated by tabs.
    EXPECT_NE (list.out.find ("8\tInstagram\t1080 x 1080"), std::string::npos);

    // The real binary answers too, without a display or a message loop.
    juce::ChildProcess process;
    // Fatal if it does not start, since neither the output nor the exit code would mean anything
    // then.
    ASSERT_TRUE (process.start (juce::StringArray { PIXOLUNE_BATCH_PATH, "--help" }));
    EXPECT_TRUE (process.readAllProcessOutput().contains ("--formats-file"));
    EXPECT_EQ (process.getExitCode(), 0u);
}

TEST (BatchCommand, FormatSelection)
{
    FormatCatalog catalog;
    // The built-in catalog has twelve entries, which is what the "all" case and the refused number
    // 13 below depend on. Adding a format means changing both.
    ASSERT_TRUE (catalog.loadFromText (FormatCatalog::getBuiltInText()));

    // Numbers in a selection count from 1 and the chosen indices from 0, so "8,10" gives 7 and 9.
    // Names match whatever their case, blanks after a comma are dropped, and quotes may enclose a
    // name. The order given is kept and a repeat counts once: "Full HD",8,8 gives 9 and then 7.
    const std::pair<const char*, std::vector<int>> cases[] = {
        { "all", { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 } },
        { "1", { 0 } },
        { "8,10", { 7, 9 } },
        { "instagram, Full HD", { 7, 9 } },
        { "\"Full HD\",8,8", { 9, 7 } },
    };
    for (const auto& [selection, expected] : cases)
    {
        // A new array for each selection, so that indices of the case before cannot end up in this
        // one.
        juce::Array<int> chosen;
        EXPECT_EQ (BatchCommand::selectFormats (selection, catalog, chosen), "") << selection;
        // Compared as a sequence, so a selection with the right formats in another order fails.
        EXPECT_EQ (std::vector<int> (chosen.begin(), chosen.end()), expected) << selection;
    }

    // 0 and 13 lie just outside the numbers 1 to 12, and "," and "" name no format at all. Only
    // the message is checked, not what the array holds after a refusal.
    juce::Array<int> chosen;
    for (const auto* bad : { "0", "13", "-1", "Nothing", ",", "" })
        EXPECT_NE (BatchCommand::selectFormats (bad, catalog, chosen), "") << bad;
}

TEST (BatchCommand, WritesEveryFormatAndReportsFailuresWithReasons)
{
    ScopedTempWorkingDirectory cwd;
    // The device name also names the output folder. The slash in "../Wide" must become an
    // underscore, which gives the folder ".._Wide" inside the output folder; taken as a path it
    // would lead out of it.
    cwd.dir.getChildFile ("Formats.xml").replaceWithText ("<FORMATS><FORMAT Device=\"Small\" Width=\"40\" Height=\"30\"/>"
                                                          "<FORMAT Device=\"../Wide\" Width=\"90\" Height=\"30\"/></FORMATS>");
    const auto in = cwd.dir.getChildFile ("in");
    in.createDirectory();
    for (int i = 0; i < 3; ++i)
        writeImageFile (in.getChildFile ("p" + juce::String (i) + ".png"), solidImage (20, 10, juce::Colours::white));
    // Must not change the counts: the folder then holds four files, and the report still has to
    // say 3/3.
    in.getChildFile ("notes.txt").replaceWithText ("ignored in folders");

    // Without --formats each entry of Formats.xml is written, so three inputs give three files in
    // both folders.
    const auto ok = runBatch ({ "--out", "out", "in" });
    EXPECT_EQ (ok.status, 0) << ok.out << ok.err;
    EXPECT_NE (ok.out.find ("SUCCESS"), std::string::npos);
    EXPECT_NE (ok.out.find ("Small: 3/3"), std::string::npos) << ok.out;
    EXPECT_EQ (cwd.dir.getChildFile ("out/Small").getNumberOfChildFiles (juce::File::findFiles), 3);
    // The output has the full width of its format, 90, although the input is only 20 wide. The
    // entry names no type, and p1.png comes out as p1.jpg.
    EXPECT_EQ (juce::ImageFileFormat::loadFrom (cwd.dir.getChildFile ("out/.._Wide/p1.jpg")).getWidth(), 90);

    // The name ends like an image's and the content is text, so the reason has to come from the
    // bytes and not from the extension.
    in.getChildFile ("broken.jpg").replaceWithText ("not a picture");
    // In a folder a text file is no image and is passed over; named, it is a failure with its reason.
    const auto failed = runBatch ({ "--formats", "small", "--out", "out", "in", "in/broken.jpg", "missing.png" });
    // Failures of single files give 1 and not 2: the command itself was valid and the rest of the
    // work was done.
    EXPECT_EQ (failed.status, 1);
    EXPECT_NE (failed.out.find ("ERROR"), std::string::npos);
    EXPECT_NE (failed.out.find ("broken.jpg: not a PNG, JPEG, GIF, BMP, WebP, TIFF, HEIC or AVIF image"), std::string::npos) << failed.out;
    EXPECT_NE (failed.out.find ("missing.png: the file does not exist"), std::string::npos) << failed.out;

    // The last argument makes the run believe it is on a terminal, which is where the bar is
    // drawn. One file of one fills the bar completely.
    const auto terminal = runBatch ({ "--formats", "1", "--out", "out2", "in/p0.png" }, true);
    EXPECT_EQ (terminal.status, 0);
    EXPECT_NE (terminal.out.find ("[########################] 1/1"), std::string::npos) << terminal.out;

    // --quiet drops the progress, on a terminal or not, and keeps the closing line and the report.
    for (const auto onTerminal : { false, true })
    {
        const auto quiet = runBatch ({ "--quiet", "--formats", "small", "--out", "out3", "in/p0.png", "in/p1.png" }, onTerminal);
        EXPECT_EQ (quiet.status, 0);
        // rfind with position 0 can only match at the very start, so this is a "starts with"
        // check: a progress line printed before the closing line would make it fail.
        EXPECT_EQ (quiet.out.rfind ("SUCCESS: 2 file(s)", 0), 0u) << "only the closing line: " << quiet.out;

        // One good input beside the broken one: the good one leaves no trace in the output, and
        // the report of the failure is what it starts with. -q is the short form of --quiet.
        const auto quietFailure = runBatch ({ "-q", "--formats", "small", "--out", "out3", "in/p0.png", "in/broken.jpg" }, onTerminal);
        EXPECT_EQ (quietFailure.status, 1);
        EXPECT_EQ (quietFailure.out.rfind ("ERROR", 0), 0u) << "only the report: " << quietFailure.out;
        EXPECT_NE (quietFailure.out.find ("broken.jpg: not a PNG"), std::string::npos) << quietFailure.out;
    }
}

// The real program in a process of its own, so that one that waits on a file is ended, not waited for.
TEST (BatchCommand, WhatIsNoFileToReadIsNamedWithItsReasonInFoldersListsAndArguments)
{
    ScopedTempWorkingDirectory cwd;
    OddFiles odd;
    // A single small format, so that o/VGA is the only output folder to be counted below.
    cwd.dir.getChildFile ("f.xml").replaceWithText ("<FORMATS><FORMAT Device=\"VGA\" Width=\"64\" Height=\"48\"/></FORMATS>");
    const auto folder = cwd.dir.getChildFile ("p");
    folder.createDirectory();
    writeImageFile (folder.getChildFile ("photo.png"), solidImage (20, 10, juce::Colours::white));
    // Two FIFOs that differ in name only. The one named like an image must be reported with its
    // reason, the one called "pipe" must be passed over without a word.
    odd.fifo (folder.getChildFile ("x.jpg"));
    odd.fifo (folder.getChildFile ("pipe"));
    OddFiles::socket (folder.getChildFile ("s.png"));
    OddFiles::link (folder.getChildFile ("zero.jpg"));
    OddFiles::loop (folder.getChildFile ("loop.jpg"));
    OddFiles::dangling (folder.getChildFile ("gone.png"));
    // A folder whose name ends like an image's. It must be named as a folder and not be taken for
    // a picture.
    folder.getChildFile ("sub.jpg").createDirectory();
    // These two stand outside the folder and reach the command through the list, since a file that
    // is named takes another way in than one found by searching a folder.
    const auto named = odd.fifo (cwd.dir.getChildFile ("named.jpg"));
    const auto namedLoop = OddFiles::loop (cwd.dir.getChildFile ("named-loop.png"));
    cwd.dir.getChildFile ("list.txt").replaceWithText (named.getFullPathName() + "\n" + namedLoop.getFullPathName() + "\n");

    // Root reads any file whatever its permissions.
    const auto locked = folder.getChildFile ("locked.jpg");
    // A valid image, so that its permissions are the only reason left for a failure.
    writeImageFile (locked, solidImage (20, 10, juce::Colours::white));
    // The order counts: root is ruled out first, and chmod to 0 then takes away reading as well as
    // writing. If any step does not succeed, the file remains an ordinary readable image and the
    // expectations below change with canLock.
    const auto canLock = geteuid() != 0 && locked.setReadOnly (true) && chmod (locked.getFullPathName().toRawUTF8(), 0) == 0;

    juce::ChildProcess batch;
    // Folder, list and plain argument are mixed in one call, so each way in has to survive the odd
    // files of the others. Standard error is captured too, so a message is found whichever stream
    // carries it.
    ASSERT_TRUE (batch.start (juce::StringArray { PIXOLUNE_BATCH_PATH, "--formats-file", "f.xml", "--out", "o", "p", "--files-from", "list.txt",
                                                  OddFiles::dangling (cwd.dir.getChildFile ("named-gone.jpg")).getFullPathName() },
                              juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
    // Opening a FIFO for reading blocks until somebody opens it for writing, and nobody does here.
    // A command that tried would never end, hence the limit of 60 seconds and the kill after it.
    const auto finished = batch.waitForProcessToFinish (60000);
    if (! finished)
        batch.kill();
    ASSERT_TRUE (finished) << "the command waits on a file";

    const auto said = batch.readAllProcessOutput();
    EXPECT_EQ (batch.getExitCode(), 1u) << said;
    EXPECT_TRUE (cwd.dir.getChildFile ("o/VGA/photo.jpg").existsAsFile()) << said;
    // photo.jpg is there in either case. Where the permissions could not be taken away, locked.jpg
    // is a good image too and makes it two. Folders are counted as well, so an output folder for
    // sub.jpg would show.
    EXPECT_EQ (cwd.dir.getChildFile ("o/VGA").getNumberOfChildFiles (juce::File::findFilesAndDirectories), canLock ? 1 : 2);

    for (const auto* line : { "p/x.jpg: a FIFO, not a regular file", "p/s.png: a socket, not a regular file",
                              "p/zero.jpg: a device, not a regular file", "p/loop.jpg: a link that loops",
                              "p/gone.png: a link to nothing", "p/sub.jpg: a folder, not a file",
                              "named.jpg: a FIFO, not a regular file", "named-loop.png: a link that loops",
                              "named-gone.jpg: a link to nothing" })
        EXPECT_TRUE (said.contains (line)) << line << " in " << said;

    if (canLock)
        EXPECT_TRUE (said.contains ("p/locked.jpg: cannot be read: Permission denied")) << said;

    // The whole output is searched for the word, so this also relies on the reasons saying "FIFO":
    // one that said "pipe" about another file would fail here.
    EXPECT_FALSE (said.contains ("pipe")) << "a FIFO not named like an image is passed over like any other file";
    EXPECT_FALSE (odd.hadToLetGo());
}

TEST (BatchCommand, ListShowsEveryAttributeUnderEachUsableFormat)
{
    ScopedTempWorkingDirectory cwd;
    // Three entries for three cases: one that sets the attributes, one that leaves nearly
    // everything to the defaults, and one that cannot be used because {size} is no known
    // placeholder.
    cwd.dir.getChildFile ("f.xml").replaceWithText ("<FORMATS><FORMAT Device=\"Shop\" Width=\"40\" Height=\"30\" Type=\"webp\" Quality=\"70\""
                                                    " Background=\"#102030\" Fit=\"cover\" Enlarge=\"no\" FileName=\"{name}-{width}\""
                                                    " MaxSize=\"300KB\" Metadata=\"copyright\"/>"
                                                    "<FORMAT Device=\"Icon\" Width=\"40\" Height=\"30\" Type=\"png\"/>"
                                                    "<FORMAT Device=\"Odd\" Width=\"40\" Height=\"30\" FileName=\"{size}\"/></FORMATS>");

    // The unusable third entry does not make the listing fail; the status is still 0.
    const auto list = runBatch ({ "--formats-file", "f.xml", "--list" });
    ASSERT_EQ (list.status, 0) << list.err;

    // Cuts the text from one entry's heading up to the next. A missing head gives an empty string,
    // on which the positive checks fail. If only the next heading is missing, the length is larger
    // than what remains and substr stops at the end.
    const auto blockOf = [&] (const std::string& head, const std::string& next)
    {
        const auto start = list.out.find (head);
        return start == std::string::npos ? std::string() : list.out.substr (start, list.out.find (next) - start);
    };

    // The lines are matched with their leading tab and line end, so a value with anything after it
    // does not pass. MaxSize is listed in bytes with KB as 1000: "300KB" is shown as 300000.
    const auto shop = blockOf ("1\tShop\t40 x 30", "2\tIcon");
    for (const auto* line : { "\tType=\"webp\"\n", "\tQuality=\"70\"\n", "\tBackground=\"#102030\"\n", "\tFit=\"cover\"\n",
                              "\tEnlarge=\"no\"\n", "\tFileName=\"{name}-{width}\"\n", "\tMetadata=\"copyright\"\n", "\tMaxSize=\"300000\"\n" })
        EXPECT_NE (shop.find (line), std::string::npos) << line << " in " << shop;

    // A PNG has no quality; the defaults are shown as they are.
    const auto icon = blockOf ("2\tIcon\t40 x 30\tPNG\n", "3\tOdd");
    // On an empty block this and the next check would pass; the lines searched for after them are
    // what proves that the block was found.
    EXPECT_EQ (icon.find ("Quality"), std::string::npos) << icon;
    EXPECT_EQ (icon.find ("MaxSize"), std::string::npos) << icon;
    for (const auto* line : { "\tType=\"png\"\n", "\tBackground=\"black\"\n", "\tFit=\"contain\"\n", "\tEnlarge=\"yes\"\n", "\tFileName=\"{name}\"\n",
                              "\tMetadata=\"none\"\n" })
        EXPECT_NE (icon.find (line), std::string::npos) << line << " in " << icon;

    // An unusable entry gives its reason, not values it does not have.
    const auto odd = list.out.substr (list.out.find ("3\tOdd"));
    EXPECT_NE (odd.find ("cannot be used: file name \"{size}\": {size} is not one of"), std::string::npos) << odd;
    EXPECT_EQ (odd.find ("FileName="), std::string::npos) << odd;
}

TEST (BatchCommand, UnusableOrClashingFormatsExitWithTwo)
{
    ScopedTempWorkingDirectory cwd;
    writeImageFile (cwd.dir.getChildFile ("p.png"), solidImage (20, 10, juce::Colours::white));
    // The numbers used below are positions in this list, counted from 1 and including the entries
    // that cannot be used: Good 1, Px 2, A/B 3, A_B 4, Gif 5, Icon 6. An entry put in between
    // shifts them.
    cwd.dir.getChildFile ("f.xml").replaceWithText ("<FORMATS><FORMAT Device=\"Good\" Width=\"40\" Height=\"30\"/>"
                                                    "<FORMAT Device=\"Px\" Width=\"300px\" Height=\"30\"/>"
                                                    "<FORMAT Device=\"A/B\" Width=\"40\" Height=\"30\"/>"
                                                    "<FORMAT Device=\"A_B\" Width=\"40\" Height=\"30\"/>"
                                                    "<FORMAT Device=\"Gif\" Width=\"40\" Height=\"30\" Type=\"gif\"/>"
                                                    "<FORMAT Device=\"Icon\" Width=\"40\" Height=\"30\" Type=\"Png\" Background=\"TRANSPARENT\"/></FORMATS>");

    // Selected by name and by number in one list. The usable Good does not save the run: one
    // selected entry that cannot be used refuses it as a whole.
    const auto unusable = runBatch ({ "--formats-file", "f.xml", "--formats", "Good,2", "--out", "o", "p.png" });
    EXPECT_EQ (unusable.status, 2);
    EXPECT_NE (unusable.err.find ("\"Px\" cannot be used: width \"300px\" is not a whole number"), std::string::npos) << unusable.err;

    const auto badType = runBatch ({ "--formats-file", "f.xml", "--formats", "Gif", "--out", "o", "p.png" });
    EXPECT_EQ (badType.status, 2);
    EXPECT_NE (badType.err.find ("\"Gif\" cannot be used: type \"gif\" is not one of jpeg, png, webp"), std::string::npos) << badType.err;

    const auto list = runBatch ({ "--formats-file", "f.xml", "--list" });
    EXPECT_NE (list.out.find ("5\tGif\t40 x 30\tcannot be used: type \"gif\""), std::string::npos) << list.out;
    // "Png" and "TRANSPARENT" are accepted in any mix of cases and shown in one fixed form.
    EXPECT_NE (list.out.find ("6\tIcon\t40 x 30\tPNG, transparent\n"), std::string::npos) << list.out;

    const auto icon = runBatch ({ "--formats-file", "f.xml", "--formats", "icon", "--out", "o", "p.png" });
    EXPECT_EQ (icon.status, 0) << icon.err;
    // The folder takes the spelling of the catalog, "Icon", not that of the selection, "icon". The
    // file's extension follows the type of the format.
    EXPECT_TRUE (cwd.dir.getChildFile ("o/Icon/p.png").existsAsFile());

    // The slash of "A/B" becomes an underscore, which is the name of entry 4. Both would write
    // o/A_B/p.jpg, so the run is refused, and the folder must not have been made by then.
    const auto clash = runBatch ({ "--formats-file", "f.xml", "--formats", "3,4", "--out", "o", "p.png" });
    EXPECT_EQ (clash.status, 2);
    EXPECT_NE (clash.err.find ("same folder"), std::string::npos) << clash.err;
    EXPECT_FALSE (cwd.dir.getChildFile ("o/A_B").exists());

    // "all" leaves the unusable entry out, after naming it.
    const auto all = runBatch ({ "--formats-file", "f.xml", "--formats", "1", "--out", "o", "p.png" });
    // Entry 1 is the selection here, so entries that cannot be used do not stop the run, yet
    // standard error still names Px.
    EXPECT_EQ (all.status, 0) << all.out << all.err;
    EXPECT_NE (all.err.find ("Px"), std::string::npos) << "unusable entries are listed: " << all.err;
}

TEST (BatchCommand, ProgressLines)
{
    // The last argument is the width of the bar: 5 of 10 files fill 5 of 10 cells. The name is
    // padded so that bars of different formats start in the same column, and the 5 is padded to
    // the two digits of the total.
    EXPECT_EQ (BatchCommand::progressLine ("Instagram", 5, 10, "a.png", 10), "Instagram          [#####-----]  5/10  a.png");
    // A total of 0 must not be divided by: the bar is shown as full. With no file name the line
    // ends after the count, without trailing blanks.
    EXPECT_EQ (BatchCommand::progressLine ("X", 0, 0, {}, 4), "X                  [####] 0/0");
}

TEST (BatchCommand, ListShardSummaryAndEndOfOptionsArguments)
{
    // Shares count from 1 to N, and the cases sit on the edges: 0/3 and 4/3 are refused, 3/3 is
    // accepted. A sign, a blank, a second slash or a number too large for an int is refused as not
    // being K/N at all.
    const struct
    {
        juce::StringArray args;
        const char* error;   // empty: accepted
    } cases[] = {
        { { "--out", "o", "--files-from" }, "--files-from needs a file name, or - for standard input" },
        { { "--out", "o", "--files-from", "" }, "--files-from needs a file name" },
        { { "--out", "o", "--files-from", "-", "--files-from", "-" }, "standard input is read only once" },
        { { "--out", "o", "-0", "x.png" }, "-0 is for --files-from lists, and none is given" },
        { { "--out", "o", "x.png", "--shard" }, "--shard needs K/N" },
        { { "--out", "o", "x.png", "--shard", "0/3" }, "--shard 0/3: K must be from 1 to 3" },
        { { "--out", "o", "x.png", "--shard", "4/3" }, "--shard 4/3: K must be from 1 to 3" },
        { { "--out", "o", "x.png", "--shard", "2/1" }, "--shard 2/1: K must be 1 (shares count from 1)" },
        { { "--out", "o", "x.png", "--shard", "1/0" }, "--shard 1/0: N, the number of shares, must be at least 1" },
        { { "--out", "o", "x.png", "--shard", "2" }, "--shard \"2\" is not K/N" },
        { { "--out", "o", "x.png", "--shard", "1/3/4" }, "--shard \"1/3/4\" is not K/N" },
        { { "--out", "o", "x.png", "--shard", "-1/3" }, "--shard \"-1/3\" is not K/N" },
        { { "--out", "o", "x.png", "--shard", " 1/3" }, "is not K/N" },
        { { "--out", "o", "x.png", "--shard", "1/99999999999" }, "is not K/N" },
        { { "--out", "o", "x.png", "--summary", "xml" }, "--summary needs the format of the summary; the one there is: json" },
        { { "--out", "o", "x.png", "--summary" }, "--summary needs the format" },
        { { "--out", "o", "--", "--help" }, "" },
        { { "--out", "o", "--" }, "no input files or folders given" },
        { { "--out", "o", "--files-from", "a.txt", "--null", "--files-from", "-", "--shard", "3/3", "--summary", "json" }, "" },
    };

    for (const auto& c : cases)
    {
        // New options for each case, because inputs and lists would otherwise pile up from one
        // case to the next.
        BatchCommand::Options options;
        // Parsing alone must not open any file: a.txt and x.png do not exist here, and the
        // accepted case still has to pass.
        const auto error = BatchCommand::parseArguments (c.args, options);

        // An accepted case needs a check of its own: any error text contains the empty string, so
        // contains would let every error through.
        if (*c.error == 0)
            EXPECT_EQ (error, "") << c.args.joinIntoString (" ");
        else
            EXPECT_TRUE (error.contains (c.error)) << c.args.joinIntoString (" ") << " said: " << error;
    }

    // What the accepted ones mean.
    BatchCommand::Options afterDashes;
    // After "--" words that look like options are inputs, in the order given, and the "--shard" at
    // the end no longer asks for a value. The two flags checked below must stay unset for the same
    // reason.
    EXPECT_EQ (BatchCommand::parseArguments ({ "--out", "o", "a.png", "--", "--help", "-0", "--shard" }, afterDashes), "");
    EXPECT_EQ (afterDashes.inputs, juce::StringArray ("a.png", "--help", "-0", "--shard"));
    EXPECT_FALSE (afterDashes.showHelp);
    EXPECT_FALSE (afterDashes.nulSeparated);

    BatchCommand::Options lists;
    EXPECT_EQ (BatchCommand::parseArguments ({ "--files-from", "a.txt", "-0", "--files-from", "-", "--shard", "2/5", "--summary", "json", "--out", "o" }, lists), "");
    // The lists keep their order, and "-" is stored like any other name.
    EXPECT_EQ (lists.fileLists, juce::StringArray ("a.txt", "-"));
    EXPECT_TRUE (lists.nulSeparated);
    // The share is kept as it was typed, counted from 1, not turned into an index from 0.
    EXPECT_EQ (lists.shardIndex, 2);
    EXPECT_EQ (lists.shardCount, 5);
    EXPECT_TRUE (lists.jsonSummary);

    // Through run: a specific message and exit 2, as for the other options.
    const auto bad = runBatch ({ "--shard", "5/4", "--out", "o", "x.png" });
    EXPECT_EQ (bad.status, 2);
    // The program name in front is added by run; the errors that parseArguments returns do not
    // need it.
    EXPECT_NE (bad.err.find ("pixolune-batch: --shard 5/4: K must be from 1 to 4"), std::string::npos) << bad.err;
}

TEST (BatchCommand, FileListsAreSplitIntoPaths)
{
    // The size is given by hand because some of the texts hold NUL bytes, and a length taken from
    // the C string would stop at the first one.
    const auto bytes = [] (const char* text, size_t size) { return juce::MemoryBlock (text, size); };
    const struct
    {
        juce::MemoryBlock data;
        // Stands for -0: when set, entries end at NUL bytes and a line end is part of a name; when
        // not set, a NUL byte is an error.
        bool nul;
        juce::StringArray paths;
        const char* error;
    } cases[] = {
        { bytes ("a.png\nb c.jpg\n", 14), false, { "a.png", "b c.jpg" }, "" },
        { bytes ("a.png\r\nb.png", 12), false, { "a.png", "b.png" }, "" },                     // CR LF, no final line end
        { bytes ("\n\n a.png \n\n", 11), false, { " a.png " }, "" },                          // blanks are part of names
        { bytes ("a\0b\nc\0\0", 7), true, { "a", "b\nc" }, "" },                              // NUL lists may hold line ends
        { bytes ("a.png\0b.png", 11), false, {}, "it holds NUL bytes; give -0 for a NUL-separated list" },
        { bytes ("\xc3\xa9t\xc3\xa9.png\n", 10), false, juce::StringArray (juce::String (juce::CharPointer_UTF8 ("\xc3\xa9t\xc3\xa9.png"))), "" },
        { bytes ("", 0), true, {}, "" },
    };

    for (const auto& c : cases)
    {
        // The array starts with an entry to show that paths are appended. If splitting cleared the
        // array first, remove (0) would take away a real path and the comparison would fail. After
        // an error the content is not checked.
        juce::StringArray paths { "before" };
        EXPECT_EQ (BatchCommand::splitFileList (c.data, c.nul, paths), c.error) << c.data.toString();
        if (*c.error == 0)
        {
            paths.remove (0);
            EXPECT_EQ (paths, c.paths) << c.data.toString();
        }
    }
}

TEST (BatchCommand, FileListsFromFilesAndStandardInput)
{
    ScopedTempWorkingDirectory cwd;
    const auto in = cwd.dir.getChildFile ("in");
    in.createDirectory();
    for (auto name : { "a.png", "b.png", "c.png" })
        writeImageFile (in.getChildFile (name), solidImage (20, 10, juce::Colours::white));
    // One relative and one full path, since a list may mix them.
    cwd.dir.getChildFile ("list.txt").replaceWithText ("in/a.png\r\n" + in.getChildFile ("b.png").getFullPathName() + "\r\n");

    // The inputs of the list and those on the command line are added together: two from the list
    // and c.png make three outputs.
    const auto fromFile = runBatch ({ "--formats", "1", "--out", "o", "--files-from", "list.txt", "in/c.png" });
    EXPECT_EQ (fromFile.status, 0) << fromFile.err;
    EXPECT_EQ (cwd.dir.getChildFile ("o").findChildFiles (juce::File::findFiles, true).size(), 3);

    // The length has to be given: built from the literal alone, the string would end at the first
    // NUL. Two names of 8 characters with a NUL each make 18.
    const std::string nulList ("in/a.png\0in/c.png\0", 18);
    const auto fromInput = runBatch ({ "--formats", "1", "--out", "p", "-0", "--files-from", "-" }, false, nulList);
    EXPECT_EQ (fromInput.status, 0) << fromInput.err;
    EXPECT_EQ (cwd.dir.getChildFile ("p").findChildFiles (juce::File::findFiles, true).size(), 2);

    // As PowerShell 5 writes a list: UTF-16 after its mark, CR LF.
    cwd.dir.getChildFile ("utf16.txt").replaceWithText ("in/a.png\r\nin/b.png\r\n", true, true);
    const auto fromUtf16 = runBatch ({ "--formats", "1", "--out", "u", "--files-from", "utf16.txt" });
    EXPECT_EQ (fromUtf16.status, 0) << fromUtf16.err;
    EXPECT_EQ (cwd.dir.getChildFile ("u").findChildFiles (juce::File::findFiles, true).size(), 2);

    cwd.dir.getChildFile ("empty.txt").replaceWithText ("\n\n");
    // The mark ff fe announces UTF-16 with the low byte first. Then follow an "a" and the unit
    // dc00, a low surrogate with no high one before it. The literal is split because "\xfea" would
    // read the a as another hex digit.
    cwd.dir.getChildFile ("broken16.txt").replaceWithData ("\xff\xfe" "a\0\0\xdc", 6);
    // Reading /dev/zero never comes to an end, so a device has to be refused by its kind before
    // its content is read, whether it is named directly or through a link.
    OddFiles::link (cwd.dir.getChildFile ("zero.txt"));
    const std::pair<juce::StringArray, const char*> refused[] = {
        { { "--files-from", "nope.txt" }, "--files-from nope.txt: there is no such file" },
        { { "--files-from", "in" }, "--files-from in is a folder, not a list" },
        { { "--files-from", "empty.txt" }, "the lists name no files or folders" },
        { { "--files-from", "-" }, "the lists name no files or folders" },
        { { "--files-from", "/dev/zero" }, "--files-from /dev/zero: a device, not a regular file or a pipe" },
        { { "--files-from", "zero.txt" }, "--files-from zero.txt: a device, not a regular file or a pipe" },
        { { "--files-from", "broken16.txt" }, "--files-from broken16.txt: line 1: not UTF-16 text (a lone low surrogate)" },
    };

    for (const auto& [args, message] : refused)
    {
        // A copy, because the table is constant. The output folder is added so that a missing
        // --out cannot be the reason for the refusal.
        auto all = args;
        all.addArray ({ "--out", "q" });
        const auto result = runBatch (all);
        EXPECT_EQ (result.status, 2) << all.joinIntoString (" ");
        EXPECT_NE (result.err.find (message), std::string::npos) << all.joinIntoString (" ") << " said: " << result.err;
    }

    // The same kind of data as above but without -0. The list is refused as a whole rather than
    // used up to the first NUL.
    const std::string nulInLines ("in/a.png\0in/b.png\n", 18);
    const auto mixed = runBatch ({ "--out", "q", "--files-from", "-" }, false, nulInLines);
    EXPECT_EQ (mixed.status, 2);
    EXPECT_NE (mixed.err.find ("--files-from -: it holds NUL bytes; give -0"), std::string::npos) << mixed.err;
}

// As a shell's <(find ...) or a named FIFO gives it: read as it comes, however slowly.
TEST (BatchCommand, FileListsFromAFifoAreReadAsTheyAreWritten)
{
    ScopedTempWorkingDirectory cwd;
    OddFiles odd;
    for (auto name : { "a.png", "b.png" })
        writeImageFile (cwd.dir.getChildFile (name), solidImage (20, 10, juce::Colours::white));

    const auto fifo = odd.fifo (cwd.dir.getChildFile ("list"));
    // The writer needs a thread of its own: opening a FIFO for writing blocks until the other end
    // is opened for reading, and that happens in the run below. The file is captured by value, so
    // the thread does not depend on the variable outside.
    std::thread writer ([fifo]
                        {
                            const auto fd = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY);
                            [[maybe_unused]] auto written = ::write (fd, "a.png\n", 6);
                            // Leaves the FIFO open but empty for a while. A reader that took the
                            // first piece for the whole list would miss b.png; the list ends only
                            // when the writer closes it.
                            juce::Thread::sleep (300);
                            written = ::write (fd, "b.png\n", 6);
                            ::close (fd);
                        });

    const auto run = runBatch ({ "--formats", "1", "--out", "o", "--files-from", "list" });
    // The thread must be joined before its object is destroyed, or the program is terminated.
    writer.join();
    EXPECT_EQ (run.status, 0) << run.err;
    EXPECT_EQ (cwd.dir.getChildFile ("o").findChildFiles (juce::File::findFiles, true).size(), 2);
    EXPECT_FALSE (odd.hadToLetGo());
}

TEST (BatchCommand, SummaryIsJsonOfWrittenAndFailedFilesPerFormat)
{
    ScopedTempWorkingDirectory cwd;
    // The quotes in the device name also test the summary, since the name appears there as a value
    // and inside the output paths.
    cwd.dir.getChildFile ("Formats.xml").replaceWithText ("<FORMATS><FORMAT Device=\"S &quot;q&quot;\" Width=\"40\" Height=\"30\"/>"
                                                          "<FORMAT Device=\"T\" Width=\"30\" Height=\"30\"/></FORMATS>");
    // Names JSON must escape: quote, backslash, a bell, a line end, and one beyond 16 bits.
    const juce::String odd (juce::CharPointer_UTF8 ("q\"b\\\a\nz\xf0\x9f\x93\xb7.png"));
    writeImageFile (cwd.dir.getChildFile (odd), solidImage (20, 10, juce::Colours::white));
    cwd.dir.getChildFile ("broken.png").replaceWithText ("not a picture");

    // The "--" keeps the odd file name from being read as an option. With --summary json standard
    // output belongs to the summary alone.
    const auto run = runBatch ({ "--summary", "json", "--out", "o", "--", odd, "broken.png" });
    EXPECT_EQ (run.status, 1);
    EXPECT_EQ (run.out.find ("\\a"), std::string::npos) << "JSON has no \\a escape";
    EXPECT_NE (run.err.find ("ERROR"), std::string::npos) << "the report goes to standard error: " << run.err;

    juce::var summary;
    // The whole of standard output is parsed, so a stray progress or report line on it would fail
    // here. It is read as UTF-8 because one name has a character outside ASCII.
    ASSERT_TRUE (juce::JSON::parse (juce::String::fromUTF8 (run.out.data(), (int) run.out.size()), summary).wasOk()) << run.out;
    EXPECT_EQ ((int) summary["status"], 1);
    EXPECT_FALSE ((bool) summary["succeeded"]);
    // Without --shard the run counts as share 1.
    EXPECT_EQ ((int) summary["shard"]["index"], 1);
    EXPECT_EQ ((int) summary["listed"], 2);

    const auto* formats = summary["formats"].getArray();
    ASSERT_NE (formats, nullptr);
    ASSERT_EQ (formats->size(), 2);
    const auto& first = formats->getReference (0);
    EXPECT_EQ (first["name"].toString(), "S \"q\"");
    ASSERT_EQ (first["written"].size(), 1);
    // Paths in the summary are full ones. Just the last extension of the input is replaced, and
    // the odd characters of the name must come back unchanged after parsing.
    EXPECT_EQ (first["written"][0].toString(), cwd.dir.getChildFile ("o/S \"q\"/" + odd.upToLastOccurrenceOf (".", false, false) + ".jpg").getFullPathName());
    ASSERT_EQ (first["failed"].size(), 1);
    EXPECT_EQ (first["failed"][0]["input"].toString(), cwd.dir.getChildFile ("broken.png").getFullPathName());
    EXPECT_EQ (first["failed"][0]["kind"].toString(), "unreadable");
    EXPECT_TRUE (first["failed"][0]["reason"].toString().startsWith ("not a ")) << first["failed"][0]["reason"].toString();
    EXPECT_EQ (formats->getReference (1)["failed"].size(), 1) << "failures are listed with their own format";

    // A refused run still answers in JSON, with the reason.
    const auto refused = runBatch ({ "--summary", "json", "--formats", "9", "--out", "o", "broken.png" });
    // The catalog has two entries, so number 9 does not exist. The message in the JSON starts
    // without the program name that standard error has in front.
    EXPECT_EQ (refused.status, 2);
    juce::var refusal;
    ASSERT_TRUE (juce::JSON::parse (juce::String (refused.out), refusal).wasOk()) << refused.out;
    EXPECT_EQ ((int) refusal["status"], 2);
    EXPECT_TRUE (refusal["error"].toString().startsWith ("no format \"9\"")) << refused.out;
}

TEST (BatchCommand, ThreeShardsThroughGnuParallelWriteWhatOneRunWrites)
{
    ScopedTempWorkingDirectory cwd;
    cwd.dir.getChildFile ("Formats.xml").replaceWithText ("<FORMATS><FORMAT Device=\"Small\" Width=\"40\" Height=\"30\"/>"
                                                          "<FORMAT Device=\"Tall\" Width=\"20\" Height=\"50\"/></FORMATS>");
    // Eight inputs in shares of 2, 3 and 3; the pic names clash across all three shares, and
    // one input of the third share fails.
    const char* const listed[] = { "a/pic.png", "a/one.png", "b/pic.png", "b/two.png", "b/PIC.jpg",
                                   "c/pic.png", "c/three.png", "c/broken.png" };
    juce::String list;
    int seed = 1;
    for (auto path : listed)
    {
        const auto file = cwd.dir.getChildFile (path);
        file.getParentDirectory().createDirectory();
        if (file.getFileName() == "broken.png")
            file.replaceWithText ("not a picture");
        else
            writeImageFile (file, noiseImage (64 + seed, 48, seed));
        // Each input gets another size and another seed, so two outputs whose clashing names were
        // swapped between inputs would differ in their bytes.
        ++seed;
        list << path << "\n";
    }
    cwd.dir.getChildFile ("list.txt").replaceWithText (list);

    // The run to compare with: the same list in one go. It ends with 1 because of broken.png.
    const auto single = runBatch ({ "--out", "single", "--files-from", "list.txt" });
    EXPECT_EQ (single.status, 1) << single.err;

    // The recipe of the README.
    const juce::String recipe = "parallel --will-cite -j3 '" + juce::String (PIXOLUNE_BATCH_PATH)
                              + "' --files-from list.txt --shard {}/3 --out out --summary json --quiet '>' shard-{}.json ::: 1 2 3";
    // The quotes around > in the recipe keep the outer shell from acting on it, so GNU parallel
    // hands it to each job and each one writes its own shard-K.json, with K put in for {}.
    juce::ChildProcess parallel;
    ASSERT_TRUE (parallel.start (juce::StringArray { "/bin/sh", "-c", "cd '" + cwd.dir.getFullPathName() + "' && " + recipe },
                                 juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
    // The output is read to its end before the wait, so the jobs cannot get stuck on a full pipe.
    const auto said = parallel.readAllProcessOutput();
    ASSERT_TRUE (parallel.waitForProcessToFinish (120000)) << said;
    EXPECT_EQ (parallel.getExitCode(), 1u) << "GNU parallel counts failed shards: one had a broken file. " << said;

    const auto one = filesUnder (cwd.dir.getChildFile ("single"));
    const auto shards = filesUnder (cwd.dir.getChildFile ("out"));
    // Seven good inputs in two formats make 14 files.
    EXPECT_EQ (one.size(), 14u);
    // Names clash without regard to case and are numbered in the order of the whole list: a/pic is
    // plain, b/pic is (2), b/PIC is (3), c/pic is (4). The third share has to arrive at (4)
    // although it handles only one of these files itself.
    EXPECT_TRUE (one.count ("Small/PIC (3).jpg") == 1 && one.count ("Tall/pic (4).jpg") == 1);
    ASSERT_EQ (shards.size(), one.size());
    for (const auto& [path, bytes] : one)
    {
        // Fatal when the path is missing, because at() in the next line would throw.
        ASSERT_EQ (shards.count (path), 1u) << path;
        EXPECT_TRUE (shards.at (path) == bytes) << path << " differs";
    }

    // Each shard wrote its own outputs and reported them; no path twice.
    std::map<juce::String, int> writers;
    int failedInShard3 = 0;
    for (int k = 1; k <= 3; ++k)
    {
        juce::var summary;
        const auto text = cwd.dir.getChildFile ("shard-" + juce::String (k) + ".json").loadFileAsString();
        ASSERT_TRUE (juce::JSON::parse (text, summary).wasOk()) << text;
        EXPECT_EQ ((int) summary["shard"]["index"], k);
        // The eight inputs are divided into 2, 3 and 3.
        EXPECT_EQ ((int) summary["inputs"], k == 1 ? 2 : 3);
        for (const auto& format : *summary["formats"].getArray())
        {
            for (const auto& path : *format["written"].getArray())
                ++writers[juce::File (path.toString()).getRelativePathFrom (cwd.dir.getChildFile ("out"))];
            if (k == 3)
                failedInShard3 += format["failed"].size();
        }
    }
    // As many reported paths as there are files, and each reported once below: nothing left out
    // and nothing written by two shares.
    EXPECT_EQ (writers.size(), one.size());
    for (const auto& [path, count] : writers)
        EXPECT_EQ (count, 1) << path;
    // One broken input, reported once for each of the two formats.
    EXPECT_EQ (failedInShard3, 2);
}

TEST (BatchCommand, MoreSharesThanFilesAndFolderProblemsReportedOnce)
{
    ScopedTempWorkingDirectory cwd;
    writeImageFile (cwd.dir.getChildFile ("p.png"), solidImage (20, 10, juce::Colours::white));
    cwd.dir.getChildFile ("nothing").createDirectory();

    // An empty folder is a problem of the whole command and not of one input. The first share
    // alone reports it, so that several shares do not repeat it.
    const auto first = runBatch ({ "--formats", "1", "--shard", "1/4", "--out", "o", "p.png", "nothing" });
    EXPECT_EQ (first.status, 1) << "the first share names the empty folder: " << first.out;
    EXPECT_NE (first.out.find ("nothing"), std::string::npos) << first.out;

    // With one file and four shares some shares have nothing to do. That counts as success, and
    // the folder problem must not turn up here again.
    const auto empty = runBatch ({ "--formats", "1", "--shard", "3/4", "--out", "o", "p.png", "nothing" });
    EXPECT_EQ (empty.status, 0) << empty.out << empty.err;
    EXPECT_NE (empty.out.find ("SUCCESS: 0 file(s)"), std::string::npos) << empty.out;
}

TEST (BatchCommand, WhatStandsAtAnOutputsNameIsKeptAndThatFileFails)
{
    ScopedTempWorkingDirectory cwd;
    cwd.dir.getChildFile ("Formats.xml").replaceWithText ("<FORMATS><FORMAT Device=\"Small\" Width=\"40\" Height=\"30\"/></FORMATS>");
    for (auto name : { "a.png", "b.png", "c.png" })
        writeImageFile (cwd.dir.getChildFile (name), solidImage (20, 10, juce::Colours::white));
    const auto folder = cwd.dir.getChildFile ("o/Small");
    // Creates o/Small on the way, which has to exist before the link below can be placed in it.
    folder.getChildFile ("a.jpg").createDirectory();
    // The link leads to a folder, the working folder itself, so an output that followed it would
    // land beside the inputs; that is what the last checks look for.
    ASSERT_EQ (symlink (cwd.dir.getFullPathName().toRawUTF8(), folder.getChildFile ("b.jpg").getFullPathName().toRawUTF8()), 0);

    const auto run = runBatch ({ "--summary", "json", "--out", "o", "a.png", "b.png", "c.png" });
    EXPECT_EQ (run.status, 1) << run.err;
    EXPECT_NE (run.err.find ("a.png: a folder named \"a.jpg\" is in the way; it is left as it is"), std::string::npos) << run.err;

    juce::var summary;
    ASSERT_TRUE (juce::JSON::parse (juce::String (run.out), summary).wasOk()) << run.out;
    const auto& small = summary["formats"][0];
    // The two blocked names do not stop the run: c.png is still written.
    ASSERT_EQ (small["written"].size(), 1);
    EXPECT_TRUE (small["written"][0].toString().endsWith ("c.jpg"));
    ASSERT_EQ (small["failed"].size(), 2);
    // Failures are listed in the order of the inputs, so the link of b.png comes second.
    EXPECT_EQ (small["failed"][1]["reason"].toString(), "a link named \"b.jpg\" is in the way; it is left as it is");

    EXPECT_TRUE (folder.getChildFile ("a.jpg").isDirectory());
    EXPECT_TRUE (folder.getChildFile ("b.jpg").isSymbolicLink());
    EXPECT_TRUE (cwd.dir.getChildFile ("c.png").existsAsFile()) << "the linked folder is not written into";
    // Would exist if b.jpg had been put into the folder behind the link.
    EXPECT_FALSE (cwd.dir.getChildFile ("b.jpg").exists());
}

TEST (BatchCommand, ALostWriteIsExitOneWithWhatWasLostAndWhy)
{
    ScopedTempWorkingDirectory cwd;
    writeImageFile (cwd.dir.getChildFile ("p.png"), solidImage (20, 10, juce::Colours::white));

    // Writes to /dev/full fail with "No space left on device", and ">&-" starts the program with
    // standard output closed. The status has to tell of the loss even where both streams are full
    // and no message can get out.
    const struct
    {
        const char* arguments;
        const char* redirection;
        int status;
        const char* message;   // on standard error; empty when standard error is what is full
    } cases[] = {
        { "--formats 1 --out o p.png", ">/dev/null", 0, "" },
        { "--formats 1 --out o --summary json p.png", ">/dev/full", 1, "the summary could not be written to standard output: No space left on device" },
        { "--formats 1 --out o p.png", ">/dev/full", 1, "could not be written to standard output: No space left on device" },
        { "--help", ">/dev/full", 1, "the help text could not be written to standard output: No space left on device" },
        { "--list", ">/dev/full", 1, "the list of formats could not be written to standard output: No space left on device" },
        { "--formats 1 --out o --summary json p.png", "2>/dev/full >/dev/null", 1, "" },
        { "--formats 1 --out o p.png", ">/dev/full 2>/dev/full", 1, "" },
        { "--formats 1 --out o p.png", ">&-", 1, "could not be written to standard output: Bad file descriptor" },
        { "--formats 99 --out o p.png", "2>/dev/full", 2, "" },   // a refusal stays one
    };

    for (const auto& c : cases)
    {
        const auto errFile = cwd.dir.getChildFile ("err.txt");
        // Deleted before each run, so that a message left by the case before cannot pass for this
        // one's.
        errFile.deleteFile();
        // Standard error goes to the file only where a message is expected; the other cases
        // redirect it themselves or do not look at it.
        const auto redirection = juce::String (c.redirection) + (*c.message != 0 ? " 2>err.txt" : "");
        // With exec the program takes the place of the shell, so the exit code and the waiting
        // below concern the program itself.
        const auto line = "cd '" + cwd.dir.getFullPathName() + "' && exec '" + PIXOLUNE_BATCH_PATH + "' " + c.arguments + " " + redirection;

        juce::ChildProcess child;
        // No stream is asked for, as the redirections in the command line decide where the output
        // goes.
        ASSERT_TRUE (child.start (juce::StringArray { "/bin/sh", "-c", line }, 0)) << line;
        ASSERT_TRUE (child.waitForProcessToFinish (60000)) << "hangs: " << line;
        EXPECT_EQ (child.getExitCode(), (juce::uint32) c.status) << line;

        if (*c.message != 0)
            EXPECT_TRUE (errFile.loadFileAsString().contains (c.message)) << line << " said: " << errFile.loadFileAsString();
    }
}

TEST (BatchCommand, ThreadsAndMemoryFollowTheLimitsOrTheOptions)
{
    ScopedTempWorkingDirectory cwd;
    writeImageFile (cwd.dir.getChildFile ("p.png"), solidImage (40, 30, juce::Colours::white));

    // 1025 is a whole number and still refused, so the count of threads has an upper limit as well
    // as a lower one.
    for (const auto* bad : { "0", "-2", "x", "1025", "" })
        EXPECT_EQ (runBatch ({ "--threads", bad, "--out", "o", "p.png" }).status, 2) << bad;
    for (const auto* bad : { "0", "-2", "x", "1.5", "" })
        EXPECT_EQ (runBatch ({ "--memory", bad, "--out", "o", "p.png" }).status, 2) << bad;
    EXPECT_NE (runBatch ({ "--out", "o", "p.png", "--threads" }).err.find ("--threads needs a whole number"), std::string::npos);
    EXPECT_NE (runBatch ({ "--out", "o", "p.png", "--memory", "1.5" }).err.find ("--memory needs a whole number of megabytes"), std::string::npos);

    // The real command pinned to one CPU, as a task of a cluster would be, then told otherwise.
    const auto run = [&] (const juce::String& command)
    {
        juce::ChildProcess process;
        EXPECT_TRUE (process.start (juce::StringArray { "/bin/sh", "-c", "cd '" + cwd.dir.getFullPathName() + "' && " + command + " 2>&1" }));
        const auto said = process.readAllProcessOutput();
        EXPECT_TRUE (process.waitForProcessToFinish (60000));
        EXPECT_EQ (process.getExitCode(), 0u) << said;
        return said;
    };
    const juce::String batch = "'" + juce::String (PIXOLUNE_BATCH_PATH) + "' --formats 1 --verbose";

    // taskset leaves the process one CPU, and the default number of threads has to follow that and
    // not the CPUs of the machine. The files decoded ahead are four more than the threads in both
    // runs: 1 + 4 = 5 here, 6 + 4 = 10 below.
    const auto pinned = run ("taskset -c 0 " + batch + " --out a p.png");
    EXPECT_TRUE (pinned.contains ("pixolune-batch: 1 thread(s), 5 file(s) decoded ahead at most, a memory budget of 64 MB")) << pinned;
    EXPECT_TRUE (pinned.contains ("1 decoding thread(s) started")) << pinned;

    // Still pinned to one CPU: the options win over what the limits would give.
    const auto told = run ("taskset -c 0 " + batch + " --threads 6 --memory 300 --out b p.png");
    EXPECT_TRUE (told.contains ("pixolune-batch: 6 thread(s), 10 file(s) decoded ahead at most, a memory budget of 300 MB")) << told;
    EXPECT_TRUE (told.contains ("6 decoding thread(s) started")) << told;
}

TEST (BatchCommand, AFormatFolderThatIsALinkIsRefusedBeforeAnythingIsWritten)
{
    ScopedTempWorkingDirectory cwd;
    cwd.dir.getChildFile ("Formats.xml").replaceWithText ("<FORMATS><FORMAT Device=\"Small\" Width=\"40\" Height=\"30\"/>"
                                                          "<FORMAT Device=\"VGA\" Width=\"64\" Height=\"48\"/></FORMATS>");
    writeImageFile (cwd.dir.getChildFile ("p.png"), solidImage (20, 10, juce::Colours::white));
    // Has the very name that the output of p.png would get, so a run that went through the link
    // would overwrite it and change the text checked below.
    cwd.dir.getChildFile ("elsewhere/p.jpg").create();
    cwd.dir.getChildFile ("elsewhere/p.jpg").replaceWithText ("not ours");
    cwd.dir.getChildFile ("o").createDirectory();
    // A relative link is resolved from the folder it stands in, here o, so it leads to the folder
    // made above.
    ASSERT_EQ (symlink ("../elsewhere", cwd.dir.getChildFile ("o/VGA").getFullPathName().toRawUTF8()), 0);

    const auto run = runBatch ({ "--out", "o", "p.png" });
    EXPECT_EQ (run.status, 2);
    EXPECT_NE (run.err.find ("the format folder \"" + cwd.dir.getChildFile ("o/VGA").getFullPathName().toStdString() + "\" is a link"),
               std::string::npos) << run.err;
    EXPECT_EQ (filesUnder (cwd.dir.getChildFile ("elsewhere")).size(), 1u);
    EXPECT_EQ (cwd.dir.getChildFile ("elsewhere/p.jpg").loadFileAsString(), "not ours");
    // Small comes first in the catalog and nothing is wrong with it. Checking each folder only
    // when its turn came would have created it already.
    EXPECT_FALSE (cwd.dir.getChildFile ("o/Small").exists()) << "refused before any folder is made";
}

TEST (BatchCommand, ALaterRunRemovesWhatAKilledOneLeftAndSaysSo)
{
    ScopedTempWorkingDirectory cwd;
    cwd.dir.getChildFile ("Formats.xml").replaceWithText ("<FORMATS><FORMAT Device=\"Small\" Width=\"40\" Height=\"30\"/></FORMATS>");
    writeImageFile (cwd.dir.getChildFile ("p.png"), solidImage (20, 10, juce::Colours::white));

    // What a killed writer leaves: an unlocked temporary file, older than the next run.
    const auto left = cwd.dir.getChildFile (juce::String ("o/Small/.p-9f3a") + AtomicFileWriter::temporarySuffix);
    // Makes the folder o/Small too, so the run finds it there with the leftover inside.
    left.create();
    left.replaceWithText ("half an output");
    // Set last, because writing the text would bring the time back to now.
    left.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::minutes (5));

    const auto run = runBatch ({ "--verbose", "--out", "o", "p.png" });
    EXPECT_EQ (run.status, 0) << run.err;
    EXPECT_NE (run.err.find ("pixolune-batch: 1 leftover temporary file(s) removed"), std::string::npos) << run.err;
    EXPECT_FALSE (left.exists());
    // Hidden files are counted as well, so a single file means that the output is there and no
    // temporary file is left, neither the old one nor one of this run.
    EXPECT_EQ (filesUnder (cwd.dir.getChildFile ("o")).size(), 1u);
}
