#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

/** The bytes of canvases a job's workers hold at once: a canvas is made only when it fits in
    the limit beside those being worked on, or when it is the only one, so that a pool of many
    workers never holds a canvas of one huge format per worker. */
class CanvasBudget final
{
public:
    explicit CanvasBudget (juce::int64 bytes) : limit (juce::jmax ((juce::int64) 1, bytes)) {}

    /** Twice the bytes of one canvas of each format, as one worker per format held them with
        their encodings; that many times threads / formats when the threads outnumber the formats. */
    static juce::int64 limitFor (const juce::Array<juce::int64>& canvasBytes, int threads) noexcept;

    /** Takes `bytes`, waiting for room; false when `shouldStop` says so while waiting (see wake). */
    bool take (juce::int64 bytes, const std::function<bool()>& shouldStop = {});

    void give (juce::int64 bytes);

    /** Wakes every wait to ask its shouldStop again. Safe from any thread. */
    void wake();

    juce::int64 getLimit() const noexcept        { return limit; }
    juce::int64 getPeakBytes() const noexcept    { return peak.load(); }

private:
    const juce::int64 limit;
    std::mutex lock;
    std::condition_variable changed;
    juce::int64 inUse = 0;
    std::atomic<juce::int64> peak { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CanvasBudget)
};
