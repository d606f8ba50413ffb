#include "widgets/ImgAnimation.h"

ImgAnimation::ImgAnimation (const juce::Image& strip, int frames)
    : filmStrip (strip),
      frameCount (juce::jmax (1, frames))
{
    if (filmStrip.isValid())
    {
        frameWidth = filmStrip.getWidth();
        frameHeight = filmStrip.getHeight() / frameCount;
    }
}

ImgAnimation::~ImgAnimation() = default;

int ImgAnimation::frameForValue (int frames, float v)
{
    const auto last = frames - 1;

    // Checked in floating point first: a huge or NaN value must not overflow the conversion.
    const auto x = (double) last * (double) v;

    if (! (x > 0.0))
        return 0;

    return x >= (double) last ? last : (int) x;
}

void ImgAnimation::setValue (float v)
{
    value = v;
    currentFrame = frameForValue (frameCount, v);

    if (frameCount >= 2)
        repaint();
}

void ImgAnimation::paint (juce::Graphics& g)
{
    if (! filmStrip.isValid())
    {
        g.fillAll (juce::Colour (0xff000000));
        return;
    }

    if (frameHeight > 0)
        g.drawImage (filmStrip, 0, 0, frameWidth, frameHeight,
                     0, currentFrame * frameHeight, frameWidth, frameHeight);
}
