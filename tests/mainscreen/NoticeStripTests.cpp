/*
 * Puts notices over a switch in a desktop window and checks their effect on clicks and keyboard
 * focus, their lifetime, their height and their drawn words. Each test starts from a fresh fixture
 * with the strip still hidden, and show() brings it up with a title and words. Clicks are sent to
 * a point of the whole screen component, so the layout decides which child gets them. The limits
 * on lifetime and height come from static functions that need no visible notice.
 */
#include <gtest/gtest.h>

#include "mainscreen/NoticeStrip.h"
#include "tests/support/PeerInput.h"
#include "tests/support/TestHelpers.h"

namespace
{
/** A notice as the main screen shows it, over a switch, with START! holding the keyboard. */
struct NoticeFixture : ::testing::Test
{
    NoticeFixture()
    {
        screen.setSize (1024, 640);
        screen.addToDesktop (0);
        screen.setVisible (true);

        toggle.setBounds (250, 40, 240, 30);
        start.setBounds (890, 25, 120, 40);
        screen.addAndMakeVisible (toggle);
        screen.addAndMakeVisible (start);
        // The strip is added last so that it lies above the switch, and with addChildComponent so
        // that it stays hidden until show().
        screen.addChildComponent (strip);
        runMessageLoop (20);
        // A component must be showing before it can take the keyboard, so the message loop runs
        // first.
        start.grabKeyboardFocus();
    }

    juce::Component screen;
    juce::ToggleButton toggle { "Instagram (1080 x 1080)" };
    juce::TextButton start { "START!" };
    NoticeStrip strip;
    const juce::Rectangle<int> area { 196, 6, 378, 0 };
};
} // namespace

TEST_F (NoticeFixture, ClicksFallThroughToTheSwitchUnderItAndTheFocusStays)
{
    strip.show ("ALREADY LISTED", "img0.png is already on the list.", area);
    runMessageLoop (20);
    ASSERT_TRUE (strip.isVisible());
    // The switch covers x 250 to 489 and y 40 to 69, so this point is inside it. The area given to
    // show() has height 0, so the strip must have set its own height to reach y 55.
    const auto onSwitch = juce::Point<int> (300, 55);
    ASSERT_TRUE (strip.getBounds().contains (onSwitch)) << "the switch is under the notice";
    EXPECT_TRUE (start.hasKeyboardFocus (false)) << "the notice took the keyboard";
    saveArtefact (renderComponent (screen), "notice-strip.png");

    clickThroughPeer (screen, onSwitch);
    runMessageLoop (20);
    EXPECT_TRUE (toggle.getToggleState()) << "the click reached the switch";
    EXPECT_TRUE (strip.isVisible()) << "and left the notice be";
    EXPECT_TRUE (toggle.hasKeyboardFocus (false)) << "the switch has the keyboard, as after any click on it";

    // Its close button is the one part that takes a click.
    const auto close = screen.getLocalArea (&strip.getCloseButton(), strip.getCloseButton().getLocalBounds()).getCentre();
    clickThroughPeer (screen, close);
    runMessageLoop (20);
    EXPECT_FALSE (strip.isVisible());
    EXPECT_TRUE (toggle.getToggleState());
    EXPECT_TRUE (toggle.hasKeyboardFocus (false)) << "closing the notice moves the keyboard nowhere";
}

TEST_F (NoticeFixture, ClosesItselfOnceItsTimeIsUpAndANewOneReplacesIt)
{
    juce::Desktop::setMousePosition (screen.localPointToGlobal (juce::Point<int> (1000, 600)));   // a pointer over it holds the time
    strip.setTickInterval (1);
    strip.show ("NOTHING TO PROCESS", "Add some files to resize.", area);
    // No message loop has run since show(), so no timer tick can have shortened the time yet.
    EXPECT_FLOAT_EQ (strip.getTimeLeft(), 1.0f);
    strip.show ("SELECT OUTPUT FORMATS", "Please select at least one conversion format.", area);
    EXPECT_EQ (strip.getTitle(), "SELECT OUTPUT FORMATS");
    EXPECT_TRUE (runMessageLoopUntil ([this] { return ! strip.isVisible(); }, 10000, 5));
    EXPECT_FLOAT_EQ (strip.getTimeLeft(), 0.0f);

    // Longer words stay longer, within bounds.
    EXPECT_EQ (NoticeStrip::lifetimeFor ("short"), 6600);
    // These 200 characters must outlast the 5 of "short"; the 2000 below run into the upper bound.
    EXPECT_GT (NoticeStrip::lifetimeFor (juce::String::repeatedString ("word ", 40)), 6600);
    EXPECT_EQ (NoticeStrip::lifetimeFor (juce::String::repeatedString ("word ", 400)), 15000);
}

TEST_F (NoticeFixture, ItsHeightFollowsTheWordsUpToALimit)
{
    const auto one = NoticeStrip::heightFor ("img0.png is already on the list.", area.getWidth());
    const auto many = NoticeStrip::heightFor (juce::String::repeatedString ("Left out, not an image Pixolune reads. ", 4), area.getWidth());
    EXPECT_LT (one, many);
    EXPECT_LE (one, 60) << "one line fits the top row";
    EXPECT_EQ (NoticeStrip::heightFor (juce::String::repeatedString ("word ", 400), area.getWidth()), NoticeStrip::maxHeight);

    // Its words are drawn in it: light text on its dark ground.
    strip.show ("SOME FILES LEFT OUT", juce::String::repeatedString ("Left out, not an image Pixolune reads. ", 4), area);
    runMessageLoop (20);
    const auto shot = renderComponent (screen);
    // Cutting 8 pixels from every side and 22 more from the top starts the count 30 pixels below
    // the strip's upper edge.
    const auto text = countPixels (shot, strip.getBounds().reduced (8).withTrimmedTop (22), [] (juce::Colour c) { return c.getBrightness() > 0.7f; });
    EXPECT_GT (text, 200);
    saveArtefact (shot, "notice-strip-long.png");
}
