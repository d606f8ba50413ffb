#pragma once

/** How a picture is placed on its canvas. Each way comes in a form that never scales the
    picture up: a picture smaller than the canvas then keeps its own size, centred on whole
    pixels so that its pixels stay as they are. */
enum class CanvasFit
{
    contain,   // inside the canvas, aspect kept, bars around
    cover,     // fills the canvas, aspect kept, the overflow cropped evenly
    exact,     // stretched to the canvas

    containNoEnlarge,   // as contain, but scaled down only
    coverNoEnlarge,     // as cover, but scaled down only: a smaller picture leaves bars
    exactNoEnlarge      // each axis stretched down only
};

namespace CanvasFitRules
{
/** contain, cover or exact, whether or not the picture may be enlarged. */
constexpr CanvasFit shapeOf (CanvasFit fit) noexcept
{
    switch (fit)
    {
        case CanvasFit::containNoEnlarge: return CanvasFit::contain;
        case CanvasFit::coverNoEnlarge:   return CanvasFit::cover;
        case CanvasFit::exactNoEnlarge:   return CanvasFit::exact;
        case CanvasFit::contain:
        case CanvasFit::cover:
        case CanvasFit::exact:            break;
    }

    return fit;
}

constexpr bool enlarges (CanvasFit fit) noexcept   { return shapeOf (fit) == fit; }

/** The same shape, enlarging or not. */
constexpr CanvasFit withEnlarging (CanvasFit fit, bool enlarge) noexcept
{
    switch (shapeOf (fit))
    {
        case CanvasFit::cover: return enlarge ? CanvasFit::cover : CanvasFit::coverNoEnlarge;
        case CanvasFit::exact: return enlarge ? CanvasFit::exact : CanvasFit::exactNoEnlarge;
        case CanvasFit::contain:
        case CanvasFit::containNoEnlarge:
        case CanvasFit::coverNoEnlarge:
        case CanvasFit::exactNoEnlarge: break;
    }

    return enlarge ? CanvasFit::contain : CanvasFit::containNoEnlarge;
}

/** Where a picture side kept at its own size starts on a canvas side: centred, rounded down to
    a whole pixel (negative when the picture is the longer one and cropped). */
constexpr int centredStart (int pictureSide, int canvasSide) noexcept
{
    const auto gap = canvasSide - pictureSide;
    return gap >= 0 ? gap / 2 : -((-gap + 1) / 2);
}
} // namespace CanvasFitRules
