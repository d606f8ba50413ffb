/*
 * Keeps two labels and three colours and draws whichever half of a fixed-width bar matches the
 * toggle state. A release flips that state through the button's own setToggleState, so listeners
 * hear of it in the usual way.
 */
#include "widgets/QelRockerSwitch.h"

QelRockerSwitch::QelRockerSwitch (const juce::String& name)
    : juce::ToggleButton (name)
{
}

QelRockerSwitch::~QelRockerSwitch() = default;

void QelRockerSwitch::setLabels (const juce::String& offText, const juce::String& onText)
{
    offLabel = offText;
    onLabel = onText;
    repaint();
}

void QelRockerSwitch::setColours (juce::Colour background, juce::Colour switchFill, juce::Colour labelText)
{
    backgroundColour = background;
    switchColour = switchFill;
    textColour = labelText;
    repaint();
}

juce::Path QelRockerSwitch::getShadowPath() const
{
    juce::Path path;
    // Uses the height of the moment, so a caller needs a new path after a size change.
    path.addRectangle (0.0f, 0.0f, (float) switchWidth, (float) getHeight());
    return path;
}

void QelRockerSwitch::mouseUp (const juce::MouseEvent& e)
{
    // The release alone decides, wherever the pointer is; the stock click handling stays out.
    if (e.mods.isRightButtonDown())
        return;

    setToggleState (! getToggleState(), juce::sendNotification);
}

void QelRockerSwitch::paintButton (juce::Graphics& g, bool, bool)
{
    const auto h = getHeight();
    const auto half = switchWidth / 2;
    // Read once, so that the layer begun here and the one ended below always pair up.
    const auto faded = ! isEnabled();

    if (faded)
        g.beginTransparencyLayer (0.5f);

    g.setFont (juce::jmin ((float) h * 0.75f, 15.0f));

    g.setColour (backgroundColour);
    g.fillAll();

    g.setColour (switchColour);
    g.drawRect (juce::Rectangle<float> (0.0f, 0.0f, (float) switchWidth, (float) h), 1.0f);

    // With a width of 80, the lit part starts at 40 when on and at 0 when off.
    const auto lit = getToggleState() ? juce::Rectangle<int> (half, 0, half, h)
                                      : juce::Rectangle<int> (0, 0, half, h);
    g.fillRect (lit);

    // The text lies on the lit half, which has switchColour, so these two colours need contrast.
    g.setColour (textColour);
    g.drawText (getToggleState() ? onLabel : offLabel, lit, juce::Justification::centred, true);

    if (faded)
        g.endTransparencyLayer();
}
