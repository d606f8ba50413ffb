/*
 * Turns an unmodified Space or Return on a focused button into a click; keyPressed returns true
 * only for a key it has used, so others travel on.
 */
#include "widgets/ActivationKeys.h"

bool ActivationKeys::activates (const juce::KeyPress& key) noexcept
{
    const auto mods = key.getModifiers();

    if (mods.isCtrlDown() || mods.isAltDown() || mods.isShiftDown() || mods.isCommandDown())
        return false;

    return key.getKeyCode() == juce::KeyPress::spaceKey || key.getKeyCode() == juce::KeyPress::returnKey;
}

ActivationKeys& ActivationKeys::shared()
{
    static ActivationKeys instance;
    return instance;
}

bool ActivationKeys::keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent)
{
    auto* button = dynamic_cast<juce::Button*> (originatingComponent);

    if (button == nullptr || ! button->isEnabled())
        return false;

    if (activates (key))
    {
        // triggerClick posts the click instead of running it here, so the button's handlers run
        // after this call has returned.
        button->triggerClick();
        return true;
    }

    return false;
}
