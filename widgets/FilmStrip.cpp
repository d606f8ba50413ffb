/*
 * Selects and draws frames of a vertical strip: frameForProportion yields an index, FilmStrip
 * keeps the picture with its frame size, and drawStripFrame copies that part of the picture.
 */
#include "widgets/FilmStrip.h"

int frameForProportion (int frameCount, double proportion) noexcept
{
    if (frameCount < 2)
        return 0;

    const auto lastFrame = frameCount - 1;
    const auto exact = (double) lastFrame * proportion;

    // Compared as doubles first so that a huge or NaN proportion never reaches the int conversion.
    if (! (exact > 0.0))
        return 0;

    // With 5 frames, 0.5 gives 2.0 and frame 2, while 0.99 gives 3.96 and frame 3; the last frame
    // needs the full 1.0.
    return exact >= (double) lastFrame ? lastFrame : (int) exact;
}

void drawStripFrame (juce::Graphics& g, const juce::Image& strip, int frame,
                     int frameWidth, int frameHeight, juce::Rectangle<int> dest)
{
    if (strip.isValid() && frameHeight > 0)
        g.drawImage (strip, dest.getX(), dest.getY(), dest.getWidth(), dest.getHeight(),
                     0, frame * frameHeight, frameWidth, frameHeight);
}

FilmStrip::FilmStrip (const juce::Image& strip, int frames)
    : image (strip),
      frameCount (juce::jmax (1, frames))
{
    if (image.isValid())
    {
        frameWidth = image.getWidth();
        // Whole pixels only: 100 rows in 3 frames make 33 each, and the last row is not drawn.
        frameHeight = image.getHeight() / frameCount;
    }
}

void FilmStrip::drawFrame (juce::Graphics& g, int frame, juce::Rectangle<int> dest) const
{
    drawStripFrame (g, image, frame, frameWidth, frameHeight, dest);
}
