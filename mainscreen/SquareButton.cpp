/*
 * Paints a flat button and brings mouse and keyboard presses together in onMouseClick. A mouse
 * release is handled wholly in mouseUp, which calls the handler itself, while a press that JUCE
 * reports goes through clicked, which builds a mouse event to pass on.
 */
#include "mainscreen/SquareButton.h"

#include "widgets/ActivationKeys.h"

SquareButton::SquareButton (const juce::String& buttonText)
    : juce::Button (buttonText)
{
    setButtonText (buttonText);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setHasFocusOutline (true);
    addKeyListener (&ActivationKeys::shared());
}

float SquareButton::getFontHeightFor (int buttonHeight) noexcept
{
    // The cap takes over from a height of about 23: 20 gives 12, while 30 would give 18 and is
    // held at 14.
    return juce::jmin (0.6f * (float) buttonHeight, 14.0f);
}

void SquareButton::paintButton (juce::Graphics& g, bool, bool)
{
    const auto bounds = getLocalBounds();

    g.setColour (juce::Colour (0xFF404244));
    g.fillRoundedRectangle (bounds.toFloat(), 2.0f);

    g.setFont (getFontHeightFor (getHeight()));
    g.setColour (isEnabled() ? juce::Colour (0xFFFFFFFF) : juce::Colour (0xFF808080));
    g.drawText (getButtonText(), bounds, juce::Justification::centred, true);
}

void SquareButton::mouseUp (const juce::MouseEvent& e)
{
    // The base class's release handling is bypassed, so leave its pressed state here.
    setState (isMouseOver() ? buttonOver : buttonNormal);

    if (! isEnabled() || e.mouseWasDraggedSinceMouseDown())
        return;

    // The handler may delete this button, for instance by closing its owner, so the repaint below
    // runs only if the pointer has not become null.
    const juce::Component::SafePointer<SquareButton> safeThis (this);

    if (onMouseClick != nullptr)
        onMouseClick (e);

    if (safeThis != nullptr)
        repaint();
}

void SquareButton::clicked()
{
    // An owner that set onClick takes keyboard presses there; JUCE calls it after this.
    if (onMouseClick == nullptr || onClick != nullptr || ! isEnabled())
        return;

    const auto centre = getLocalBounds().getCentre().toFloat();
    const auto now = juce::Time::getCurrentTime();
    onMouseClick (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), centre, {},
                                    juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                    this, this, now, centre, now, 1, false));
}
