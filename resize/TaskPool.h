#pragma once

#include "resize/DecodingThreads.h"
#include "resize/FormatTasks.h"
#include "resize/SourceImageCache.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

/** The threads that do a job's (file, format) tasks: each takes the next task, file by file in
    list order and, within a file, the formats of the largest canvases first, so that the
    longest tasks start early and the short ones fill in around them and no format paces the
    others. A task whose file is decoded already goes before one that would wait for its decode. */
class TaskPool final
{
public:
    /** The tasks of `formats` (one per slot, all of `numFiles` files; not owned, never null),
        whose files come from `sources`; ready files are looked for up to `lookAhead` files
        beyond the first with tasks left. */
    TaskPool (std::vector<FormatTasks*> formats, int numFiles, std::shared_ptr<SourceImageCache> sources, int lookAhead);

    /** Stops and joins the threads. */
    ~TaskPool();

    /** The slots of `formats` in the order a file's tasks are taken: the largest canvas first,
        slots of equal canvases in their own order. */
    static std::vector<int> largestFirst (const juce::Array<OutputFormat>& formats);

    /** Starts up to `count` threads; one the system cannot start, or that `mayStart` refuses (a
        test's stand-in for that), ends the starting and the others do the work. When none starts,
        every task fails with the reason. Returns how many started. */
    int start (int count, const std::function<bool()>& mayStart = {});

    /** Asks every format to stop as soon as it can; the tasks not begun are let go. Safe from any thread. */
    void requestStop();

    bool isRunning() const noexcept       { return running.load() > 0; }
    int getNumThreads() const noexcept    { return threads.size(); }

private:
    /** The next task, or false when every one is taken. */
    bool next (int& file, int& slot);
    void work();

    const std::vector<FormatTasks*> formats;
    const std::shared_ptr<SourceImageCache> sources;
    const int numFiles, lookAhead;
    std::vector<int> order;

    std::mutex lock;
    std::vector<int> taken;   // per file, how many of its tasks have been taken
    int firstOpen = 0;

    std::atomic<int> running { 0 };
    DecodingThreads threads;   // last: joined before the rest goes

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TaskPool)
};
