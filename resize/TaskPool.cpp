/*
 * Hands the (file, format) pairs of a job to a set of threads. Each thread loops in work, where
 * next picks a pair under the lock and the format's run does it outside the lock. A count per file
 * of the tasks taken is the whole schedule, because a file's formats are always taken in the one
 * order fixed by the constructor. A stop goes through the formats, not through next, which still
 * hands out what is left.
 */
#include "resize/TaskPool.h"

#include <algorithm>
#include <numeric>

TaskPool::TaskPool (std::vector<FormatTasks*> formatList, int files, std::shared_ptr<SourceImageCache> sharedSources, int ahead)
    : formats (std::move (formatList)),
      sources (std::move (sharedSources)),
      numFiles (juce::jmax (0, files)),
      lookAhead (juce::jmax (1, ahead)),
      taken ((size_t) numFiles, 0)
{
    juce::Array<OutputFormat> list;
    for (const auto* f : formats)
        list.add (f->getFormat());

    order = largestFirst (list);
}

// The formats are still called here, so they must outlive the pool.
TaskPool::~TaskPool()
{
    requestStop();
    threads.join();
}

// Canvases of 10, 40 and 40 bytes give the slots 1, 2, 0.
std::vector<int> TaskPool::largestFirst (const juce::Array<OutputFormat>& list)
{
    std::vector<int> slots ((size_t) list.size());
    std::iota (slots.begin(), slots.end(), 0);
    std::stable_sort (slots.begin(), slots.end(), [&] (int a, int b)
                      { return FormatTasks::canvasBytesOf (list.getReference (a)) > FormatTasks::canvasBytesOf (list.getReference (b)); });
    return slots;
}

int TaskPool::start (int count, const std::function<bool()>& mayStart)
{
    // Counted before the threads exist, so the job never looks finished before they begin.
    running.store (juce::jmax (0, count));
    const auto started = threads.start (count, mayStart, [this]
                                        {
                                            // Counts the thread out however work ends.
                                            struct Leaving
                                            {
                                                std::atomic<int>& count;
                                                ~Leaving() { --count; }
                                            } leaving { running };

                                            work();
                                        });
    // Takes back the threads that never began: with 4 asked for and 3 started, 1 goes here and the
    // others as they leave.
    running -= juce::jmax (0, count) - started;

    if (started == 0)
        for (auto* f : formats)
            f->failAll ("not enough memory to start a thread for this format");

    return started;
}

void TaskPool::requestStop()
{
    for (auto* f : formats)
        f->requestAbort();
}

bool TaskPool::next (int& file, int& slot)
{
    const auto perFile = (int) formats.size();
    const std::lock_guard<std::mutex> guard (lock);

    while (firstOpen < numFiles && taken[(size_t) firstOpen] >= perFile)
        ++firstOpen;

    if (firstOpen >= numFiles || perFile == 0)
        return false;

    // A task whose picture is there is worth more than one that waits for its decode.
    file = firstOpen;
    // With 2 formats, a look-ahead of 4 and taken at 2, 1, 0, 0, 0, the search covers files 1 to
    // 4. If only file 2 is ready it is chosen; if none is, file 1 stays the choice.
    const auto end = juce::jmin (numFiles, firstOpen + lookAhead);

    for (auto i = firstOpen; i < end; ++i)
    {
        if (taken[(size_t) i] < perFile && sources->isReady (i))
        {
            file = i;
            break;
        }
    }

    // Read and counted up under the lock, so no pair is handed out twice.
    slot = order[(size_t) taken[(size_t) file]++];
    return true;
}

void TaskPool::work()
{
    // A stopped format lets the rest of its tasks go at once, so the threads drain the list quickly.
    for (int file = 0, slot = 0; next (file, slot);)
        formats[(size_t) slot]->run (file);
}
