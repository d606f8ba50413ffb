#pragma once

#include "resize/DecodingThreads.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

/** The threads that put a job's encoded outputs on the disk, so that the threads doing the
    CPU's work never sit waiting for a flush to the disk. At most a few writes wait their turn:
    beyond that, whoever hands one in waits, as the disk is then the job's pace. */
class OutputWriters final
{
public:
    OutputWriters() = default;

    /** Does every write handed in, then joins the threads. */
    ~OutputWriters()                 { finish(); }

    /** Starts up to `count` threads; one the system cannot start, or that `mayStart` refuses (a
        test's stand-in for that), ends the starting. Without any, writes are done by whoever
        hands them in. Returns how many started. */
    int start (int count, const std::function<bool()>& mayStart = {});

    /** Does `write` on a writer thread, or here when there is none or no memory to queue it. */
    void submit (std::function<void()> write);

    /** Does every write handed in and ends the threads; later writes are done by whoever hands them in. */
    void finish();

    int getNumThreads() const noexcept     { return numStarted.load(); }

    /** Whether a write handed in has not ended yet. */
    bool isBusy() const noexcept           { return pending.load() > 0; }

private:
    void loop();

    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::function<void()>> queue;
    int mostQueued = 0;
    bool ending = false;
    std::atomic<int> pending { 0 };
    std::atomic<int> numStarted { 0 };   // the tasks hand in writes while the threads are still being started
    DecodingThreads threads;   // last: joined before the rest goes

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OutputWriters)
};
