/*
 * Paints a one-colour slider and filters drags before the stock juce::Slider sees them. In mobile
 * style, mouseDrag settles a direction once per press and keeps it in dragDirection, and mouseUp
 * clears it so that the next press decides afresh. Until the direction is horizontal, no drag
 * reaches the base class. Painting uses the stored track width, not the component's current one.
 */
#include "widgets/QelCustomSlider.h"

QelCustomSlider::QelCustomSlider (int width, int height, bool isMobileStyle)
    : mobileStyle (isMobileStyle),
      trackWidth (width),
      thumbWidth (height - 4)
{
    setSize (width, height);
    setSliderStyle (juce::Slider::LinearHorizontal);
    // A press alone does not make the thumb jump; the value follows the distance dragged.
    setSliderSnapsToMousePosition (false);
    setTextBoxStyle (juce::Slider::NoTextBox, false, 1, getHeight());
    // Wheel turns pass on to the parent, so an enclosing viewport can scroll.
    setScrollWheelEnabled (false);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
}

QelCustomSlider::~QelCustomSlider() = default;

void QelCustomSlider::setSliderColour (juce::Colour colour)
{
    sliderColour = colour;
    repaint();
}

juce::Colour QelCustomSlider::trackColourFor (juce::Colour colour) noexcept
{
    // Each step multiplies by 1 / (1 + 1): a channel of 160 becomes 80, then 40. Alpha stays as it
    // is.
    return colour.darker (1.0f).darker (1.0f);
}

// The thumb travels track - thumb - 4 pixels, which leaves 2 free at both ends: track 100, thumb
// 16, value 0.5 and maximum 1 give 2 + 80 * 0.5 = 42.
float QelCustomSlider::thumbLeftEdge (int track, int thumb, double value, double maximum) noexcept
{
    if (maximum == 0.0)
        return 2.0f;

    // A tiny maximum can throw the thumb out by anything up to infinity. One track length
    // beyond either end is out of sight already, and keeps the drawing's numbers finite.
    const auto edge = 2.0 + (double) (track - thumb - 4) * value / maximum;
    return (float) juce::jlimit (-(double) track, 2.0 * (double) track, edge);
}

void QelCustomSlider::mouseDrag (const juce::MouseEvent& e)
{
    if (mobileStyle)
    {
        if (dragDirection == undecided)
        {
            const auto dy = std::abs (juce::roundToInt (e.position.y - e.mouseDownPosition.y));
            const auto dx = std::abs (juce::roundToInt (e.position.x - e.mouseDownPosition.x));

            // Vertical is tested first, so a move past the threshold on both axes counts as
            // vertical.
            if (dy > dragThreshold)
            {
                dragDirection = vertical;
                return;
            }

            if (dx <= dragThreshold)
                return;

            // From here on the drag is ours; an enclosing viewport must not scroll with it.
            setViewportIgnoreDragFlag (true);
            dragDirection = horizontal;
        }
        else if (dragDirection == vertical)
        {
            return;
        }
    }

    if (isEnabled())
        juce::Slider::mouseDrag (e);
}

void QelCustomSlider::mouseUp (const juce::MouseEvent& e)
{
    if (mobileStyle)
    {
        setViewportIgnoreDragFlag (false);
        dragDirection = undecided;
    }

    juce::Slider::mouseUp (e);
}

void QelCustomSlider::paint (juce::Graphics& g)
{
    const auto h = (float) getHeight();
    const auto track = juce::Rectangle<float> (0.0f, 0.0f, (float) trackWidth, h);

    g.setColour (trackColourFor (sliderColour));
    g.fillRoundedRectangle (track, 5.0f);

    g.setColour (sliderColour);
    const auto tx = thumbLeftEdge (trackWidth, thumbWidth, getValue(), getMaximum());
    g.fillRoundedRectangle (tx, 2.0f, (float) thumbWidth, h - 4.0f, 5.0f);

    g.drawRoundedRectangle (track, 5.0f, 1.0f);
}
