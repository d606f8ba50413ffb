/*
 * Checks a rotary knob, a toggle button and an animation that show one frame of a vertical picture
 * strip, and a slider that moves a thumb image over a background. Static functions pin the
 * arithmetic from value to frame or thumb position; other tests then set a value, render the
 * widget and read the result back from its pixels. For the strips this works because makeStrip
 * gives each frame its own colour. Mouse behaviour is tested by calling the handlers directly with
 * built events, so no window is needed.
 */
#include <gtest/gtest.h>

#include "tests/support/TestHelpers.h"
#include "widgets/ImgAnimation.h"
#include "widgets/ImgRotaryKnob.h"
#include "widgets/ImgToggleButton.h"
#include "widgets/ImgVerticalSlider.h"

#include <BinaryData.h>

namespace
{
/** Frame k of the strip is filled with frameColour (k): the shown frame can be read off a pixel. */
juce::Colour frameColour (int k)
{
    // Neighbouring frames differ by 3 in red and in blue, just more than the tolerance of 2 used
    // for most comparisons, so an error of one frame is noticed. Frame 63 is (189, 100, 61). k
    // must not exceed 83, where blue is 250 - 249 = 1; beyond that it would wrap around.
    return juce::Colour ((juce::uint8) (k * 3), (juce::uint8) 100, (juce::uint8) (250 - k * 3));
}

// Stacks the frames from top to bottom with frame 0 first. With 4 frames of 10 rows the image is
// 40 high and frame 2 fills rows 20 to 29.
juce::Image makeStrip (int frames, int w, int frameH)
{
    juce::Image image (juce::Image::RGB, w, frames * frameH, true);
    juce::Graphics g (image);

    for (int k = 0; k < frames; ++k)
    {
        g.setColour (frameColour (k));
        g.fillRect (0, k * frameH, w, frameH);
    }

    return image;
}

juce::Image resourceImage (const char* resourceName)
{
    int size = 0;
    const auto* data = BinaryData::getNamedResource (resourceName, size);
    return data != nullptr ? juce::ImageFileFormat::loadFrom (data, (size_t) size) : juce::Image();
}

const juce::ModifierKeys leftButton { juce::ModifierKeys::leftButtonModifier };
const juce::ModifierKeys rightButton { juce::ModifierKeys::rightButtonModifier };

// Counts listener calls apart from onClick, because a momentary ImgToggleButton runs onClick
// without notifying its listeners.
struct CountingButtonListener final : juce::Button::Listener
{
    void buttonClicked (juce::Button*) override { ++clicks; }
    int clicks = 0;
};

struct CountingSliderListener final : juce::Slider::Listener
{
    void sliderValueChanged (juce::Slider* s) override { ++changes; lastValue = s->getValue(); }
    int changes = 0;
    // Starts outside the 0 to 1 range of the sliders, so it cannot be mistaken for a reported
    // value.
    double lastValue = -1.0;
};
} // namespace

//==============================================================================
TEST (ImgRotaryKnob, FrameForValue)
{
    struct Case
    {
        double value, minimum, maximum;
        int frames;
        bool reversed;
        int expected;
    };

    // The expected frame is the value's proportion of the range times (frames - 1), truncated. So
    // 0.999 with 2 frames is still frame 0, and the last frame belongs to the maximum. Reversing
    // mirrors the value first: 2 in 2..5 becomes 2 + 5 - 2 = 5, which is frame 63.
    const Case cases[] = {
        { 1.0,   0.0, 1.0, 64, false, 63 },
        { 1.0,   0.0, 1.0, 64, true,  0 },
        { 0.0,   0.0, 1.0, 64, true,  63 },
        { 0.0,   0.0, 1.0, 64, false, 0 },
        { 0.5,   0.0, 1.0, 64, false, 31 },   // 31.5 truncated
        { 0.999, 0.0, 1.0, 2,  false, 0 },
        { 5.0,   2.0, 5.0, 64, false, 63 },
        { 2.0,   2.0, 5.0, 64, true,  63 },   // mirrored within the range, not around 0
        { 5.0,   2.0, 5.0, 64, true,  0 },
        { 0.5,   1.0, 1.0, 64, false, 0 },    // empty range: no division by zero
        { 0.7,   0.0, 1.0, 1,  false, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.value) + " in " + juce::String (c.minimum) + ".." + juce::String (c.maximum)
                      + (c.reversed ? " reversed" : ""));
        EXPECT_EQ (ImgRotaryKnob::frameForValue (c.value, c.minimum, c.maximum, c.frames, c.reversed), c.expected);
    }
}

TEST (ImgRotaryKnob, SetUpFromTheStrip)
{
    ImgRotaryKnob knob (resourceImage ("keyboard_w128_2f_png"), 2, false);

    EXPECT_EQ (knob.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ (knob.getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_EQ (knob.getMinimum(), 0.0);
    EXPECT_EQ (knob.getMaximum(), 1.0);
    EXPECT_EQ (knob.getInterval(), 0.0);
    EXPECT_FALSE (knob.getSliderSnapsToMousePosition());
    // Pixels of dragging that cover the whole range. The drag test below builds on this number.
    EXPECT_EQ (knob.getMouseDragSensitivity(), 128);
    EXPECT_EQ (knob.getFrameWidth(), 128);
    EXPECT_EQ (knob.getFrameHeight(), 128);

    knob.setTextValueSuffix (" dB");
    // The text is the suffix alone; the number 0.42 does not appear in it.
    EXPECT_EQ (knob.getTextFromValue (0.42), " dB");

    // No usable frame count: the whole strip is one frame.
    for (const auto frames : { 0, -3 })
    {
        // The strip is 4 * 10 = 40 rows high. With the count raised to 1, the frame height is 40 /
        // 1; a count of 0 taken as given would mean dividing by zero.
        ImgRotaryKnob odd (makeStrip (4, 10, 10), frames, false);
        EXPECT_EQ (odd.getFrameCount(), 1);
        EXPECT_EQ (odd.getFrameHeight(), 40);
    }
}

TEST (ImgRotaryKnob, ReversedMappingMirrorsTheKnob)
{
    ImgRotaryKnob plain (makeStrip (4, 10, 10), 4, false);
    ImgRotaryKnob reversed (makeStrip (4, 10, 10), 4, true);

    for (const auto p : { 0.0, 0.25, 0.6, 1.0 })
    {
        EXPECT_NEAR (plain.proportionOfLengthToValue (p), p, 1e-9);
        EXPECT_NEAR (reversed.proportionOfLengthToValue (p), 1.0 - p, 1e-9);
        EXPECT_NEAR (reversed.valueToProportionOfLength (p), 1.0 - p, 1e-9);
        // Both directions have to be mirrored. If just one of them were, the round trip would
        // return 1 - p, for example 0.75 for 0.25.
        EXPECT_NEAR (reversed.valueToProportionOfLength (reversed.proportionOfLengthToValue (p)), p, 1e-9);
    }

    // Another range: the mirror stays inside it.
    reversed.setRange (2.0, 5.0, 0.0);
    // 2 + 5 - 2 = 5. Mirroring as 1 - value would give -1 here, which is outside the range.
    EXPECT_NEAR (reversed.proportionOfLengthToValue (0.0), 5.0, 1e-9);
    EXPECT_NEAR (reversed.proportionOfLengthToValue (1.0), 2.0, 1e-9);
}

TEST (ImgRotaryKnob, DraggingUpwardsRaisesOrLowersTheValue)
{
    for (const auto isReversed : { false, true })
    {
        SCOPED_TRACE (isReversed ? "reversed" : "plain");
        ImgRotaryKnob knob (makeStrip (64, 40, 40), 64, isReversed);
        knob.setBounds (0, 0, 40, 40);
        knob.setValue (0.5, juce::dontSendNotification);

        // The drag goes from y = 20 to y = -12, above the knob's own bounds: the distance counts,
        // not where the pointer ends up.
        const juce::Point<float> start (20.0f, 20.0f);
        knob.mouseDown (makeMouseEvent (knob, start, leftButton));
        knob.mouseDrag (makeMouseEvent (knob, { 20.0f, -12.0f }, leftButton, 1, true, start));   // 32 px of 128
        knob.mouseUp (makeMouseEvent (knob, { 20.0f, -12.0f }, juce::ModifierKeys(), 1, true, start));

        // The drag adds 32 / 128 = 0.25 to the proportion, from 0.5 to 0.75. The reversed knob
        // turns that proportion into the value 1 - 0.75 = 0.25.
        EXPECT_NEAR (knob.getValue(), isReversed ? 0.25 : 0.75, 1e-6);
    }
}

TEST (ImgRotaryKnob, DrawsTheFrameOfTheValueAndFadesWhenDisabled)
{
    ImgRotaryKnob knob (makeStrip (64, 24, 24), 64, false);
    knob.setBounds (0, 0, 24, 24);

    struct Case
    {
        double value;
        bool reversed;
        int frame;
    };

    for (const auto c : { Case { 1.0, false, 63 }, Case { 0.0, false, 0 }, Case { 0.5, false, 31 } })
    {
        knob.setValue (c.value, juce::dontSendNotification);
        const auto image = renderComponent (knob, false);
        EXPECT_TRUE (coloursNear (image.getPixelAt (12, 12), frameColour (c.frame), 2, true)) << c.value;
        EXPECT_EQ (knob.getCurrentFrame(), c.frame);
    }

    // At its maximum the reversed knob draws frame 0, where the plain one draws frame 63.
    ImgRotaryKnob reversed (makeStrip (64, 24, 24), 64, true);
    reversed.setBounds (0, 0, 24, 24);
    reversed.setValue (1.0, juce::dontSendNotification);
    EXPECT_TRUE (coloursNear (renderComponent (reversed, false).getPixelAt (12, 12), frameColour (0), 2, true));

    // Disabled through its parent: the frame shows at 20 % opacity.
    juce::Component parent;
    parent.setBounds (0, 0, 24, 24);
    parent.addAndMakeVisible (knob);
    knob.setValue (1.0, juce::dontSendNotification);
    // A component counts as disabled when its parent is, so the knob must fade although setEnabled
    // was not called on it.
    parent.setEnabled (false);
    const auto faded = renderComponent (knob, false);
    saveArtefact (faded, "ImgRotaryKnob_disabled.png");
    // 20 % of 255 is 51.
    EXPECT_NEAR (faded.getPixelAt (12, 12).getAlpha(), 51, 2);
    // The alpha is set back to full to compare the colour alone. Pixels are stored multiplied by
    // their alpha, so at 51 levels one rounding step comes back as 255 / 51 = 5; hence the
    // tolerance of 6 instead of 2.
    EXPECT_TRUE (coloursNear (faded.getPixelAt (12, 12).withAlpha ((juce::uint8) 255), frameColour (63), 6, true));
}

//==============================================================================
TEST (ImgVerticalSlider, ThumbPositionForValue)
{
    struct Case
    {
        int travel;
        double value;
        int y;
    };

    // y is the gap above the thumb, so it shrinks as the value grows: (1 - 0.333) * 160 = 106.72,
    // truncated to 106. Truncating 160 * 0.333 first would give 160 - 53 = 107. Values far out of
    // range are held at the two ends.
    for (const auto c : { Case { 160, 0.0, 160 }, Case { 160, 1.0, 0 }, Case { 160, 0.5, 80 },
                          Case { 160, 0.333, 106 }, Case { 0, 0.7, 0 },
                          Case { 160, 1.0e9, 0 }, Case { 160, -1.0e9, 160 } })
        EXPECT_EQ (ImgVerticalSlider::thumbYForValue (c.travel, c.value), c.y) << c.travel << " " << c.value;
}

TEST (ImgVerticalSlider, ThumbImageSetsTravelAndSensitivity)
{
    ImgVerticalSlider slider;
    EXPECT_EQ (slider.getSliderStyle(), juce::Slider::LinearVertical);
    EXPECT_EQ (slider.getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_FALSE (slider.getSliderSnapsToMousePosition());

    slider.setBounds (0, 0, 30, 200);
    // Without any thumb yet, a null image leaves the travel at 0.
    slider.setThumbImage (juce::Image());
    EXPECT_EQ (slider.getThumbTravel(), 0);

    slider.setThumbImage (juce::Image (juce::Image::ARGB, 30, 40, true));
    // Travel is the slider height minus the thumb height, 200 - 40 = 160. The drag sensitivity
    // takes the same number, so the thumb keeps pace with the pointer.
    EXPECT_EQ (slider.getThumbTravel(), 160);
    EXPECT_EQ (slider.getMouseDragSensitivity(), 160);

    slider.setThumbImage (juce::Image());   // a missing image keeps the thumb
    EXPECT_EQ (slider.getThumbTravel(), 160);

    // A thumb as tall as the slider: no travel, but still a usable drag distance.
    slider.setThumbImage (juce::Image (juce::Image::ARGB, 30, 200, true));
    EXPECT_EQ (slider.getThumbTravel(), 0);
    // Travel is 200 - 200 = 0, but the drag distance is divided by the sensitivity, so that has to
    // stay at 1 or more.
    EXPECT_EQ (slider.getMouseDragSensitivity(), 1);
}

TEST (ImgVerticalSlider, ThumbShadowIsOpaqueAndFollowsTheThumb)
{
    ImgVerticalSlider slider;
    EXPECT_FALSE (slider.hasThumbShadow());

    slider.setBounds (0, 0, 30, 200);
    slider.setBackgroundImage (solidImage (30, 200, juce::Colours::white));
    slider.setThumbImage (solidImage (30, 40, juce::Colours::red));
    slider.setThumbShadow (juce::DropShadow (juce::Colour (0x40000000), 4, { 0, 3 }));

    EXPECT_TRUE (slider.hasThumbShadow());
    // The colour went in with alpha 0x40 and comes back with 0xff: the slider makes the shadow
    // fully opaque.
    EXPECT_EQ (slider.getThumbShadow().colour, juce::Colour (0xff000000));

    for (const auto value : { 0.0, 1.0, 0.5 })
    {
        SCOPED_TRACE (value);
        slider.setValue (value, juce::dontSendNotification);
        const auto image = renderComponent (slider, false);
        // Top row of the thumb. This agrees with thumbYForValue for 0, 0.5 and 1, where 160 *
        // value is a whole number; for 0.333 it would give 107 instead of 106.
        const auto top = 160 - (int) (160 * value);

        if (value == 0.5)
            saveArtefact (image, "ImgVerticalSlider.png");

        // The thumb is 40 rows high, so its first and last rows are top and top + 39. Both must be
        // plain red, as the shadow lies under the thumb and not over it.
        EXPECT_TRUE (coloursNear (image.getPixelAt (15, top), juce::Colours::red, 2, true));
        EXPECT_TRUE (coloursNear (image.getPixelAt (15, top + 39), juce::Colours::red, 2, true));

        // At value 1.0 top is 0 and there is no row above the thumb. The guard further down does
        // the same for value 0.0, where top + 41 = 201 is past the last row.
        if (top > 0)
            EXPECT_TRUE (coloursNear (image.getPixelAt (15, top - 1), juce::Colours::white, 2, true));

        // The shadow is drawn below the thumb, where the offset pushes it.
        if (top + 41 < 200)
            EXPECT_LT (image.getPixelAt (15, top + 41).getBrightness(), 0.9f);
    }
}

// Compares the slider with a picture whose shadow is blurred anew for each thumb position, and
// allows no pixel to differ. However the slider keeps its blur between paints, moving it must look
// exactly like blurring in place.
TEST (ImgVerticalSlider, KeptThumbShadowMatchesAFreshBlur)
{
    // A round thumb with see-through corners, so the blur shows beside it as well as below.
    juce::Image thumb (juce::Image::ARGB, 30, 40, true);
    {
        // The inner block ends the life of this Graphics, and with it the drawing, before the
        // thumb is used.
        juce::Graphics g (thumb);
        g.setColour (juce::Colours::red);
        g.fillEllipse (3.0f, 3.0f, 24.0f, 34.0f);
    }

    const auto background = solidImage (30, 200, juce::Colours::white);

    // The slider's picture drawn from scratch, blurring the thumb on the spot.
    const auto freshPicture = [&] (const juce::Image& thumbImage, juce::DropShadow shadow, int thumbY)
    {
        juce::Image image (juce::Image::ARGB, 30, 200, true);
        juce::Graphics g (image);
        g.drawImageAt (background, 0, 0);
        // drawForImage takes no position and assumes the image sits at the origin, so the thumb's
        // y goes into the offset: 3 becomes 83 for a thumb at 80. The shadow is passed by value,
        // so the caller's copy keeps its offset.
        shadow.offset.y += thumbY;
        shadow.drawForImage (g, thumbImage);
        // Has to come after the shadow, or the opaque shadow would cover the thumb.
        g.drawImageAt (thumbImage, 0, thumbY);
        return image;
    };

    const auto countDifferentPixels = [] (const juce::Image& a, const juce::Image& b)
    {
        // Exact comparison without tolerance. Both images must have the same size, since the loops
        // run over the first one.
        int different = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    ++different;
        return different;
    };

    ImgVerticalSlider slider;
    slider.setBounds (0, 0, 30, 200);
    slider.setBackgroundImage (background);
    slider.setThumbImage (thumb);
    // A tinted colour and a sideways offset make a wrong tint or a shift in x show up as well.
    slider.setThumbShadow (juce::DropShadow (juce::Colour (0x40102040), 4, { 2, 3 }));

    // The order matters: ending on 1.0 leaves the thumb at y = 0, which the next check after the
    // loop passes as a fixed number.
    for (const auto value : { 0.5, 0.0, 1.0 })
    {
        SCOPED_TRACE (value);
        slider.setValue (value, juce::dontSendNotification);
        const auto y = ImgVerticalSlider::thumbYForValue (slider.getThumbTravel(), value);
        // The expected picture uses getThumbShadow() and not the shadow passed in above, because
        // the slider changes its alpha.
        EXPECT_EQ (countDifferentPixels (renderComponent (slider, false), freshPicture (thumb, slider.getThumbShadow(), y)), 0);
    }

    // A new shadow or a new thumb replaces the kept blur.
    slider.setThumbShadow (juce::DropShadow (juce::Colour (0xff000000), 7, { -1, 5 }));
    EXPECT_EQ (countDifferentPixels (renderComponent (slider, false), freshPicture (thumb, slider.getThumbShadow(), 0)), 0);

    // Smaller than the old 30 x 40 thumb, so a blur left over from that one would stick out around
    // it.
    const auto square = solidImage (20, 20, juce::Colours::blue, juce::Image::ARGB);
    slider.setThumbImage (square);
    // The travel is now 200 - 20 = 180; the value is still 1.0, so y is 0 again.
    const auto y = ImgVerticalSlider::thumbYForValue (slider.getThumbTravel(), 1.0);
    EXPECT_EQ (countDifferentPixels (renderComponent (slider, false), freshPicture (square, slider.getThumbShadow(), y)), 0);
}

TEST (ImgVerticalSlider, DoubleClickReturnsToTheDefaultOnlyWhenEnabled)
{
    ImgVerticalSlider slider;
    slider.setBounds (0, 0, 30, 200);
    CountingSliderListener listener;
    slider.addListener (&listener);
    // Set without notification, so the change counted later can come from the double click alone.
    slider.setValue (0.9, juce::dontSendNotification);

    // No return value has been set yet, so the double click must leave both the value and the
    // listener alone.
    slider.mouseDoubleClick (makeMouseEvent (slider, { 5.0f, 5.0f }, leftButton));
    EXPECT_EQ (slider.getValue(), 0.9);
    EXPECT_EQ (listener.changes, 0);

    slider.setDoubleClickReturnValue (true, 0.3);
    slider.mouseDoubleClick (makeMouseEvent (slider, { 5.0f, 5.0f }, leftButton));
    EXPECT_EQ (slider.getValue(), 0.3);
    // The listener has been called before mouseDoubleClick returned; the test runs no message loop
    // that could deliver it later.
    EXPECT_EQ (listener.changes, 1);   // synchronous
    EXPECT_EQ (listener.lastValue, 0.3);

    // The listener is declared after the slider and destroyed before it, so it must be taken off
    // the slider's list first.
    slider.removeListener (&listener);
}

TEST (ImgVerticalSlider, MouseEnterBringsItToTheFront)
{
    juce::Component parent;
    ImgVerticalSlider slider;
    juce::Component sibling;
    parent.addAndMakeVisible (slider);
    parent.addAndMakeVisible (sibling);
    // Index 0 is the back of the z-order. The sibling was added later and so starts in front of
    // the slider.
    ASSERT_EQ (parent.getIndexOfChildComponent (&slider), 0);

    slider.mouseEnter (makeMouseEvent (slider, { 1.0f, 1.0f }, juce::ModifierKeys()));
    EXPECT_EQ (parent.getIndexOfChildComponent (&slider), 1);
}

//==============================================================================
TEST (ImgToggleButton, FrameSizeAndCount)
{
    struct Case
    {
        int frames;
        bool latching;
        int expectedFrames;
    };

    // The strip is 5 frames of 20 x 10, 20 x 50 in all.
    for (const auto c : { Case { 5, false, 2 }, Case { 1, false, 2 }, Case { 5, true, 5 },
                          Case { 2, true, 2 }, Case { 0, true, 1 }, Case { -1, true, 1 } })
    {
        SCOPED_TRACE (juce::String (c.frames) + (c.latching ? " latching" : " momentary"));
        ImgToggleButton button (makeStrip (5, 20, 10), c.frames, c.latching, false);
        button.setTopLeftPosition (7, 9);
        EXPECT_EQ (button.getFrameCount(), c.expectedFrames);
        // The momentary button has 2 frames for both counts tried, so each is 50 / 2 = 25 rows
        // high. A latching button uses its count but at least 1: 0 and -1 give one frame of 50
        // rows.
        EXPECT_EQ (button.getFrameHeight(), 50 / c.expectedFrames);
        // The constructor has already sized the button to one frame; setting the position keeps
        // that size.
        EXPECT_EQ (button.getBounds(), juce::Rectangle<int> (7, 9, 20, 50 / c.expectedFrames));
    }
}

TEST (ImgToggleButton, ClicksFollowTheButtonType)
{
    struct Case
    {
        const char* name;
        int frames;
        bool latching;
        int frameWhileDown;
        bool stateAfterFirst;
        int frameAfterFirst, frameAfterSecond;
        int listenerCallsAfterTwo, onClickCallsAfterTwo;
    };

    // A latching button shows frame 0 when off and its last frame when on. With 4 frames, frame 1
    // is the pressed picture; with 2 there is none to spare, so it stays on frame 0 while down. A
    // momentary button shows frame 1 just while held, never changes its toggle state and so makes
    // no listener calls, but still runs onClick for each click.
    const Case cases[] = {
        { "momentary",         2, false, 1, false, 0, 0, 0, 2 },
        { "latching 2 frames", 2, true,  0, true,  1, 0, 2, 2 },
        { "latching 4 frames", 4, true,  1, true,  3, 0, 2, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ImgToggleButton button (makeStrip (c.frames, 20, 10), c.frames, c.latching, false);
        CountingButtonListener listener;
        button.addListener (&listener);
        int onClicks = 0, releases = 0;
        button.onClick = [&] { ++onClicks; };
        button.onRelease = [&] (const juce::MouseEvent&) { ++releases; };

        button.mouseDown (makeMouseEvent (button, { 5.0f, 5.0f }, leftButton));
        EXPECT_EQ (button.getCurrentFrame(), c.frameWhileDown);

        // Released far outside: the release acts wherever the pointer is.
        button.mouseUp (makeMouseEvent (button, { 500.0f, 500.0f }, leftButton));
        EXPECT_EQ (button.getToggleState(), c.stateAfterFirst);
        EXPECT_EQ (button.getCurrentFrame(), c.frameAfterFirst);

        button.mouseDown (makeMouseEvent (button, { 5.0f, 5.0f }, leftButton));
        button.mouseUp (makeMouseEvent (button, { 5.0f, 5.0f }, leftButton));
        EXPECT_FALSE (button.getToggleState());
        EXPECT_EQ (button.getCurrentFrame(), c.frameAfterSecond);
        EXPECT_EQ (listener.clicks, c.listenerCallsAfterTwo);
        EXPECT_EQ (onClicks, c.onClickCallsAfterTwo);
        // onRelease runs once for each of the two releases, whatever the button type and wherever
        // the pointer was.
        EXPECT_EQ (releases, 2);

        // The listener dies before the button, so it has to be removed here.
        button.removeListener (&listener);
    }
}

TEST (ImgToggleButton, RightClickOnlyReports)
{
    for (const auto latching : { false, true })
    {
        SCOPED_TRACE (latching ? "latching" : "momentary");
        ImgToggleButton button (makeStrip (3, 20, 10), 3, latching, false);
        CountingButtonListener listener;
        button.addListener (&listener);
        int onClicks = 0, releases = 0, rightClicks = 0;
        button.onClick = [&] { ++onClicks; };
        button.onRelease = [&] (const juce::MouseEvent&) { ++releases; };
        button.onRightClick = [&] (const juce::MouseEvent&) { ++rightClicks; };

        button.mouseDown (makeMouseEvent (button, { 5.0f, 5.0f }, rightButton));
        // Unlike a left press, a right press shows no pressed picture, not even on a latching
        // button with 3 frames.
        EXPECT_EQ (button.getCurrentFrame(), 0);
        button.mouseUp (makeMouseEvent (button, { 5.0f, 5.0f }, rightButton));

        EXPECT_FALSE (button.getToggleState());
        EXPECT_EQ (button.getCurrentFrame(), 0);
        EXPECT_EQ (rightClicks, 1);
        EXPECT_EQ (onClicks, 0);
        EXPECT_EQ (releases, 0);
        EXPECT_EQ (listener.clicks, 0);

        button.onRightClick = nullptr;
        // With the callback cleared, a right release must do nothing at all and not fall through
        // to toggling.
        button.mouseUp (makeMouseEvent (button, { 5.0f, 5.0f }, rightButton));
        EXPECT_FALSE (button.getToggleState());

        button.removeListener (&listener);
    }
}

TEST (ImgToggleButton, PaintsTheStateFrameStretchedAndReversible)
{
    struct Case
    {
        bool reversed, on;
        int shownFrame;
    };

    // The strip has 4 frames, off being frame 0 and on frame 3. Reversing draws frame 3 - k, which
    // swaps the two.
    for (const auto c : { Case { false, false, 0 }, Case { false, true, 3 },
                          Case { true, false, 3 }, Case { true, true, 0 } })
    {
        SCOPED_TRACE (juce::String (c.reversed ? "reversed " : "") + (c.on ? "on" : "off"));
        ImgToggleButton button (makeStrip (4, 20, 10), 4, true, c.reversed);
        button.setToggleState (c.on, juce::dontSendNotification);
        // The constructor made the button 20 x 10, so the larger size has to be set afterwards.
        // The probes near opposite corners then show that one frame fills it all.
        button.setSize (60, 40);   // stretched over the whole button

        const auto image = renderComponent (button, false);
        EXPECT_TRUE (coloursNear (image.getPixelAt (2, 2), frameColour (c.shownFrame), 2, true));
        EXPECT_TRUE (coloursNear (image.getPixelAt (57, 37), frameColour (c.shownFrame), 2, true));

        if (c.reversed && c.on)
            saveArtefact (image, "ImgToggleButton.png");
    }

    // Held down with 4 frames, reversed: stored frame 1, drawn frame 2.
    ImgToggleButton held (makeStrip (4, 20, 10), 4, true, true);
    held.mouseDown (makeMouseEvent (held, { 5.0f, 5.0f }, leftButton));
    // getCurrentFrame() gives the frame before mirroring; the step 3 - 1 = 2 is applied when
    // drawing.
    EXPECT_EQ (held.getCurrentFrame(), 1);
    EXPECT_TRUE (coloursNear (renderComponent (held, false).getPixelAt (5, 5), frameColour (2), 2, true));
}

//==============================================================================
TEST (ImgAnimation, FrameForValue)
{
    struct Case
    {
        int frames;
        float value;
        int expected;
    };

    // The expected frame is value * (frames - 1), truncated and kept within the strip: 0.5 * 9 =
    // 4.5 gives 4, 0.99 * 9 = 8.91 gives 8. 1.0e30 has to be limited before it becomes an int, as
    // converting a float that does not fit is undefined. NaN fails every ordered comparison, so a
    // plain range check can miss it; it must give frame 0.
    const Case cases[] = {
        { 10, 1.5f,  9 }, { 10, -0.2f, 0 }, { 10, 0.0f, 0 }, { 10, 1.0f, 9 }, { 10, 0.5f, 4 },
        { 10, 0.99f, 8 }, { 1, 0.7f, 0 },  { 1, 5.0f, 0 },
        { 10, 1.0e30f, 9 }, { 10, std::numeric_limits<float>::quiet_NaN(), 0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ImgAnimation::frameForValue (c.frames, c.value), c.expected) << c.frames << " " << c.value;
}

TEST (ImgAnimation, ValueSelectsTheDrawnFrame)
{
    ImgAnimation animation (makeStrip (10, 16, 8), 10);
    animation.setBounds (0, 0, 16, 8);
    EXPECT_EQ (animation.getFrameHeight(), 8);

    // Two values outside 0 to 1 land on the end frames; 0.45 * 9 = 4.05 gives frame 4.
    for (const auto [value, frame] : { std::pair { 1.5f, 9 }, std::pair { -0.2f, 0 }, std::pair { 0.45f, 4 } })
    {
        animation.setValue (value);
        // The value is kept as given: 1.5 reads back as 1.5, and the limit applies to the frame
        // alone.
        EXPECT_EQ (animation.getValue(), value);
        EXPECT_EQ (animation.getCurrentFrame(), frame);
        EXPECT_TRUE (coloursNear (renderComponent (animation, false).getPixelAt (8, 4), frameColour (frame), 2, true)) << value;
    }

    saveArtefact (renderComponent (animation, false), "ImgAnimation.png");

    // One frame, or none usable: values are kept but the picture never changes.
    for (const auto frames : { 1, 0 })
    {
        // The strip holds 2 frames of 8 rows, but a count of 1 or 0 makes all 16 rows one frame.
        ImgAnimation still (makeStrip (2, 16, 8), frames);
        still.setBounds (0, 0, 16, 16);
        still.setValue (0.9f);
        EXPECT_EQ (still.getValue(), 0.9f);
        EXPECT_EQ (still.getCurrentFrame(), 0);
        EXPECT_EQ (still.getFrameHeight(), 16);
        // Row 12 lies in the lower half of that single frame, which has the second colour. Seeing
        // it proves that the whole strip is drawn although the current frame is 0.
        EXPECT_TRUE (coloursNear (renderComponent (still, false).getPixelAt (8, 12), frameColour (1), 2, true));
    }
}

TEST (ImgAnimation, WithoutAStripIsBlack)
{
    ImgAnimation animation (juce::Image(), 4);
    animation.setBounds (0, 0, 10, 10);
    animation.setValue (0.5f);
    const auto image = renderComponent (animation, false);
    // The comparison includes alpha, so a component that painted nothing, and left the pixel
    // transparent, would fail.
    EXPECT_EQ (image.getPixelAt (0, 0), juce::Colour (0xff000000));
    EXPECT_EQ (image.getPixelAt (9, 9), juce::Colour (0xff000000));
}
