#include <gtest/gtest.h>

#include "app/WindowFit.h"

namespace
{
struct FitCase
{
    const char* what;
    juce::Rectangle<int> workArea;   // logical pixels: the display's pixels over its scaling
    juce::BorderSize<int> frame;
    float scale;
    int width, height;
};
} // namespace

TEST (WindowFit, ScalesTheScreenDownOnlyWhereTheWindowWouldNotFit)
{
    const juce::BorderSize<int> frame = WindowFit::assumedFrame(), none;

    // 1920 x 1080 at 175 % is 1097 x 617 logical pixels, less a taskbar of 40 physical (23 logical).
    const FitCase cases[] {
        { "100 % on 1920 x 1080: as it is", { 0, 0, 1920, 1040 }, frame, 1.0f, 1024, 640 },
        { "exactly the room it needs", { 0, 0, 1040, 679 }, frame, 1.0f, 1024, 640 },
        { "one pixel too low", { 0, 0, 1040, 678 }, frame, 1022.0f / 1024.0f, 1022, 639 },
        { "150 % on 1920 x 1080 still fits", { 0, 0, 1280, 693 }, frame, 1.0f, 1024, 640 },
        { "175 % on 1920 x 1080", { 0, 0, 1097, 594 }, frame, 555.0f / 640.0f, 888, 555 },
        { "175 % with the taskbar on the left", { 40, 0, 1057, 617 }, frame, 924.0f / 1024.0f, 924, 578 },
        { "a narrow portrait display", { 0, 0, 600, 1000 }, frame, 584.0f / 1024.0f, 584, 365 },
        { "no frame: the whole work area", { 0, 0, 1097, 594 }, none, 950.0f / 1024.0f, 950, 594 },
        { "a tiny area stops at a quarter", { 0, 0, 100, 100 }, frame, 0.25f, 256, 160 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto size = WindowFit::fitting (c.workArea, c.frame, 1024, 640);

        EXPECT_EQ (size.width, c.width);
        EXPECT_EQ (size.height, c.height);
        EXPECT_FLOAT_EQ (size.scale, c.scale);

        // Whole on the screen, frame included, where there is room for a readable screen at all.
        if (c.scale > 0.25f)
        {
            EXPECT_LE (size.width + c.frame.getLeftAndRight(), c.workArea.getWidth());
            EXPECT_LE (size.height + c.frame.getTopAndBottom(), c.workArea.getHeight());
        }
    }
}
