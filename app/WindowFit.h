#pragma once

#include <juce_graphics/juce_graphics.h>

/** How large the main window's screen is drawn so that the window, frame and title bar
    included, lies whole inside the display's work area (all in the desktop's logical pixels,
    which already carry the display's scaling). */
struct WindowFit final
{
    WindowFit() = delete;

    struct Size
    {
        float scale = 1.0f;
        int width = 0, height = 0;   // of the screen inside the frame
    };

    /** The screen's own size where that fits, else scaled down, aspect kept, until it does;
        never enlarged. A work area with no room gives the smallest size that still draws. */
    static Size fitting (juce::Rectangle<int> workArea, juce::BorderSize<int> frame, int screenWidth, int screenHeight) noexcept;

    /** What a native frame takes before the window exists to say it: a Windows 10 title bar and
        borders at its logical size, which a display's scaling does not change. */
    static juce::BorderSize<int> assumedFrame() noexcept { return { 31, 8, 8, 8 }; }
};
