/*
 * Checks a rotary knob and a horizontal slider in three ways: static geometry and colour
 * arithmetic, values after simulated drags, and pixels of rendered snapshots. Mouse events are
 * built by hand and passed directly to the component's handlers, so neither a window nor a message
 * loop is needed. Most expected pixels follow from the geometry tests, so a change to radius,
 * notch or thumb arithmetic affects both groups. The slider's mouse tests also cover its mobile
 * mode, where the first clear movement of a press decides between turning the slider and leaving
 * the drag to an enclosing viewport.
 */
#include <gtest/gtest.h>

#include "tests/support/TestHelpers.h"
#include "widgets/QelCustomKnob.h"
#include "widgets/QelCustomSlider.h"

namespace
{
/** Presses at the first point, drags through the others and releases at the last one. */
void dragThrough (juce::Component& c, const std::vector<juce::Point<float>>& points)
{
    // The list needs at least one point, as front() of an empty vector is undefined. A single
    // point gives a press and release without a drag.
    const auto down = points.front();
    c.mouseDown (makeMouseEvent (c, down, juce::ModifierKeys::leftButtonModifier));

    // Points equal to the press position send no event, so a path that returns to its start has no
    // drag there.
    for (auto p : points)
        if (p != down)
            c.mouseDrag (makeMouseEvent (c, p, juce::ModifierKeys::leftButtonModifier, 1, true, down));

    // The release is flagged as dragged by comparing its end with its start, not by whether drags
    // were sent in between.
    c.mouseUp (makeMouseEvent (c, points.back(), juce::ModifierKeys::leftButtonModifier, 1, points.back() != down, down));
}

/** Pixel under a point that lies `distance` from the centre in the direction of a clockwise angle from 12 o'clock. */
juce::Colour pixelAlong (const juce::Image& image, juce::Point<float> centre, float angle, float distance)
{
    // Image y grows downwards, hence minus cosine: angle 0 lies straight above the centre and a
    // quarter turn to its right.
    const auto x = centre.x + std::sin (angle) * distance;
    const auto y = centre.y - std::cos (angle) * distance;
    // Rounds down to the pixel that contains the point; a plain cast would round negative
    // coordinates towards zero instead.
    return image.getPixelAt ((int) std::floor (x), (int) std::floor (y));
}

int countPixelsNotNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    return countPixels (image, area, [colour] (juce::Colour c) { return ! coloursNear (c, colour, 8, true); });
}

// The knob's expected default colours. The setup test pins them, and the drawing tests use them to
// tell disc, ring and notch apart.
const juce::Colour discDefault (0xff404040);
const juce::Colour outlineDefault (0xff606060);
const juce::Colour notchDefault (0xffabab2a);
} // namespace

//==============================================================================
TEST (QelCustomKnobGeometry, DiscRadiusAndShadowUseTheSmallerIntegerHalfMinusFour)
{
    // The radius is the smaller of w / 2 and h / 2 in integers, minus 4: 40 x 91 gives 20 - 4 =
    // 16, and 61 behaves like 60. The shadow is the square around that disc, centred on the halved
    // size: x 20 - 16 = 4, y 45 - 16 = 29, side 32.
    struct Case
    {
        int w, h;
        float radius;
        juce::Rectangle<float> shadow;
    };

    for (const auto c : { Case { 60, 60, 26.0f, { 4.0f, 4.0f, 52.0f, 52.0f } },
                          Case { 100, 60, 26.0f, { 24.0f, 4.0f, 52.0f, 52.0f } },
                          Case { 40, 91, 16.0f, { 4.0f, 29.0f, 32.0f, 32.0f } },
                          Case { 61, 61, 26.0f, { 4.0f, 4.0f, 52.0f, 52.0f } },
                          Case { 8, 8, 0.0f, { 4.0f, 4.0f, 0.0f, 0.0f } },
                          Case { 5, 7, -2.0f, { 4.0f, 5.0f, -4.0f, -4.0f } } })
    {
        SCOPED_TRACE (juce::String (c.w) + "x" + juce::String (c.h));
        EXPECT_FLOAT_EQ (QelCustomKnob::discRadius (c.w, c.h), c.radius);

        // At 8 x 8 the radius is 0 and at 5 x 7 it is 2 - 4 = -2. The radius is still checked for
        // both, but there is no disc whose shadow could be compared.
        if (c.shadow.getWidth() > 0.0f)
        {
            QelCustomKnob knob ("knob");
            knob.setSize (c.w, c.h);
            EXPECT_EQ (knob.getShadowPath().getBounds(), c.shadow);
        }
    }
}

TEST (QelCustomKnobGeometry, NotchSweepsFromLowerLeftToLowerRight)
{
    QelCustomKnob knob ("knob");
    // Taken from a fresh knob, so the expected angles also pin the rotary limits it starts with.
    const auto params = knob.getRotaryParameters();
    const auto pi = juce::MathConstants<float>::pi;

    struct Case
    {
        float pos, angle;
    };

    // Angles run clockwise from 12 o'clock: 1.2 pi is lower left, 2 pi straight up and 2.8 pi
    // lower right.
    for (const auto c : { Case { 0.0f, 1.2f * pi }, Case { 0.5f, 2.0f * pi }, Case { 1.0f, 2.8f * pi } })
        EXPECT_NEAR (QelCustomKnob::notchAngle (c.pos, params.startAngleRadians, params.endAngleRadians), c.angle, 1.0e-5f)
            << "position " << c.pos;
}

TEST (QelCustomKnobSetup, IsAStockRotarySliderWithItsOwnLookAndFeel)
{
    QelCustomKnob knob ("gain");

    EXPECT_EQ (knob.getName(), "gain");
    EXPECT_EQ (knob.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ (knob.getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_TRUE (knob.isTextBoxEditable() == false);
    // The knob is its own look-and-feel. The cast selects that base class's address, which need
    // not equal the address of the Slider part.
    EXPECT_EQ (&knob.getLookAndFeel(), static_cast<juce::LookAndFeel*> (&knob));
    EXPECT_TRUE (knob.getInnerLabel().isEmpty());

    // The colours live on the look-and-feel part; the component's own lookup falls back to them.
    EXPECT_EQ (knob.findColour (juce::Slider::backgroundColourId), discDefault);
    EXPECT_EQ (knob.findColour (juce::Slider::textBoxOutlineColourId), outlineDefault);
    EXPECT_EQ (knob.findColour (juce::Slider::thumbColourId), notchDefault);
    // Nothing is set on the component itself; a colour set there would win over the look-and-feel
    // and hide later changes made through setLookAndFeelColour().
    EXPECT_FALSE (knob.isColourSpecified (juce::Slider::backgroundColourId));

    knob.setLookAndFeelColour (juce::Slider::thumbColourId, juce::Colours::red);
    EXPECT_EQ (knob.findColour (juce::Slider::thumbColourId), juce::Colours::red);
}

TEST (QelCustomKnobMouse, DragOf256PixelsCoversTheWholeRange)
{
    QelCustomKnob knob ("knob");
    knob.setSize (60, 60);
    knob.setRange (0.0, 1.0);
    knob.setValue (0.0);

    // Up and right both turn the knob up.
    dragThrough (knob, { { 30.0f, 30.0f }, { 30.0f, -34.0f } });
    // 64 of 256 pixels upwards is a quarter of the range. The next drag starts from that value,
    // and 64 pixels to the right add another quarter.
    EXPECT_NEAR (knob.getValue(), 0.25, 1.0e-6);

    dragThrough (knob, { { 30.0f, 30.0f }, { 94.0f, 30.0f } });
    EXPECT_NEAR (knob.getValue(), 0.5, 1.0e-6);

    dragThrough (knob, { { 30.0f, 30.0f }, { 30.0f, 400.0f } });
    // 370 pixels down would take the value far below the minimum, so it stops at 0.
    EXPECT_DOUBLE_EQ (knob.getValue(), 0.0);
}

//==============================================================================
TEST (QelCustomKnobDrawing, DiscOutlineAndNotchInTheirColours)
{
    const auto pi = juce::MathConstants<float>::pi;

    struct Case
    {
        double value;
        // Where the notch must be and where it must not: each case checks the other's angle as
        // plain disc.
        float notchAt, freeAt;
    };

    // The notch points lower left at the minimum and lower right at the maximum.
    for (const auto c : { Case { 0.0, 1.2f * pi, 2.8f * pi }, Case { 1.0, 2.8f * pi, 1.2f * pi } })
    {
        SCOPED_TRACE (c.value);
        QelCustomKnob knob ("knob");
        knob.setSize (100, 100);
        knob.setRange (0.0, 1.0);
        knob.setValue (c.value);

        const auto image = knob.createComponentSnapshot (knob.getLocalBounds(), false);
        saveArtefact (image, c.value == 0.0 ? "QelCustomKnob_min.png" : "QelCustomKnob_max.png");

        const juce::Point<float> centre (50.0f, 50.0f);
        // Half of 100 minus 4, the radius from the geometry test.
        const auto r = 46.0f;

        EXPECT_TRUE (coloursNear (image.getPixelAt (50, 50), discDefault, 3, true));
        EXPECT_TRUE (coloursNear (image.getPixelAt (50, 30), discDefault, 3, true));
        // The notch covers the outer 30 % of the radius, about 32 to 46 pixels from the centre, so
        // 0.85 r (39) lies within it and 0.6 r (about 28) short of it.
        EXPECT_TRUE (coloursNear (pixelAlong (image, centre, c.notchAt, 0.85f * r), notchDefault, 3, true));
        EXPECT_TRUE (coloursNear (pixelAlong (image, centre, c.freeAt, 0.85f * r), discDefault, 3, true));
        // 30 % of the radius: the notch stops short of the centre.
        EXPECT_TRUE (coloursNear (pixelAlong (image, centre, c.notchAt, 0.6f * r), discDefault, 3, true));
        // The 1-pixel ring straddles the rim, so the row inside it is half disc, half ring.
        EXPECT_TRUE (coloursNear (image.getPixelAt (50, 95), discDefault.interpolatedWith (outlineDefault, 0.5f), 12, true));
        // The corner lies outside the disc and must stay transparent, so the knob fills no
        // background.
        EXPECT_EQ (image.getPixelAt (1, 1).getAlpha(), 0);
    }
}

TEST (QelCustomKnobDrawing, WideKnobDrawsACentredCircleInCustomColours)
{
    QelCustomKnob knob ("knob");
    knob.setSize (120, 60);
    knob.setRange (0.0, 1.0);
    knob.setValue (0.5);
    knob.setLookAndFeelColour (juce::Slider::backgroundColourId, juce::Colours::darkblue);
    knob.setLookAndFeelColour (juce::Slider::thumbColourId, juce::Colours::orange);

    const auto image = knob.createComponentSnapshot (knob.getLocalBounds(), false);
    saveArtefact (image, "QelCustomKnob_wide.png");

    // r = 26 around (60, 30): the disc spans x 34...86 only.
    EXPECT_TRUE (coloursNear (image.getPixelAt (40, 30), juce::Colours::darkblue, 3, true));
    // Points on both sides of the centre show that the circle is centred across the width and not
    // pushed to one end.
    EXPECT_TRUE (coloursNear (image.getPixelAt (80, 30), juce::Colours::darkblue, 3, true));
    EXPECT_EQ (image.getPixelAt (30, 30).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (90, 30).getAlpha(), 0);
    // Mid-range: the notch points straight up.
    EXPECT_TRUE (coloursNear (image.getPixelAt (60, 7), juce::Colours::orange, 3, true));
}

TEST (QelCustomKnobDrawing, InnerLabelIsDrawnOnlyWhenSet)
{
    // Builds a new knob for each picture, so the label is the sole difference between the two
    // renderings.
    auto render = [] (const juce::String& label)
    {
        QelCustomKnob knob ("knob");
        knob.setSize (80, 80);
        knob.setLookAndFeelColour (juce::Slider::textBoxTextColourId, juce::Colours::white);
        knob.setInnerLabel (label);
        return knob.createComponentSnapshot (knob.getLocalBounds(), false);
    };

    // Centred on the 80 x 80 knob and reaching at most about 22 pixels from the centre. The notch
    // begins at 0.7 x 36, about 25, so it cannot be counted as text.
    const juce::Rectangle<int> middle (20, 32, 40, 16);
    EXPECT_EQ (countPixelsNotNear (render ({}), middle, discDefault), 0);

    const auto labelled = render ("Gain");
    saveArtefact (labelled, "QelCustomKnob_label.png");
    EXPECT_GT (countPixelsNotNear (labelled, middle, discDefault), 10);
}

TEST (QelCustomKnobDrawing, TooSmallKnobDrawsNothing)
{
    // Half of 8 minus 4 is 0 and the smaller sizes give negative radii; in these cases the label
    // must be left out too.
    for (const auto size : { 0, 3, 7, 8 })
    {
        QelCustomKnob knob ("knob");
        knob.setSize (size, size);
        knob.setInnerLabel ("X");

        // A snapshot of a knob of size 0 would be a null image, so the knob is painted into a
        // cleared image larger than any of the sizes.
        juce::Image image (juce::Image::ARGB, 10, 10, true);
        {
            // The inner block ends the Graphics object before the pixels are read.
            juce::Graphics g (image);
            knob.paintEntireComponent (g, false);
        }

        EXPECT_EQ (countPixelsNotNear (image, image.getBounds(), juce::Colours::transparentBlack), 0) << size;
    }
}

//==============================================================================
TEST (QelCustomSliderGeometry, ThumbPositionCountsFromZeroToTheRangeMaximum)
{
    struct Case
    {
        int track, thumb;
        double value, maximum;
        float x;
    };

    // The expected values follow 2 + (track - thumb - 4) x value / maximum: half of 200 with a
    // thumb of 16 gives 2 + 180 x 0.5 = 92. The minimum plays no part. A maximum of 0 cannot be
    // divided by and gives 2, and extreme quotients are held between -track and twice the track,
    // here -200 and 400.
    for (const auto c : { Case { 200, 16, 50.0, 100.0, 92.0f },
                          Case { 200, 16, 0.0, 100.0, 2.0f },
                          Case { 200, 16, 100.0, 100.0, 182.0f },
                          Case { 100, 26, 0.25, 1.0, 19.5f },
                          // A negative minimum runs off the left of the track, as the mapping says.
                          Case { 200, 16, -50.0, 100.0, -88.0f },
                          // No scale without a maximum: the thumb waits at the start.
                          Case { 200, 16, -5.0, 0.0, 2.0f },
                          Case { 200, 16, 0.0, 0.0, 2.0f },
                          // A tiny maximum keeps the thumb within one track length of the track.
                          Case { 200, 16, -1.0e9, 1.0e-300, -200.0f },
                          Case { 200, 16, 1.0e9, 1.0e-300, 400.0f } })
    {
        EXPECT_FLOAT_EQ (QelCustomSlider::thumbLeftEdge (c.track, c.thumb, c.value, c.maximum), c.x)
            << c.value << " of " << c.maximum;
    }
}

TEST (QelCustomSliderGeometry, TrackColourIsHalvedTwiceKeepingAlpha)
{
    struct Case
    {
        juce::uint32 in, out;
    };

    // Each halving drops the remainder: 0x0f goes to 7 and then 3, 0x03 to 1 and then 0. Alpha
    // 0x80 comes through unchanged.
    for (const auto c : { Case { 0xffa0a0a0, 0xff282828 },
                          Case { 0x80ff0103, 0x803f0000 },
                          Case { 0xff0f0e07, 0xff030301 } })
        EXPECT_EQ (QelCustomSlider::trackColourFor (juce::Colour (c.in)).getARGB(), c.out) << std::hex << c.in;
}

TEST (QelCustomSliderSetup, ConstructorSizesAndConfiguresTheSlider)
{
    QelCustomSlider slider (200, 20, false);

    EXPECT_EQ (slider.getBounds(), juce::Rectangle<int> (0, 0, 200, 20));
    EXPECT_EQ (slider.getTrackWidth(), 200);
    // The height of 20 less 2 pixels above and below.
    EXPECT_EQ (slider.getThumbWidth(), 16);
    EXPECT_EQ (slider.getSliderStyle(), juce::Slider::LinearHorizontal);
    // Without snapping, a press alone leaves the value as it is; the drag tests below rely on
    // this.
    EXPECT_FALSE (slider.getSliderSnapsToMousePosition());
    EXPECT_EQ (slider.getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_FALSE (slider.isScrollWheelEnabled());
    EXPECT_EQ (slider.getSliderColour(), juce::Colour (0xffa0a0a0));
    EXPECT_EQ (slider.findColour (juce::Slider::textBoxOutlineColourId), juce::Colours::transparentBlack);
    EXPECT_EQ (slider.findColour (juce::Slider::textBoxBackgroundColourId), juce::Colours::transparentBlack);
}

TEST (QelCustomSliderDrawing, ThumbTrackAndOutline)
{
    QelCustomSlider slider (200, 20, false);
    slider.setRange (0.0, 100.0);
    slider.setValue (50.0);
    slider.setSliderColour (juce::Colour (0xff40c0ff));
    // Halving 40, c0 and ff twice gives 10, 30 and 3f, dark enough to be told from the thumb
    // within the tolerance of 3.
    const auto track = QelCustomSlider::trackColourFor (juce::Colour (0xff40c0ff));

    const auto image = slider.createComponentSnapshot (slider.getLocalBounds(), false);
    saveArtefact (image, "QelCustomSlider.png");

    // The thumb covers x 92...108, y 2...18.
    EXPECT_TRUE (coloursNear (image.getPixelAt (100, 10), juce::Colour (0xff40c0ff), 3, true));
    EXPECT_TRUE (coloursNear (image.getPixelAt (93, 10), juce::Colour (0xff40c0ff), 3, true));
    EXPECT_TRUE (coloursNear (image.getPixelAt (107, 10), juce::Colour (0xff40c0ff), 3, true));
    // Two pixels outside the thumb on either side, so a thumb that is misplaced or too wide shows
    // up here.
    EXPECT_TRUE (coloursNear (image.getPixelAt (90, 10), track, 3, true));
    EXPECT_TRUE (coloursNear (image.getPixelAt (110, 10), track, 3, true));
    EXPECT_TRUE (coloursNear (image.getPixelAt (40, 10), track, 3, true));
    // The outline straddles the edge: the top row is half track, half slider colour.
    EXPECT_TRUE (coloursNear (image.getPixelAt (100, 0), track.interpolatedWith (juce::Colour (0xff40c0ff), 0.5f), 20, true));
}

TEST (QelCustomSliderDrawing, TrackKeepsItsWidthAfterResizeAndZeroMaximumDrawsAtTheStart)
{
    QelCustomSlider slider (200, 20, false);
    // The range ends at 0, so there is no scale to place the thumb by, although -5 is its middle.
    slider.setRange (-10.0, 0.0);
    slider.setValue (-5.0);
    slider.setSize (300, 20);

    const auto image = slider.createComponentSnapshot (slider.getLocalBounds(), false);
    const auto track = QelCustomSlider::trackColourFor (slider.getSliderColour());

    // The track keeps the 200 pixels given to the constructor; the 100 added by the resize stay
    // empty.
    EXPECT_EQ (image.getPixelAt (250, 10).getAlpha(), 0);
    EXPECT_TRUE (coloursNear (image.getPixelAt (190, 10), track, 3, true));
    // The thumb waits at x 2 to 18, so x 10 shows the thumb and x 30 bare track.
    EXPECT_TRUE (coloursNear (image.getPixelAt (10, 10), slider.getSliderColour(), 3, true));
    EXPECT_TRUE (coloursNear (image.getPixelAt (30, 10), track, 3, true));
}

//==============================================================================
TEST (QelCustomSliderMouse, MobileStyleDecidesTheDirectionOnTheFirstMoveBeyondTwoPixels)
{
    using P = juce::Point<float>;

    struct Case
    {
        const char* name;
        bool mobile;
        // The first point is the press and the last one the release.
        std::vector<P> path;
        // Each case starts from 50. Once sideways is decided, the distance counts from the press,
        // including the pixels that led to the decision: 50 pixels right give exactly 75.
        double value;
    };

    // Range 0...100, 200 pixels for the whole range: 50 pixels sideways are worth 25.
    const Case cases[] = {
        { "mobile, 3 down first then sideways", true, { P (100, 10), P (100, 13), P (150, 13) }, 50.0 },
        { "mobile, 3 up first then sideways", true, { P (100, 10), P (100, 7), P (150, 10) }, 50.0 },
        { "mobile, 3 sideways first", true, { P (100, 10), P (103, 10), P (150, 30) }, 75.0 },
        { "mobile, within 2 pixels", true, { P (100, 10), P (102, 12), P (98, 8) }, 50.0 },
        { "mobile, small wobble then sideways", true, { P (100, 10), P (102, 12), P (150, 12) }, 75.0 },
        { "mobile, first left", true, { P (100, 10), P (97, 10), P (50, 10) }, 25.0 },
        { "stock, down then sideways", false, { P (100, 10), P (100, 13), P (150, 13) }, 75.0 },
        { "stock, tiny move", false, { P (100, 10), P (102, 10) }, 51.0 },
        // No snapping: a press far from the thumb changes nothing by itself.
        { "stock, press at the end", false, { P (195, 10) }, 50.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new slider per case, so neither value nor direction carries over from the one before.
        QelCustomSlider slider (200, 20, c.mobile);
        slider.setRange (0.0, 100.0);
        slider.setValue (50.0);
        // Pixels of drag for the whole range, which makes one pixel worth 0.5.
        slider.setMouseDragSensitivity (200);

        dragThrough (slider, c.path);
        EXPECT_NEAR (slider.getValue(), c.value, 1.0e-6);
    }
}

TEST (QelCustomSliderMouse, EachPressStartsUndecidedAndHoldsOffTheViewportOnlyWhileDraggingSideways)
{
    using P = juce::Point<float>;
    QelCustomSlider slider (200, 20, true);
    slider.setRange (0.0, 100.0);
    slider.setValue (50.0);
    slider.setMouseDragSensitivity (200);

    // A vertical press belongs to the viewport.
    const P down (100, 10);
    slider.mouseDown (makeMouseEvent (slider, down, juce::ModifierKeys::leftButtonModifier));
    slider.mouseDrag (makeMouseEvent (slider, P (100, 20), juce::ModifierKeys::leftButtonModifier, 1, true, down));
    EXPECT_FALSE (slider.getViewportIgnoreDragFlag());
    // The direction stays decided until the release: 60 pixels sideways after a vertical start
    // still change nothing.
    slider.mouseDrag (makeMouseEvent (slider, P (160, 20), juce::ModifierKeys::leftButtonModifier, 1, true, down));
    slider.mouseUp (makeMouseEvent (slider, P (160, 20), juce::ModifierKeys::leftButtonModifier, 1, true, down));
    EXPECT_DOUBLE_EQ (slider.getValue(), 50.0);

    // The next press is free to go sideways.
    slider.mouseDown (makeMouseEvent (slider, down, juce::ModifierKeys::leftButtonModifier));
    slider.mouseDrag (makeMouseEvent (slider, P (90, 10), juce::ModifierKeys::leftButtonModifier, 1, true, down));
    // While the flag is set, an enclosing JUCE viewport does not scroll with this drag.
    EXPECT_TRUE (slider.getViewportIgnoreDragFlag());
    EXPECT_NEAR (slider.getValue(), 45.0, 1.0e-6);
    slider.mouseDrag (makeMouseEvent (slider, P (80, 40), juce::ModifierKeys::leftButtonModifier, 1, true, down));
    // 20 pixels left of the press is 50 - 10. The 30 pixels down no longer matter once the press
    // counts as sideways.
    EXPECT_NEAR (slider.getValue(), 40.0, 1.0e-6);
    slider.mouseUp (makeMouseEvent (slider, P (80, 40), juce::ModifierKeys::leftButtonModifier, 1, true, down));
    // The release must clear the flag, or the viewport would go on ignoring later drags that start
    // here.
    EXPECT_FALSE (slider.getViewportIgnoreDragFlag());
}

TEST (QelCustomSliderMouse, WheelAndDisabledParentChangeNothing)
{
    juce::Component parent;
    QelCustomSlider slider (200, 20, true);
    parent.addAndMakeVisible (slider);
    slider.setRange (0.0, 100.0);
    slider.setValue (50.0);

    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 1.0f;
    // The wheel is switched off in the constructor, so a full notch must leave the value alone.
    slider.mouseWheelMove (makeMouseEvent (slider, { 100, 10 }, juce::ModifierKeys::leftButtonModifier), wheel);
    EXPECT_DOUBLE_EQ (slider.getValue(), 50.0);

    // Disabling the parent is enough, because a JUCE component counts as enabled only while its
    // parents are.
    parent.setEnabled (false);
    // The first step is 10 pixels sideways, well beyond the 2-pixel threshold, so being disabled
    // and not an undecided direction is what keeps the value at 50.
    dragThrough (slider, { { 100, 10 }, { 110, 10 }, { 190, 10 } });
    EXPECT_DOUBLE_EQ (slider.getValue(), 50.0);
}
