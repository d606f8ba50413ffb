/*
 * Runs resize jobs on real files in temporary folders and checks what is left on disk, what the
 * result says and how the report words it. A job goes through a fixed order: settings such as
 * share or thread count, then plan(), whose empty answer means accepted, then start(), a wait in
 * the message loop until isFinished(), and getResult(). runJob wraps that path; tests that stop a
 * job, read its counters or change the disk after planning hold the job themselves. Name building,
 * list sharing and the atomic file writer are also tested directly.
 */
#include <gtest/gtest.h>

#include "core/AtomicFileWriter.h"
#include "resize/JobReport.h"
#include "resize/OutputPaths.h"
#include "resample/ImageResampler.h"
#include "core/ProcessResources.h"
#include "resize/ResizeJob.h"
#include "tests/support/TestHelpers.h"

#include <algorithm>
#include <sched.h>
#include <thread>
#include <unistd.h>

namespace
{
// Leaves type and quality at their defaults, which give JPEG files, and the problem text empty,
// which marks the format as usable.
OutputFormat format (const juce::String& name, int w = 40, int h = 30)
{
    return { name, w, h, {} };
}

// 64 x 48 has the 4:3 shape of the default 40 x 30 format, so the picture fills such an output
// without bars. Missing parent folders are made first.
juce::File photo (const juce::File& file, juce::Colour colour = juce::Colours::orange)
{
    file.getParentDirectory().createDirectory();
    return writeImageFile (file, solidImage (64, 48, colour));
}

/** Plans, runs and waits for a job; the plan's refusal comes back in `refusal`. */
ResizeJob::Result runJob (const juce::StringArray& inputs, const juce::File& out, const juce::Array<OutputFormat>& formats,
                          juce::String* refusal = nullptr)
{
    ResizeJob job (inputs, out, formats);
    const auto problem = job.plan();

    if (refusal != nullptr)
        *refusal = problem;

    // A refused job is not started; the caller gets an empty result and has to look at the refusal
    // to learn why.
    if (problem.isNotEmpty())
        return {};

    job.start();
    EXPECT_TRUE (runMessageLoopUntil ([&] { return job.isFinished(); }, 60000));
    return job.getResult();
}

// Hidden files are gathered in a second pass, so a forgotten temporary file whose name starts with
// a dot shows up in the list. The sort heeds letter case: capitals come before "_", and "_" before
// small letters. A folder that does not exist gives an empty list as well.
juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false, "*"))
        names.add (f.getFileName());
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, ".*"))
        names.add (f.getFileName());
    names.sort (false);
    return names;
}
} // namespace

TEST (OutputPaths, EveryInputGetsItsOwnName)
{
    struct Case
    {
        const char* name;
        juce::StringArray inputs;
        juce::StringArray expected;
    };

    // With ".jpg" this makes 256 bytes, one more than the 255 a file name may have.
    const juce::String longStem = juce::String::repeatedString ("n", 252);

    // Names clash by their output stem, so the input's extension and letter case make no
    // difference. A number inside a name is not read as one: "p (2)" is already taken by the
    // second p.jpg, so the third input gets a number of its own behind it, "p (2) (2)".
    const Case cases[] = {
        { "same name, two folders", { "/a/pic.jpg", "/b/pic.jpg", "/c/pic.jpg" }, { "pic.jpg", "pic (2).jpg", "pic (3).jpg" } },
        { "same stem, other extensions", { "/a/x.png", "/a/x.jpg", "/a/x.JPEG" }, { "x.jpg", "x (2).jpg", "x (3).jpg" } },
        { "letter case alone does not part them", { "/a/Pic.png", "/b/pic.jpg" }, { "Pic.jpg", "pic (2).jpg" } },
        { "a name that looks numbered", { "/a/p.jpg", "/b/p.jpg", "/c/p (2).jpg" }, { "p.jpg", "p (2).jpg", "p (2) (2).jpg" } },
        { "no extension, hidden-looking, tilde", { "/a/c", "/a/.jpg", "/a/~home.png" }, { "c.jpg", ".jpg.jpg", "~home.jpg" } },
        { "backslash is a name character", { "/a/x\\y.png" }, { "x\\y.jpg" } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (OutputPaths::outputNamesFor (c.inputs), c.expected) << c.name;

    // Names at the file-system limit are cut before the number, so they still differ.
    const auto names = OutputPaths::outputNamesFor ({ "/a/" + longStem + ".png", "/b/" + longStem + ".jpg" });
    // The extension leaves 255 - 4 = 251 bytes for a stem, and " (2)" takes another 4 from the
    // second. Cutting after the number was added would remove the very part that tells the two
    // apart.
    ASSERT_EQ (names.size(), 2);
    EXPECT_NE (names[0], names[1]);
    for (const auto& n : names)
        EXPECT_LE ((int) n.getNumBytesAsUTF8(), 255) << n;
    EXPECT_TRUE (names[1].endsWith (" (2).jpg"));
}

TEST (OutputPaths, ChildrenStayInTheirFolder)
{
    const juce::File folder ("/tmp/out");

    // juce::File::getChildFile takes a name that starts with "~" for an absolute path, which would
    // lead out of the folder, so it could not be used for these names.
    for (const juce::String name : { "~", "~user", "~x.jpg", "a\\b", "..x", " lead" })
    {
        const auto child = OutputPaths::childOf (folder, name);
        EXPECT_EQ (child.getParentDirectory(), folder) << name;
        EXPECT_EQ (child.getFileName(), name) << name;
    }

    // The root already ends in the separator, which must not be doubled.
    EXPECT_EQ (OutputPaths::childOf (juce::File ("/"), "x").getFullPathName(), "/x");
}

TEST (ResizeJob, NameClashesNeverReplaceAnotherOutput)
{
    ScopedTempDirectory tmp;
    const auto a = photo (tmp.dir.getChildFile ("a/pic.jpg"), juce::Colours::red);
    const auto b = photo (tmp.dir.getChildFile ("b/pic.jpg"), juce::Colours::blue);
    // Both have the same folder and stem and end in .jpg once written, so the input x.jpg has to
    // take the number, although it bore the plain name itself.
    const auto x1 = photo (tmp.dir.getChildFile ("a/x.png"));
    const auto x2 = photo (tmp.dir.getChildFile ("a/x.jpg"));
    const auto out = tmp.dir.getChildFile ("out");

    // The same file twice, once through "..": taken once.
    const auto again = tmp.dir.getFullPathName() + "/b/../a/pic.jpg";

    const auto result = runJob ({ a.getFullPathName(), b.getFullPathName(), x1.getFullPathName(), x2.getFullPathName(), again },
                                out, { format ("One"), format ("Two", 20, 20) });

    EXPECT_TRUE (result.succeeded()) << JobReport::fullText (result);
    EXPECT_EQ (result.numInputs, 4);

    for (const juce::String folder : { "One", "Two" })
    {
        EXPECT_EQ (namesIn (out.getChildFile (folder)), juce::StringArray ({ "pic (2).jpg", "pic.jpg", "x (2).jpg", "x.jpg" })) << folder;

        // The first input keeps the plain name: red stays red, blue went to "(2)".
        const auto red = juce::ImageFileFormat::loadFrom (out.getChildFile (folder + "/pic.jpg"));
        const auto blue = juce::ImageFileFormat::loadFrom (out.getChildFile (folder + "/pic (2).jpg"));
        ASSERT_TRUE (red.isValid() && blue.isValid());
        // The centre lies inside the picture even in Two, where 64 x 48 becomes 20 x 15 with bars
        // above and below. The tolerance of 30 allows for JPEG loss.
        EXPECT_TRUE (coloursNear (red.getPixelAt (red.getWidth() / 2, red.getHeight() / 2), juce::Colours::red, 30));
        EXPECT_TRUE (coloursNear (blue.getPixelAt (blue.getWidth() / 2, blue.getHeight() / 2), juce::Colours::blue, 30));
    }
}

TEST (ResizeJob, NeverWritesOverAnInput)
{
    struct Case
    {
        const char* name;
        std::function<juce::String (const juce::File& tmp)> input;   // the input path as listed
        std::function<void (const juce::File& tmp)> prepare;
    };

    // Each path leads to the file the job would write as out/Web/pic.jpg; the last two do so under
    // a spelling that a comparison of path text would miss.
    const Case cases[] = {
        { "directly", [] (const juce::File& t) { return t.getFullPathName() + "/out/Web/pic.jpg"; }, {} },
        // The output folder is the user's to choose, a link too; a format folder may not be one.
        { "through a symlinked output folder",
          [] (const juce::File& t) { return t.getFullPathName() + "/photos/Web/pic.jpg"; },
          [] (const juce::File& t) { ASSERT_EQ (symlink ((t.getFullPathName() + "/photos").toRawUTF8(), (t.getFullPathName() + "/out").toRawUTF8()), 0); } },
        { "through ..", [] (const juce::File& t) { return t.getFullPathName() + "/out/Other/../Web/pic.jpg"; },
          [] (const juce::File& t) { t.getChildFile ("out/Other").createDirectory(); } },
    };

    for (const auto& c : cases)
    {
        ScopedTempDirectory tmp;
        // The photo is made before prepare runs, so in the link case "out" does not exist yet and
        // the link can take that name.
        const auto real = photo (c.name == std::string ("through a symlinked output folder") ? tmp.dir.getChildFile ("photos/Web/pic.jpg")
                                                                                              : tmp.dir.getChildFile ("out/Web/pic.jpg"));
        if (c.prepare)
            c.prepare (tmp.dir);

        juce::MemoryBlock before;
        ASSERT_TRUE (real.loadFileAsData (before));

        // A second input with a free target shows that one refused file does not hold up the rest.
        const auto other = photo (tmp.dir.getChildFile ("else/other.png"));
        const auto result = runJob ({ c.input (tmp.dir), other.getFullPathName() }, tmp.dir.getChildFile ("out"), { format ("Web") });

        juce::MemoryBlock after;
        ASSERT_TRUE (real.loadFileAsData (after));
        EXPECT_EQ (before, after) << c.name;
        EXPECT_FALSE (result.succeeded()) << c.name;
        ASSERT_EQ (result.failures.size(), 1) << c.name;
        EXPECT_EQ (result.failures[0].kind, FileFailure::Kind::protectedInput) << c.name;
        EXPECT_TRUE (result.failures[0].reason.contains ("would replace the input")) << c.name;
        EXPECT_EQ (result.formats[0].written, 1) << c.name << ": the other input is still written";
        EXPECT_TRUE (JobReport::blame (result).contains ("replaced their own inputs")) << c.name;
    }
}

TEST (ResizeJob, OddNamesStayInsideTheOutputFolder)
{
    // Takes the place of the home folder before the job runs, so that a "~" read as a path would
    // land where the last check looks.
    ScopedTempHome home;
    ScopedTempDirectory tmp;
    const auto out = tmp.dir.getChildFile ("out");
    const auto tilde = photo (tmp.dir.getChildFile ("in/~pic.png"));
    const auto longName = juce::String::repeatedString ("d", 300);

    // "." and ".." would name the output folder itself and its parent, and the slash would make a
    // subfolder, so those characters become "_". "~" and ":" are plain characters in a file name
    // and stay; the name of 300 letters is cut to 255.
    const auto result = runJob ({ tilde.getFullPathName() }, out,
                                { format ("~"), format ("."), format (".."), format ("a/b"), format ("A:B"), format ("AB"), format (longName) });

    EXPECT_TRUE (result.succeeded()) << JobReport::fullText (result);
    const juce::StringArray expected { "A:B", "AB", "_", "__", "a_b", juce::String::repeatedString ("d", 255), "~" };
    EXPECT_EQ (namesIn (out), expected);
    EXPECT_TRUE (OutputPaths::childOf (OutputPaths::childOf (out, "~"), "~pic.jpg").existsAsFile());
    EXPECT_EQ (home.dir.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0) << "nothing lands in the home folder";
}

TEST (ResizeJob, RefusesFormatsThatWouldShareAFolder)
{
    ScopedTempDirectory tmp;
    const auto input = photo (tmp.dir.getChildFile ("p.png"));

    juce::String refusal;
    // The folder name of a/b becomes a_b, which the third format already has.
    runJob ({ input.getFullPathName() }, tmp.dir.getChildFile ("out"), { format ("Web"), format ("a/b"), format ("a_b") }, &refusal);

    EXPECT_TRUE (refusal.contains ("\"a/b\"") && refusal.contains ("\"a_b\"") && refusal.contains ("same folder")) << refusal;
    EXPECT_FALSE (tmp.dir.getChildFile ("out/Web").exists()) << "nothing is written when the plan is refused";

    // The fourth field holds the reason a format cannot be used; plan() passes it on in its
    // refusal.
    const OutputFormat unusable { "Bad", 0, 10, "width 0 is out of range (1 to 16384)" };
    runJob ({ input.getFullPathName() }, tmp.dir.getChildFile ("out"), { unusable }, &refusal);
    EXPECT_TRUE (refusal.contains ("Bad") && refusal.contains ("out of range")) << refusal;
}

TEST (ResizeJob, FailuresAreNamedWithTheirReasons)
{
    ScopedTempDirectory tmp;
    const auto good = photo (tmp.dir.getChildFile ("in/good.png"));
    // Judged by its content and not by its extension, so it fails as no known image type rather
    // than as a bad JPEG.
    const auto broken = tmp.dir.getChildFile ("in/broken.jpg");
    broken.replaceWithText ("not a picture");
    const auto missing = tmp.dir.getChildFile ("in/missing.png");
    const auto out = tmp.dir.getChildFile ("out");

    // An interrupted download: the first half of a real JPEG.
    const auto whole = writeImageFile (tmp.dir.getChildFile ("whole.jpg"), noiseImage (64, 64, 3));
    juce::MemoryBlock bytes;
    whole.loadFileAsData (bytes);
    const auto cut = tmp.dir.getChildFile ("in/cut.jpg");
    // The start of the file survives, so it is still recognised as JPEG and fails later, while
    // decoding, with a message about the early end.
    cut.replaceWithData (bytes.getData(), bytes.getSize() / 2);

    // A file where a format's folder must go: that format cannot write anything.
    out.createDirectory();
    out.getChildFile ("Blocked").replaceWithText ("x");

    const auto result = runJob ({ good.getFullPathName(), broken.getFullPathName(), missing.getFullPathName(), cut.getFullPathName() }, out,
                                { format ("Open"), format ("Blocked") });

    EXPECT_EQ (JobReport::title (result), "ERROR");
    EXPECT_EQ (result.formats[0].written, 1);
    EXPECT_EQ (result.formats[1].written, 0);

    const auto lines = JobReport::failureLines (result, false);
    EXPECT_TRUE (lines.contains ("broken.jpg (Open): not a PNG, JPEG, GIF, BMP, WebP, TIFF, HEIC or AVIF image")) << lines.joinIntoString ("\n");
    EXPECT_TRUE (lines.contains ("missing.png (Open): the file does not exist")) << lines.joinIntoString ("\n");
    EXPECT_TRUE (lines.contains ("cut.jpg (Open): not a readable JPEG image (Premature end of input file)"))
        << lines.joinIntoString ("\n");
    EXPECT_TRUE (lines.contains ("Blocked: cannot create the folder \"Blocked\": File exists (4 files)")) << lines.joinIntoString ("\n");
    // The three unreadable inputs give a line each in Open, while the four files of Blocked are
    // summed up in one: seven failures, four lines.
    EXPECT_EQ (lines.size(), 4) << lines.joinIntoString ("\n");
    EXPECT_EQ (JobReport::blame (result), "Some files could not be processed:");

    const auto message = JobReport::dialogMessage (result, juce::File ("/r/JobReport.txt"), 2);
    EXPECT_TRUE (message.startsWith ("Some files could not be processed:\n")) << message;
    // The limit of 2 shows two of the four lines and counts the other two. The report path is only
    // quoted, so no such file is needed.
    EXPECT_TRUE (message.endsWith ("\nand 2 more.\nReport: /r/JobReport.txt")) << message;

    const auto text = JobReport::fullText (result);
    EXPECT_TRUE (text.contains (broken.getFullPathName())) << text;
    EXPECT_TRUE (text.contains ("Open (40 x 30): 1 of 4 written")) << text;
}

TEST (ResizeJob, FullDiskKeepsTheOldOutputAndNamesTheFailure)
{
    ScopedTempDirectory tmp;

    // Noise compresses badly, so its JPEG is far larger than the file size limit below.
    const auto input = writeImageFile (tmp.dir.getChildFile ("noise.png"), noiseImage (400, 400, 7));
    const auto out = tmp.dir.getChildFile ("out");
    const auto previous = out.getChildFile ("Big/noise.jpg");
    previous.create();
    previous.replaceWithText ("the good old output");

    // A full disk in miniature: writes past 8 KB fail half way (EFBIG).
    ScopedFileSizeLimit limit (8192);
    const auto result = runJob ({ input.getFullPathName() }, out, { format ("Big", 400, 400) });
    // Lifted before the checks. It was set only after the input and the old output were on disk,
    // since those had to be written without it.
    limit.restore();

    // The old text can survive only if the new bytes are kept elsewhere until they are complete.
    EXPECT_EQ (previous.loadFileAsString(), "the good old output");
    EXPECT_EQ (namesIn (out.getChildFile ("Big")), juce::StringArray ({ "noise.jpg" })) << "no temporary file is left";
    ASSERT_EQ (result.failures.size(), 1);
    EXPECT_EQ (result.failures[0].kind, FileFailure::Kind::unwritable);
    EXPECT_EQ (result.failures[0].reason, "File too large");
    EXPECT_EQ (JobReport::blame (result), "Some files could not be written:");
}

TEST (AtomicFileWriter, AFolderThatTakesNoFileIsNamedWithTheSystemsReason)
{
    ScopedTempDirectory tmp;
    const auto locked = tmp.dir.getChildFile ("locked");
    const auto previous = locked.getChildFile ("a.jpg");
    locked.createDirectory();
    previous.replaceWithText ("the good old output");

    struct Case
    {
        juce::File folder;
        juce::String reason;
    };
    // The folder "gone" is never created. In "locked" only the folder loses its write permission;
    // a.jpg inside could still be overwritten in place, so the error also shows that the writer
    // does not fall back to that.
    std::vector<Case> cases { { tmp.dir.getChildFile ("gone"), "No such file or directory" } };

    // Root writes into any folder.
    if (geteuid() != 0 && locked.setReadOnly (true))
        cases.push_back ({ locked, "Permission denied" });

    for (const auto& c : cases)
    {
        const auto result = AtomicFileWriter::write (c.folder.getChildFile ("a.jpg"), "new", 3);
        EXPECT_EQ (result.getErrorMessage(), "cannot write into \"" + c.folder.getFullPathName() + "\": " + c.reason);
    }

    // Gives the folder its write permission back, without which the file inside could not be
    // deleted with the temporary directory.
    locked.setReadOnly (false);
    EXPECT_EQ (previous.loadFileAsString(), "the good old output");
}

TEST (ResizeJob, StopIsQuickInTheMiddleOfALargeImageAndLeavesNothingBehind)
{
    ScopedTempDirectory tmp;
    const auto input = photo (tmp.dir.getChildFile ("p.png"));
    const auto out = tmp.dir.getChildFile ("out");

    // One enormous canvas: resampling and encoding it takes seconds.
    ResizeJob job ({ input.getFullPathName() }, out, { format ("Huge", 16000, 16000) });
    ASSERT_TRUE (job.plan().isEmpty());
    job.start();
    // By the end of this pause the job is under way, with 256 million pixels to make, so the stop
    // meets running work.
    juce::Thread::sleep (300);

    job.requestStop();
    EXPECT_TRUE (runMessageLoopUntil ([&] { return job.isFinished(); }, 20000));

    // The file takes seconds; a stop noticed only after it would have left the output behind.
    const auto result = job.getResult();
    EXPECT_TRUE (result.stopped);
    EXPECT_EQ (JobReport::title (result), "STOPPED");
    EXPECT_TRUE (result.failures.isEmpty());
    // The list includes hidden files, so a temporary one would show.
    EXPECT_EQ (namesIn (out.getChildFile ("Huge")), juce::StringArray()) << "no output, no temporary file";
}

TEST (ResizeJob, AStopAfterTheLastFileStillSaysStopped)
{
    ScopedTempDirectory tmp;
    const auto input = photo (tmp.dir.getChildFile ("p.png"));

    ResizeJob job ({ input.getFullPathName() }, tmp.dir.getChildFile ("out"), { format ("A") });
    ASSERT_TRUE (job.plan().isEmpty());
    job.start();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return job.isFinished(); }, 20000));

    // The user confirmed the stop while the worker was finishing its last file.
    job.requestStop();
    // The result is read after the stop, so it has to carry the request even though the one file
    // is written and nothing was cut short.
    const auto result = job.getResult();
    EXPECT_EQ (result.formats[0].written, 1);
    EXPECT_EQ (JobReport::title (result), "STOPPED");
    EXPECT_TRUE (JobReport::dialogMessage (result, {}).startsWith ("Stopped. Written: A 1/1.")) << JobReport::dialogMessage (result, {});
}

TEST (ResizeJob, FoldersGiveTheirImagesButNoLeftovers)
{
    ScopedTempDirectory tmp;
    // Made in the order b, a, so the expected list shows that a folder's images come out sorted.
    photo (tmp.dir.getChildFile ("in/b.png"));
    photo (tmp.dir.getChildFile ("in/a.JPG"));
    tmp.dir.getChildFile ("in/notes.txt").replaceWithText ("x");
    tmp.dir.getChildFile (juce::String ("in/.a-1") + AtomicFileWriter::temporarySuffix).replaceWithText ("x");
    tmp.dir.getChildFile ("in/.hidden.png").replaceWithText ("x");
    tmp.dir.getChildFile ("empty").createDirectory();

    juce::StringArray problems;
    const auto files = ResizeJob::resolveInputs ({ tmp.dir.getFullPathName() + "/in", tmp.dir.getFullPathName() + "/in/b.png",
                                                   tmp.dir.getFullPathName() + "/empty" }, problems);

    const juce::StringArray expected { tmp.dir.getFullPathName() + "/in/a.JPG", tmp.dir.getFullPathName() + "/in/b.png" };
    EXPECT_EQ (files, expected);
    // The text file, the leftover and the hidden picture are skipped without a word; only the
    // empty folder is reported.
    ASSERT_EQ (problems.size(), 1);
    EXPECT_TRUE (problems[0].contains ("empty: no PNG, JPEG, GIF, BMP, WebP, TIFF, HEIC or AVIF images in this folder"));
}

TEST (ResizeJob, SharesSplitTheListIntoConsecutiveRuns)
{
    const struct
    {
        // The index counts from 1. The bounds agree with total * (index - 1) / count and total *
        // index / count, rounded down: 8 items in 3 shares give 0, 8 / 3 = 2, 16 / 3 = 5 and 8. In
        // the last case the product is 4000000000, more than an int holds, so it needs a wider
        // type.
        int total, index, count, start, end;
    } cases[] = {
        { 8, 1, 3, 0, 2 }, { 8, 2, 3, 2, 5 }, { 8, 3, 3, 5, 8 },
        { 5, 1, 1, 0, 5 },
        { 1, 1, 4, 0, 0 }, { 1, 4, 4, 0, 1 },   // more shares than items: some are empty
        { 0, 2, 2, 0, 0 },
        { 2000000000, 2, 3, 666666666, 1333333333 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ResizeJob::shareOf (c.total, c.index, c.count), juce::Range<int> (c.start, c.end))
            << c.index << "/" << c.count << " of " << c.total;

    // Every item in exactly one share, in order, the sizes at most one apart.
    for (int total = 0; total <= 40; ++total)
    {
        for (int count = 1; count <= 9; ++count)
        {
            // Here next is where the coming share must begin. Starting each share at the end of
            // the one before rules out gaps and overlaps, and ending at total rules out items left
            // over.
            int next = 0, smallest = total, largest = 0;
            for (int index = 1; index <= count; ++index)
            {
                const auto share = ResizeJob::shareOf (total, index, count);
                EXPECT_EQ (share.getStart(), next) << index << "/" << count << " of " << total;
                next = share.getEnd();
                smallest = juce::jmin (smallest, share.getLength());
                largest = juce::jmax (largest, share.getLength());
            }
            EXPECT_EQ (next, total);
            EXPECT_LE (largest - smallest, 1) << count << " shares of " << total;
        }
    }
}

TEST (ResizeJob, AShareDoesNotWriteOverAnInputOfAnotherShare)
{
    ScopedTempDirectory tmp;
    // The first input's output is the second input, which falls in the other share.
    const auto first = photo (tmp.dir.getChildFile ("a/pic.png"));
    const auto second = photo (tmp.dir.getChildFile ("out/Web/pic.jpg"), juce::Colours::blue);
    juce::MemoryBlock before;
    ASSERT_TRUE (second.loadFileAsData (before));

    ResizeJob job ({ first.getFullPathName(), second.getFullPathName() }, tmp.dir.getChildFile ("out"), { format ("Web") });
    // Share 1 of 2 covers the range 0 to 1 of the two inputs, so this job works on a/pic.png
    // alone. The plan still has to know the whole list, or it would not see that out/Web/pic.jpg
    // is an input.
    job.setShare (1, 2);
    ASSERT_EQ (job.plan(), "");
    EXPECT_EQ (job.getInputs(), juce::StringArray (first.getFullPathName()));
    EXPECT_EQ (job.getNumListed(), 2);
    job.start();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return job.isFinished(); }, 60000));

    const auto result = job.getResult();
    ASSERT_EQ (result.failures.size(), 1);
    EXPECT_EQ (result.failures[0].kind, FileFailure::Kind::protectedInput);
    juce::MemoryBlock after;
    ASSERT_TRUE (second.loadFileAsData (after));
    EXPECT_EQ (before, after);
}

TEST (ResizeJob, FormatsThatDrawTheSamePictureFilterItOnce)
{
    ScopedTempDirectory tmp;
    juce::StringArray inputs;

    for (int i = 0; i < 3; ++i)
        inputs.add (writeImageFile (tmp.dir.getChildFile ("in" + juce::String (i) + ".png"), noiseImage (200, 100, i)).getFullPathName());

    // Two frames around the same 100-pixel-high picture, as two phone screens of one height;
    // a third of another size.
    auto wide = format ("Wide", 300, 100), narrow = format ("Narrow", 250, 100), other = format ("Other", 90, 90);

    // PNG keeps every pixel, so the outputs can be compared exactly with the resampler's.
    for (auto* f : { &wide, &narrow, &other })
        f->type = OutputFormat::Type::png;

    const auto out = tmp.dir.getChildFile ("out");
    ResizeJob job (inputs, out, { wide, narrow, other });
    ASSERT_TRUE (job.plan().isEmpty());
    job.start();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return job.isFinished(); }, 60000));
    EXPECT_TRUE (job.getResult().succeeded());
    // The 200 x 100 source is drawn as 200 x 100 in both Wide and Narrow, which differ only in
    // their side bars, and as 90 x 45 in Other. One picture reused for each of the three inputs
    // makes 3.
    EXPECT_EQ (job.getNumPicturesShared(), 3);

    for (int i = 0; i < 3; ++i)
        for (const auto& f : { wide, narrow })
        {
            SCOPED_TRACE (f.deviceName + " " + juce::String (i));
            const auto written = juce::ImageFileFormat::loadFrom (out.getChildFile (f.deviceName).getChildFile ("in" + juce::String (i) + ".png"));
            // Resampled here for each format by itself, so a shared picture must equal one drawn
            // alone. The index i gives the same noise as when the input was written.
            const auto expected = ImageResampler::fit (noiseImage (200, 100, i), f.width, f.height, f.fit, f.background);
            ASSERT_EQ (written.getBounds(), expected.getBounds());
            int differing = 0;

            for (int y = 0; y < f.height; ++y)
                for (int x = 0; x < f.width; ++x)
                    differing += written.getPixelAt (x, y) == expected.getPixelAt (x, y) ? 0 : 1;

            EXPECT_EQ (differing, 0);
        }
}

TEST (ResizeJob, ThreadsAndWindowFollowTheCpusTheJobIsGiven)
{
    ScopedTempDirectory tmp;
    const auto input = photo (tmp.dir.getChildFile ("in/a.png")).getFullPathName();

    // Planned on a thread pinned to one CPU, as under taskset -c 0, and with the count given.
    for (const auto given : { 0, 8 })
    {
        ResizeJob job ({ input }, tmp.dir.getChildFile ("out" + juce::String (given)), { format ("A") });
        job.setThreads (given);
        // sched_setaffinity with 0 pins the calling thread only, so the plan runs on a thread of
        // its own and the test's thread keeps its CPUs. The CPU the new thread is running on is
        // one it is certainly allowed to use.
        std::thread ([&]
                     {
                         cpu_set_t one;
                         CPU_ZERO (&one);
                         CPU_SET (sched_getcpu(), &one);
                         ASSERT_EQ (sched_setaffinity (0, sizeof (one), &one), 0);
                         EXPECT_EQ (job.plan(), "");
                     })
            .join();

        // A given of 0 leaves the count to the one pinned CPU; a count that was set wins over the
        // CPUs.
        const auto expected = given > 0 ? given : 1;
        EXPECT_EQ (job.getNumThreads(), expected) << given;
        EXPECT_EQ (job.getDecodeWindow(), ResizeJob::decodeWindowFor (expected)) << given;
        EXPECT_EQ (job.getMemoryBudget(), SourceImageCache::memoryBudgetFor (ProcessResources::getUsableMemory(), expected)) << given;
    }

    EXPECT_EQ (ResizeJob::decodeWindowFor (8), 12);
    EXPECT_EQ (ResizeJob::decodeWindowFor (1), 5);
    EXPECT_EQ (ResizeJob::threadsFor (15, 24LL << 30), 15);
    EXPECT_EQ (ResizeJob::threadsFor (15, 500LL << 20), 1) << "a thread for each 256 MB of the memory";
    EXPECT_EQ (ResizeJob::threadsFor (15, 1LL << 30), 4);
    // The figures agree with 64 MB for each thread, up to 1 GB and up to a quarter of the memory:
    // 64 threads would make 4 GB and get 1 GB, and 8 threads would make 512 MB, but a quarter of
    // 400 MB is 100 MB. The product is taken before the shift.
    EXPECT_EQ (SourceImageCache::memoryBudgetFor (24LL << 30, 15), 15LL * 64 << 20);
    EXPECT_EQ (SourceImageCache::memoryBudgetFor (24LL << 30, 64), 1LL << 30);
    EXPECT_EQ (SourceImageCache::memoryBudgetFor (24LL << 30, 2), 128LL << 20);
    EXPECT_EQ (SourceImageCache::memoryBudgetFor (400LL << 20, 8), 100LL << 20);
}

TEST (ResizeJob, ThreadsThatCannotStartAreDoneWithoutAndTheJobEnds)
{
    ScopedTempDirectory tmp;
    juce::StringArray inputs;
    for (int i = 0; i < 6; ++i)
        inputs.add (photo (tmp.dir.getChildFile ("in/p" + juce::String (i) + ".png")).getFullPathName());

    struct Case
    {
        const char* name;
        std::function<bool (int start)> mayStart;   // starts count from 0: the pool's threads first, then the decoding threads
        int workerThreads, decodingThreads;
        bool written;
    };

    // With four threads asked for and none refused, starts 0 to 3 are the pool's and 4 to 7 the
    // decoders', so "start < 5" lets one decoder through. In the third case start 1 is the pool's
    // second thread: the pool stays at one thread after the refusal, and the four decoders still
    // start.
    const Case cases[] = {
        { "no decoding thread: the pool decodes for itself", [] (int start) { return start < 4; }, 4, 0, true },
        { "one decoding thread of four", [] (int start) { return start < 5; }, 4, 1, true },
        { "one thread of the pool, the second refused", [] (int start) { return start != 1; }, 1, 4, true },
        { "nothing starts", [] (int) { return false; }, 0, 0, false },
    };

    for (const auto& c : cases)
    {
        // A folder name not in use yet, so that the files of one case cannot be mistaken for those
        // of the next.
        const auto out = tmp.dir.getChildFile ("out").getNonexistentSibling();
        ResizeJob job (inputs, out, { format ("A"), format ("B", 20, 60), format ("C", 70, 20) });
        job.setThreads (4);
        std::atomic<int> starts { 0 };
        job.setThreadStartCheck ([&] { return c.mayStart (starts++); });
        ASSERT_EQ (job.plan(), "") << c.name;

        job.start();
        ASSERT_TRUE (runMessageLoopUntil ([&] { return job.isFinished(); }, 60000)) << c.name << ": the job must not wait for a thread that never ran";
        EXPECT_EQ (job.getNumWorkerThreads(), c.workerThreads) << c.name;
        EXPECT_EQ (job.getNumDecodingThreads(), c.decodingThreads) << c.name;

        const auto result = job.getResult();
        ASSERT_EQ (result.formats.size(), 3u);
        for (size_t slot = 0; slot < 3; ++slot)
            EXPECT_EQ (result.formats[slot].written, c.written ? inputs.size() : 0) << c.name << ", format " << slot;

        // With no thread at all, every input fails in every format, 3 * 6 = 18, so none goes
        // missing from the result.
        EXPECT_EQ (result.failures.size(), c.written ? 0 : 3 * inputs.size()) << c.name;
        for (const auto& failure : result.failures)
            EXPECT_EQ (failure.reason, "not enough memory to start a thread for this format") << c.name;
        EXPECT_EQ (result.succeeded(), c.written) << c.name;
    }
}

TEST (ResizeJob, AFormatFolderSwappedForALinkAfterPlanningIsNotWrittenThrough)
{
    ScopedTempDirectory tmp;
    const auto a = photo (tmp.dir.getChildFile ("in/a.png"));
    const auto b = photo (tmp.dir.getChildFile ("in/b.png"));
    const auto out = tmp.dir.getChildFile ("out");
    const auto elsewhere = tmp.dir.getChildFile ("elsewhere");
    elsewhere.getChildFile ("a.jpg").create();
    elsewhere.getChildFile ("a.jpg").replaceWithText ("not ours");

    ResizeJob job ({ a.getFullPathName(), b.getFullPathName() }, out, { format ("Web"), format ("Print") });
    // The plan already makes the format folders, which is why Web can be moved away below.
    ASSERT_EQ (job.plan(), "");

    // Between the plan and the writes, as another program could.
    ASSERT_TRUE (out.getChildFile ("Web").moveFileTo (out.getChildFile ("Web-was")));
    // A file written by its path in out/Web would now land in the other folder, where the first
    // output, a.jpg, would replace the text.
    ASSERT_EQ (symlink (elsewhere.getFullPathName().toRawUTF8(), out.getChildFile ("Web").getFullPathName().toRawUTF8()), 0);

    job.start();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return job.isFinished(); }, 60000));
    const auto result = job.getResult();

    EXPECT_EQ (namesIn (elsewhere), juce::StringArray { "a.jpg" });
    EXPECT_EQ (elsewhere.getChildFile ("a.jpg").loadFileAsString(), "not ours");
    // Nor may anything land in the folder that was Web when the plan was made.
    EXPECT_EQ (namesIn (out.getChildFile ("Web-was")), juce::StringArray());
    EXPECT_EQ (result.formats[0].written, 0);
    EXPECT_EQ (result.formats[1].written, 2) << "the other format is not held up";
    ASSERT_EQ (result.failures.size(), 2);
    for (const auto& failure : result.failures)
        EXPECT_EQ (failure.reason, "the folder \"Web\" is a link; it is left as it is");
}
