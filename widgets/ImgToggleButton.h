#pragma once

#include "widgets/FilmStrip.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** A button whose looks are frames of a vertical film strip, drawn stretched over the button.
    Momentary: frame 0 up, frame 1 down, a release calls onClick. Latching: frame 0 off,
    the last frame on, with 3 or more frames frame 1 while held; a release flips the toggle
    state and informs the button listeners. The right button only reports its release.
*/
class ImgToggleButton final : public juce::ToggleButton
{
public:
    /** A momentary button always uses 2 frames; a frame count below 1 makes the whole strip one frame.
        The button takes the size of one frame.
    */
    ImgToggleButton (const juce::Image& filmStrip, int frameCount, bool latching, bool reversed);
    ~ImgToggleButton() override;

    std::function<void (const juce::MouseEvent&)> onRightClick;
    /** Called after every left or middle release, wherever the pointer is. */
    std::function<void (const juce::MouseEvent&)> onRelease;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    bool isReversed() const noexcept        { return reversed; }
    int getFrameCount() const noexcept      { return filmStrip.frameCount; }
    int getFrameWidth() const noexcept      { return filmStrip.frameWidth; }
    int getFrameHeight() const noexcept     { return filmStrip.frameHeight; }
    int getCurrentFrame() const noexcept    { return currentFrame; }

private:
    bool latching = false;
    bool isPressed = false;
    bool reversed = false;
    FilmStrip filmStrip;
    int currentFrame = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImgToggleButton)
};
