#pragma once

#include <juce_graphics/juce_graphics.h>

/** Contrast between two colours as WCAG 2 measures it, so the screen's text can be checked
    against what is drawn behind it. */
class ColourContrast final
{
public:
    ColourContrast() = delete;

    /** Relative luminance of a colour's sRGB channels, 0 (black) to 1 (white); alpha is ignored. */
    static double luminance (juce::Colour colour) noexcept;

    /** (lighter + 0.05) / (darker + 0.05): 1 for equal colours, 21 for black on white. */
    static double ratio (juce::Colour a, juce::Colour b) noexcept;

    /** A translucent colour as it ends up drawn over an opaque one. */
    static juce::Colour over (juce::Colour top, juce::Colour below) noexcept;

    /** Text smaller than 24 px (or bold 18.7 px) needs this much to be readable by most people. */
    static constexpr double minimumForText = 4.5;

    /** Edges of controls and focus rings need this much against their neighbours. */
    static constexpr double minimumForShapes = 3.0;
};
