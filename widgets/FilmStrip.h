#pragma once

#include <juce_graphics/juce_graphics.h>

/** Helpers for film strips: pictures holding equally tall frames stacked top to bottom. */

/** The frame a proportion 0...1 selects: truncated, limited to the strip; 0 with fewer than two frames. */
int frameForProportion (int frameCount, double proportion) noexcept;

/** Draws one frame of a strip into dest; nothing without a strip or with frames of no height. */
void drawStripFrame (juce::Graphics& g, const juce::Image& strip, int frame,
                     int frameWidth, int frameHeight, juce::Rectangle<int> dest);

/** A strip with the size of its frames: as wide as the picture and a frameCount-th of its
    height, 0 x 0 without a picture; at least one frame. */
struct FilmStrip
{
    FilmStrip (const juce::Image& strip, int frames);

    /** Draws one frame into dest, as drawStripFrame does. */
    void drawFrame (juce::Graphics& g, int frame, juce::Rectangle<int> dest) const;

    /** A frame at the top left, at its own size. */
    void drawFrame (juce::Graphics& g, int frame) const { drawFrame (g, frame, { frameWidth, frameHeight }); }

    juce::Image image;
    int frameCount;
    int frameWidth = 0;
    int frameHeight = 0;
};
