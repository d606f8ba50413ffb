/*
 * Starts a 60 Hz timer under Wine, found by a function ntdll exports there, and flushes the
 * pending repaints of each window at every tick.
 */
#include "app/WineRepaintPump.h"

#if JUCE_WINDOWS
 #include <windows.h>
#endif

WineRepaintPump::WineRepaintPump()
{
    if (isRunningUnderWine())
        startTimerHz (60);
}

WineRepaintPump::~WineRepaintPump()
{
    stopTimer();
}

bool WineRepaintPump::isRunningUnderWine()
{
   #if JUCE_WINDOWS
    // Wine's own ntdll exports this; Windows' never has.
    if (auto* ntdll = GetModuleHandleW (L"ntdll.dll"))
        return GetProcAddress (ntdll, "wine_get_version") != nullptr;
   #endif

    return false;
}

void WineRepaintPump::timerCallback()
{
    // Counted down, so a window that closes while painting does not shift those still to come.
    for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
        if (auto* peer = juce::ComponentPeer::getPeer (i))
            peer->performAnyPendingRepaintsNow();
}
