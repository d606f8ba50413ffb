#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The flat button of the dialog window: one look in every state, and a click reported on
    mouse release through onMouseClick rather than the framework's click notification. Space
    and Return press it too while it has the keyboard, shown by the look-and-feel's ring. */
class SquareButton final : public juce::Button
{
public:
    explicit SquareButton (const juce::String& buttonText);

    /** Called on a release that ends an undragged press on an enabled button, and on Space or
        Return (with a mouse event at the button's centre). */
    std::function<void (const juce::MouseEvent&)> onMouseClick;

    /** The text height for a button of the given height: 0.6 of it, at most 14. */
    static float getFontHeightFor (int buttonHeight) noexcept;

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void mouseUp (const juce::MouseEvent&) override;

protected:
    /** A press by the keyboard; the mouse's own presses never come here. */
    using juce::Button::clicked;
    void clicked() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SquareButton)
};
