#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A two-state switch drawn as an 80-pixel bar: the left half lights with the off text while
    off, the right half with the on text while on. A release of the left mouse button flips it
    and tells the button listeners.
*/
class QelRockerSwitch final : public juce::ToggleButton
{
public:
    static constexpr int switchWidth = 80;

    explicit QelRockerSwitch (const juce::String& name);
    ~QelRockerSwitch() override;

    void setLabels (const juce::String& offText, const juce::String& onText);
    void setColours (juce::Colour background, juce::Colour switchColour, juce::Colour text);

    const juce::String& getOffLabel() const noexcept   { return offLabel; }
    const juce::String& getOnLabel() const noexcept    { return onLabel; }

    /** The bar's outline, for a drop shadow; as wide as the bar, not the component. */
    juce::Path getShadowPath() const;

    void mouseUp (const juce::MouseEvent& e) override;
    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    juce::String offLabel { "OFF" };
    juce::String onLabel { "ON" };
    juce::Colour backgroundColour { juce::Colours::transparentBlack };
    juce::Colour switchColour { 0xffa0a0a0 };
    juce::Colour textColour { 0xff000000 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QelRockerSwitch)
};
