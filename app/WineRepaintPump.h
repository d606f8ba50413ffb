#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Under Wine, JUCE's Windows windows paint their first frame only: JUCE paints when the
    display reports a vertical blank, and Wine never reports one. While it runs under Wine,
    this paints what is pending in every window 60 times a second; elsewhere it does nothing. */
class WineRepaintPump final : private juce::Timer
{
public:
    WineRepaintPump();
    ~WineRepaintPump() override;

    /** Whether the program runs under Wine (only ever true in the Windows build). */
    static bool isRunningUnderWine();

private:
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WineRepaintPump)
};
