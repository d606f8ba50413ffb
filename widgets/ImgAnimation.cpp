/*
 * Displays the frame chosen by setValue, which stores its index for paint to draw later.
 */
#include "widgets/ImgAnimation.h"

#include "widgets/FilmStrip.h"

ImgAnimation::ImgAnimation (const juce::Image& strip, int frames)
    : filmStrip (strip, frames)
{
}

ImgAnimation::~ImgAnimation() = default;

int ImgAnimation::frameForValue (int frames, float v)
{
    return frameForProportion (frames, (double) v);
}

void ImgAnimation::setValue (float v)
{
    value = v;
    const auto frame = frameForValue (filmStrip.frameCount, v);

    // Values within one frame cost no repaint: with 11 frames, 0.5 and 0.55 both give frame 5.
    // getValue still returns the exact value.
    if (frame != currentFrame)
    {
        currentFrame = frame;
        repaint();
    }
}

void ImgAnimation::paint (juce::Graphics& g)
{
    if (! filmStrip.image.isValid())
    {
        g.fillAll (juce::Colour (0xff000000));
        return;
    }

    filmStrip.drawFrame (g, currentFrame);
}
