/*
 * Checks four JUCE display widgets in two ways: static rules that turn a value into a frame, level
 * or radius are fed tables of inputs, and then the widgets are rendered to an image whose pixels
 * are compared with computed colours. The needle pictures are generated with a different colour
 * per frame, so one pixel tells which frame was drawn. Comparisons allow a small tolerance for
 * rounding and blending. The last test counts repaint requests instead, through an object
 * installed as the component's cached image.
 */
#include <gtest/gtest.h>

#include "tests/support/TestHelpers.h"
#include "widgets/ImgAnimation.h"
#include "widgets/NeedleVuMeter.h"
#include "widgets/QelRealisticLED.h"
#include "widgets/QelVuMeter2.h"

#include <cmath>
#include <limits>

namespace
{

/** The colour a needle frame is filled with, different for every frame. */
juce::Colour frameColour (int frame)
{
    // Red climbs and green falls by 8 per frame, more than the tolerance of 3 used below, so
    // neighbours can be told apart: frame 15 is (120, 135, 40). Frames 0 to 31 stay inside a byte;
    // frame 32 would wrap round to the colour of frame 0.
    return juce::Colour ((juce::uint8) (frame * 8), (juce::uint8) (255 - frame * 8), 40);
}

/** A 40-pixel-wide strip of frames 20 pixels tall, each filled with frameColour. */
juce::Image needleStrip (int frames)
{
    juce::Image image (juce::Image::ARGB, 40, frames * 20, true);
    juce::Graphics g (image);

    for (int i = 0; i < frames; ++i)
    {
        g.setColour (frameColour (i));
        g.fillRect (0, i * 20, 40, 20);
    }

    return image;
}

/** Counts the repaint requests of the visible component it is installed on (which then owns it). */
struct RepaintCounter final : juce::CachedComponentImage
{
    // JUCE's cached-image interface is told of a repaint request before anything is drawn. The
    // reference is valid only while the component lives and keeps this cached image.
    static RepaintCounter& installOn (juce::Component& c)
    {
        // JUCE drops repaint requests of invisible components, so without this the counter would
        // stay at zero.
        c.setVisible (true);
        auto* counter = new RepaintCounter();
        c.setCachedComponentImage (counter);
        return *counter;
    }

    /** Whether the change asks for a repaint. */
    bool repaintsAfter (const std::function<void()>& change)
    {
        // Starting from zero leaves out requests made by setBounds or by an earlier check.
        requests = 0;
        change();
        return requests > 0;
    }

    void paint (juce::Graphics&) override {}
    // Both forms of invalidation count, since a widget may ask for all or part of itself to be
    // repainted. Returning true lets the request carry on as it would without a cached image.
    bool invalidateAll() override                               { ++requests; return true; }
    bool invalidate (const juce::Rectangle<int>&) override      { ++requests; return true; }
    void releaseResources() override {}

    int requests = 0;
};

const juce::Colour greenSegment { 0xff00b200 };
const juce::Colour yellowSegment { 0xffcccc00 };
const juce::Colour redSegment { 0xffff0000 };
} // namespace

//==============================================================================
TEST (NeedleVuMeterRules, FrameForValue)
{
    // The expected frame is (frames - 1) * value cut to a whole number: with 31 frames 30 * 0.5
    // gives 15 and 30 * 0.999 = 29.97 gives 29. With 2 frames the product for 0.6 is 0.6, which
    // still shows frame 0.
    struct Case
    {
        int frames;
        float value;
        int expected;
    };

    // Neither 30 * 1.0e30 nor NaN fits in an int, so the limits have to be applied before the
    // conversion, which would otherwise be undefined behaviour.
    const Case cases[] = {
        { 31, 0.5f, 15 },
        { 31, 0.0f, 0 },
        { 31, 1.0f, 30 },
        { 31, 0.999f, 29 },   // truncated, not rounded
        { 11, 0.7f, 7 },      // the float product is 7 exactly; the double one would fall just short
        { 2, 0.6f, 0 },
        { 1, 1.0f, 0 },
        // Out of range: the needle stays on the scale.
        { 31, 2.0f, 30 },
        { 31, 1.0e30f, 30 },
        { 31, -0.5f, 0 },
        { 31, std::numeric_limits<float>::quiet_NaN(), 0 },
        // No usable frame count: one frame.
        { 0, 0.5f, 0 },
        { -4, 1.0f, 0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (NeedleVuMeter::frameForValue (c.frames, c.value), c.expected) << c.frames << " frames, value " << c.value;
}

TEST (NeedleVuMeterDrawing, ShowsTheChosenNeedleFrameOverTheBackground)
{
    const auto background = solidImage (60, 50, juce::Colours::blue, juce::Image::ARGB);

    NeedleVuMeter meter (background, needleStrip (31), 31);
    meter.setSize (60, 50);
    EXPECT_EQ (meter.getFrameWidth(), 40);
    EXPECT_EQ (meter.getFrameHeight(), 20);

    for (const auto [value, frame] : { std::pair { 0.5f, 15 }, std::pair { 0.0f, 0 }, std::pair { 1.0f, 30 } })
    {
        SCOPED_TRACE (value);
        meter.setValue (value);
        EXPECT_EQ (meter.getCurrentFrame(), frame);

        const auto image = renderComponent (meter, false);
        // The centre of the needle frame, clear of its edges. Tolerance 3 is below the step of 8
        // between frames, so frame 14 or 16 in place of 15 fails here.
        EXPECT_TRUE (coloursNear (image.getPixelAt (20, 10), frameColour (frame), 3, true)) << image.getPixelAt (20, 10).toString();
        EXPECT_TRUE (coloursNear (image.getPixelAt (50, 10), juce::Colours::blue, 3, true));   // right of the needle
        EXPECT_TRUE (coloursNear (image.getPixelAt (20, 40), juce::Colours::blue, 3, true));   // below it

        if (frame == 15)
            saveArtefact (image, "needle_vu_meter.png");
    }
}

TEST (NeedleVuMeterDrawing, MissingFrameCountOrPicturesDrawWhatThereIs)
{
    // Without a frame count the whole strip is the needle.
    NeedleVuMeter noCount ({}, needleStrip (3), 0);
    // Tall enough for the whole strip of 3 * 20 = 60 pixels, so both its ends can be sampled.
    noCount.setSize (40, 60);
    noCount.setValue (1.0f);
    EXPECT_EQ (noCount.getFrameHeight(), 60);
    const auto whole = renderComponent (noCount, false);
    EXPECT_TRUE (coloursNear (whole.getPixelAt (20, 5), frameColour (0), 3, true));
    EXPECT_TRUE (coloursNear (whole.getPixelAt (20, 55), frameColour (2), 3, true));

    // No strip: only the background.
    const auto background = solidImage (30, 30, juce::Colours::blue, juce::Image::ARGB);
    NeedleVuMeter noStrip (background, {}, 10);
    noStrip.setSize (30, 30);
    noStrip.setValue (0.7f);
    EXPECT_EQ (noStrip.getFrameHeight(), 0);
    EXPECT_TRUE (coloursNear (renderComponent (noStrip, false).getPixelAt (15, 15), juce::Colours::blue, 3, true));
}

//==============================================================================
TEST (QelVuMeter2Rules, HoldFramesForTime)
{
    // The rule is 25 frames per unit of time with the time held within 1...10: 4 gives 100, 0 and
    // -3 count as 1, and 40 counts as 10.
    for (const auto [time, frames] : { std::pair { 0, 25 }, std::pair { -3, 25 }, std::pair { 1, 25 },
                                       std::pair { 4, 100 }, std::pair { 10, 250 }, std::pair { 40, 250 } })
        EXPECT_EQ (QelVuMeter2::holdFramesForTime (time), frames) << time;

    QelVuMeter2 meter;
    EXPECT_EQ (meter.getHoldFrames(), 25);
    meter.setHoldTime (40);
    EXPECT_EQ (meter.getHoldFrames(), 250);
}

TEST (QelVuMeter2Rules, LevelForValueOnBothScales)
{
    // On the linear scale the value is just limited to 0...1. On the dB scale it becomes 20 *
    // log10 (value) and then its share of the range: 0.1 is -20 dB, and (-20 + 60) / 60 = 2/3.
    struct Case
    {
        double value;
        bool linear;
        float minDb, maxDb;
        float expected;
    };

    const Case cases[] = {
        { 0.55, true, -60.0f, 0.0f, 0.55f },
        { 1.7, true, -60.0f, 0.0f, 1.0f },
        { -2.0, true, -60.0f, 0.0f, 0.0f },
        { 0.001, false, -60.0f, 0.0f, 0.0f },         // -60 dB
        { 0.1, false, -60.0f, 0.0f, 2.0f / 3.0f },    // -20 dB
        { 1.0, false, -60.0f, 0.0f, 1.0f },
        { 0.0, false, -60.0f, 0.0f, 0.0f },           // minus infinity dB, held at the bottom
        { 0.00001, false, -60.0f, 0.0f, 0.0f },       // -100 dB
        { 5.0, false, -60.0f, 0.0f, 1.0f },
        { 0.1, false, -40.0f, -10.0f, 2.0f / 3.0f },  // -20 dB in a shifted range
        { 0.5, false, -40.0f, -10.0f, 1.0f },
        // A range without width (both limits missing from the description) switches at the top.
        { 1.0, false, 0.0f, 0.0f, 1.0f },
        { 0.5, false, 0.0f, 0.0f, 0.0f },
        { 0.0, false, 0.0f, 0.0f, 0.0f },
        { 0.5, false, -10.0f, -40.0f, 1.0f },         // inverted: -6 dB is above -40
        { 0.001, false, -10.0f, -40.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        const auto level = QelVuMeter2::levelForValue (c.value, c.linear, c.minDb, c.maxDb);
        EXPECT_FALSE (std::isnan (level));
        EXPECT_NEAR (level, c.expected, 1.0e-4) << c.value << (c.linear ? " linear " : " dB ") << c.minDb << "..." << c.maxDb;
    }

    QelVuMeter2 meter;
    meter.setLevel (0.1);
    EXPECT_NEAR (meter.getLevel(), 2.0f / 3.0f, 1.0e-4);
    meter.setLinearScale (true);
    meter.setLevel (0.1);
    EXPECT_NEAR (meter.getLevel(), 0.1f, 1.0e-6);
}

TEST (QelVuMeter2Rules, SegmentColours)
{
    const auto defaults = QelVuMeter2().getSegmentColours();
    ASSERT_EQ (defaults.size(), 10);

    for (int i = 0; i < 10; ++i)
    {
        // Seven green, two yellow and one red segment: indexes 0...6, 7...8 and 9.
        const auto expected = i < 7 ? greenSegment : (i < 9 ? yellowSegment : redSegment);
        EXPECT_TRUE (coloursNear (defaults[i], expected, 1, true)) << i << ": " << defaults[i].toString();
    }

    const auto custom = QelVuMeter2::makeSegmentColours (3, 0, 2);
    ASSERT_EQ (custom.size(), 5);
    EXPECT_TRUE (coloursNear (custom[2], greenSegment, 1, true));
    EXPECT_TRUE (coloursNear (custom[3], redSegment, 1, true));

    EXPECT_TRUE (QelVuMeter2::makeSegmentColours (-2, 0, 0).isEmpty());
}

TEST (QelVuMeter2Drawing, LightsWholeSegmentsAndThePartOne)
{
    // 10 segments of 10 pixels on a 20 x 100 meter; each entry is how lit segment i is.
    struct Case
    {
        const char* what;
        bool linear, reversed;
        double value;
        float lit[10];
    };

    // The level times ten gives the lit segments: 0.55 lights five and leaves the sixth at 0.5;
    // -20 dB is level 2/3, so six are full and the seventh is at 0.667. Reversing changes where a
    // segment is drawn, not how strongly it is lit.
    const Case cases[] = {
        { "linear 0.55", true, false, 0.55, { 1, 1, 1, 1, 1, 0.5f, 0, 0, 0, 0 } },
        { "linear 0.55 reversed", true, true, 0.55, { 1, 1, 1, 1, 1, 0.5f, 0, 0, 0, 0 } },
        { "linear full", true, false, 1.0, { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 } },
        { "-20 dB", false, false, 0.1, { 1, 1, 1, 1, 1, 1, 0.667f, 0, 0, 0 } },
        { "-60 dB", false, false, 0.001, { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { "0 dB reversed", false, true, 1.0, { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        QelVuMeter2 meter;
        meter.setSize (20, 100);
        meter.setLinearScale (c.linear);
        meter.setReversed (c.reversed);
        meter.setLevel (c.value);

        const auto image = renderComponent (meter, false);
        const auto colours = meter.getSegmentColours();

        for (int i = 0; i < 10; ++i)
        {
            // Bottom up, or top down when reversed; sampled in the middle of the segment.
            const auto y = c.reversed ? i * 10 + 5 : 100 - i * 10 - 5;
            // A partly lit segment is its colour blended with the black background: at 0.5 the
            // green (0, 178, 0) comes out near (0, 89, 0).
            const auto expected = juce::Colours::black.interpolatedWith (colours[i], c.lit[i]);
            EXPECT_TRUE (coloursNear (image.getPixelAt (10, y), expected, 4, true)) << "segment " << i << ": " << image.getPixelAt (10, y).toString();
        }

        if (c.value == 0.55 && ! c.reversed)
            saveArtefact (image, "vu_meter_linear_055.png");
    }
}

TEST (QelVuMeter2Drawing, OutlineIsTheBrightenedBackground)
{
    QelVuMeter2 meter;
    meter.setSize (20, 100);
    meter.setBackgroundColour (juce::Colour (0xff202020));
    meter.setLinearScale (true);
    meter.setLevel (1.0);

    const auto image = renderComponent (meter, false);
    // The outline matches Colour::brighter with its default amount of 0.4: 255 - (255 - 32) / 1.4
    // is about 95, or 0x5f. Columns 0 and 19 are the outermost of the 20.
    EXPECT_TRUE (coloursNear (image.getPixelAt (0, 55), juce::Colour (0xff5f5f5f), 2, true)) << image.getPixelAt (0, 55).toString();
    EXPECT_TRUE (coloursNear (image.getPixelAt (19, 55), juce::Colour (0xff5f5f5f), 2, true));
    EXPECT_TRUE (coloursNear (image.getPixelAt (10, 55), greenSegment, 2, true));
}

TEST (QelVuMeter2Drawing, PeakIsHeldForHoldFramesPlusOnePaints)
{
    // The hold is counted in paints, not in time: a renderComponent call moves it on by one, so an
    // extra render before the count ends would shift the expected numbers.
    QelVuMeter2 meter;
    meter.setSize (20, 100);
    meter.setLinearScale (true);
    meter.setHoldPeak (true);
    meter.setHoldTime (1);

    // 0.95 lights the red top segment at half opacity; the peak marker shows it fully.
    meter.setLevel (0.95);
    const auto first = renderComponent (meter, false);
    EXPECT_TRUE (coloursNear (first.getPixelAt (10, 5), redSegment, 3, true)) << first.getPixelAt (10, 5).toString();

    meter.setLevel (0.2);
    std::vector<int> paintsShowingThePeak;

    for (int paint = 2; paint <= 30; ++paint)
        if (coloursNear (renderComponent (meter, false).getPixelAt (10, 5), redSegment, 3, true))
            paintsShowingThePeak.push_back (paint);

    // Paints 2 to 26 are the 25 held ones after paint 1 showed the peak. Size, first and last
    // together prove that there was no gap.
    ASSERT_EQ (paintsShowingThePeak.size(), 25u);
    EXPECT_EQ (paintsShowingThePeak.front(), 2);
    EXPECT_EQ (paintsShowingThePeak.back(), 26);

    // Raised again: held again.
    meter.setLevel (1.0);
    EXPECT_TRUE (coloursNear (renderComponent (meter, false).getPixelAt (10, 5), redSegment, 3, true));
    // At level 0 no segment is lit, so red at the top can come from the held marker alone.
    meter.setLevel (0.0);
    EXPECT_TRUE (coloursNear (renderComponent (meter, false).getPixelAt (10, 5), redSegment, 3, true));
    EXPECT_FLOAT_EQ (meter.getPeakLevel(), 1.0f);
}

TEST (QelVuMeter2Drawing, WithoutSegmentsOnlyBackgroundAndOutline)
{
    QelVuMeter2 meter;
    meter.setSize (20, 100);
    // Full level with peak hold on asks for as much as the meter can draw, yet there is no segment
    // to light and none to carry the marker.
    meter.setSegments (0, 0, 0);
    meter.setHoldPeak (true);
    meter.setLinearScale (true);
    meter.setLevel (1.0);

    const auto image = renderComponent (meter, false);

    for (int y = 2; y < 98; y += 3)
        ASSERT_TRUE (coloursNear (image.getPixelAt (10, y), juce::Colours::black, 3, true)) << y;

    EXPECT_TRUE (coloursNear (image.getPixelAt (0, 50), juce::Colour (0xff484848), 2, true)) << image.getPixelAt (0, 50).toString();
}

//==============================================================================
TEST (QelRealisticLEDRules, LevelIsKeptWithinPointFourAndOne)
{
    for (const auto [value, level] : { std::pair { -3.0, 0.4f }, std::pair { 0.0, 0.4f }, std::pair { 0.39, 0.4f },
                                       std::pair { 0.4, 0.4f }, std::pair { 0.7, 0.7f }, std::pair { 1.0, 1.0f },
                                       std::pair { 7.0, 1.0f } })
    {
        EXPECT_FLOAT_EQ (QelRealisticLED::levelForValue (value), level) << value;

        QelRealisticLED led;
        led.setLevel (value);
        EXPECT_FLOAT_EQ (led.getLevel(), level) << value;
    }
}

TEST (QelRealisticLEDRules, LampFollowsTheWidthOnly)
{
    QelRealisticLED led;
    // The height is less than the lamp needs, as the body runs from y = 20 to 80. The geometry
    // comes from the width of 100 alone, a fifth as margin and three fifths as diameter, so a flat
    // component doesn't shrink the lamp.
    led.setSize (100, 40);

    const auto body = led.getBodyPath().getBounds();
    const auto highlight = led.getHighlightPath().getBounds();
    EXPECT_EQ (body.toNearestInt(), juce::Rectangle<int> (20, 20, 60, 60));
    EXPECT_NEAR (highlight.getX(), 33.0f, 0.01f);
    EXPECT_NEAR (highlight.getY(), 33.0f, 0.01f);
    EXPECT_NEAR (highlight.getWidth(), 24.0f, 0.01f);
    EXPECT_NEAR (highlight.getHeight(), 24.0f, 0.01f);
}

TEST (QelRealisticLEDRules, GlowIsAQuarterOfTheWidthUpToAFixedRadius)
{
    // The radius is width * level / 4 cut to a whole number: 40 * 0.4 / 4 = 4, and 3 / 4 gives 0.
    // For width 256 the formula gives 64, where the fixed limit has to apply already.
    const struct { int width; float level; int radius; } cases[] = {
        { 40, 1.0f, 10 }, { 40, 0.4f, 4 }, { 3, 1.0f, 0 }, { 0, 1.0f, 0 },
        { 256, 1.0f, QelRealisticLED::maxGlowRadius }, { 32768, 0.4f, QelRealisticLED::maxGlowRadius },
    };

    for (const auto& c : cases)
        EXPECT_EQ (QelRealisticLED::glowRadiusFor (c.width, c.level), c.radius) << c.width << " at " << c.level;
}

TEST (QelRealisticLEDDrawing, DimButNeverDarkAndGlowsMoreWhenBright)
{
    const auto render = [] (double value, const char* artefact)
    {
        QelRealisticLED led;
        led.setSize (100, 100);
        led.setLedColour (juce::Colour (0xffff0000));
        led.setLevel (value);
        auto image = renderComponent (led, false);
        saveArtefact (image, artefact);
        return image;
    };

    // 0.0 is lifted to the floor of 0.4, which sets the numbers for the dim picture: red 255 * 0.4
    // = 102 (0x66) and glow radius 100 * 0.4 / 4 = 10.
    const auto dim = render (0.0, "led_level_0.png");
    const auto bright = render (1.0, "led_level_1.png");

    // Body, away from the highlight and the rim.
    EXPECT_TRUE (coloursNear (dim.getPixelAt (26, 50), juce::Colour (0xff660000), 3, true)) << dim.getPixelAt (26, 50).toString();
    EXPECT_TRUE (coloursNear (bright.getPixelAt (26, 50), juce::Colour (0xffff0000), 3, true)) << bright.getPixelAt (26, 50).toString();

    // The highlight is lighter than the body around it.
    EXPECT_GT (dim.getPixelAt (45, 45).getGreen(), dim.getPixelAt (26, 50).getGreen());

    // Rim: the colour darkened by 0.9.
    EXPECT_TRUE (coloursNear (bright.getPixelAt (20, 50), juce::Colour (0xff860000), 12, true)) << bright.getPixelAt (20, 50).toString();

    // The glow outside the body: radius 10 when dim, 25 when bright.
    EXPECT_GT (bright.getPixelAt (12, 50).getAlpha(), dim.getPixelAt (12, 50).getAlpha());
    // The body starts at x = 20, so a radius of 10 ends at x = 10 and one of 25 passes the
    // component's edge. Column 12 is inside both glows, column 8 inside the bright one alone.
    EXPECT_GT (bright.getPixelAt (8, 50).getAlpha(), 0);
    EXPECT_EQ (dim.getPixelAt (8, 50).getAlpha(), 0);
    EXPECT_EQ (dim.getPixelAt (2, 2).getAlpha(), 0);
}

//==============================================================================
TEST (DisplayWidgets, RepaintOnlyWhenTheShownPictureChanges)
{
    // The steps build on each other: each starts from the level, colour or frame the one before
    // left behind, so they can't be reordered freely.
    QelRealisticLED led;
    led.setBounds (0, 0, 40, 40);
    auto& ledRepaints = RepaintCounter::installOn (led);
    EXPECT_TRUE (ledRepaints.repaintsAfter ([&] { led.setLevel (0.8); }));
    EXPECT_FALSE (ledRepaints.repaintsAfter ([&] { led.setLevel (0.8); }));
    EXPECT_TRUE (ledRepaints.repaintsAfter ([&] { led.setLevel (0.1); }));
    EXPECT_FALSE (ledRepaints.repaintsAfter ([&] { led.setLevel (0.3); led.setLevel (0.4); })) << "all on the floor of 0.4";
    EXPECT_TRUE (ledRepaints.repaintsAfter ([&] { led.setLedColour (juce::Colours::blue); }));
    EXPECT_FALSE (ledRepaints.repaintsAfter ([&] { led.setLedColour (juce::Colours::blue); }));

    NeedleVuMeter meter ({}, needleStrip (31), 31);
    meter.setBounds (0, 0, 40, 20);
    auto& meterRepaints = RepaintCounter::installOn (meter);
    EXPECT_TRUE (meterRepaints.repaintsAfter ([&] { meter.setValue (0.5f); }));
    EXPECT_FALSE (meterRepaints.repaintsAfter ([&] { meter.setValue (0.51f); })) << "still frame 15";
    EXPECT_TRUE (meterRepaints.repaintsAfter ([&] { meter.setValue (0.9f); }));

    ImgAnimation animation (needleStrip (10), 10);
    animation.setBounds (0, 0, 40, 20);
    auto& animationRepaints = RepaintCounter::installOn (animation);
    EXPECT_TRUE (animationRepaints.repaintsAfter ([&] { animation.setValue (0.5f); }));
    // 9 * 0.5 = 4.5 and 9 * 0.52 = 4.68 both show frame 4. The new value must be stored even
    // without a repaint, or getValue would still return 0.5.
    EXPECT_FALSE (animationRepaints.repaintsAfter ([&] { animation.setValue (0.52f); })) << "still frame 4";
    EXPECT_EQ (animation.getValue(), 0.52f);
    EXPECT_TRUE (animationRepaints.repaintsAfter ([&] { animation.setValue (1.0f); }));
}
