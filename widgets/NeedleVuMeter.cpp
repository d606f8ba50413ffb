#include "widgets/NeedleVuMeter.h"

#include "widgets/FilmStrip.h"

NeedleVuMeter::NeedleVuMeter (const juce::Image& backgroundImage, const juce::Image& strip, int numFrames)
    : background (backgroundImage),
      needleStrip (strip, numFrames)
{
}

NeedleVuMeter::~NeedleVuMeter() = default;

int NeedleVuMeter::frameForValue (int numFrames, float value) noexcept
{
    const auto lastFrame = juce::jmax (1, numFrames) - 1;

    // Multiplied in float, not through frameForProportion's double product: 0.7f of 11 frames
    // must stay frame 7, where the exact product 6.99999988 would truncate to 6.
    const auto exact = (float) lastFrame * value;

    // Compare in floating point first: a huge or NaN value must not reach the int conversion.
    if (! (exact > 0.0f))
        return 0;

    return exact >= (float) lastFrame ? lastFrame : (int) exact;
}

void NeedleVuMeter::setValue (float value)
{
    const auto frame = frameForValue (needleStrip.frameCount, value);

    if (frame != currentFrame)
    {
        currentFrame = frame;
        repaint();
    }
}

void NeedleVuMeter::paint (juce::Graphics& g)
{
    if (background.isValid())
        g.drawImageAt (background, 0, 0);

    needleStrip.drawFrame (g, currentFrame);
}
