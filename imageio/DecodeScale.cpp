/*
 * Works out how small a picture may be decoded and still serve the canvases it goes to. The size
 * one target needs comes from neededSize; jpegEighths and reducedServes compare a decoder's
 * reductions with it, the first for all targets together, the second for one.
 */
#include "imageio/DecodeScale.h"

#include <algorithm>
#include <cmath>

namespace
{
// Scaled sides are rounded up, less a hair so that an exact fit is not pushed a pixel over.
int scaledSide (int side, double scale) noexcept
{
    // The limits keep a side at least 1 pixel long and never above the picture's own.
    return juce::jlimit (1, side, (int) std::ceil ((double) side * scale - 1.0e-9));
}
} // namespace

juce::Point<int> DecodeScale::neededSize (int width, int height, const Target& target) noexcept
{
    if (width <= 0 || height <= 0 || target.width <= 0 || target.height <= 0)
        return { juce::jmax (0, width), juce::jmax (0, height) };

    const auto scaleX = (double) target.width / (double) width;
    const auto scaleY = (double) target.height / (double) height;

    // Not enlarging changes nothing here: a side never needs more than the picture has.
    switch (CanvasFitRules::shapeOf (target.fit))
    {
        case CanvasFit::cover:
        {
            // The larger scale fills both sides: 4000 x 3000 for a 1000 x 1000 canvas needs 1334 x
            // 1000, while the smaller scale used for contain needs 1000 x 750.
            const auto scale = juce::jmax (scaleX, scaleY);
            return { scaledSide (width, scale), scaledSide (height, scale) };
        }

        case CanvasFit::exact:
            return { scaledSide (width, scaleX), scaledSide (height, scaleY) };

        case CanvasFit::contain:
        case CanvasFit::containNoEnlarge:
        case CanvasFit::coverNoEnlarge:
        case CanvasFit::exactNoEnlarge:
            break;
    }

    const auto scale = juce::jmin (scaleX, scaleY);
    return { scaledSide (width, scale), scaledSide (height, scale) };
}

int DecodeScale::jpegEighths (int width, int height, const std::vector<Target>& targets) noexcept
{
    if (targets.empty() || width <= 0 || height <= 0)
        return 8;

    auto needWidth = 0, needHeight = 0;

    for (const auto& target : targets)
    {
        const auto need = neededSize (width, height, target);
        needWidth = juce::jmax (needWidth, need.x);
        needHeight = juce::jmax (needHeight, need.y);
    }

    // Tries the smallest size first, rounding sides up. A 4000 x 3000 picture that needs 1000 x
    // 750 fails at 1/8 with 500 x 375 and passes at 2/8.
    for (int eighths = 1; eighths < 8; ++eighths)
    {
        const auto scaledWidth = ((juce::int64) width * eighths + 7) / 8;
        const auto scaledHeight = ((juce::int64) height * eighths + 7) / 8;

        if (scaledWidth >= needWidth && scaledHeight >= needHeight)
            return eighths;
    }

    return 8;
}

bool DecodeScale::reducedServes (int width, int height, int reduction, const Target& target) noexcept
{
    if (reduction < 2 || width < reduction || height < reduction || target.width <= 0 || target.height <= 0)
        return false;

    const auto need = neededSize (width, height, target);
    // Multiplied rather than divided, so no rounding hides a missing pixel; 64 bits hold the
    // product.
    return (juce::int64) need.x * reduction <= width && (juce::int64) need.y * reduction <= height;
}

// One served target is enough here, unlike in jpegEighths; an empty list gives false.
bool DecodeScale::reducedServesAny (int width, int height, int reduction, const std::vector<Target>& targets) noexcept
{
    return std::any_of (targets.begin(), targets.end(), [=] (const Target& t) { return reducedServes (width, height, reduction, t); });
}

std::vector<DecodeScale::Target> DecodeScale::transposed (std::vector<Target> targets)
{
    for (auto& target : targets)
        std::swap (target.width, target.height);

    return targets;
}
