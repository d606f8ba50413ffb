/*
 * The mouse handlers keep the held state and currentFrame, and paint turns them into the strip
 * frame to draw; reversal is applied only there, so currentFrame stays in unreversed order.
 */
#include "widgets/ImgToggleButton.h"

#include "widgets/FilmStrip.h"

ImgToggleButton::ImgToggleButton (const juce::Image& strip, int frames, bool isLatching, bool isReversed)
    : latching (isLatching),
      reversed (isReversed),
      filmStrip (strip, isLatching ? frames : 2)
{
    setSize (filmStrip.frameWidth, filmStrip.frameHeight);
}

ImgToggleButton::~ImgToggleButton() = default;

void ImgToggleButton::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        return;

    isPressed = true;

    // A latching strip of one or two frames has no picture for being held, so it keeps its on or
    // off frame until release.
    if (! (latching && filmStrip.frameCount < 3))
    {
        currentFrame = 1;
        repaint();
    }
}

void ImgToggleButton::mouseUp (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
    {
        if (onRightClick != nullptr)
            onRightClick (e);

        return;
    }

    isPressed = false;

    if (latching)
    {
        setToggleState (! getToggleState(), juce::sendNotification);
        currentFrame = (filmStrip.frameCount - 1) * (getToggleState() ? 1 : 0);
    }
    else
    {
        currentFrame = 0;

        if (onClick != nullptr)
            onClick();
    }

    if (onRelease != nullptr)
        onRelease (e);

    repaint();
}

void ImgToggleButton::paint (juce::Graphics& g)
{
    // The toggle state can change without a click, so the frame is derived afresh; while held,
    // mouseDown's frame stands.
    if (latching && ! isPressed)
        currentFrame = (filmStrip.frameCount - 1) * (getToggleState() ? 1 : 0);

    const auto frame = reversed ? filmStrip.frameCount - 1 - currentFrame : currentFrame;

    filmStrip.drawFrame (g, frame, getLocalBounds());
}
