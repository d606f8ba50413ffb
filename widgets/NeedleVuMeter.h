#pragma once

#include "widgets/FilmStrip.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** An analogue meter: an optional background picture with one frame of a needle strip over it.
    The strip holds the needle positions stacked top to bottom; display only.
*/
class NeedleVuMeter final : public juce::Component
{
public:
    /** A frame count below 1 counts as 1, so the whole strip is the one needle picture. */
    NeedleVuMeter (const juce::Image& background, const juce::Image& needleStrip, int frameCount);
    ~NeedleVuMeter() override;

    /** Shows the needle for a level from 0 to 1. */
    void setValue (float value);

    /** The frame shown for a value; kept inside the strip so the needle never vanishes. */
    static int frameForValue (int frameCount, float value) noexcept;

    int getCurrentFrame() const noexcept     { return currentFrame; }
    int getFrameCount() const noexcept       { return needleStrip.frameCount; }
    int getFrameWidth() const noexcept       { return needleStrip.frameWidth; }
    int getFrameHeight() const noexcept      { return needleStrip.frameHeight; }

    void paint (juce::Graphics& g) override;

private:
    juce::Image background;
    FilmStrip needleStrip;
    int currentFrame = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NeedleVuMeter)
};
