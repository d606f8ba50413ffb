#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Space and Return press the button that has the keyboard, as they do in every desktop's own
    dialogs. JUCE's buttons take only Return, and that with any modifier, which would swallow
    shortcuts such as Ctrl+Return; attached to a button, this answers both keys unmodified and
    leaves every other key to the button and its parents. One shared instance serves all buttons. */
class ActivationKeys final : public juce::KeyListener
{
public:
    /** Space or Return without Ctrl, Alt or Shift. */
    static bool activates (const juce::KeyPress& key) noexcept;

    /** The instance to attach with addKeyListener; lives for the whole program. */
    static ActivationKeys& shared();

    /** Presses the button on an activating key; other keys with Return are not the button's. */
    bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;
};
