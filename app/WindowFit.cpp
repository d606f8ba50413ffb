#include "app/WindowFit.h"

WindowFit::Size WindowFit::fitting (juce::Rectangle<int> workArea, juce::BorderSize<int> frame, int screenWidth,
                                    int screenHeight) noexcept
{
    Size size { 1.0f, screenWidth, screenHeight };
    const auto room = frame.subtractedFrom (workArea);

    if (screenWidth <= 0 || screenHeight <= 0 || (room.getWidth() >= screenWidth && room.getHeight() >= screenHeight))
        return size;

    // In whole numbers, rounded down, so the scaled screen never ends a pixel past the room.
    const auto roomWidth = (juce::int64) juce::jmax (0, room.getWidth());
    const auto roomHeight = (juce::int64) juce::jmax (0, room.getHeight());

    if (roomWidth * screenHeight <= roomHeight * screenWidth)
    {
        size.width = (int) roomWidth;
        size.height = (int) (roomWidth * screenHeight / screenWidth);
    }
    else
    {
        size.height = (int) roomHeight;
        size.width = (int) (roomHeight * screenWidth / screenHeight);
    }

    // About where the screen's text can no longer be read; a smaller room would not hold it anyway.
    if (size.width * 4 < screenWidth || size.height * 4 < screenHeight)
    {
        size.width = juce::jmax (1, screenWidth / 4);
        size.height = juce::jmax (1, screenHeight / 4);
    }

    size.scale = juce::jmin ((float) size.width / (float) screenWidth, (float) size.height / (float) screenHeight);
    return size;
}
