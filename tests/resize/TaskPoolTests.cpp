/*
 * Checks that resizing pictures on a shared pool of threads gives the same files, results and
 * progress as a separate thread for each format, that the memory of canvases in work stays within
 * its budget, and that a stopped job leaves whole outputs. The helpers write a folder of inputs,
 * gather progress by format slot and run the thread-per-format reference, whose output is compared
 * with the pool's byte for byte. Both job tests follow the same order: set the threads and the
 * progress callback, plan, start, then wait with the message loop running before the result is
 * read.
 */
#include <gtest/gtest.h>

#include "core/AtomicFileWriter.h"
#include "resize/CanvasBudget.h"
#include "resize/ImgProcessorThread.h"
#include "resize/ResizeJob.h"
#include "resize/TaskPool.h"
#include "tests/support/TestHelpers.h"

#include <map>
#include <random>
#include <thread>

namespace
{
// The braces fill the first fields in declaration order, so a change to that order in OutputFormat
// must be followed here; the type is set by name afterwards.
OutputFormat format (const juce::String& name, int w, int h, OutputFormat::Type type = OutputFormat::Type::jpeg)
{
    OutputFormat f { name, w, h, {} };
    f.type = type;
    return f;
}

/** Inputs of several sizes and kinds, with one that cannot be read in the middle. */
juce::StringArray inputsIn (const juce::File& folder, int count)
{
    juce::StringArray inputs;
    folder.createDirectory();

    for (int i = 0; i < count; ++i)
    {
        // The padding makes name order match index order, and every third input from the first is
        // a .jpg: p00.jpg, p01.png, p02.png, p03.jpg.
        const auto name = "p" + juce::String (i).paddedLeft ('0', 2) + (i % 3 == 0 ? ".jpg" : ".png");

        // With 9 inputs this is index 4, p04.png, and with 16 it is index 8, p08.png. Readable
        // files stand on both sides of it, so a failure that ended the work or shifted the order
        // would show.
        if (i == count / 2)
        {
            folder.getChildFile (name).replaceWithText ("not a picture");
            inputs.add (folder.getChildFile (name).getFullPathName());
            continue;
        }

        // Width grows with the index while height cycles through four values: input 5 is 95 by 45.
        inputs.add (writeImageFile (folder.getChildFile (name), noiseImage (60 + 7 * i, 40 + 5 * (i % 4), i)).getFullPathName());
    }

    return inputs;
}

// Progress told by several threads, kept apart by format slot so that the order within one format
// can be compared while the interleaving between formats is left free. The tests read bySlot
// without the lock, so they must do it after the threads or the job have ended.
struct Reports
{
    std::mutex lock;
    std::map<int, juce::StringArray> bySlot;   // every progress of each format, in the order told

    void add (int slot, double fraction, const juce::String& text)
    {
        const std::lock_guard<std::mutex> guard (lock);
        // Rounding to four decimals makes fractions comparable as text: 1.0 / 9 becomes 0.1111.
        bySlot[slot].add (juce::String (fraction, 4) + " " + text);
    }
};

// Paths relative to the folder let trees under different roots be compared, and the sort is needed
// because a directory scan promises no order.
juce::StringArray filesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, true, "*"))
        names.add (f.getRelativePathFrom (folder));
    names.sort (false);
    return names;
}

// Gives false if either file cannot be read, so two missing files do not count as equal.
bool sameBytes (const juce::File& a, const juce::File& b)
{
    juce::MemoryBlock x, y;
    return a.loadFileAsData (x) && b.loadFileAsData (y) && x == y;
}

/** Each format on a thread of its own, one file after the other: what every job did before the pool. */
void runOneThreadPerFormat (const juce::StringArray& inputs, const juce::File& out, const juce::Array<OutputFormat>& formats,
                            Reports& reports, std::vector<juce::StringArray>& written, std::vector<juce::StringArray>& failed)
{
    auto sources = std::make_shared<SourceImageCache> (inputs, formats.size());
    sources->setFormats (formats);
    juce::OwnedArray<ImgProcessorThread> workers;

    for (int slot = 0; slot < formats.size(); ++slot)
    {
        const auto folder = out.getChildFile (formats[slot].deviceName);
        folder.createDirectory();
        juce::Array<ImgProcessorThread::Task> tasks;
        for (const auto& input : inputs)
            tasks.add ({ input, folder.getChildFile (juce::File (input).getFileNameWithoutExtension() + formats[slot].extension()) });

        // The callback is set before the thread starts, so the first report cannot be missed or
        // race with the assignment. It takes the slot by value because the loop variable moves on;
        // reports is held by reference and so must outlive the workers.
        auto* worker = workers.add (new ImgProcessorThread (formats[slot], tasks, sources));
        worker->progressCallback = [&reports, slot] (double f, const juce::String& t) { reports.add (slot, f, t); };
        worker->startThread();
    }

    // Waiting in slot order, whichever thread ends first, makes written[slot] and failed[slot]
    // line up with formats[slot].
    for (auto* worker : workers)
    {
        EXPECT_TRUE (worker->waitForThreadToExit (60000));
        written.push_back (worker->getWrittenOutputs());
        juce::StringArray reasons;
        for (const auto& failure : worker->getFailures())
            reasons.add (failure.input + ": " + failure.reason);
        failed.push_back (reasons);
    }
}
} // namespace

// The order follows width times height times bytes a pixel. The transparent 100 by 100 canvas
// takes 40000 bytes; at three bytes a pixel the opaque 120 by 120 one takes 43200 and goes first,
// while 110 by 100 takes 33000 and goes second. In the case of equal canvases, A and B have 200
// pixels each and stay in the order given.
TEST (TaskPool, EachFilesTasksTakeTheLargestCanvasesFirst)
{
    auto clear = format ("Clear", 100, 100, OutputFormat::Type::png);
    clear.background = juce::Colours::transparentBlack;

    const struct
    {
        const char* name;
        juce::Array<OutputFormat> formats;
        std::vector<int> order;
    } cases[] = {
        { "one format", { format ("A", 10, 10) }, { 0 } },
        { "by canvas", { format ("S", 10, 10), format ("L", 300, 200), format ("M", 100, 50) }, { 1, 2, 0 } },
        { "equal canvases keep their order", { format ("A", 20, 10), format ("B", 10, 20), format ("C", 30, 30) }, { 2, 0, 1 } },
        { "a transparent canvas has four bytes a pixel", { format ("Opaque", 120, 120), clear }, { 0, 1 } },
        { "and so outweighs an opaque one", { format ("Opaque", 110, 100), clear }, { 1, 0 } },
        { "none", {}, {} },
    };

    for (const auto& c : cases)
        EXPECT_EQ (TaskPool::largestFirst (c.formats), c.order) << c.name;
}

TEST (TaskPool, CanvasesInWorkStayWithinTheirBudget)
{
    // These add up to 56. The limits expected below fit 2 * sum * max (threads, formats) /
    // formats: the twelve on 2 or 12 threads give 112, one canvas of 10 on 8 threads gives 160,
    // and 10 and 30 on 5 threads give 200.
    const juce::Array<juce::int64> twelve { 16, 10, 8, 6, 4, 3, 3, 2, 1, 1, 1, 1 };
    EXPECT_EQ (CanvasBudget::limitFor (twelve, 12), 2 * 56) << "as many threads as formats: two of each";
    EXPECT_EQ (CanvasBudget::limitFor (twelve, 2), 2 * 56);
    EXPECT_EQ (CanvasBudget::limitFor ({ 10 }, 8), 2 * 10 * 8) << "more threads than formats: theirs too";
    EXPECT_EQ (CanvasBudget::limitFor ({ 10, 30 }, 5), 2 * 40 * 5 / 2);

    CanvasBudget budget (100);
    // Nothing is held yet, so a request of 500 is let through a limit of 100. Refusing it would
    // leave such a canvas waiting for room that could never come.
    ASSERT_TRUE (budget.take (500)) << "a canvas larger than the budget goes alone";
    std::atomic<bool> took { false };
    std::thread waiting ([&] { took = budget.take (1); });
    // Gives the thread time to reach its wait. If it is slow to start, took is still false, so a
    // loaded machine cannot make the next check fail.
    juce::Thread::sleep (50);
    EXPECT_FALSE (took.load()) << "nothing beside it";
    budget.give (500);
    // The join makes sure take has returned. The one byte it took stays held and, with the 99
    // taken below, fills the limit of 100 exactly.
    waiting.join();
    EXPECT_TRUE (took.load());

    // A stop ends a wait for room; the room held is not touched.
    ASSERT_TRUE (budget.take (99));
    std::atomic<bool> stop { false };
    // -1 stands for a call still waiting, 0 for one ended without room and 1 for one that got it.
    std::atomic<int> result { -1 };
    std::thread stopped ([&] { result = budget.take (10, [&] { return stop.load(); }) ? 1 : 0; });
    juce::Thread::sleep (50);
    EXPECT_EQ (result.load(), -1);
    // The flag has to be set before wake: a waiter woken first could see it still false and go
    // back to waiting, and the join would hang.
    stop = true;
    budget.wake();
    stopped.join();
    EXPECT_EQ (result.load(), 0);
    // The 500 taken alone remains the highest total held; after it, at most 100 was in use.
    EXPECT_EQ (budget.getPeakBytes(), 500);
}

// Runs each case twice, first with runOneThreadPerFormat as the reference and then with ResizeJob.
// Pool threads may finish files out of order, so equal lists show that the job puts its reports
// and results back in input order.
TEST (TaskPool, JobsGiveTheProgressResultsAndBytesOfOneThreadPerFormat)
{
    ScopedTempDirectory tmp;
    const auto inputs = inputsIn (tmp.dir.getChildFile ("in"), 9);

    // Widths rise from 20 to 163 while heights fall from 90 to 24, and formats 1, 5 and 9 are PNG.
    juce::Array<OutputFormat> twelve;
    for (int i = 0; i < 12; ++i)
        twelve.add (format ("F" + juce::String (i), 20 + 13 * i, 90 - 6 * i, i % 4 == 1 ? OutputFormat::Type::png : OutputFormat::Type::jpeg));

    const struct
    {
        const char* name;
        juce::Array<OutputFormat> formats;
        int threads;
    } cases[] = {
        { "one format on four threads", { format ("Only", 50, 40) }, 4 },
        { "twelve formats on three threads", twelve, 3 },
        { "one huge format among small ones", { format ("Small", 30, 30), format ("Huge", 1600, 1200), format ("Wee", 12, 20) }, 6 },
        { "one thread", { format ("A", 50, 40), format ("B", 40, 50, OutputFormat::Type::png) }, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Earlier cases leave their folders in tmp, so each case takes a name not yet used;
        // otherwise filesIn would count their files too.
        const auto before = tmp.dir.getChildFile ("before").getNonexistentSibling();
        Reports expectedReports;
        std::vector<juce::StringArray> expectedWritten, expectedFailed;
        runOneThreadPerFormat (inputs, before, c.formats, expectedReports, expectedWritten, expectedFailed);

        const auto out = tmp.dir.getChildFile ("pool").getNonexistentSibling();
        Reports reports;
        ResizeJob job (inputs, out, c.formats);
        job.setThreads (c.threads);
        job.onProgress = [&] (int slot, double f, const juce::String& t) { reports.add (slot, f, t); };
        ASSERT_EQ (job.plan(), "");
        job.start();
        ASSERT_TRUE (runMessageLoopUntil ([&] { return job.isFinished(); }, 60000));
        EXPECT_EQ (job.getNumWorkerThreads(), c.threads);
        const auto result = job.getResult();

        ASSERT_EQ (result.formats.size(), (size_t) c.formats.size());
        EXPECT_EQ (result.failures.size(), c.formats.size()) << "the unreadable input, once per format";

        for (int slot = 0; slot < c.formats.size(); ++slot)
        {
            SCOPED_TRACE (c.formats[slot].deviceName);
            EXPECT_EQ (reports.bySlot[slot], expectedReports.bySlot[slot]);

            const auto& written = result.formats[(size_t) slot].writtenOutputs;
            // Asserted rather than expected, because the loop below indexes both lists together.
            ASSERT_EQ (written.size(), expectedWritten[(size_t) slot].size());
            for (int i = 0; i < written.size(); ++i)
                EXPECT_EQ (juce::File (written[i]).getRelativePathFrom (out),
                           juce::File (expectedWritten[(size_t) slot][i]).getRelativePathFrom (before));

            // The job keeps its failures in one list, so those of a slot are picked out by device
            // name; this needs names that differ within a case.
            juce::StringArray failed;
            for (const auto& failure : result.failures)
                if (failure.format == c.formats[slot].deviceName)
                    failed.add (failure.input + ": " + failure.reason);
            EXPECT_EQ (failed, expectedFailed[(size_t) slot]);
        }

        const auto names = filesIn (out);
        EXPECT_EQ (names, filesIn (before));
        for (const auto& name : names)
            EXPECT_TRUE (sameBytes (out.getChildFile (name), before.getChildFile (name))) << name;

        // The bound is the larger of the budget and the largest single canvas, since a canvas
        // above the budget is let in when it goes alone.
        juce::int64 limit = 0;
        juce::Array<juce::int64> canvases;
        for (const auto& f : c.formats)
        {
            canvases.add (FormatTasks::canvasBytesOf (f));
            limit = juce::jmax (limit, FormatTasks::canvasBytesOf (f));
        }
        EXPECT_LE (job.getPeakCanvasBytes(), juce::jmax (limit, CanvasBudget::limitFor (canvases, c.threads)));
    }
}

// Stops twelve jobs after delays from 0 to 399 ms, on one to five threads, and checks whatever
// state each was left in. The checks are therefore relations that hold at any point, not fixed
// counts.
TEST (TaskPool, AStopAtAnyPointEndsTheJobWithWholeOutputsAndProgressInOrder)
{
    ScopedTempDirectory tmp;
    const auto inputs = inputsIn (tmp.dir.getChildFile ("in"), 16);
    const juce::Array<OutputFormat> formats { format ("Big", 900, 700), format ("Mid", 300, 300, OutputFormat::Type::png),
                                              format ("Small", 40, 30) };
    // The fixed seed repeats the same delays in every run, though where in the work they fall
    // still depends on the machine.
    std::mt19937 random (23);

    for (int round = 0; round < 12; ++round)
    {
        const auto delay = (int) (random() % 400);
        SCOPED_TRACE ("stopped after " + juce::String (delay) + " ms");
        const auto out = tmp.dir.getChildFile ("out").getNonexistentSibling();
        Reports reports;
        ResizeJob job (inputs, out, formats);
        job.setThreads (1 + round % 5);
        job.onProgress = [&] (int slot, double f, const juce::String& t) { reports.add (slot, f, t); };
        ASSERT_EQ (job.plan(), "");
        job.start();
        juce::Thread::sleep (delay);
        job.requestStop();
        ASSERT_TRUE (runMessageLoopUntil ([&] { return job.isFinished(); }, 20000)) << "a stop never leaves the job waiting";

        const auto result = job.getResult();
        EXPECT_TRUE (result.stopped);
        juce::StringArray listed;

        for (int slot = 0; slot < formats.size(); ++slot)
        {
            const auto& f = result.formats[(size_t) slot];
            const auto& told = reports.bySlot[slot];
            int failures = 0;
            for (const auto& failure : result.failures)
                failures += failure.format == formats[slot].deviceName ? 1 : 0;

            // What was told is the front of the list, one file after the other.
            EXPECT_LE (told.size(), f.written + failures);
            // Entry i must end in its own place, such as 1/16 for the first, so a gap or a swap
            // shows. The leading space keeps 11/16 from passing as 1/16.
            for (int i = 0; i < told.size(); ++i)
                EXPECT_TRUE (told[i].endsWith (" " + juce::String (i + 1) + "/" + juce::String (inputs.size()))) << told[i];

            EXPECT_EQ (job.getProgress (slot).done, told.size());
            EXPECT_EQ (f.written, f.writtenOutputs.size());
            listed.addArray (f.writtenOutputs);
        }

        // Every output listed is there and whole; nothing else is, not even a temporary file.
        juce::StringArray there;
        for (const auto& file : out.findChildFiles (juce::File::findFiles, true, "*"))
            there.add (file.getFullPathName());
        // One list comes in scan order and the other format by format, so both are sorted before
        // they are compared.
        there.sort (false);
        listed.sort (false);
        EXPECT_EQ (there, listed);

        for (const auto& file : listed)
            EXPECT_TRUE (juce::ImageFileFormat::loadFrom (juce::File (file)).isValid()) << file;
    }
}
