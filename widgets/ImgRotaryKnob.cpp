/*
 * A rotary slider drawn from a film strip: paint turns the current value into a frame, and the two
 * proportion overrides turn drags into values. Reversal is applied in both places, so picture and
 * drag direction have to change together.
 */
#include "widgets/ImgRotaryKnob.h"

#include "widgets/FilmStrip.h"

ImgRotaryKnob::ImgRotaryKnob (const juce::Image& strip, int frames, bool isReversed)
    : filmStrip (strip, frames),
      reversed (isReversed)
{
    setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    setRange (0.0, 1.0, 0.0);
    setSliderSnapsToMousePosition (false);
    setMouseDragSensitivity (128);
}

ImgRotaryKnob::~ImgRotaryKnob() = default;

int ImgRotaryKnob::frameForValue (double value, double minimum, double maximum, int frames, bool isReversed)
{
    // Rules out a division by zero, and NaN limits as well, since they fail the comparison.
    if (! (maximum > minimum))
        return 0;

    // Mirrored within the range, so a range that does not start at 0 still covers every frame.
    const auto x = isReversed ? minimum + maximum - value : value;
    // Range 2 to 10, value 4, reversed: x is 8, the proportion 0.75, and 101 frames give frame 75.
    // A skew set on the slider has no influence here.
    return frameForProportion (frames, (x - minimum) / (maximum - minimum));
}

void ImgRotaryKnob::paint (juce::Graphics& g)
{
    if (! isEnabled())
        g.setOpacity (0.2f);

    currentFrame = frameForValue (getValue(), getMinimum(), getMaximum(), filmStrip.frameCount, reversed);

    filmStrip.drawFrame (g, currentFrame);
}

juce::String ImgRotaryKnob::getTextFromValue (double)
{
    return getTextValueSuffix();
}

double ImgRotaryKnob::proportionOfLengthToValue (double proportion)
{
    // The inverse of the reversed mapping below, also for skewed ranges.
    return juce::Slider::proportionOfLengthToValue (reversed ? 1.0 - proportion : proportion);
}

double ImgRotaryKnob::valueToProportionOfLength (double value)
{
    const auto proportion = juce::Slider::valueToProportionOfLength (value);
    // The same flip as in proportionOfLengthToValue, so converting there and back returns the
    // start: 0.25 becomes 0.75 and then 0.25 again.
    return reversed ? 1.0 - proportion : proportion;
}
