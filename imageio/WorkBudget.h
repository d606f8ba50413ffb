#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** What one decode may spend in CPU time: a fixed allowance for headers and profiles, and
    more for each pixel of the picture once its header has given the size. A hostile file can
    be small and still cost minutes (a progressive JPEG that repeats a scan a thousand times);
    past its allowance such a file fails instead of holding a decoding thread. Checked by the
    reader's stop polls on the thread that decodes. */
class WorkBudget final
{
public:
    /** Nanoseconds of CPU time the calling thread has used; tests hand in a clock of their own. */
    using Clock = std::function<juce::int64()>;

    explicit WorkBudget (Clock clock = {});

    /** Grants the allowance of a picture of this many pixels, if more than granted so far. */
    void allowFor (juce::int64 pixels) noexcept;

    /** True once the time spent since construction is past the allowance; stays true. */
    bool exceeded();

    /** Whether a check so far found the budget spent; reads no clock. */
    bool wasExceeded() const noexcept { return over; }

    /** Why the decode was given up, for the file's failure. */
    juce::String reason() const;

    /** The CPU nanoseconds a decode of this many pixels may take. */
    static juce::int64 allowanceFor (juce::int64 pixels) noexcept;

    /** The calling thread's CPU time in nanoseconds (0 where the system cannot say). */
    static juce::int64 threadCpuTime() noexcept;

    /** Far beyond any real picture, even decoded under AddressSanitizer on a slow machine: the
        slowest layout measured that way, a 100-megapixel 16-bit CMYK TIFF, took 118 ns a
        pixel (a progressive JPEG of that size 31 ns), a sixteenth of what is allowed. The
        fixed part covers headers and a large profile's set-up. */
    static constexpr juce::int64 fixedAllowance = 5'000'000'000;
    static constexpr juce::int64 perPixel = 2'000;

private:
    juce::int64 now() const;

    Clock clock;
    juce::int64 start = 0, spent = 0, pixels = 0;
    juce::int64 lastLook = -1;   // the tick count of the last look at the clock, where looking costs
    bool over = false;

    JUCE_DECLARE_NON_COPYABLE (WorkBudget)
};
