#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The look of the screen's controls: JUCE's dark scheme, a ring around the control that has
    the keyboard, and button states that keep their caption readable. */
class ScreenLookAndFeel : public juce::LookAndFeel_V4
{
public:
    ScreenLookAndFeel() = default;

    /** The ring's colour: the yellow of the help page's links and selection, which stands out
        against the dark panels and the red START! button alike. */
    static constexpr juce::uint32 focusRingArgb = 0xFFFFFF00;
    static constexpr float focusRingThickness = 2.0f;

    /** Draws the ring just inside the control, so it is never cut off by the control's parent. */
    std::unique_ptr<juce::FocusOutline> createFocusOutlineForComponent (juce::Component&) override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    /** A button's fill in a state. Hovering and pressing move it towards white or black as JUCE
        does, unless that would leave its caption below readable contrast; then the other way. */
    static juce::Colour buttonFill (juce::Colour background, juce::Colour caption, bool highlighted, bool down);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScreenLookAndFeel)
};
