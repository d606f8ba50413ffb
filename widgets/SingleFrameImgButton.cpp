/*
 * Draws one image as a button and runs onClick from a mouse release or an activation key.
 */
#include "widgets/SingleFrameImgButton.h"

#include "widgets/ActivationKeys.h"

SingleFrameImgButton::SingleFrameImgButton (const juce::Image& buttonImage, float buttonOpacity)
    : image (buttonImage),
      opacity (juce::jlimit (0.0f, 1.0f, buttonOpacity))
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setWantsKeyboardFocus (true);
    setHasFocusOutline (true);
}

SingleFrameImgButton::~SingleFrameImgButton() = default;

void SingleFrameImgButton::paint (juce::Graphics& g)
{
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.setOpacity (opacity);

    // The whole image is scaled to the button's size, without keeping its proportions.
    if (image.isValid())
        g.drawImage (image, 0, 0, getWidth(), getHeight(), 0, 0, image.getWidth(), image.getHeight());
}

void SingleFrameImgButton::mouseUp (const juce::MouseEvent& e)
{
    if (! e.mouseWasDraggedSinceMouseDown() && onClick != nullptr)
        onClick();
}

bool SingleFrameImgButton::keyPressed (const juce::KeyPress& key)
{
    // Returning false leaves the key unused, so JUCE can offer it to the parent components; this
    // also happens while no onClick is set.
    if (! ActivationKeys::activates (key) || onClick == nullptr)
        return false;

    onClick();
    return true;
}
