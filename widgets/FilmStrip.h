#pragma once

#include <juce_graphics/juce_graphics.h>

/** Helpers for film strips: pictures holding equally tall frames stacked top to bottom. */

/** The frame a proportion 0...1 selects: truncated, limited to the strip; 0 with fewer than two frames. */
int frameForProportion (int frameCount, double proportion) noexcept;

/** Draws one frame of a strip into dest; nothing without a strip or with frames of no height. */
void drawStripFrame (juce::Graphics& g, const juce::Image& strip, int frame,
                     int frameWidth, int frameHeight, juce::Rectangle<int> dest);
