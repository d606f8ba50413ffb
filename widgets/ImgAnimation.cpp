#include "widgets/ImgAnimation.h"

#include "widgets/FilmStrip.h"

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
    return frameForProportion (frames, (double) v);
}

void ImgAnimation::setValue (float v)
{
    value = v;
    const auto frame = frameForValue (frameCount, v);

    if (frame != currentFrame)
    {
        currentFrame = frame;
        repaint();
    }
}

void ImgAnimation::paint (juce::Graphics& g)
{
    if (! filmStrip.isValid())
    {
        g.fillAll (juce::Colour (0xff000000));
        return;
    }

    drawStripFrame (g, filmStrip, currentFrame, frameWidth, frameHeight, { frameWidth, frameHeight });
}
