#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A vertical fader drawn from a background picture and a thumb picture, both unscaled,
    with an optional drop shadow under the thumb. The value is taken as a proportion 0...1.
*/
class ImgVerticalSlider final : public juce::Slider
{
public:
    ImgVerticalSlider();
    ~ImgVerticalSlider() override;

    /** Call once the slider has its height: the thumb travels over height minus thumb height. */
    void setThumbImage (const juce::Image& image);
    void setBackgroundImage (const juce::Image& image);
    /** The shadow is drawn fully opaque in its colour; its vertical offset follows the thumb. */
    void setThumbShadow (const juce::DropShadow& shadow);

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    juce::String getTextFromValue (double value) override;

    /** Top of the thumb for a value, in pixels from the top; values beyond 0...1 count as its ends. */
    static int thumbYForValue (int thumbTravel, double value);

    int getThumbTravel() const noexcept                     { return thumbTravel; }
    bool hasThumbShadow() const noexcept                    { return hasShadow; }
    const juce::DropShadow& getThumbShadow() const noexcept { return thumbShadow; }

private:
    void updateBlurredThumb();

    juce::Image thumbImage;
    juce::Image backgroundImage;
    int thumbTravel = 0;
    juce::DropShadow thumbShadow { juce::Colour (0x90000000), 4, { 0, 0 } };
    bool hasShadow = false;
    // The thumb's blurred silhouette, made when the thumb or its shadow is set rather than on every paint.
    juce::Image blurredThumb;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImgVerticalSlider)
};
