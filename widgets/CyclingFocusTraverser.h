#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** JUCE's keyboard order (explicit focus order, then top to bottom, left to right) that goes
    round: Tab on the last control comes back to the first, Shift+Tab on the first goes to the
    last, so the keyboard never gets stuck at either end of a screen. */
class CyclingFocusTraverser final : public juce::KeyboardFocusTraverser
{
public:
    juce::Component* getNextComponent (juce::Component* current) override;
    juce::Component* getPreviousComponent (juce::Component* current) override;
};
