#pragma once

#include "widgets/FilmStrip.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** A rotary knob drawn as one frame of a vertical film strip, the frame chosen by the value.
    With `reversed` the strip runs the other way and dragging upwards lowers the value.
*/
class ImgRotaryKnob final : public juce::Slider
{
public:
    /** A frame count below 1 makes the whole strip one frame. */
    ImgRotaryKnob (const juce::Image& filmStrip, int frameCount, bool reversed);
    ~ImgRotaryKnob() override;

    void paint (juce::Graphics& g) override;
    juce::String getTextFromValue (double value) override;
    double proportionOfLengthToValue (double proportion) override;
    double valueToProportionOfLength (double value) override;

    /** The frame a value shows; the range must not be empty, else frame 0. */
    static int frameForValue (double value, double minimum, double maximum, int frameCount, bool reversed);

    int getFrameCount() const noexcept      { return filmStrip.frameCount; }
    int getFrameWidth() const noexcept      { return filmStrip.frameWidth; }
    int getFrameHeight() const noexcept     { return filmStrip.frameHeight; }
    int getCurrentFrame() const noexcept    { return currentFrame; }
    bool isReversed() const noexcept        { return reversed; }

private:
    FilmStrip filmStrip;
    int currentFrame = 0;
    bool reversed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImgRotaryKnob)
};
