#pragma once

/** How a picture is placed on its canvas. */
enum class CanvasFit
{
    contain,   // inside the canvas, aspect kept, bars around
    cover,     // fills the canvas, aspect kept, the overflow cropped evenly
    exact      // stretched to the canvas
};
