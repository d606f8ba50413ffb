#include <gtest/gtest.h>

#include "resize/ImgProcessorThread.h"
#include "tests/support/TestHelpers.h"

#include <algorithm>
#include <filesystem>
#include <thread>
#include <utility>

namespace
{
/** Runs one worker per canvas size over the files, all sharing one cache. */
void runJob (const juce::StringArray& files, const juce::File& out, std::vector<int> sizes, std::shared_ptr<SourceImageCache> shared,
             int decodingThreads = 0)
{
    shared->startDecodingAhead (decodingThreads);

    juce::OwnedArray<ImgProcessorThread> workers;
    for (auto size : sizes)
    {
        auto folder = out.getChildFile (juce::String (size));
        folder.createDirectory();
        workers.add (new ImgProcessorThread ("w" + juce::String (size), files, folder, size, size, shared));
    }
    for (auto* worker : workers)
        worker->startThread();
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
    juce::StringArray files;
    for (int i = 0; i < 200; ++i)
        files.add (image.getFullPathName());

    // One fast worker (tiny canvas) and two slow ones: the fast one must not hoard decodes.
    auto cache = std::make_shared<SourceImageCache> (files, 3, 4);
    runJob (files, tmp.dir.getChildFile ("out"), { 4, 400, 600 }, cache);

    EXPECT_EQ (cache->getNumDecodes(), 200);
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

    auto cache = std::make_shared<SourceImageCache> (files, 2, 2);
    const auto out = tmp.dir.getChildFile ("out");
    out.createDirectory();

    ImgProcessorThread stopper ("stopper", files, out, 8, 8, cache);
    ImgProcessorThread keeper ("keeper", files, out.getChildFile ("k"), 8, 8, cache);
    out.getChildFile ("k").createDirectory();
    stopper.progressCallback = [&stopper] (double, const juce::String&) { stopper.requestAbort(); };

    stopper.startThread();
    keeper.startThread();
    EXPECT_TRUE (keeper.waitForThreadToExit (60000));
    EXPECT_TRUE (stopper.waitForThreadToExit (60000));
    EXPECT_EQ (keeper.getProcessedCount(), 40);
    EXPECT_LT (stopper.getProcessedCount(), 40);
    EXPECT_EQ (cache->getNumAliveImages(), 0);
}

namespace
{
/** A worker's abort from another thread, raised once the wait has looked at it: the flag, then
    the cache woken, as ImgProcessorThread::requestAbort does. */
struct StopWhileWaiting
{
    explicit StopWhileWaiting (SourceImageCache& c) : cache (c) {}
    ~StopWhileWaiting() { thread.join(); }

    SourceImageCache::ShouldStop shouldStop()
    {
        return [this]
        {
            ++looks;
            return stop.load();
        };
    }

    SourceImageCache& cache;
    std::atomic<int> looks { 0 };
    std::atomic<bool> stop { false };
    std::thread thread { [this]
                         {
                             while (looks.load() == 0)
                                 std::this_thread::yield();
                             stop.store (true);
                             cache.wake();
                         } };
};
} // namespace

TEST (SourceImageCache, AWaitingWorkerStopsWhenAsked)
{
    juce::StringArray files { "/a.png", "/b.png", "/c.png" };
    SourceImageCache cache (files, 2, 1, [] (const juce::File&, const DecodeOptions&, juce::String&) { return solidImage (2, 2, juce::Colours::white); });

    EXPECT_TRUE (cache.acquire (0).isValid());
    {
        // File 2 lies beyond the window while the other worker has not passed file 0.
        StopWhileWaiting abort (cache);
        EXPECT_FALSE (cache.acquire (2, abort.shouldStop()).isValid());
        EXPECT_GE (abort.looks.load(), 2) << "it waited, and looked again once woken";
    }
    EXPECT_EQ (cache.getNumDecodes(), 1);
    EXPECT_FALSE (cache.acquire (-1).isValid());
    EXPECT_FALSE (cache.acquire (3).isValid());
}

TEST (SourceImageCache, ADecodeStoppedPartWayIsLeftForAnotherWorker)
{
    // The decoder gives up when its caller stops, as the real ones do.
    SourceImageCache cache ({ "/a.png" }, 2, 4, [] (const juce::File&, const DecodeOptions& options, juce::String& error)
                            {
                                if (options.stopRequested())
                                {
                                    error = "stopped";
                                    return juce::Image();
                                }
                                return solidImage (2, 2, juce::Colours::white);
                            });

    bool stopping = false;
    juce::String error;
    EXPECT_FALSE (cache.acquire (0, [&stopping] { return std::exchange (stopping, true); }, &error).isValid());
    EXPECT_EQ (cache.getNumDecodes(), 0) << "a stopped decode is not a result";

    // The other worker is not stopped and must not see the file as unreadable.
    EXPECT_TRUE (cache.acquire (0, {}, &error).isValid());
    EXPECT_TRUE (error.isEmpty()) << error;
    EXPECT_EQ (cache.getNumDecodes(), 1);
}

namespace
{
/** Stands in for a reader: reserves the picture's bytes as the real ones do, then makes it.
    The side length is the number in the file name ("/in/300-a.png" is 300 x 300). */
juce::Image reservingDecoder (const juce::File& file, const DecodeOptions& options, juce::String& error)
{
    const auto side = file.getFileName().getIntValue();

    // As readFile: the bytes of a large file beyond those held for it up front, once its start is judged.
    const auto rest = file.getSize() - SourceImageCache::bytesHeldFirst (file.getSize());

    if (rest > 0 && ! options.reserveInput (rest))
        return {};

    if (! options.admit (side, side, 3, error))
        return {};

    return solidImage (side, side, juce::Colours::olive);
}
} // namespace

TEST (SourceImageCache, DecodedPicturesStayWithinTheMemoryBudget)
{
    ScopedTempDirectory tmp;

    // Workers alone, and with threads decoding ahead of them.
    for (const auto decodingThreads : { 0, 2 })
    {
        SCOPED_TRACE ("decoding threads: " + std::to_string (decodingThreads));
        const auto out = tmp.dir.getChildFile (juce::String (decodingThreads));
        juce::StringArray files;

        // Small pictures, one far larger than the budget on its own, and small ones again.
        for (const auto side : { 100, 100, 100, 100, 100, 400, 100, 100, 100, 100 })
            files.add ("/in/" + juce::String (side) + "-" + juce::String (files.size()) + ".png");

        const auto small = DecodeOptions::bytesFor (100, 100, 3);
        const auto large = DecodeOptions::bytesFor (400, 400, 3);
        const auto budget = small * 3;

        auto cache = std::make_shared<SourceImageCache> (files, 3, 8, reservingDecoder);
        cache->setMemoryBudget (budget);
        runJob (files, out, { 20, 30, 40 }, cache, decodingThreads);

        EXPECT_EQ (cache->getNumDecodes(), files.size());
        EXPECT_EQ (cache->getNumAliveImages(), 0);
        // The large one is decoded only once nothing else is held.
        EXPECT_EQ (cache->getPeakBytes(), large);

        for (const auto size : { "20", "30", "40" })
            EXPECT_EQ (out.getChildFile (size).getNumberOfChildFiles (juce::File::findFiles), files.size()) << size;

        // Without the large one, the peak is within the budget although the window would allow eight files.
        files.removeRange (5, 1);
        auto smallOnly = std::make_shared<SourceImageCache> (files, 3, 8, reservingDecoder);
        smallOnly->setMemoryBudget (budget);
        runJob (files, out.getChildFile ("again"), { 20, 30, 40 }, smallOnly, decodingThreads);

        EXPECT_LE (smallOnly->getPeakBytes(), budget);
        EXPECT_GE (smallOnly->getPeakBytes(), small);
    }
}

TEST (SourceImageCache, PixelLimitReachesTheDecoderAndAWaitForMemoryEndsOnStop)
{
    SourceImageCache cache ({ "/in/100-a.png", "/in/100-b.png", "/in/300-c.png" }, 2, 4, reservingDecoder);
    cache.setMemoryBudget (DecodeOptions::bytesFor (100, 100, 3) + 1);
    cache.setMaxPixels (100 * 100);

    EXPECT_TRUE (cache.acquire (0).isValid());

    // File 0 is still held by the other worker: the next picture must wait for its memory.
    juce::String error;
    {
        StopWhileWaiting abort (cache);
        EXPECT_FALSE (cache.acquire (1, abort.shouldStop(), &error).isValid());
        EXPECT_GE (abort.looks.load(), 2);
    }
    EXPECT_EQ (cache.getNumDecodes(), 1) << "a decode given up while waiting is no result";

    cache.release (0);
    cache.release (0);
    EXPECT_TRUE (cache.acquire (1, {}, &error).isValid()) << error;
    cache.release (1);
    cache.release (1);

    EXPECT_FALSE (cache.acquire (2, {}, &error).isValid());
    EXPECT_EQ (error, "the image is 300 x 300 pixels, more than the limit of 10000 pixels");
    EXPECT_EQ (cache.getPeakBytes(), DecodeOptions::bytesFor (100, 100, 3));
}

TEST (SourceImageCache, DecodingThreadsWorkAheadWithinTheWindow)
{
    std::mutex orderLock;
    std::vector<juce::String> order;
    const juce::StringArray files { "/0.png", "/1.png", "/2.png", "/3.png", "/4.png", "/5.png" };

    SourceImageCache cache (files, 1, 3, [&] (const juce::File& file, const DecodeOptions&, juce::String&)
                            {
                                const std::lock_guard<std::mutex> guard (orderLock);
                                order.push_back (file.getFileNameWithoutExtension());
                                return solidImage (2, 2, juce::Colours::white);
                            });
    cache.startDecodingAhead (2);

    for (int waited = 0; cache.getNumDecodedAhead() < 3 && waited < 60000; waited += 5)
        juce::Thread::sleep (5);

    ASSERT_EQ (cache.getNumDecodedAhead(), 3) << "the window's files are decoded before any worker asks";
    juce::Thread::sleep (50);
    EXPECT_EQ (cache.getNumDecodes(), 3) << "nothing beyond the window";

    for (int index = 0; index < files.size(); ++index)
    {
        EXPECT_TRUE (cache.acquire (index).isValid()) << index;
        cache.release (index);
    }

    EXPECT_EQ (cache.getNumDecodes(), files.size()) << "each file once, by whoever came first";
    EXPECT_EQ (cache.getNumAliveImages(), 0);

    const std::lock_guard<std::mutex> guard (orderLock);
    std::sort (order.begin(), order.end());
    EXPECT_EQ (juce::StringArray (order.data(), (int) order.size()).joinIntoString (""), "012345");
}

TEST (SourceImageCache, DecodesAheadGiveUpOnAStopOrWhenNoWorkerWantsThem)
{
    // Decodes that run until they are told to give up, counting who was told.
    struct Blocking
    {
        std::atomic<int> started { 0 }, gaveUp { 0 };

        SourceImageCache::Decoder decoder()
        {
            return [this] (const juce::File&, const DecodeOptions& options, juce::String& error)
            {
                ++started;
                for (int i = 0; i < 60000 && ! options.stopRequested(); ++i)
                    juce::Thread::sleep (1);
                if (options.stopRequested())
                    ++gaveUp;
                error = "stopped";
                return juce::Image();
            };
        }

        void waitForStarts (int count) const
        {
            for (int waited = 0; started.load() < count && waited < 60000; waited += 5)
                juce::Thread::sleep (5);
        }
    };

    const juce::StringArray files { "/a.png", "/b.png" };

    {
        Blocking decodes;
        {
            SourceImageCache cache (files, 1, 4, decodes.decoder());
            cache.startDecodingAhead (2);
            decodes.waitForStarts (2);
            cache.stopDecodingAhead();
        }   // the threads are joined here

        EXPECT_EQ (decodes.gaveUp.load(), 2) << "a stop reaches the running decodes";
    }

    {
        Blocking decodes;
        auto cache = std::make_unique<SourceImageCache> (files, 1, 4, decodes.decoder());
        cache->startDecodingAhead (2);
        decodes.waitForStarts (2);

        // The only worker aborts: what is being decoded for it is of no use any more.
        cache->releaseFrom (0);
        for (int waited = 0; decodes.gaveUp.load() < 2 && waited < 60000; waited += 5)
            juce::Thread::sleep (5);

        EXPECT_EQ (decodes.gaveUp.load(), 2);
        EXPECT_EQ (cache->getNumAliveImages(), 0);
        EXPECT_EQ (cache->getNumDecodes(), 0);
    }
}

TEST (SourceImageCache, ReducedCopiesAreMadeOnceWhenSomeFormatNeedsNoMoreThanThem)
{
    ScopedTempDirectory tmp;
    const auto file = writeImageFile (tmp.dir.getChildFile ("p.png"), solidImage (65, 48, juce::Colours::teal)).getFullPathName();
    using Fit = OutputFormat::Fit;

    struct Case
    {
        std::vector<DecodeScale::Target> targets;
        juce::Rectangle<int> half, quarter;
    };

    const Case cases[] {
        { { { 16, 16, Fit::contain }, { 64, 64, Fit::contain } }, { 33, 24 }, { 17, 12 } },   // 16 x 12: a quarter
        { { { 32, 32, Fit::contain } }, { 33, 24 }, {} },                                    // 32 x 24: a half
        { { { 48, 48, Fit::contain } }, {}, {} },                                            // needs 48 x 36 of 65 x 48
        { {}, {}, {} },
    };

    for (const auto& c : cases)
    {
        SourceImageCache cache ({ file }, 1);
        cache.setTargets (c.targets);
        ImageResampler::ReducedCopies reduced;
        const auto image = cache.acquire (0, {}, nullptr, &reduced);

        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (reduced.half.getBounds(), c.half);
        EXPECT_EQ (reduced.quarter.getBounds(), c.quarter);

        // The copies are held, and counted, with the picture and the file read for it.
        EXPECT_EQ (cache.getPeakBytes(), juce::File (file).getSize() + DecodeOptions::bytesFor (65, 48, 3) + DecodeOptions::bytesFor (c.half.getWidth(), c.half.getHeight(), 3)
                                             + DecodeOptions::bytesFor (c.quarter.getWidth(), c.quarter.getHeight(), 3));

        for (const auto& copy : { reduced.half, reduced.quarter })
            if (copy.isValid())
                EXPECT_EQ (copy.getPixelAt (copy.getWidth() - 1, copy.getHeight() - 1), image.getPixelAt (64, 47));

        cache.release (0);
    }
}

TEST (SourceImageCache, InputFilesAreCountedInTheBudgetWhileTheyAreRead)
{
    ScopedTempDirectory tmp;

    // Large files that take no disk (sparse), small pictures: the files' bytes are what counts.
    constexpr juce::int64 fileBytes = 40 << 20;
    juce::StringArray files;
    for (int i = 0; i < 8; ++i)
    {
        const auto file = tmp.dir.getChildFile ("10-" + juce::String (i) + ".raw");
        file.create();
        std::filesystem::resize_file (std::filesystem::path (file.getFullPathName().toStdString()), i == 5 ? 3 * fileBytes : fileBytes);
        files.add (file.getFullPathName());
    }

    for (const auto decodingThreads : { 0, 3 })
    {
        SCOPED_TRACE ("decoding threads: " + std::to_string (decodingThreads));
        const auto picture = DecodeOptions::bytesFor (10, 10, 3);
        const auto budget = 2 * fileBytes + 4 * picture;

        // The largest file, three times the others and more than the budget, goes when every
        // worker waits for it, with at most the budget besides.
        auto cache = std::make_shared<SourceImageCache> (files, 3, 8, reservingDecoder);
        cache->setMemoryBudget (budget);
        runJob (files, tmp.dir.getChildFile ("out" + juce::String (decodingThreads)), { 4, 6, 8 }, cache, decodingThreads);
        EXPECT_EQ (cache->getNumDecodes(), files.size());
        EXPECT_GE (cache->getPeakBytes(), 3 * fileBytes + picture);
        EXPECT_LE (cache->getPeakBytes(), 3 * fileBytes + 2 * picture);

        files.remove (5);
        auto even = std::make_shared<SourceImageCache> (files, 3, 8, reservingDecoder);
        even->setMemoryBudget (budget);
        runJob (files, tmp.dir.getChildFile ("even" + juce::String (decodingThreads)), { 4, 6, 8 }, even, decodingThreads);
        EXPECT_GE (even->getPeakBytes(), fileBytes + picture) << "a file's bytes are held while it is decoded";
        EXPECT_LE (even->getPeakBytes(), budget);
        files.insert (5, tmp.dir.getChildFile ("10-5.raw").getFullPathName());
    }
}

TEST (SourceImageCache, AFileWithoutMemoryToBeReadFailsAloneAndTheDecodingThreadsGoOn)
{
    // As when a file's bytes cannot be allocated: the reader throws, on a decoding thread too.
    SourceImageCache cache ({ "/a.png", "/huge.png", "/c.png" }, 1, 4, [] (const juce::File& file, const DecodeOptions&, juce::String&)
                            {
                                if (file.getFileName() == "huge.png")
                                    throw std::bad_alloc();
                                return solidImage (2, 2, juce::Colours::white);
                            });
    cache.startDecodingAhead (2);

    for (int index = 0; index < 3; ++index)
    {
        juce::String error;
        const auto image = cache.acquire (index, {}, &error);
        EXPECT_EQ (image.isValid(), index != 1) << index;
        EXPECT_EQ (error, index == 1 ? "not enough memory to read it (0 bytes)" : "") << index;
        cache.release (index);
    }

    EXPECT_EQ (cache.getNumDecodes(), 3);
}
