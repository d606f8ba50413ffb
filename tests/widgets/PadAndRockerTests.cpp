/*
 * Checks a two-axis pad and an on/off rocker by handing them made-up mouse events and comparing
 * positions, reported values and pixels. On the pad a pointer position becomes a limited thumb
 * position, and that becomes the reported value; setValues goes the other way, from value to
 * thumb, and reports nothing. On the rocker a left-button release flips the toggle state and
 * notifies the listeners. The pad's geometry is tested through static functions first, then
 * through components built from plain one-colour pictures.
 */
#include <gtest/gtest.h>

#include "tests/support/TestHelpers.h"
#include "widgets/QelPadXY.h"
#include "widgets/QelRockerSwitch.h"

namespace
{
/** Collects what a pad reports. */
struct PadRecorder
{
    // The callbacks capture this recorder's address, so it must stay where it is and outlive the
    // last mouse event; a copy would leave the pad reporting to the original.
    explicit PadRecorder (QelPadXY& pad)
    {
        pad.onValueChange = [this] (float x, float y) { values.push_back ({ x, y }); };
        pad.onMouseUpDown = [this] (const juce::MouseEvent&) { ++upDowns; };
    }

    std::vector<juce::Point<float>> values;
    int upDowns = 0;
};

int countPixelsNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
{
    return countPixels (image, area, [=] (juce::Colour c) { return coloursNear (c, colour, tolerance, true); });
}
} // namespace

//==============================================================================
TEST (QelPadXYGeometry, TravelClampingAndValues)
{
    // Pad 200 x 200, thumb 20 x 20, margins 10: the thumb travels from 10 to 170.
    EXPECT_EQ (QelPadXY::travelEnd (200, 10, 20, 0), 170);
    // The end is size - 2 * margin - thumb / 2 in whole numbers: 200 - 20 - 10 = 170, the same for
    // a thumb of 21 since 21 / 2 is 10. The next line is 150 - 10 - 15 = 125.
    EXPECT_EQ (QelPadXY::travelEnd (200, 10, 21, 0), 170);
    EXPECT_EQ (QelPadXY::travelEnd (150, 5, 30, 0), 125);

    struct Case
    {
        int pointer, thumb;
        float value;
    };

    // The thumb is centred on the pointer: half its size, 10, is taken off and the result held
    // within 10...170. Pointer 179 gives 169, and (169 - 10) / 160 = 0.99375; pointer 300 gives
    // 290, which is cut to 170.
    for (const auto c : { Case { 300, 170, 1.0f }, Case { 180, 170, 1.0f }, Case { 179, 169, 0.99375f },
                          Case { 100, 90, 0.5f }, Case { 20, 10, 0.0f }, Case { 0, 10, 0.0f }, Case { -40, 10, 0.0f } })
    {
        SCOPED_TRACE (c.pointer);
        const auto thumb = QelPadXY::thumbPositionForPointer (c.pointer, 10, 170, 20, 0);
        EXPECT_EQ (thumb, c.thumb);
        EXPECT_FLOAT_EQ (QelPadXY::valueForThumb (thumb, 10, 170, 0.0f, 1.0f), c.value);
    }

    // No travel, no scale: the value stays at the minimum.
    EXPECT_FLOAT_EQ (QelPadXY::valueForThumb (10, 10, 10, 0.0f, 1.0f), 0.0f);
}

TEST (QelPadXYMouse, PressDragAndReleaseMoveTheThumbAndReport)
{
    QelPadXY pad (solidImage (200, 200, juce::Colours::red, juce::Image::ARGB), solidImage (20, 20, juce::Colours::blue, juce::Image::ARGB), 10, 10);
    pad.setSize (200, 200);
    PadRecorder rec (pad);

    // The two coordinates miss the travel on opposite sides: x gives 290 and is cut to 170, y
    // gives -10 and is raised to 10. A press also calls onMouseUpDown, which a drag must not do.
    pad.mouseDown (makeMouseEvent (pad, { 300.0f, 0.0f }, juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ (pad.getThumbPosition(), juce::Point<int> (170, 10));
    ASSERT_EQ (rec.values.size(), 1u);
    EXPECT_EQ (rec.values.back(), juce::Point<float> (1.0f, 0.0f));
    EXPECT_EQ (rec.upDowns, 1);

    pad.mouseDrag (makeMouseEvent (pad, { 100.0f, 100.0f }, juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ (pad.getThumbPosition(), juce::Point<int> (90, 90));
    ASSERT_EQ (rec.values.size(), 2u);
    EXPECT_EQ (rec.values.back(), juce::Point<float> (0.5f, 0.5f));
    EXPECT_EQ (rec.upDowns, 1);

    // A release outside the pad still moves the (clamped) thumb and reports; y grows downwards.
    pad.mouseUp (makeMouseEvent (pad, { -50.0f, 500.0f }, juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ (pad.getThumbPosition(), juce::Point<int> (10, 170));
    ASSERT_EQ (rec.values.size(), 3u);
    EXPECT_EQ (rec.values.back(), juce::Point<float> (0.0f, 1.0f));
    EXPECT_EQ (rec.upDowns, 2);
    EXPECT_FLOAT_EQ (pad.getXValue(), 0.0f);
    EXPECT_FLOAT_EQ (pad.getYValue(), 1.0f);
}

TEST (QelPadXYValues, SetValuesPlacesTheThumbSilently)
{
    QelPadXY pad (solidImage (200, 200, juce::Colours::red, juce::Image::ARGB), solidImage (20, 20, juce::Colours::blue, juce::Image::ARGB), 10, 10);
    pad.setSize (200, 200);
    PadRecorder rec (pad);

    struct Case
    {
        float x, y;
        juce::Point<int> thumb;
    };

    // The thumb is placed at 10 + 160 * value cut to a whole number: 0.25 gives 50, and 0.999
    // gives 169.84 and so 169. The getters must return 0.999 as it was set, not the 0.99375 that
    // thumb position 169 stands for.
    for (const auto c : { Case { 0.5f, 0.5f, { 90, 90 } }, Case { 0.0f, 1.0f, { 10, 170 } },
                          Case { 0.25f, 0.999f, { 50, 169 } } })
    {
        pad.setValues (c.x, c.y);
        EXPECT_EQ (pad.getThumbPosition(), c.thumb) << c.x << ", " << c.y;
        EXPECT_FLOAT_EQ (pad.getXValue(), c.x);
        EXPECT_FLOAT_EQ (pad.getYValue(), c.y);
    }

    EXPECT_TRUE (rec.values.empty());
    EXPECT_EQ (rec.upDowns, 0);
}

TEST (QelPadXYValues, DegeneratePadsReportFiniteValues)
{
    // Where start and end of the travel coincide, dividing by their distance would give infinity
    // or NaN. On the 20-pixel pad the end is 20 - 20 - 10 = -10: x gives 40 - 10 = 30 and lands on
    // -10, the full value 1, while y gives 5 - 10 = -5 and lands on 10, the value 0. Without a
    // thumb picture the thumb size is 0 and the end 180, so 95 gives 85 / 170 = 0.5.
    struct Case
    {
        const char* name;
        int w, h, thumb;
        juce::Point<int> press, expectedThumb;
        juce::Point<float> expectedValue;
    };

    // 40 = 3 * 10 + 20 / 2: the travel is empty in both directions.
    const Case cases[] = {
        { "empty travel", 40, 40, 20, { 35, 5 }, { 10, 10 }, { 0.0f, 0.0f } },
        { "empty horizontal travel", 40, 200, 20, { 35, 300 }, { 10, 170 }, { 0.0f, 1.0f } },
        // Smaller still: the travel runs backwards; the thumb ends at one of its ends.
        { "travel reversed", 20, 20, 20, { 40, 5 }, { -10, 10 }, { 1.0f, 0.0f } },
        { "no thumb picture", 200, 200, 0, { 95, 95 }, { 95, 95 }, { 0.5f, 0.5f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        QelPadXY pad ({}, c.thumb > 0 ? solidImage (c.thumb, c.thumb, juce::Colours::blue, juce::Image::ARGB) : juce::Image(), 10, 10);
        pad.setSize (c.w, c.h);
        PadRecorder rec (pad);

        pad.setValues (0.5f, 0.5f);
        pad.mouseDown (makeMouseEvent (pad, c.press.toFloat(), juce::ModifierKeys::leftButtonModifier));

        EXPECT_EQ (pad.getThumbPosition(), c.expectedThumb);
        ASSERT_EQ (rec.values.size(), 1u);
        EXPECT_TRUE (std::isfinite (rec.values[0].x) && std::isfinite (rec.values[0].y));
        EXPECT_EQ (rec.values[0], c.expectedValue);

        // Painting without one or both pictures is fine too.
        (void) pad.createComponentSnapshot (pad.getLocalBounds(), false);
    }
}

TEST (QelPadXYDrawing, BackgroundUnscaledAndThumbAtItsPosition)
{
    QelPadXY pad (solidImage (150, 150, juce::Colours::darkred, juce::Image::ARGB), solidImage (20, 20, juce::Colours::cyan, juce::Image::ARGB), 10, 10);
    pad.setSize (200, 200);
    pad.setValues (0.5f, 0.5f);

    const auto image = pad.createComponentSnapshot (pad.getLocalBounds(), false);
    saveArtefact (image, "QelPadXY.png");

    // Travel 10...170 on both axes, so the thumb covers 90...109.
    EXPECT_TRUE (coloursNear (image.getPixelAt (90, 90), juce::Colours::cyan, 3, true));
    EXPECT_TRUE (coloursNear (image.getPixelAt (109, 109), juce::Colours::cyan, 3, true));
    EXPECT_TRUE (coloursNear (image.getPixelAt (89, 100), juce::Colours::darkred, 3, true));
    EXPECT_TRUE (coloursNear (image.getPixelAt (110, 100), juce::Colours::darkred, 3, true));
    // The 150-pixel background keeps its own size in the 200-pixel pad: column 149 is its last,
    // and (160, 160) stays transparent.
    EXPECT_TRUE (coloursNear (image.getPixelAt (149, 149), juce::Colours::darkred, 3, true));
    EXPECT_EQ (image.getPixelAt (160, 160).getAlpha(), 0);
}

//==============================================================================
TEST (QelRockerSwitchMouse, LeftReleaseFlipsAndNotifiesRightReleaseDoesNothing)
{
    struct Listener final : juce::Button::Listener
    {
        void buttonClicked (juce::Button* b) override { states.push_back (b->getToggleState()); }
        std::vector<bool> states;
    };

    QelRockerSwitch rocker ("power");
    rocker.setSize (80, 24);
    Listener listener;
    rocker.addListener (&listener);

    struct Step
    {
        juce::Point<float> at;
        juce::ModifierKeys mods;
        bool expectedState;
    };

    const Step steps[] = {
        { { 20.0f, 10.0f }, juce::ModifierKeys::leftButtonModifier, true },
        { { 60.0f, 10.0f }, juce::ModifierKeys::rightButtonModifier, true },
        // The release acts wherever the pointer is.
        { { 500.0f, -40.0f }, juce::ModifierKeys::leftButtonModifier, false },
        { { 10.0f, 10.0f }, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier | juce::ModifierKeys::shiftModifier), false },
        { { 10.0f, 10.0f }, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier), true },
    };

    std::vector<bool> expectedNotifications;
    bool previous = false;

    for (const auto& step : steps)
    {
        // juce::Button declares mouseDown protected, so the press goes through the public
        // Component interface.
        static_cast<juce::Component&> (rocker).mouseDown (makeMouseEvent (rocker, step.at, step.mods));
        rocker.mouseUp (makeMouseEvent (rocker, step.at, step.mods));
        EXPECT_EQ (rocker.getToggleState(), step.expectedState);

        // Listeners should hear of changes of state alone: the right-button steps add nothing, and
        // the expected list ends up as true, false, true.
        if (step.expectedState != previous)
            expectedNotifications.push_back (step.expectedState);

        previous = step.expectedState;
    }

    EXPECT_EQ (listener.states, expectedNotifications);
    // The listener is declared after the rocker and so destroyed before it; taking it off here
    // keeps the rocker from holding a dangling pointer.
    rocker.removeListener (&listener);
}

TEST (QelRockerSwitchSetup, DefaultsAndShadowPath)
{
    QelRockerSwitch rocker ("power");
    rocker.setSize (130, 30);

    EXPECT_EQ (rocker.getName(), "power");
    EXPECT_EQ (rocker.getOffLabel(), "OFF");
    EXPECT_EQ (rocker.getOnLabel(), "ON");
    EXPECT_FALSE (rocker.getToggleState());
    EXPECT_EQ (rocker.getShadowPath().getBounds(), juce::Rectangle<float> (0.0f, 0.0f, 80.0f, 30.0f));
}

TEST (QelRockerSwitchDrawing, LitHalfFollowsTheStateAndTheBarStaysEightyWide)
{
    const auto background = juce::Colour (0xff202040);
    const auto lit = juce::Colour (0xff30c030);
    const auto text = juce::Colours::white;

    for (const auto on : { false, true })
    {
        SCOPED_TRACE (on ? "on" : "off");
        QelRockerSwitch rocker ("power");
        rocker.setSize (130, 30);
        rocker.setLabels ("Lo", "Hi");
        rocker.setColours (background, lit, text);
        rocker.setToggleState (on, juce::dontSendNotification);

        const auto image = rocker.createComponentSnapshot (rocker.getLocalBounds(), false);
        saveArtefact (image, on ? "QelRockerSwitch_on.png" : "QelRockerSwitch_off.png");

        // The 80-pixel bar splits into halves of 40. Both rectangles start 3 pixels in from the
        // edges of their half, which leaves 34 x 24 clear of the borders.
        const juce::Rectangle<int> left (3, 3, 34, 24), right (43, 3, 34, 24);
        const auto litHalf = on ? right : left;
        const auto darkHalf = on ? left : right;

        // Sampled in the corner, because the middle of the lit half carries the label.
        EXPECT_TRUE (coloursNear (image.getPixelAt (litHalf.getX(), litHalf.getY()), lit, 3, true));
        // All 34 * 24 = 816 pixels must be background, which also proves that the dark half shows
        // no label.
        EXPECT_EQ (countPixelsNear (image, darkHalf, background, 3), darkHalf.getWidth() * darkHalf.getHeight());
        EXPECT_GT (countPixelsNear (image, litHalf, text, 40), 5);
        // Beyond the bar there is only background.
        EXPECT_TRUE (coloursNear (image.getPixelAt (110, 15), background, 3, true));
        EXPECT_TRUE (coloursNear (image.getPixelAt (79, 15), lit, 100, true));
    }
}

TEST (QelRockerSwitchDrawing, DisabledSwitchIsDrawnAtHalfOpacity)
{
    juce::Component parent;
    QelRockerSwitch rocker ("power");
    // The rocker is made a child so that it can be disabled through its parent: JUCE treats a
    // component as disabled when a parent is.
    parent.addAndMakeVisible (rocker);
    rocker.setSize (80, 24);
    rocker.setColours (juce::Colours::black, juce::Colours::white, juce::Colours::black);

    auto alphaAt = [&rocker] (int x, int y)
    {
        return rocker.createComponentSnapshot (rocker.getLocalBounds(), false).getPixelAt (x, y).getAlpha();
    };

    EXPECT_EQ (alphaAt (5, 5), 255);

    parent.setEnabled (false);
    const auto image = rocker.createComponentSnapshot (rocker.getLocalBounds(), false);
    saveArtefact (image, "QelRockerSwitch_disabled.png");
    // Half of 255 is about 128. One point lies in the left half of the bar and one in the right,
    // so both halves have to fade.
    EXPECT_NEAR (image.getPixelAt (5, 5).getAlpha(), 128, 2);
    EXPECT_NEAR (image.getPixelAt (60, 12).getAlpha(), 128, 2);
}
