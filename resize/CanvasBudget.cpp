/*
 * Keeps the bytes held by canvases within a limit shared by several threads. A caller blocks in
 * take until its bytes fit, and give returns them and wakes the waiters, so a successful take must
 * be matched by a give of the same amount.
 */
#include "resize/CanvasBudget.h"

juce::int64 CanvasBudget::limitFor (const juce::Array<juce::int64>& canvasBytes, int threads) noexcept
{
    juce::int64 sum = 0;
    for (auto bytes : canvasBytes)
        sum += juce::jmax ((juce::int64) 0, bytes);

    const auto formats = juce::jmax (1, canvasBytes.size());
    // Canvases of 10, 20 and 30 MB give 120 MB for up to 3 threads, and 2 * 60 * 6 / 3 = 240 MB
    // for 6.
    return threads > formats ? 2 * sum * threads / formats : 2 * sum;
}

bool CanvasBudget::take (juce::int64 bytes, const std::function<bool()>& shouldStop)
{
    std::unique_lock<std::mutex> guard (lock);
    auto stopped = false;

    changed.wait (guard, [&]
                  {
                      if (inUse == 0 || inUse + bytes <= limit)
                          return true;

                      stopped = shouldStop != nullptr && shouldStop();
                      return stopped;
                  });

    if (stopped)
        return false;

    inUse += bytes;
    peak.store (juce::jmax (peak.load(), inUse));
    return true;
}

void CanvasBudget::give (juce::int64 bytes)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        inUse -= bytes;
    }

    changed.notify_all();
}

void CanvasBudget::wake()
{
    {
        // Taken once, so that a wait that just found no stop is asleep before it is woken.
        const std::lock_guard<std::mutex> guard (lock);
    }

    changed.notify_all();
}
