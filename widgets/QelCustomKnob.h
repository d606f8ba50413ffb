#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A vector-drawn rotary knob: a flat disc with an outline ring, a turning notch and an optional
    caption in the middle. The knob is its own look-and-feel, so only the rotary drawing differs
    from a stock slider; its colours live on that look-and-feel part.
*/
class QelCustomKnob final : public juce::Slider,
                            public juce::LookAndFeel_V4
{
public:
    explicit QelCustomKnob (const juce::String& name);
    ~QelCustomKnob() override;

    // Both bases have these; on the knob they mean the component's own colours.
    using juce::Slider::setColour;
    using juce::Slider::findColour;
    using juce::Slider::isColourSpecified;

    /** Sets a colour on the look-and-feel part, where the drawing looks it up. */
    void setLookAndFeelColour (int colourId, juce::Colour colour);

    /** Caption drawn in the centre of the disc; shown at the next repaint. */
    void setInnerLabel (const juce::String& text);
    const juce::String& getInnerLabel() const noexcept     { return innerLabel; }

    /** The disc's outline in the knob's own coordinates, for a drop shadow. */
    juce::Path getShadowPath() const;

    /** Radius of the disc for a knob area of the given size (negative when it is very small). */
    static float discRadius (int width, int height) noexcept;

    /** Angle of the notch, clockwise from 12 o'clock, for a slider position between 0 and 1. */
    static float notchAngle (float sliderPos, float rotaryStartAngle, float rotaryEndAngle) noexcept;

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

private:
    juce::String innerLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QelCustomKnob)
};
