#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <thread>
#include <vector>

/** The threads that decode a job's files ahead of its workers: each runs the same loop until
    it returns, and all are joined on destruction (their loop must have been told to end). */
class DecodingThreads final
{
public:
    DecodingThreads() = default;
    ~DecodingThreads()                           { join(); }

    /** Starts up to `count` threads running `loop`. A thread the system cannot start (no memory
        for its stack), or that `mayStart` refuses (a test's stand-in for that), ends the
        starting: the job goes on with the threads there are. Returns how many run in all. */
    int start (int count, const std::function<bool()>& mayStart, const std::function<void()>& loop);

    int size() const noexcept                    { return (int) threads.size(); }

    void join();

private:
    std::vector<std::thread> threads;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DecodingThreads)
};
