/*
 * Draws a rotary slider through its own look-and-feel part: the constructor installs the object as
 * its own look-and-feel, so when the slider paints itself, JUCE calls back into drawRotarySlider.
 * That method takes its size from discRadius and its angle from notchAngle, and reads its colours
 * from the look-and-feel part, not from the component. Setting a caption or such a colour only
 * stores it; nothing here triggers a repaint.
 */
#include "widgets/QelCustomKnob.h"

QelCustomKnob::QelCustomKnob (const juce::String& name)
    : juce::Slider (name)
{
    setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    setTextBoxStyle (juce::Slider::NoTextBox, true, 1, 1);
    // A drag of 256 pixels covers the whole range.
    setMouseDragSensitivity (256);

    juce::LookAndFeel_V4::setColour (juce::Slider::backgroundColourId, juce::Colour (0xff404040));
    juce::LookAndFeel_V4::setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0xff606060));
    juce::LookAndFeel_V4::setColour (juce::Slider::thumbColourId, juce::Colour (0xffabab2a));

    setLookAndFeel (this);
}

QelCustomKnob::~QelCustomKnob()
{
    // The component must let go of the look-and-feel part before that base is destroyed.
    setLookAndFeel (nullptr);
}

void QelCustomKnob::setLookAndFeelColour (int colourId, juce::Colour colour)
{
    juce::LookAndFeel_V4::setColour (colourId, colour);
}

void QelCustomKnob::setInnerLabel (const juce::String& text)
{
    innerLabel = text;
}

juce::Path QelCustomKnob::getShadowPath() const
{
    // A knob of 60 by 40 has halves 30 and 20, so s is 16 and the circle is 32 wide, starting at
    // (14, 4).
    const auto halfW = getWidth() / 2;
    const auto halfH = getHeight() / 2;
    const auto s = juce::jmin (halfW, halfH) - 4;

    juce::Path path;
    path.addEllipse ((float) (halfW - s), (float) (halfH - s), (float) (2 * s), (float) (2 * s));
    return path;
}

float QelCustomKnob::discRadius (int width, int height) noexcept
{
    return (float) juce::jmin (width / 2, height / 2) - 4.0f;
}

float QelCustomKnob::notchAngle (float sliderPos, float rotaryStartAngle, float rotaryEndAngle) noexcept
{
    // With angles from 1 to 5 radians, position 0.5 gives 1 + 0.5 * 4 = 3.
    return rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);
}

void QelCustomKnob::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                      float rotaryStartAngle, float rotaryEndAngle, juce::Slider&)
{
    const auto r = discRadius (width, height);

    // A knob too small for a disc has nothing to show.
    if (r <= 0.0f)
        return;

    const auto cx = (float) width * 0.5f + (float) x;
    const auto cy = (float) height * 0.5f + (float) y;
    const juce::Rectangle<float> disc (cx - r, cy - r, 2.0f * r, 2.0f * r);
    const auto angle = notchAngle (sliderPos, rotaryStartAngle, rotaryEndAngle);

    g.setColour (juce::LookAndFeel_V4::findColour (juce::Slider::backgroundColourId));
    g.fillEllipse (disc);

    if (innerLabel.isNotEmpty())
    {
        g.setColour (juce::LookAndFeel_V4::findColour (juce::Slider::textBoxTextColourId));
        g.setFont (12.0f);
        g.drawText (innerLabel,
                    juce::Rectangle<int> ((int) disc.getX(), (int) disc.getY(), (int) disc.getWidth(), (int) disc.getHeight()),
                    juce::Justification::centred, true);
    }

    g.setColour (juce::LookAndFeel_V4::findColour (juce::Slider::textBoxOutlineColourId));
    g.drawEllipse (disc, 1.0f);

    juce::Path notch;
    // The notch is built pointing up from the origin, covering the outer 30 percent of the radius.
    // It must be turned before it is moved: the other order would swing it around the component's
    // corner instead of the disc's centre.
    notch.addRectangle (-1.5f, -r, 3.0f, 0.3f * r);
    notch.applyTransform (juce::AffineTransform::rotation (angle).translated (cx, cy));
    g.setColour (juce::LookAndFeel_V4::findColour (juce::Slider::thumbColourId));
    g.fillPath (notch);
}
