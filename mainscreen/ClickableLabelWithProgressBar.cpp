/*
 * Lets worker threads change a label's text and bar without touching the component themselves.
 * setProgress stores both under a lock and posts a change message. The label listens to its own
 * broadcasts, so the callback runs later on the message thread, takes over the newest text and
 * repaints, and paint reads the progress under the same lock.
 */
#include "mainscreen/ClickableLabelWithProgressBar.h"

#include <cmath>

ClickableLabelWithProgressBar::ClickableLabelWithProgressBar (const juce::String& labelName,
                                                              const juce::String& labelText)
    : juce::Label (labelName, labelText),
      pendingText (labelText)
{
    setComponentID (labelName);
    setJustificationType (juce::Justification::centred);
    // Fully transparent, because the stock drawLabel fills this colour after the bar is painted
    // and an opaque one would cover it.
    setColour (juce::Label::backgroundColourId, juce::Colour (0x00FFFFFF));
    addChangeListener (this);
}

ClickableLabelWithProgressBar::~ClickableLabelWithProgressBar()
{
    removeChangeListener (this);
}

void ClickableLabelWithProgressBar::setProgress (double value, const juce::String& text)
{
    {
        const juce::ScopedLock sl (handOverLock);

        // NaN needs its own test: jlimit's less-than comparisons are both false for it, so it
        // would pass through unclamped.
        progress = std::isnan (value) ? 0.0 : juce::jlimit (0.0, 1.0, value);

        if (text.isNotEmpty())
            pendingText = text;
    }

    sendChangeMessage();
}

double ClickableLabelWithProgressBar::getProgress() const
{
    const juce::ScopedLock sl (handOverLock);
    return progress;
}

juce::String ClickableLabelWithProgressBar::getPendingText() const
{
    const juce::ScopedLock sl (handOverLock);
    return pendingText;
}

int ClickableLabelWithProgressBar::getFillWidth (int labelWidth, double value) noexcept
{
    // Rounds down: 200 pixels at 0.999 give 199.
    return (int) ((double) labelWidth * value);
}

void ClickableLabelWithProgressBar::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != this)
        return;

    setText (getPendingText(), juce::dontSendNotification);
    repaint();
}

void ClickableLabelWithProgressBar::paint (juce::Graphics& g)
{
    // The editing background is never used for editing here; it is the bar's background.
    g.fillAll (findColour (juce::Label::backgroundWhenEditingColourId));

    const auto value = getProgress();

    if (value > 0.0)
    {
        g.setColour (juce::Colour (0x80ADD8E6));
        g.fillRect (0, 0, getFillWidth (getWidth(), value), getHeight());
    }

    getLookAndFeel().drawLabel (g, *this);
}

void ClickableLabelWithProgressBar::mouseUp (const juce::MouseEvent& e)
{
    if (! e.mouseWasDraggedSinceMouseDown() && onMouseClick != nullptr)
        onMouseClick (e);
}
