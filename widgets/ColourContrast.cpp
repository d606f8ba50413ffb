/*
 * Measures contrast by making sRGB channels linear, weighting them into a luminance and comparing
 * two luminances as a ratio.
 */
#include "widgets/ColourContrast.h"

#include <cmath>

namespace
{
double linear (juce::uint8 channel) noexcept
{
    const auto c = channel / 255.0;
    // Channel 10 (0.039) takes the straight part, 11 (0.043) the power curve.
    return c <= 0.04045 ? c / 12.92 : std::pow ((c + 0.055) / 1.055, 2.4);
}
} // namespace

double ColourContrast::luminance (juce::Colour colour) noexcept
{
    return 0.2126 * linear (colour.getRed()) + 0.7152 * linear (colour.getGreen()) + 0.0722 * linear (colour.getBlue());
}

double ColourContrast::ratio (juce::Colour a, juce::Colour b) noexcept
{
    const auto la = luminance (a);
    const auto lb = luminance (b);
    return (juce::jmax (la, lb) + 0.05) / (juce::jmin (la, lb) + 0.05);
}

juce::Colour ColourContrast::over (juce::Colour top, juce::Colour below) noexcept
{
    // The lower colour is forced opaque, so the result is too and luminance, which ignores alpha,
    // fits it.
    return below.withAlpha (1.0f).overlaidWith (top);
}
