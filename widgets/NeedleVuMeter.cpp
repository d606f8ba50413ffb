#include "widgets/NeedleVuMeter.h"

NeedleVuMeter::NeedleVuMeter (const juce::Image& backgroundImage, const juce::Image& strip, int numFrames)
    : background (backgroundImage),
      needleStrip (strip),
      frameCount (juce::jmax (1, numFrames))
{
    if (needleStrip.isValid())
    {
        frameWidth = needleStrip.getWidth();
        frameHeight = needleStrip.getHeight() / frameCount;
    }
}

NeedleVuMeter::~NeedleVuMeter() = default;

int NeedleVuMeter::frameForValue (int numFrames, float value) noexcept
{
    const auto lastFrame = juce::jmax (1, numFrames) - 1;

    // Compare in floating point first: a huge or NaN value must not reach the int conversion.
    const auto exact = (float) lastFrame * value;

    if (! (exact > 0.0f))
        return 0;

    return exact >= (float) lastFrame ? lastFrame : (int) exact;
}

void NeedleVuMeter::setValue (float value)
{
    currentFrame = frameForValue (frameCount, value);
    repaint();
}

void NeedleVuMeter::paint (juce::Graphics& g)
{
    if (background.isValid())
        g.drawImageAt (background, 0, 0);

    if (needleStrip.isValid() && frameHeight > 0)
        g.drawImage (needleStrip, 0, 0, frameWidth, frameHeight,
                     0, frameHeight * currentFrame, frameWidth, frameHeight);
}
