/*
 * Tests a piano keyboard widget that extends the JUCE MIDI keyboard with a relief look, note
 * numbers, a velocity bubble and coloured key overlays. The two static sizing rules are checked as
 * plain functions, without a window. The other tests use a fixture that puts a keyboard on the
 * desktop inside a host component and wires it to a keyboard state owned by the fixture. Mouse
 * tests call the handlers directly and then read that state to see which notes sound. Drawing
 * tests render the component to an image and compare pixels, either with a stock keyboard, with an
 * earlier rendering or with an expected colour.
 */
#include <gtest/gtest.h>

#include "tests/support/TestHelpers.h"
#include "widgets/MidiKeyboardWithOverlays.h"

namespace
{
const juce::ModifierKeys leftButton { juce::ModifierKeys::leftButtonModifier };
const juce::ModifierKeys rightButton { juce::ModifierKeys::rightButtonModifier };

/** Set up the way the keyboard recipe does it: 300 pixels wide, 15 visible notes, channel 1.
    Without scroll buttons the keyboard starts at the lowest note, 48, so 60 begins at x = 140.
*/
void configure (juce::MidiKeyboardComponent& keyboard, bool scrollButtons)
{
    // Also the base of the key-down colour below and of the shades that the relief test expects,
    // so changing it moves those expectations too.
    const auto white = juce::Colour (0xfff0f0e0);
    keyboard.setBounds (0, 0, 300, 80);
    keyboard.setAvailableRange (48, 84);
    keyboard.setScrollButtonsVisible (scrollButtons);
    keyboard.setColour (juce::MidiKeyboardComponent::whiteNoteColourId, white);
    // Alpha is zero, so a key under the pointer gets no tint that could disturb the pixel
    // comparisons.
    keyboard.setColour (juce::MidiKeyboardComponent::mouseOverKeyOverlayColourId, juce::Colour (0x00ffffff));
    keyboard.setColour (juce::MidiKeyboardComponent::keyDownOverlayColourId, white.darker (0.4f));
    keyboard.setMidiChannel (1);
    // 300 / 15 gives 20 pixels per white key. The range 48 to 84 holds 22 white keys, 440 pixels
    // in all, so the keys do not all fit into the view.
    keyboard.setKeyWidth (300.0f / 15.0f);
    // Derived from the key width, so it has to follow setKeyWidth: 20 * 0.5 gives 10 pixels.
    keyboard.setScrollButtonWidth ((int) (keyboard.getKeyWidth() * 0.5f));
    keyboard.setBlackNoteLengthProportion (0.61f);
    keyboard.setLowestVisibleKey (60);
}

/** The note under a point is only found on a keyboard that is really on screen. */
struct MidiKeyboardWithOverlaysTest : ::testing::Test
{
    MidiKeyboardWithOverlaysTest()
    {
        // The fixture starts without scroll buttons. Tests that need them call configure again,
        // which moves note 60 to the left edge, so key rectangles must be fetched after that call.
        configure (keyboard, false);
        host.setBounds (0, 0, 300, 80);
        host.addAndMakeVisible (keyboard);
        host.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        host.setVisible (true);
    }

    juce::Point<float> centreOf (int note) const { return keyboard.getRectangleForKey (note).getCentre(); }

    /** A point low on a white key, below the black keys. */
    juce::Point<float> lowOn (int note) const
    {
        // For note 60 without scroll buttons the key spans x = 140 to 160, which gives the point
        // (150, 75). Black keys end near y = 49, since their length is 0.61 of 80 pixels.
        const auto r = keyboard.getRectangleForKey (note);
        return { r.getCentreX(), r.getBottom() - 5.0f };
    }

    // Looks at all 16 channels through the mask 0xffff, so a note sent on a channel other than 1
    // is noticed as well.
    bool anyNoteOn() const
    {
        for (int n = 0; n < 128; ++n)
            if (state.isNoteOnForChannels (0xffff, n))
                return true;

        return false;
    }

    // The order of these members matters. The keyboard keeps using the state it is given, and
    // members are destroyed in reverse order, so the keyboard goes first, while its parent and the
    // state still exist.
    juce::MidiKeyboardState state;
    juce::Component host;
    MidiKeyboardWithOverlays keyboard { state, juce::KeyboardComponentBase::horizontalKeyboard };
};
} // namespace

//==============================================================================
TEST (MidiKeyboardWithOverlaysRules, BubbleVelocity)
{
    struct Case
    {
        int y;
        float keyHeight;
        int expected;
    };

    // The expected values follow y / (height - 1) * 127, so the last pixel row of a key reaches
    // full velocity: 79 / 79 gives 127, where dividing by 80 would give about 125. For 20 on a key
    // 49.4 high, 20 / 48.4 * 127 is about 52.5 and 52 is expected.
    const Case cases[] = {
        { 0, 80.0f, 0 }, { 79, 80.0f, 127 }, { 40, 80.0f, 64 }, { 20, 49.4f, 52 },
        { 0, 1.0f, 0 }, { 0, 0.5f, 0 }, { 1, 1.0f, 127 },   // a one-pixel key: divisor 1, no division by zero
    };

    for (const auto& c : cases)
        EXPECT_EQ (MidiKeyboardWithOverlays::bubbleVelocity (c.y, c.keyHeight), c.expected) << c.y << " / " << c.keyHeight;
}

TEST (MidiKeyboardWithOverlaysRules, NoteNumberFontNeverExceedsTenPixels)
{
    // The values fit 0.8 times the key width with a ceiling of 10. A width of 12.5 lands exactly
    // on the ceiling, 10 stays below it with 8, and 200 shows that wide keys do not enlarge the
    // text.
    for (const auto [keyWidth, height] : { std::pair { 20.0f, 10.0f }, std::pair { 12.5f, 10.0f },
                                           std::pair { 10.0f, 8.0f }, std::pair { 200.0f, 10.0f } })
        EXPECT_FLOAT_EQ (MidiKeyboardWithOverlays::noteNumberFontHeight (keyWidth), height) << keyWidth;
}

//==============================================================================
TEST_F (MidiKeyboardWithOverlaysTest, OptionsStartAsDesignedAndHaveSetters)
{
    EXPECT_TRUE (keyboard.hasReliefLook());
    EXPECT_FALSE (keyboard.isShowingNoteNumbers());
    EXPECT_FALSE (keyboard.isShowingVelocityBubble());
    EXPECT_TRUE (keyboard.getKeyOverlays().isEmpty());
    EXPECT_FALSE (keyboard.getVelocityBubble().isVisible());
    EXPECT_EQ (keyboard.getVelocityBubble().getParentComponent(), &keyboard);
    EXPECT_EQ (keyboard.getVelocityBubble().findColour (juce::BubbleComponent::backgroundColourId), juce::Colours::white);

    keyboard.setReliefLook (false);
    keyboard.setShowNoteNumbers (true);
    keyboard.setShowVelocityBubble (true);
    keyboard.addKeyOverlay (60, { 0.0f, 0.0f, 5.0f, 5.0f });
    keyboard.addKeyOverlay (62, { 0.0f, 0.0f, 5.0f, 5.0f }, 0xff00ff00);
    // A second entry for note 60 is stored, not merged or rejected. The entry for 62 lies between
    // the two, so the removal below has to go by note and take both, not just the first match or a
    // neighbouring run.
    keyboard.addKeyOverlay (60, { 1.0f, 1.0f, 5.0f, 5.0f });

    EXPECT_FALSE (keyboard.hasReliefLook());
    EXPECT_TRUE (keyboard.isShowingNoteNumbers());
    EXPECT_TRUE (keyboard.isShowingVelocityBubble());
    EXPECT_EQ (keyboard.getKeyOverlays().size(), 3);

    keyboard.removeKeyOverlays (60);
    ASSERT_EQ (keyboard.getKeyOverlays().size(), 1);
    EXPECT_EQ (keyboard.getKeyOverlays()[0].note, 62);

    keyboard.clearKeyOverlays();
    EXPECT_TRUE (keyboard.getKeyOverlays().isEmpty());
}

TEST_F (MidiKeyboardWithOverlaysTest, KeyWidthTwentyFromThreeHundredPixels)
{
    EXPECT_FLOAT_EQ (keyboard.getKeyWidth(), 20.0f);
    EXPECT_EQ (keyboard.getScrollButtonWidth(), 10);

    // Without buttons x = 5 lies in the first key, 0 to 20, and x = 145 in the eighth white key,
    // 140 to 160, seven white keys above 48.
    EXPECT_EQ (keyboard.getNoteAndVelocityAtPosition ({ 5.0f, 75.0f }).note, 48);
    EXPECT_EQ (keyboard.getNoteAndVelocityAtPosition ({ 145.0f, 75.0f }).note, 60);

    // With scroll buttons middle C is the first visible key; the 10-pixel button covers its left half.
    configure (keyboard, true);
    // A point over the scroll button belongs to no key, which is reported as -1.
    EXPECT_EQ (keyboard.getNoteAndVelocityAtPosition ({ 5.0f, 75.0f }).note, -1);
    EXPECT_EQ (keyboard.getNoteAndVelocityAtPosition ({ 15.0f, 75.0f }).note, 60);
    EXPECT_EQ (keyboard.getNoteAndVelocityAtPosition ({ 25.0f, 75.0f }).note, 62);
}

TEST_F (MidiKeyboardWithOverlaysTest, LeftButtonPlaysIntoTheOwnersState)
{
    keyboard.mouseDown (makeMouseEvent (keyboard, lowOn (60), leftButton));
    EXPECT_TRUE (state.isNoteOn (1, 60));

    // Dragging glides: the old note stops, the new one sounds.
    keyboard.mouseDrag (makeMouseEvent (keyboard, lowOn (64), leftButton, 1, true));
    EXPECT_FALSE (state.isNoteOn (1, 60));
    EXPECT_TRUE (state.isNoteOn (1, 64));

    // Gliding onto a black key needs a point in its upper area, hence centreOf here where the
    // white keys use lowOn.
    keyboard.mouseDrag (makeMouseEvent (keyboard, centreOf (61), leftButton, 1, true));
    EXPECT_FALSE (state.isNoteOn (1, 64));
    EXPECT_TRUE (state.isNoteOn (1, 61));

    keyboard.mouseUp (makeMouseEvent (keyboard, centreOf (61), leftButton, 1, true));
    EXPECT_FALSE (anyNoteOn());
}

TEST_F (MidiKeyboardWithOverlaysTest, RightButtonPlaysNothingAndReportsTheNote)
{
    std::vector<int> reported;
    // The callback holds a reference to a local vector, while the keyboard outlives the test body.
    // It is replaced by nullptr further down, before the vector goes out of scope.
    keyboard.onRightClickNote = [&] (int note) { reported.push_back (note); };

    keyboard.mouseDown (makeMouseEvent (keyboard, lowOn (62), rightButton));
    EXPECT_FALSE (anyNoteOn());
    keyboard.mouseDrag (makeMouseEvent (keyboard, lowOn (64), rightButton, 1, true));
    EXPECT_FALSE (anyNoteOn());
    keyboard.mouseUp (makeMouseEvent (keyboard, centreOf (63), rightButton, 1, true));
    EXPECT_FALSE (anyNoteOn());

    // Released off the keyboard: no note under the pointer.
    keyboard.mouseUp (makeMouseEvent (keyboard, { 500.0f, 40.0f }, rightButton));

    // Only releases are reported: the press on 62 and the drag over 64 left no entry, and the note
    // is the one under the pointer at release. A release off the keys still calls back, with -1.
    EXPECT_EQ (reported, (std::vector<int> { 63, -1 }));

    // Without a callback the release does nothing at all.
    keyboard.onRightClickNote = nullptr;
    keyboard.mouseUp (makeMouseEvent (keyboard, lowOn (62), rightButton));
    EXPECT_FALSE (anyNoteOn());

    // A right release does not end a note held with the left button.
    keyboard.mouseDown (makeMouseEvent (keyboard, lowOn (60), leftButton));
    keyboard.mouseUp (makeMouseEvent (keyboard, lowOn (60), rightButton));
    EXPECT_TRUE (state.isNoteOn (1, 60));
    keyboard.mouseUp (makeMouseEvent (keyboard, lowOn (60), leftButton));
    EXPECT_FALSE (anyNoteOn());
}

TEST_F (MidiKeyboardWithOverlaysTest, VelocityBubbleOnlyWhenSwitchedOn)
{
    keyboard.mouseMove (makeMouseEvent (keyboard, lowOn (60), {}));
    EXPECT_FALSE (keyboard.getVelocityBubble().isVisible());

    keyboard.setShowVelocityBubble (true);
    keyboard.mouseMove (makeMouseEvent (keyboard, lowOn (60), {}));
    EXPECT_TRUE (keyboard.getVelocityBubble().isVisible());
    EXPECT_FALSE (anyNoteOn());   // a move never plays

    // The bubble must not swallow a click on the key it stands beside.
    bool clicks = true, childClicks = true;
    keyboard.getVelocityBubble().getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks);

    // Switching the option off hides a bubble that is already showing, without waiting for another
    // mouse move.
    keyboard.setShowVelocityBubble (false);
    EXPECT_FALSE (keyboard.getVelocityBubble().isVisible());
}

//==============================================================================
namespace
{
} // namespace

TEST_F (MidiKeyboardWithOverlaysTest, WithoutReliefLooksLikeTheStockKeyboard)
{
    juce::MidiKeyboardComponent stock (state, juce::KeyboardComponentBase::horizontalKeyboard);
    // Both keyboards get the same setup and share one state, so the relief look is the setting
    // left to tell them apart. It is on by default and has to be switched off.
    configure (stock, true);
    configure (keyboard, true);
    keyboard.setReliefLook (false);
    // One white and one black key are held, so the comparison covers the pressed drawing of both
    // kinds.
    state.noteOn (1, 62, 1.0f);
    state.noteOn (1, 63, 1.0f);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (150);   // the keyboards pick up the state on a timer

    const auto ours = renderComponent (keyboard, false);
    const auto theirs = renderComponent (stock, false);
    int differing = 0;

    for (int y = 0; y < ours.getHeight(); ++y)
        for (int x = 0; x < ours.getWidth(); ++x)
            if (ours.getPixelAt (x, y) != theirs.getPixelAt (x, y))
                ++differing;

    EXPECT_EQ (differing, 0);

    // Switching the relief look back on changes the picture.
    keyboard.setReliefLook (true);
    const auto relief = renderComponent (keyboard, false);
    saveArtefact (relief, "MidiKeyboardWithOverlays_relief.png");
    // Note 64 is not held, so a difference near its top edge comes from the relief shading and not
    // from a pressed key.
    EXPECT_NE (relief.getPixelAt ((int) centreOf (64).x, 3), theirs.getPixelAt ((int) centreOf (64).x, 3));
    state.allNotesOff (1);
}

TEST_F (MidiKeyboardWithOverlaysTest, ReliefLookShadesWhiteAndBlackKeys)
{
    const auto image = renderComponent (keyboard, false);
    const auto white = keyboard.findColour (juce::MidiKeyboardComponent::whiteNoteColourId);

    // White key: darkened at the top, the plain colour at the bottom.
    const auto e = keyboard.getRectangleForKey (64);
    const auto top = image.getPixelAt ((int) e.getCentreX(), 3);
    const auto bottom = image.getPixelAt ((int) e.getCentreX(), (int) e.getBottom() - 3);
    // The margin is well inside the expected gap: the brightest channel is 240 at the bottom and
    // about 240 / 1.4 = 171 at the top, a brightness of 0.94 against 0.67.
    EXPECT_LT (top.getBrightness(), bottom.getBrightness() - 0.1f);
    EXPECT_TRUE (coloursNear (top, white.darker (0.4f), 12));
    EXPECT_TRUE (coloursNear (bottom, white, 12));

    // Black key: the highlight in its middle is brighter than its rim.
    const auto cSharp = keyboard.getRectangleForKey (61);
    const auto middle = image.getPixelAt ((int) cSharp.getCentreX(), 4);
    const auto rim = image.getPixelAt ((int) cSharp.getX() + 1, (int) cSharp.getBottom() - 6);
    EXPECT_GT (middle.getBrightness(), rim.getBrightness() + 0.1f);
}

TEST_F (MidiKeyboardWithOverlaysTest, OverlaysFirstEntryPerNoteWithDefaultColours)
{
    const auto d = keyboard.getRectangleForKey (62);
    const auto dSharp = keyboard.getRectangleForKey (63);
    const juce::Rectangle<float> lowOnD (d.getX() + 4.0f, d.getBottom() - 20.0f, 10.0f, 10.0f);

    keyboard.setReliefLook (false);
    // Taken before any overlay is added, as the background from which the expected blended colours
    // are computed.
    const auto plain = renderComponent (keyboard, false);

    keyboard.addKeyOverlay (62, lowOnD);                                 // default: 0x80ff0000 on white keys
    keyboard.addKeyOverlay (62, lowOnD, 0xff0000ff);                     // second for the same note: ignored
    keyboard.addKeyOverlay (63, dSharp.reduced (3.0f));                  // default: 0x80ffff00 on black keys
    keyboard.addKeyOverlay (64, keyboard.getRectangleForKey (64), 0xff00ff00);

    const auto image = renderComponent (keyboard, false);
    saveArtefact (image, "MidiKeyboardWithOverlays_overlays.png");

    const auto expectOverlay = [&] (juce::Point<float> p, juce::Colour overlay)
    {
        // Both images are read at the same pixel. A half-transparent red over the white key takes
        // green from 240 to about 120, while an opaque overlay replaces the key colour entirely.
        const auto x = (int) p.x, y = (int) p.y;
        EXPECT_TRUE (coloursNear (image.getPixelAt (x, y), plain.getPixelAt (x, y).overlaidWith (overlay), 3))
            << x << "," << y << " " << image.getPixelAt (x, y).toDisplayString (true);
    };

    // The later opaque blue entry covers the same rectangle, so it would show here if it were
    // painted as well.
    expectOverlay (lowOnD.getCentre(), juce::Colour (0x80ff0000));
    // Key 63 straddles the border between 62 and 64, and its centre falls just inside the
    // rectangle of 64. Green from that overlay painted across the black key would make this fail.
    expectOverlay (dSharp.getCentre(), juce::Colour (0x80ffff00));
    expectOverlay ({ keyboard.getRectangleForKey (64).getCentreX(), 70.0f }, juce::Colour (0xff00ff00));
    // A default colour is fully transparent, so blending it in leaves the plain pixel as the
    // expected value. Key 65 adjoins the fully covered 64, so spilling paint would show.
    expectOverlay ({ keyboard.getRectangleForKey (65).getCentreX(), 70.0f }, juce::Colour());   // no entry: untouched
}

TEST_F (MidiKeyboardWithOverlaysTest, NoteNumbersOnWhiteKeysOnly)
{
    keyboard.setReliefLook (false);
    const auto before = renderComponent (keyboard, false);
    keyboard.setShowNoteNumbers (true);
    const auto after = renderComponent (keyboard, false);
    saveArtefact (after, "MidiKeyboardWithOverlays_numbers.png");

    // Stops at the first differing pixel. Right and bottom edges are exclusive, so adjoining areas
    // such as 52 to 65 and 65 to 80 share no row.
    const auto changedIn = [&] (juce::Rectangle<int> area)
    {
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (before.getPixelAt (x, y) != after.getPixelAt (x, y))
                    return true;

        return false;
    };

    // The number sits at the bottom of the key less its lowest 16 pixels: on an 80-pixel keyboard
    // between y = 54 and 64, under the black keys.
    const auto e = keyboard.getRectangleForKey (64).toNearestInt();
    EXPECT_TRUE (changedIn (e.withTop (52).withBottom (65)));
    EXPECT_FALSE (changedIn (e.withTop (65)));
    // The inset keeps the check to the inside of the black key, away from its edges.
    EXPECT_FALSE (changedIn (keyboard.getRectangleForKey (63).toNearestInt().reduced (2)));
}
