/*
 * Draws a lamp from two paths that resized prepares and paint only reads. The level, already
 * limited by levelForValue, sets both the brightness of the colour and the size of the glow.
 */
#include "widgets/QelRealisticLED.h"

QelRealisticLED::QelRealisticLED() = default;

QelRealisticLED::~QelRealisticLED() = default;

void QelRealisticLED::setLedColour (juce::Colour colour)
{
    if (colour == ledColour)
        return;

    ledColour = colour;
    repaint();
}

float QelRealisticLED::levelForValue (double value) noexcept
{
    return value < 0.4 ? 0.4f : (float) juce::jmin (value, 1.0);
}

int QelRealisticLED::glowRadiusFor (int width, float level) noexcept
{
    return juce::jmin (maxGlowRadius, (int) ((float) width * 0.25f * level));
}

void QelRealisticLED::setLevel (double value)
{
    const auto newLevel = levelForValue (value);

    // Compared after limiting, so going from 0.1 to 0.3 changes nothing and costs no repaint.
    if (newLevel == level)
        return;

    level = newLevel;
    repaint();
}

void QelRealisticLED::resized()
{
    // Only the width counts: the lamp stays round in a component of any height.
    const auto w = (float) getWidth();

    bodyPath.clear();
    bodyPath.addEllipse (0.2f * w, 0.2f * w, 0.6f * w, 0.6f * w);

    highlightPath = bodyPath;
    // Scaling comes before the shift: at a width of 100 the body spans 20 to 80, shrinks to 8 to
    // 32 and lands at 33 to 57, up and left of the centre.
    highlightPath.applyTransform (juce::AffineTransform::scale (0.4f).translated (0.25f * w, 0.25f * w));
}

void QelRealisticLED::paint (juce::Graphics& g)
{
    // Replaces the brightness of ledColour, so only its hue and saturation show.
    const auto colour = ledColour.withBrightness (level);
    const auto glowRadius = glowRadiusFor (getWidth(), level);

    // A blur needs a radius of at least one pixel; a smaller lamp simply has no glow.
    if (glowRadius > 0)
        juce::DropShadow (colour, glowRadius, {}).drawForPath (g, bodyPath);

    g.setColour (colour);
    g.fillPath (bodyPath);

    juce::DropShadow (colour.brighter (0.75f), 1, {}).drawForPath (g, highlightPath);

    g.setColour (colour.darker (0.9f));
    g.strokePath (bodyPath, juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}
