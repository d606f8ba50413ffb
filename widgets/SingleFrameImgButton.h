#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A button drawn from one picture stretched over its bounds at a fixed opacity.
    It has no hover, pressed or toggled look; a click without a drag calls onClick, and so do
    Space and Return while it has the keyboard (shown by the look-and-feel's focus ring).
*/
class SingleFrameImgButton final : public juce::Component
{
public:
    /** An invalid image leaves the button transparent; the opacity is kept within 0 to 1. */
    SingleFrameImgButton (const juce::Image& image, float opacity);
    ~SingleFrameImgButton() override;

    /** Called on a click with any mouse button, or on Space or Return. */
    std::function<void()> onClick;

    const juce::Image& getImage() const noexcept     { return image; }
    float getOpacity() const noexcept                { return opacity; }

    void paint (juce::Graphics& g) override;
    void mouseUp (const juce::MouseEvent& e) override;
    bool keyPressed (const juce::KeyPress& key) override;

private:
    juce::Image image;
    float opacity = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SingleFrameImgButton)
};
