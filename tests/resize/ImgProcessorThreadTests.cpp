/*
 * Runs single resize workers on small files in temporary folders and checks the JPEGs they leave,
 * the progress they report and the failures they record. A worker gets its list of files and a
 * source cache over the same list when it is built, and its callback, if any, before the thread
 * starts. The callback fills local variables that the tests read once the thread has ended. Some
 * tests put the worker under pressure with little address space, a file size limit or an abort,
 * and then check that no partial output or false count remains.
 */
#include <gtest/gtest.h>

#include "resize/ImgProcessorThread.h"
#include "tests/support/ExifFixtures.h"
#include "tests/support/TestHelpers.h"


namespace
{
/** The decoded sources of a job of one format, as the job gives its workers. */
std::shared_ptr<SourceImageCache> sourcesFor (const juce::StringArray& files, int w, int h)
{
    // The 1 is the number of workers that share the cache. A higher number would make the cache
    // wait for workers that these tests never start, as the last test does on purpose.
    auto cache = std::make_shared<SourceImageCache> (files, 1);
    cache->setFormats ({ OutputFormat { "Test", w, h, {} } });
    return cache;
}

// One call of the progress callback, kept for checking after the run. Progress reaches 1.0 with
// the last file.
struct Report
{
    double progress;
    juce::String text;
};

/** Runs one worker to the end (or its abort) and collects its reports. */
std::vector<Report> runWorker (const juce::StringArray& files, const juce::File& folder, int w, int h,
                               std::function<void (ImgProcessorThread&, const Report&)> onReport = {})
{
    std::vector<Report> reports;
    juce::CriticalSection lock;
    // Declared after the vector and the lock, so it is destroyed before them, and the callback
    // never outlives what it refers to.
    ImgProcessorThread worker ("Test", files, folder, w, h, sourcesFor (files, w, h));
    worker.progressCallback = [&] (double p, const juce::String& t)
    {
        const juce::ScopedLock sl (lock);
        reports.push_back ({ p, t });
        // Runs inside the callback, with the lock held and before the worker goes on. This lets a
        // test act at an exact point of the run, such as asking for an abort after the first file.
        // The report passed on is a reference into the vector, good only for this call, since the
        // next push_back may move the entries.
        if (onReport)
            onReport (worker, reports.back());
    };
    worker.startThread();
    // An ASSERT would not compile here, because it returns without a value. After a timeout the
    // test therefore goes on and is marked as failed.
    EXPECT_TRUE (worker.waitForThreadToExit (60000));
    return reports;
}

juce::Image loadImage (const juce::File& f)
{
    return juce::ImageFileFormat::loadFrom (f);
}

// JPEG is lossy, so pure black and white may come back a little off. The two ranges leave a wide
// gap: a mid grey is neither, and a blurred edge cannot pass for one or the other.
bool isBlack (juce::Colour c)  { return c.getRed() < 24 && c.getGreen() < 24 && c.getBlue() < 24; }
bool isWhite (juce::Colour c)  { return c.getRed() > 230 && c.getGreen() > 230 && c.getBlue() > 230; }
} // namespace

TEST (ImgProcessorThread, FitsCentredOnBlackWithExactBars)
{
    struct Case
    {
        int srcW, srcH, dstW, dstH;
        juce::Rectangle<int> imageArea;   // where the picture must land
    };

    const auto cannotWriteInto = [] (const juce::File& folder, const char* reason)
    {
        return "cannot write into \"" + folder.getFullPathName() + "\": " + reason;
    };

    // The smaller of the two scales wins and the rest is split evenly. For 4000 x 3000 into 1024 x
    // 1024 the scales are 0.256 and 0.341, so the picture becomes 1024 x 768 and starts at (1024 -
    // 768) / 2 = 128. For 100 x 100 into 1920 x 1080 the scale is 10.8, which gives 1080 x 1080
    // starting at (1920 - 1080) / 2 = 420.
    const Case cases[] = {
        { 4000, 3000, 1024, 1024, { 0, 128, 1024, 768 } },    // reduced, bars above and below
        { 100, 100, 1920, 1080, { 420, 0, 1080, 1080 } },     // enlarged, bars left and right
        { 300, 100, 300, 100, { 0, 0, 300, 100 } },           // same size, no bars
    };

    ScopedTempDirectory tmp;

    for (const auto& c : cases)
    {
        // A fresh name per case: the image cache knows files by path and modification second.
        const auto name = "in" + juce::String (c.srcW) + "x" + juce::String (c.srcH);
        const auto input = writeImageFile (tmp.dir.getChildFile (name + ".png"), solidImage (c.srcW, c.srcH, juce::Colours::white));
        const auto out = tmp.dir.getChildFile ("out");
        // The worker does not create its output folder; a missing one counts as a failure.
        out.createDirectory();

        const auto reports = runWorker ({ input.getFullPathName() }, out, c.dstW, c.dstH);
        ASSERT_EQ (reports.size(), 1u);
        EXPECT_EQ (reports[0].progress, 1.0);
        // The space in front makes sure the text holds the bare file name and not the end of a
        // path.
        EXPECT_TRUE (reports[0].text.endsWith (" " + name + ".png 1/1")) << reports[0].text;

        const auto result = loadImage (out.getChildFile (name + ".jpg"));
        ASSERT_TRUE (result.isValid());
        ASSERT_EQ (result.getWidth(), c.dstW);
        ASSERT_EQ (result.getHeight(), c.dstH);

        // Probe a few pixels inside and outside each edge of the image area, clear of JPEG ringing.
        const auto inner = c.imageArea.reduced (4);
        for (const auto& p : { inner.getTopLeft(), inner.getBottomRight(), inner.getCentre() })
            EXPECT_TRUE (isWhite (result.getPixelAt (p.x, p.y))) << p.x << "," << p.y;

        const auto outer = c.imageArea.expanded (4);
        for (const auto& p : { outer.getTopLeft(), outer.getBottomRight() })
            if (result.getBounds().contains (p))
                EXPECT_TRUE (isBlack (result.getPixelAt (p.x, p.y))) << p.x << "," << p.y;

        out.deleteRecursively();
    }
}

TEST (ImgProcessorThread, TransparentAreasComeOutBlack)
{
    ScopedTempDirectory tmp;
    juce::Image source (juce::Image::ARGB, 200, 100, true);   // fully transparent
    // Only the right half gets colour. JPEG has no alpha channel, so the left half has to be
    // blended onto something, and that must be black.
    source.clear ({ 100, 0, 100, 100 }, juce::Colours::red);
    const auto input = writeImageFile (tmp.dir.getChildFile ("alpha.png"), source);

    // The canvas has the size of the source, so nothing is scaled and the edge stays at x = 100.
    // The probes at 40 and 160 lie 60 pixels to either side of it.
    runWorker ({ input.getFullPathName() }, tmp.dir, 200, 100);

    const auto result = loadImage (tmp.dir.getChildFile ("alpha.jpg"));
    ASSERT_TRUE (result.isValid());
    EXPECT_TRUE (isBlack (result.getPixelAt (40, 50)));
    EXPECT_GT (result.getPixelAt (160, 50).getRed(), 230);
}

TEST (ImgProcessorThread, ReportsEveryFileAndExactlyOneFinalOne)
{
    ScopedTempDirectory tmp;
    juce::StringArray files;
    for (int i = 0; i < 49; ++i)
        files.add (writeImageFile (tmp.dir.getChildFile ("img" + juce::String (i) + ".png"),
                                   solidImage (8, 6, juce::Colours::green)).getFullPathName());
    const auto out = tmp.dir.getChildFile ("out");
    out.createDirectory();

    const auto reports = runWorker (files, out, 16, 16);

    ASSERT_EQ (reports.size(), 49u);
    // One worker takes the files in list order, so report i belongs to file i but counts from one:
    // img0.png comes with 1/49 and img48.png with 49/49. The separator is written as UTF-8 bytes,
    // which CharPointer_UTF8 makes JUCE read as such.
    for (size_t i = 0; i < reports.size(); ++i)
        EXPECT_EQ (reports[i].text, juce::String (juce::CharPointer_UTF8 ("Test \xc2\xb7 img")) + juce::String ((int) i) + ".png "
                                        + juce::String ((int) i + 1) + "/49");
    // Exact equality is meant. Adding up 49 fractions could end just below 1.0, and whoever waits
    // for the final report would then miss it.
    EXPECT_EQ (reports.back().progress, 1.0);
    EXPECT_EQ (std::count_if (reports.begin(), reports.end(), [] (auto& r) { return r.progress >= 1.0; }), 1);
    EXPECT_EQ (out.getNumberOfChildFiles (juce::File::findFiles), 49);
}

TEST (ImgProcessorThread, NamesWhatCannotBeReadOrWrittenAndStillEndsOnce)
{
    ScopedTempDirectory tmp;
    const auto good = writeImageFile (tmp.dir.getChildFile ("good.png"), solidImage (10, 10, juce::Colours::blue));
    const auto bmp = tmp.dir.getChildFile ("picture.bmp");
    // The text begins with the two letters that open a real bitmap, but the rest is no header, so
    // the file must be refused as no image at all.
    bmp.replaceWithText ("BM not really a bitmap");
    const auto missing = tmp.dir.getChildFile ("missing.png");
    const auto out = tmp.dir.getChildFile ("out");
    out.createDirectory();

    // The reasons are listed in the order in which the files are tried, and written counts the
    // files that succeeded. The two differ per case, while the progress checks below follow from
    // the number of files alone.
    struct Case
    {
        const char* name;
        juce::StringArray files;
        juce::File folder;
        int w, h;
        int written;
        juce::StringArray reasons;
    };

    // The reason has to carry the folder's full path and the system's own words for the error, so
    // a missing folder and a plain file in its place can be told apart.
    const auto cannotWriteInto = [] (const juce::File& folder, const char* reason)
    {
        return "cannot write into \"" + folder.getFullPathName() + "\": " + reason;
    };

    // In the first case the good file stands between two bad ones, so it shows that a failure does
    // not end the run. The last file there fails as well, and must still bring progress to 1.0. An
    // empty list has no last file and therefore gives no report at all.
    const Case cases[] = {
        { "bmp and missing files", { bmp.getFullPathName(), good.getFullPathName(), missing.getFullPathName() }, out, 20, 20, 1,
          { "not a PNG, JPEG, GIF, BMP, WebP, TIFF, HEIC or AVIF image", "the file does not exist" } },
        { "output folder missing", { good.getFullPathName() }, tmp.dir.getChildFile ("nowhere"), 20, 20, 0,
          { cannotWriteInto (tmp.dir.getChildFile ("nowhere"), "No such file or directory") } },
        { "output folder is a file", { good.getFullPathName() }, good, 20, 20, 0, { cannotWriteInto (good, "Not a directory") } },
        { "zero width", { good.getFullPathName() }, out, 0, 20, 0, { "the format has no area" } },
        { "empty list", {}, out, 20, 20, 0, {} },
    };

    for (const auto& c : cases)
    {
        // Built here and not through runWorker, which returns only the reports, while this test
        // also needs the failures and the count.
        ImgProcessorThread worker ("Test", c.files, c.folder, c.w, c.h, sourcesFor (c.files, c.w, c.h));
        std::vector<double> progress;
        worker.progressCallback = [&] (double p, const juce::String&) { progress.push_back (p); };
        worker.startThread();
        ASSERT_TRUE (worker.waitForThreadToExit (60000)) << c.name;

        juce::StringArray reasons;
        for (const auto& failure : worker.getFailures())
            reasons.add (failure.reason);

        EXPECT_EQ (worker.getProcessedCount(), c.written) << c.name;
        EXPECT_EQ (reasons, c.reasons) << c.name;
        EXPECT_EQ ((int) progress.size(), c.files.size()) << c.name << ": every file moves the bar";
        EXPECT_EQ (std::count (progress.begin(), progress.end(), 1.0), c.files.isEmpty() ? 0 : 1) << c.name;
        // Failed files are not a stop: the worker went through its whole list.
        EXPECT_FALSE (worker.wasStopped()) << c.name;
    }

    // The worker must report the missing folder and not create it on the way.
    EXPECT_FALSE (tmp.dir.getChildFile ("nowhere").exists());
}

TEST (ImgProcessorThread, ACanvasThatGetsNoMemoryFailsItsFileNotTheProgram)
{
    ScopedTempDirectory tmp;
    const auto good = writeImageFile (tmp.dir.getChildFile ("good.png"), solidImage (10, 10, juce::Colours::blue));
    const auto out = tmp.dir.getChildFile ("out");
    out.createDirectory();

    // The largest canvas a format may ask for: 805 MB that a tight address space cannot give.
    ImgProcessorThread worker ("Huge", { good.getFullPathName() }, out, 16384, 16384, sourcesFor ({ good.getFullPathName() }, 16384, 16384));
    {
        // 256 MiB of headroom is about a third of what the canvas needs, but leaves room for the
        // thread and the small source. The block lifts the limit again before the checks run.
        ScopedAddressSpaceHeadroom headroom (256u << 20);

        // Without the limit the canvas might well be granted and the file written, so the checks
        // below would mean nothing. The skip leaves the test before the thread is started.
        if (! headroom.active)
            GTEST_SKIP() << "the address space cannot be limited here";

        worker.startThread();
        ASSERT_TRUE (worker.waitForThreadToExit (60000));
    }

    // An ASSERT, because the next line reads the first entry.
    ASSERT_EQ (worker.getFailures().size(), 1);
    EXPECT_EQ (worker.getFailures()[0].reason, "not enough memory for its 16384 x 16384 canvas");
    EXPECT_EQ (worker.getProcessedCount(), 0);
    // Folders and files are both counted, so a temporary file left by the failed attempt would
    // show as well.
    EXPECT_EQ (out.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST (ImgProcessorThread, ReplacesExistingOutputAndNamesByInput)
{
    ScopedTempDirectory tmp;
    const auto out = tmp.dir.getChildFile ("out");
    out.createDirectory();

    const auto stale = out.getChildFile ("photo.jpg");
    // 100,000 times 11 characters make 1.1 million bytes. If the new picture were written over the
    // start of the old file without shortening it, the size check below would catch the rest.
    stale.replaceWithText (juce::String::repeatedString ("stale data ", 100000));

    const auto a = writeImageFile (tmp.dir.getChildFile ("photo.PNG"), solidImage (30, 20, juce::Colours::white));
    // A name without an extension: the content decides how it is read, and .jpg is added for the
    // output.
    const auto b = writeImageFile (tmp.dir.getChildFile ("c"), solidImage (30, 20, juce::Colours::white));

    const auto reports = runWorker ({ a.getFullPathName(), b.getFullPathName() }, out, 30, 20);
    ASSERT_EQ (reports.size(), 2u);
    EXPECT_TRUE (reports[0].text.endsWith (" photo.PNG 1/2")) << reports[0].text;

    for (const auto& name : { "photo.jpg", "c.jpg" })
    {
        const auto f = out.getChildFile (name);
        EXPECT_TRUE (f.existsAsFile()) << name;
        EXPECT_LT (f.getSize(), 20000) << name;
        EXPECT_TRUE (loadImage (f).isValid()) << name;
    }

    // Nothing but the outputs is left behind (no temporary files).
    EXPECT_EQ (out.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 2);
    // Unlike the count before it, this one includes hidden files, where a temporary file could go
    // unnoticed.
    EXPECT_EQ (out.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 2);
}

TEST (ImgProcessorThread, AbortLetsTheCurrentFileFinishAndStopsBeforeTheNext)
{
    ScopedTempDirectory tmp;
    juce::StringArray files;
    for (int i = 0; i < 5; ++i)
        files.add (writeImageFile (tmp.dir.getChildFile ("f" + juce::String (i) + ".png"),
                                   solidImage (8, 8, juce::Colours::white)).getFullPathName());

    // The abort is asked for from inside the first report, on every run at the same point, so the
    // outcome does not depend on timing. Only f0 may be written, and its progress stays below 1.0
    // because four files are still to come.
    const auto reports = runWorker (files, tmp.dir, 8, 8, [] (auto& worker, const Report&) { worker.requestAbort(); });

    ASSERT_EQ (reports.size(), 1u);
    EXPECT_LT (reports[0].progress, 1.0);
    EXPECT_TRUE (tmp.dir.getChildFile ("f0.jpg").existsAsFile());
    EXPECT_FALSE (tmp.dir.getChildFile ("f1.jpg").exists());
}

TEST (ImgProcessorThread, AbortBeforeStartWritesNothing)
{
    ScopedTempDirectory tmp;
    const auto input = writeImageFile (tmp.dir.getChildFile ("x.png"), solidImage (8, 8, juce::Colours::white));

    int calls = 0;
    {
        ImgProcessorThread worker ("Test", { input.getFullPathName() }, tmp.dir, 8, 8, sourcesFor ({ input.getFullPathName() }, 8, 8));
        worker.progressCallback = [&] (double, const juce::String&) { ++calls; };
        // The request has to survive startThread(), which clears the exit flag that a juce::Thread
        // keeps for itself.
        worker.requestAbort();
        worker.startThread();
    }   // destruction waits for the run to end

    EXPECT_EQ (calls, 0);
    EXPECT_FALSE (tmp.dir.getChildFile ("x.jpg").exists());
}

TEST (ImgProcessorThread, IncompleteWriteNeverCountsNorReplacesAGoodFile)
{
    ScopedTempDirectory tmp;
    const auto out = tmp.dir.getChildFile ("out");
    out.createDirectory();

    // Noise compresses badly, so its JPEG is far larger than the file size limit below.
    const auto input = writeImageFile (tmp.dir.getChildFile ("noise.png"), noiseImage (400, 400, 42));

    const auto previous = out.getChildFile ("noise.jpg");
    previous.replaceWithText ("the good old output");

    // Simulates a full disk: writes past 4 KB fail with EFBIG.
    ScopedFileSizeLimit limit (4096);
    ImgProcessorThread worker ("Test", { input.getFullPathName() }, out, 400, 400, sourcesFor ({ input.getFullPathName() }, 400, 400));
    worker.startThread();
    ASSERT_TRUE (worker.waitForThreadToExit (60000));
    // Lifted before the checks, since the limit holds for the whole process and would also hit
    // test output that goes to a file.
    limit.restore();

    EXPECT_EQ (worker.getProcessedCount(), 0);
    EXPECT_EQ (worker.getFailures().size(), 1);
    // The old text can only survive if the new picture is written elsewhere and takes the name
    // once it is complete. The count of 1 shows that the unfinished file was removed too.
    EXPECT_EQ (previous.loadFileAsString(), "the good old output");
    EXPECT_EQ (out.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

TEST (ImgProcessorThread, PhotosComeOutUpright)
{
    // A landscape JPEG whose EXIF says "turn 90 degrees clockwise" is a portrait photo.
    Tiff turn;
    // EXIF data may come in either byte order; this sample uses big endian.
    turn.littleEndian = false;
    turn.orientation = 6;
    const auto spliced = jpegWithExif (turn, solidImage (80, 40, juce::Colours::white));

    ScopedTempDirectory tmp;
    const auto input = tmp.dir.getChildFile ("portrait.jpg");
    ASSERT_TRUE (input.replaceWithData (spliced.data(), spliced.size()));

    const auto out = tmp.dir.getChildFile ("out");
    out.createDirectory();
    ASSERT_EQ (runWorker ({ input.getFullPathName() }, out, 100, 100).size(), 1u);

    // Upright it is 40 x 80, fitted as 50 x 100 between bars of 25 left and right.
    const auto result = loadImage (out.getChildFile ("portrait.jpg"));
    ASSERT_TRUE (result.isValid());
    // Had the orientation been ignored, the 80 x 40 picture would be fitted as 100 x 50 with bars
    // above and below. All four probes would then show the opposite colour, so none of them passes
    // by accident.
    EXPECT_TRUE (isBlack (result.getPixelAt (10, 50)));
    EXPECT_TRUE (isWhite (result.getPixelAt (50, 5)));
    EXPECT_TRUE (isWhite (result.getPixelAt (50, 95)));
    EXPECT_TRUE (isBlack (result.getPixelAt (90, 50)));
}

TEST (ImgProcessorThread, AnAbortWakesAWorkerWaitingForTheSlowestOne)
{
    ScopedTempDirectory tmp;
    juce::StringArray files;
    for (int i = 0; i < 3; ++i)
        files.add (writeImageFile (tmp.dir.getChildFile ("f" + juce::String (i) + ".png"),
                                   solidImage (8, 8, juce::Colours::white)).getFullPathName());

    // Two workers and a window of one file: with the other worker never started, this one
    // waits in the cache for file 1 until its abort wakes it.
    auto cache = std::make_shared<SourceImageCache> (files, 2, 1);
    ImgProcessorThread worker ("Test", files, tmp.dir, 8, 8, cache);
    juce::WaitableEvent firstDone;
    worker.progressCallback = [&] (double, const juce::String&) { firstDone.signal(); };
    worker.startThread();

    // Makes sure file 0 is done, so the abort can only meet the worker on its way to file 1 or
    // already waiting for it. Both must end the same way.
    ASSERT_TRUE (firstDone.wait (60000));
    worker.requestAbort();
    // If the abort did not reach the waiting worker, this would run into its timeout, because no
    // other worker ever comes to free the window.
    ASSERT_TRUE (worker.waitForThreadToExit (60000));

    EXPECT_TRUE (worker.wasStopped());
    EXPECT_EQ (worker.getProcessedCount(), 1);
    EXPECT_TRUE (worker.getFailures().isEmpty()) << "a stop names no file";
    // Only file 0 was decoded; the abort must not let the worker fetch file 1 on its way out.
    EXPECT_EQ (cache->getNumDecodes(), 1);
}
