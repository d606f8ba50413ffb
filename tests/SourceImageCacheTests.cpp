/*
 * Checks that several resize workers can share one cache that decodes an input once for all of
 * them, limits how many images are alive and copes with a worker that leaves early. The first
 * three tests run real worker threads over image files. The last two call acquire directly with a
 * decoder passed in as a lambda, so that a stop falls at a chosen moment. The cache is told the
 * number of workers, since an image can be dropped only when all of them have passed it.
 */
#include <gtest/gtest.h>

#include "resize/ImgProcessorThread.h"
#include "tests/TestHelpers.h"

#include <utility>

namespace
{
/** Runs one worker per canvas size over the files, all sharing one cache. */
void runJob (const juce::StringArray& files, const juce::File& out, std::vector<int> sizes, std::shared_ptr<SourceImageCache> shared)
{
    juce::OwnedArray<ImgProcessorThread> workers;
    for (auto size : sizes)
    {
        auto folder = out.getChildFile (juce::String (size));
        folder.createDirectory();
        auto* worker = workers.add (new ImgProcessorThread ("w" + juce::String (size), files, folder, size, size));
        worker->setSharedSources (shared);
    }
    // Started only after every worker has its folder and the shared cache, as a running thread
    // must not have them changed under it.
    for (auto* worker : workers)
        worker->startThread();
    // Each wait allows two minutes. When this returns the threads have ended, so callers can read
    // the final counts of the cache.
    for (auto* worker : workers)
        EXPECT_TRUE (worker->waitForThreadToExit (120000));
}
} // namespace

TEST (SourceImageCache, EachInputIsDecodedOnceForAllFormats)
{
    ScopedTempDirectory tmp;
    juce::StringArray files;
    for (int i = 0; i < 12; ++i)
        files.add (writeImageFile (tmp.dir.getChildFile ("s" + juce::String (i) + ".png"), solidImage (64, 48, juce::Colours::teal)).getFullPathName());
    // The missing file counts as a decode too: 13 inputs give 13 decodes but only 12 outputs per
    // size. Its failure must be remembered, or each of the three workers would try it again.
    files.add (tmp.dir.getChildFile ("missing.png").getFullPathName());

    auto cache = std::make_shared<SourceImageCache> (files, 3);
    runJob (files, tmp.dir.getChildFile ("out"), { 16, 32, 48 }, cache);

    EXPECT_EQ (cache->getNumDecodes(), files.size());
    EXPECT_EQ (cache->getNumAliveImages(), 0) << "every image is dropped once all workers passed it";
    for (int size : { 16, 32, 48 })
        EXPECT_EQ (tmp.dir.getChildFile ("out/" + juce::String (size)).getNumberOfChildFiles (juce::File::findFiles), 12);
}

TEST (SourceImageCache, MemoryStaysBoundedWhateverTheBatch)
{
    ScopedTempDirectory tmp;
    const auto image = writeImageFile (tmp.dir.getChildFile ("one.png"), solidImage (40, 30, juce::Colours::red));
    // The same path is listed 200 times and 200 decodes are expected, so the cache goes by
    // position in the list and not by file name.
    juce::StringArray files;
    for (int i = 0; i < 200; ++i)
        files.add (image.getFullPathName());

    // One fast worker (tiny canvas) and two slow ones: the fast one must not hoard decodes.
    auto cache = std::make_shared<SourceImageCache> (files, 3, 4);
    runJob (files, tmp.dir.getChildFile ("out"), { 4, 400, 600 }, cache);

    EXPECT_EQ (cache->getNumDecodes(), 200);
    // The bound is the last constructor argument, 4, and has to hold although the workers move at
    // different speeds.
    EXPECT_LE (cache->getPeakAliveImages(), 4);
    EXPECT_EQ (cache->getNumAliveImages(), 0);
}

TEST (SourceImageCache, AnAbortedWorkerNeverHoldsUpTheOthers)
{
    ScopedTempDirectory tmp;
    const auto image = writeImageFile (tmp.dir.getChildFile ("one.png"), solidImage (20, 20, juce::Colours::red));
    juce::StringArray files;
    for (int i = 0; i < 40; ++i)
        files.add (image.getFullPathName());

    // Two workers and room for two images: if the files the stopper never reaches were still held
    // for it, the keeper would soon wait for good and run into its time limit.
    auto cache = std::make_shared<SourceImageCache> (files, 2, 2);
    const auto out = tmp.dir.getChildFile ("out");
    out.createDirectory();

    ImgProcessorThread stopper ("stopper", files, out, 8, 8);
    ImgProcessorThread keeper ("keeper", files, out.getChildFile ("k"), 8, 8);
    out.getChildFile ("k").createDirectory();
    stopper.setSharedSources (cache);
    keeper.setSharedSources (cache);
    // The abort comes from the stopper's own progress report, so it arrives when the work is
    // already under way.
    stopper.progressCallback = [&stopper] (double, const juce::String&) { stopper.requestAbort(); };

    stopper.startThread();
    keeper.startThread();
    EXPECT_TRUE (keeper.waitForThreadToExit (60000));
    EXPECT_TRUE (stopper.waitForThreadToExit (60000));
    EXPECT_EQ (keeper.getProcessedCount(), 40);
    EXPECT_LT (stopper.getProcessedCount(), 40);
    EXPECT_EQ (cache->getNumAliveImages(), 0);
}

TEST (SourceImageCache, AWaitingWorkerStopsWhenAsked)
{
    juce::StringArray files { "/a.png", "/b.png", "/c.png" };
    // Two workers and a window of one file. The lambda never opens its file, so the paths need not
    // exist.
    SourceImageCache cache (files, 2, 1, [] (const juce::File&, const SourceImageCache::ShouldStop&, juce::String&) { return solidImage (2, 2, juce::Colours::white); });

    EXPECT_TRUE (cache.acquire (0).isValid());
    // File 2 lies beyond the window while the other worker has not passed file 0.
    int asked = 0;
    // The stop function says no twice and yes from the third time on, so acquire has to keep
    // asking while it waits. It then returns a null image, and the decode count stays at 1 for
    // file 0.
    EXPECT_FALSE (cache.acquire (2, [&asked] { return ++asked > 2; }).isValid());
    EXPECT_GT (asked, 2);
    EXPECT_EQ (cache.getNumDecodes(), 1);
    // Positions outside 0 to 2 give a null image at once; with no stop function here, a wait would
    // never end.
    EXPECT_FALSE (cache.acquire (-1).isValid());
    EXPECT_FALSE (cache.acquire (3).isValid());
}

TEST (SourceImageCache, ADecodeStoppedPartWayIsLeftForAnotherWorker)
{
    // The decoder gives up when its caller stops, as the real ones do.
    SourceImageCache cache ({ "/a.png" }, 2, 4, [] (const juce::File&, const SourceImageCache::ShouldStop& stop, juce::String& error)
                            {
                                // The stop function may be empty, as in the second acquire below,
                                // and calling an empty one would throw.
                                if (stop != nullptr && stop())
                                {
                                    error = "stopped";
                                    return juce::Image();
                                }
                                return solidImage (2, 2, juce::Colours::white);
                            });

    bool stopping = false;
    juce::String error;
    // exchange returns the old value, so the first look gets false and each later one true. A look
    // before the decode is thus let through, and the stop is seen inside the decoder.
    EXPECT_FALSE (cache.acquire (0, [&stopping] { return std::exchange (stopping, true); }, &error).isValid());
    EXPECT_EQ (cache.getNumDecodes(), 0) << "a stopped decode is not a result";

    // The other worker is not stopped and must not see the file as unreadable.
    EXPECT_TRUE (cache.acquire (0, {}, &error).isValid());
    // The same string is passed to both calls, so the successful one must not leave the earlier
    // reason in it.
    EXPECT_TRUE (error.isEmpty()) << error;
    EXPECT_EQ (cache.getNumDecodes(), 1);
}
