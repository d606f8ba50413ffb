#pragma once

#include "widgets/FilmStrip.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** A display-only film strip whose frame follows a value 0...1. It has no timer of its own:
    the frame changes only when a value is set. Without a strip it shows opaque black.
*/
class ImgAnimation final : public juce::Component
{
public:
    /** A frame count below 1 makes the whole strip one frame. */
    ImgAnimation (const juce::Image& filmStrip, int frameCount);
    ~ImgAnimation() override;

    /** Shows frame (frames - 1) * v, limited to the strip. */
    void setValue (float v);
    float getValue() const noexcept         { return value; }

    static int frameForValue (int frameCount, float v);

    void paint (juce::Graphics& g) override;

    int getFrameCount() const noexcept      { return filmStrip.frameCount; }
    int getFrameWidth() const noexcept      { return filmStrip.frameWidth; }
    int getFrameHeight() const noexcept     { return filmStrip.frameHeight; }
    int getCurrentFrame() const noexcept    { return currentFrame; }

private:
    FilmStrip filmStrip;
    float value = 0.0f;
    int currentFrame = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImgAnimation)
};
