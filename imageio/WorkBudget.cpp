#include "imageio/WorkBudget.h"

#include <limits>

#if JUCE_WINDOWS
 #include <windows.h>
#else
 #include <ctime>
#endif

WorkBudget::WorkBudget (Clock c)
    : clock (std::move (c))
{
    start = now();
}

void WorkBudget::allowFor (juce::int64 count) noexcept
{
    pixels = juce::jmax (pixels, count);
}

bool WorkBudget::exceeded()
{
    if (! over)
    {
       #if JUCE_WINDOWS
        // There a thread's CPU time is a call into the system (under Wine the read of a file in
        // /proc), and the readers poll thousands of times a second. A thread spends no more CPU
        // time than passes, so it is read again only once the tick count has moved on.
        if (clock == nullptr)
        {
            const auto tick = (juce::int64) GetTickCount64();

            if (tick == lastLook)
                return false;

            lastLook = tick;
        }
       #endif

        spent = now() - start;
        over = spent > allowanceFor (pixels);
    }

    return over;
}

juce::String WorkBudget::reason() const
{
    const auto seconds = [] (juce::int64 nanoseconds) { return juce::String ((double) nanoseconds / 1.0e9, 1) + " s"; };

    return "took too long to decode: " + seconds (spent) + " of CPU time, more than the " + seconds (allowanceFor (pixels))
         + " allowed for " + juce::String (pixels) + " pixels";
}

juce::int64 WorkBudget::allowanceFor (juce::int64 count) noexcept
{
    constexpr auto most = std::numeric_limits<juce::int64>::max();
    const auto perPicture = count <= 0 ? 0 : (count > (most - fixedAllowance) / perPixel ? most - fixedAllowance : count * perPixel);
    return fixedAllowance + perPicture;
}

juce::int64 WorkBudget::threadCpuTime() noexcept
{
   #if JUCE_WINDOWS
    FILETIME created, ended, kernel, user;

    if (GetThreadTimes (GetCurrentThread(), &created, &ended, &kernel, &user) == 0)
        return 0;

    const auto ticks = [] (const FILETIME& t) { return ((juce::int64) t.dwHighDateTime << 32) | (juce::int64) t.dwLowDateTime; };
    return (ticks (kernel) + ticks (user)) * 100;
   #else
    timespec time {};

    if (clock_gettime (CLOCK_THREAD_CPUTIME_ID, &time) != 0)
        return 0;

    return (juce::int64) time.tv_sec * 1'000'000'000 + (juce::int64) time.tv_nsec;
   #endif
}

juce::int64 WorkBudget::now() const
{
    return clock != nullptr ? clock() : threadCpuTime();
}
