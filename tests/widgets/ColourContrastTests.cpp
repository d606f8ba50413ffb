#include <gtest/gtest.h>

#include "widgets/ColourContrast.h"
#include "widgets/ScreenLookAndFeel.h"

TEST (ColourContrast, RatiosAsWcagComputesThem)
{
    struct Case { juce::uint32 a, b; double expected; };
    const Case cases[] = {
        { 0xFF000000, 0xFFFFFFFF, 21.0 },
        { 0xFFFFFFFF, 0xFF000000, 21.0 },   // either way round
        { 0xFF777777, 0xFF777777, 1.0 },
        { 0xFF767676, 0xFFFFFFFF, 4.54 },   // the lightest grey that passes on white
        { 0xFF808080, 0xFF202020, 4.13 },   // the output folder's old grey
        { 0xFFFAFAFA, 0xFFA0A0A0, 2.51 },   // a notice's old title on its strip
        { 0x00000000, 0xFFFFFFFF, 21.0 },   // alpha plays no part; over() does that
    };

    for (const auto& c : cases)
        EXPECT_NEAR (ColourContrast::ratio (juce::Colour (c.a), juce::Colour (c.b)), c.expected, 0.01)
            << juce::Colour (c.a).toDisplayString (true) << " on " << juce::Colour (c.b).toDisplayString (true);

    // The countdown's half-white over the strip: the old title was 1.5:1 there.
    const auto countdown = ColourContrast::over (juce::Colour (0x80FFFFFF), juce::Colour (0xFFA0A0A0));
    EXPECT_NEAR (ColourContrast::ratio (juce::Colour (0xFFFAFAFA), countdown), 1.48, 0.02);
    EXPECT_EQ (ColourContrast::over (juce::Colour (0xFF123456), juce::Colour (0xFFFFFFFF)), juce::Colour (0xFF123456));
    EXPECT_EQ (ColourContrast::over (juce::Colour (0x00123456), juce::Colour (0x80FFFFFF)).getAlpha(), 0xFF);
}

TEST (ColourContrast, ButtonStatesKeepTheirCaptionReadable)
{
    // The screen's button colours, and JUCE's dark button; the red one went below 4.5:1 when pressed.
    const juce::uint32 fills[] = { 0xFF181210, 0xFFC84240, 0xFF000000, 0xFF404244, 0xFFE0E0E0 };

    for (const auto fill : fills)
    {
        const juce::Colour background (fill);
        const auto caption = background.contrasting (1.0f);

        for (const auto& [over, down] : { std::pair { false, false }, std::pair { true, false }, std::pair { false, true }, std::pair { true, true } })
        {
            const auto drawn = ScreenLookAndFeel::buttonFill (background, caption, over, down);
            EXPECT_GE (ColourContrast::ratio (caption, drawn), ColourContrast::minimumForText)
                << background.toDisplayString (false) << (over ? " hovered" : "") << (down ? " pressed" : "");

            // Each state still looks different from the resting one.
            if (over || down)
                EXPECT_NE (drawn, ScreenLookAndFeel::buttonFill (background, caption, false, false));
        }
    }

    // A focus ring must stand out from what it surrounds (3:1 for shapes).
    for (const auto next : { 0xFF202020u, 0xFF181210u, 0xFFC84240u, 0xFF000000u })
        EXPECT_GE (ColourContrast::ratio (juce::Colour (ScreenLookAndFeel::focusRingArgb), juce::Colour (next)), ColourContrast::minimumForShapes);
}
