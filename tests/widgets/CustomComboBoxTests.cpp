/*
 * Drives a combo box whose list slides open inside its parent window, and checks placement,
 * scrolling, picking, closing and drawing. The first tests need no window: placement arithmetic,
 * item rules and colours. The others use a fixture that owns a desktop window, a second focusable
 * component and a box. Opening and closing are animated, so a test triggers the change, runs the
 * message loop until the popup flag and the shared animator agree, and then reads bounds, scroll
 * position or pixels. Input goes either straight into mouseUp or, where routing and focus matter,
 * through the window's peer.
 */
#include <gtest/gtest.h>

#include "tests/support/TestHelpers.h"
#include "widgets/QelCustomComboBox.h"

namespace
{
using Box = QelCustomComboBox;

// Four clearly different colours, so that a pixel or a colour lookup shows which role was used;
// the two backgrounds in particular must stay distinguishable.
constexpr juce::uint32 listBackground = 0xFF203040;
constexpr juce::uint32 boxBackground = 0xFF101010;
constexpr juce::uint32 textColour = 0xFFE0C020;
constexpr juce::uint32 outlineColour = 0xFF00FF00;

bool settled()
{
    // Without an argument this asks about any component the desktop-wide animator is moving, so a
    // slide left over from another box also counts as unsettled.
    return ! juce::Desktop::getInstance().getAnimator().isAnimating();
}

struct SolidComponent final : juce::Component
{
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkgrey); }
};

/** A 200 x 300 window on the desktop with a box (100 x 20) on it and a focusable editor beside it. */
struct CustomComboBoxFixture : ::testing::Test
{
    CustomComboBoxFixture()
    {
        window.setSize (200, 300);
        // Being on the desktop gives the window a peer, which keyboard focus and the tests that
        // send events through getPeer() depend on.
        window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        window.setVisible (true);
        window.addAndMakeVisible (elsewhere);
        // Clear of the box and of the lists opened from it, so focus or a click here counts as
        // outside both.
        elsewhere.setBounds (150, 250, 40, 40);
        place (box, { 10, 40, 100, 20 });
    }

    ~CustomComboBoxFixture() override
    {
        // The animator outlives the fixture. This body runs before the members are destroyed, so a
        // slide still in progress ends here; false leaves components where they are instead of
        // jumping them to their targets.
        juce::Desktop::getInstance().getAnimator().cancelAllAnimations (false);
    }

    void place (Box& b, juce::Rectangle<int> bounds)
    {
        // The ComboBox background ID colours the list, while the closed box takes its face from
        // the Label ID set next; the rendering test tells them apart.
        b.setColour (juce::ComboBox::backgroundColourId, juce::Colour (listBackground));
        b.setColour (juce::Label::backgroundColourId, juce::Colour (boxBackground));
        b.setColour (juce::ComboBox::textColourId, juce::Colour (textColour));
        b.setColour (juce::ComboBox::outlineColourId, juce::Colour (outlineColour));
        b.setBounds (bounds);
        window.addAndMakeVisible (b);
    }

    void fill (Box& b, int count, int firstId = 1)
    {
        // Text and ID share one number: fill (b, 7, 3) adds "Item 3" to "Item 9" with IDs 3 to 9.
        for (int i = firstId; i < firstId + count; ++i)
            b.addItem ("Item " + juce::String (i), i, {});
    }

    void openAndSettle (Box& b)
    {
        // A click on the box toggles, so the list must be closed when this is called. The flag and
        // the animator are both awaited because bounds are final only after the slide. A failed
        // ASSERT leaves this helper but not the test that called it.
        b.mouseUp (makeMouseEvent (b, { 3.0f, 3.0f }));
        ASSERT_TRUE (runMessageLoopUntil ([&] { return b.isPopupOpen() && settled(); }, 2000));
    }

    void closeAndSettle (Box& b)
    {
        // Waits but does not close anything: the caller must already have started the closing by a
        // pick, a key, a focus change or hidePopup().
        ASSERT_TRUE (runMessageLoopUntil ([&] { return ! b.isPopupOpen() && settled(); }, 2000));
    }

    // Members are destroyed in reverse order, so the box and the editor go while their parent
    // window still exists. Keep the window first.
    juce::Component window;
    juce::TextEditor elsewhere;
    Box box { 0, true, false };
    // Counts onChange calls, but stays 0 unless the test installs a callback that increments it.
    int changes = 0;
};
} // namespace

//==============================================================================
TEST (CustomComboBoxRules, ListOpensBelowOrAboveAndIsCutToTheParent)
{
    // Inputs and expected results of placeList: start is the zero-height strip the slide begins
    // from, end the bounds it finishes with.
    struct Case
    {
        const char* what;
        juce::Rectangle<int> box;
        int rowHeight, listWidth, listHeight, parentHeight;
        bool force;
        bool above;
        juce::Rectangle<int> start, end;
    };

    // Below, the list starts at box top plus row height, not box height: 40 + 30 = 70 for the
    // taller row. "Near the bottom" has 300 - 270 = 30 pixels below for a list of 100 and 250
    // above, so it goes above, to 250 - 100 = 150. If neither side fits, the roomier one wins and
    // the list is cut to it; a start beyond the parent's bottom gives height 0, never a negative
    // one.
    const Case cases[] = {
        { "fits below", { 10, 40, 100, 20 }, 20, 100, 100, 300, false, false, { 10, 60, 100, 0 }, { 10, 60, 100, 100 } },
        { "wider list", { 10, 40, 100, 20 }, 20, 160, 100, 300, false, false, { 10, 60, 100, 0 }, { 10, 60, 160, 100 } },
        { "near the bottom", { 10, 250, 100, 20 }, 20, 100, 100, 300, false, true, { 10, 250, 100, 0 }, { 10, 150, 100, 100 } },
        { "forced below, cut", { 10, 250, 100, 20 }, 20, 100, 100, 300, true, false, { 10, 270, 100, 0 }, { 10, 270, 100, 30 } },
        { "top above the space below: still below, cut", { 10, 40, 100, 20 }, 20, 100, 400, 300, false, false, { 10, 60, 100, 0 }, { 10, 60, 100, 240 } },
        { "lower half but the list fits", { 10, 160, 100, 20 }, 20, 100, 100, 300, false, false, { 10, 180, 100, 0 }, { 10, 180, 100, 100 } },
        { "above, cut at the parent's top", { 10, 200, 100, 20 }, 20, 100, 400, 300, false, true, { 10, 200, 100, 0 }, { 10, 0, 100, 200 } },
        { "row taller than the box", { 10, 40, 100, 20 }, 30, 100, 90, 300, false, false, { 10, 70, 100, 0 }, { 10, 70, 100, 90 } },
        { "forced below a box at the very bottom", { 10, 290, 100, 20 }, 20, 100, 100, 300, true, false, { 10, 310, 100, 0 }, { 10, 310, 100, 0 } },
        { "no items", { 10, 250, 100, 20 }, 20, 100, 0, 300, false, false, { 10, 270, 100, 0 }, { 10, 270, 100, 0 } },
    };

    // The helper is called statically with plain numbers, so these rules are checked without a
    // window, an animation or a message loop.
    for (const auto& c : cases)
    {
        const auto p = Box::placeList (c.box, c.rowHeight, c.listWidth, c.listHeight, c.parentHeight, c.force);
        EXPECT_EQ (p.above, c.above) << c.what;
        EXPECT_EQ (p.start, c.start) << c.what;
        EXPECT_EQ (p.end, c.end) << c.what;
    }
}

TEST (CustomComboBoxRules, DotIsCentredOnTheSelectedRow)
{
    struct Case { int index, rowHeight, markerY; };
    // Row 2 at height 20 starts at 40 and its dot at 45. For height 25 the row's centre is 12.5
    // and the dot's 8 + 5.5 = 13.5, a full pixel off, which is the most allowed below. Index -1,
    // meaning no row, puts the dot at -15, above the content.
    const Case cases[] = { { 0, 20, 5 }, { 2, 20, 45 }, { 0, 25, 8 }, { 3, 31, 104 }, { -1, 20, -15 } };

    for (const auto& c : cases)
    {
        EXPECT_EQ (Box::markerYFor (c.index, c.rowHeight), c.markerY) << c.index << " " << c.rowHeight;

        if (c.index >= 0)   // the 11-pixel dot's centre lies within a pixel of the row's centre
            EXPECT_NEAR (c.markerY + 5.5, c.index * c.rowHeight + c.rowHeight / 2.0, 1.0);
    }
}

// Checks the item list without opening it: what makes a separator, where a text colour comes from,
// and how ID, index and text may disagree after a selection.
TEST (CustomComboBoxItems, SelectionSeparatorsAndColours)
{
    Box b (0, true, false);
    // Set before the items are added: rows given a default colour are expected to carry the box's
    // text colour, while "Two" keeps its own red.
    b.setColour (juce::ComboBox::textColourId, juce::Colour (textColour));
    b.addItem ("One", 1, {});
    b.addItem ("-", 7, {});
    b.addItem ("Two", 2, juce::Colours::red);
    b.addItem ("Also two", 2, {});
    b.addItem ("a-b", 3, {});

    EXPECT_FALSE (b.getItem (0)->isSeparator);
    EXPECT_TRUE (b.getItem (1)->isSeparator);
    // A separator is recognised by the exact text "-", whatever its ID, and has no click handler,
    // so it cannot be picked. "a-b" merely contains a dash and stays an ordinary row.
    EXPECT_EQ (b.getItem (1)->onClick, nullptr);
    EXPECT_FALSE (b.getItem (4)->isSeparator);
    EXPECT_NE (b.getItem (4)->onClick, nullptr);
    EXPECT_EQ (b.getItem (0)->getName(), "One");
    EXPECT_EQ (b.getItem (0)->findColour (juce::Label::textColourId), juce::Colour (textColour));
    EXPECT_EQ (b.getItem (2)->findColour (juce::Label::textColourId), juce::Colours::red);

    EXPECT_EQ (b.getSelectedId(), 0);
    EXPECT_EQ (b.getSelectedItemIndex(), -1);
    EXPECT_EQ (b.getText(), "");

    b.setSelectedId (2);   // duplicate IDs: both marked, the last one's text shown, the first one's index reported
    EXPECT_TRUE (b.getItem (2)->isSelected);
    EXPECT_TRUE (b.getItem (3)->isSelected);
    EXPECT_EQ (b.getText(), "Also two");
    EXPECT_EQ (b.getSelectedItemIndex(), 2);

    // An ID without a row is still stored and reported, but there is no index for it and the shown
    // text stays that of the last match.
    b.setSelectedId (99);
    EXPECT_EQ (b.getSelectedId(), 99);
    EXPECT_EQ (b.getSelectedItemIndex(), -1);
    EXPECT_EQ (b.getText(), "Also two");

    b.setSelectedId (0);
    EXPECT_EQ (b.getText(), "Also two");
    EXPECT_EQ (b.getSelectedItemIndex(), -1);
}

TEST (CustomComboBoxItems, ColoursReachListAndViewport)
{
    Box b (0, true, false);
    b.setColour (juce::ComboBox::backgroundColourId, juce::Colour (listBackground));
    b.setColour (juce::ComboBox::textColourId, juce::Colour (textColour));
    b.setColour (juce::ComboBox::outlineColourId, juce::Colour (outlineColour));

    // findColour() without its second argument does not consult the parent's own colours, so the
    // box has to pass its colours on to both parts.
    EXPECT_EQ (b.getListContainer().findColour (juce::ComboBox::backgroundColourId), juce::Colour (listBackground));
    EXPECT_EQ (b.getListContainer().findColour (juce::ComboBox::textColourId), juce::Colour (textColour));
    EXPECT_EQ (b.getViewport().findColour (juce::ComboBox::textColourId), juce::Colour (textColour));
    EXPECT_EQ (b.getViewport().findColour (juce::ComboBox::outlineColourId), juce::Colour (outlineColour));
}

//==============================================================================
TEST_F (CustomComboBoxFixture, OpeningLaysOutRowsAndSlidesTheListBelowTheBox)
{
    // Three items and a separator make four rows; at the box's height of 20 that is a list 80
    // pixels high.
    fill (box, 3);
    box.addItem ("-", 0, {});
    box.setItemWidth (150);
    box.setItemHeight (0);   // ignored: rows take the box's height
    box.setItemHeight (-4);
    box.setFont (juce::Font (33.0f));
    EXPECT_FLOAT_EQ (box.getItem (0)->getFont().getHeight(), 33.0f);

    box.mouseUp (makeMouseEvent (box, { 3.0f, 3.0f }));
    EXPECT_FALSE (box.isPopupOpen());   // set only once the slide has run
    auto& viewport = box.getViewport();
    // Right after the click, before any message loop runs, the viewport is already a child of the
    // window and has the highest index, so it is drawn over its siblings.
    EXPECT_EQ (viewport.getParentComponent(), &window);
    EXPECT_EQ (window.getIndexOfChildComponent (&viewport), window.getNumChildComponents() - 1);

    ASSERT_TRUE (runMessageLoopUntil ([&] { return box.isPopupOpen() && settled(); }, 2000));
    EXPECT_FALSE (box.wasOpenedAbove());
    EXPECT_EQ (viewport.getBounds(), juce::Rectangle<int> (10, 60, 150, 80));
    EXPECT_EQ (box.getListContainer().getBounds().getWidth(), 150);
    EXPECT_EQ (box.getListContainer().getHeight(), 80);

    for (int i = 0; i < 4; ++i)
    {
        // Rows start 20 pixels in and are 150 - 20 = 130 wide, which leaves the left strip for the
        // selection dot.
        EXPECT_EQ (box.getItem (i)->getBounds(), juce::Rectangle<int> (20, i * 20, 130, 20));
        EXPECT_FLOAT_EQ (box.getItem (i)->getFont().getHeight(), 10.0f);   // the set font is gone
    }

    // Nothing is selected, so the dot has not been moved and the list is not scrolled.
    EXPECT_EQ (box.getListContainer().markerY, 0);
    EXPECT_EQ (viewport.getViewPositionY(), 0);
    // The viewport itself must hold the focus: Escape reaches the list through it, and its loss is
    // what closes the list.
    EXPECT_TRUE (viewport.hasKeyboardFocus (false));
}

TEST_F (CustomComboBoxFixture, BoxNearTheBottomOpensAboveAndClosesOntoItsEdge)
{
    Box low { 0, true, false };
    place (low, { 10, 250, 100, 20 });
    fill (low, 5);
    low.setItemHeight (24);

    openAndSettle (low);
    EXPECT_TRUE (low.wasOpenedAbove());
    // Five rows of 24 need 120 pixels, but 300 - 274 = 26 remain below, so the list covers 130 to
    // 250 and its bottom edge touches the box.
    EXPECT_EQ (low.getViewport().getBounds(), juce::Rectangle<int> (10, 130, 100, 120));
    EXPECT_EQ (low.getViewport().getBottom(), low.getY());

    low.hidePopup();
    // hidePopup() starts a slide; the viewport leaves the window only when that has finished, so
    // its parent is what to wait for.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return low.getViewport().getParentComponent() == nullptr; }, 2000));
    EXPECT_FALSE (low.isPopupOpen());

    low.setForceOpenBelow (true);
    low.mouseUp (makeMouseEvent (low, { 3.0f, 3.0f }));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return low.isPopupOpen() && settled(); }, 2000));
    EXPECT_FALSE (low.wasOpenedAbove());
    // Forced below, the same list is cut to the 26 pixels between 250 + 24 = 274 and the window's
    // bottom edge.
    EXPECT_EQ (low.getViewport().getBounds(), juce::Rectangle<int> (10, 274, 100, 26));

    // Closing slides onto the box's own lower edge (box height, not row height).
    low.hidePopup();
    runMessageLoopUntil ([&] { return settled(); }, 2000);
    EXPECT_EQ (low.getViewport().getBounds(), juce::Rectangle<int> (10, 270, 100, 0));
}

TEST_F (CustomComboBoxFixture, SelectedRowIsScrolledToTheTopWithTheDotOnIt)
{
    Box tall { 0, true, false };
    place (tall, { 10, 10, 100, 20 });
    // The list starts at 10 + 20 = 30 and can use 150 - 30 = 120 pixels; above the box there are
    // just 10, so it opens below and has to scroll.
    window.setSize (200, 150);   // room for 6 of the 10 rows
    fill (tall, 10);

    tall.setSelectedId (3);
    openAndSettle (tall);
    EXPECT_EQ (tall.getViewport().getHeight(), 120);
    // ID 3 is the row at index 2, so the view starts at 2 x 20 = 40 and the dot sits 5 pixels
    // further down.
    EXPECT_EQ (tall.getViewport().getViewPositionY(), 40);
    EXPECT_EQ (tall.getListContainer().markerY, 45);

    tall.hidePopup();
    closeAndSettle (tall);

    tall.setSelectedId (9);   // as far as the content allows: rows 5...10 visible
    openAndSettle (tall);
    // Index 8 would want 160, but 200 pixels of content in a view of 120 can scroll by 80 at most.
    // The dot still goes to its row, 160 + 5.
    EXPECT_EQ (tall.getViewport().getViewPositionY(), 80);
    EXPECT_EQ (tall.getListContainer().markerY, 165);

    tall.hidePopup();
    closeAndSettle (tall);

    tall.setSelectedId (0);   // back to the top; the dot stays where it was
    openAndSettle (tall);
    EXPECT_EQ (tall.getViewport().getViewPositionY(), 0);
    EXPECT_EQ (tall.getListContainer().markerY, 165);
}

TEST_F (CustomComboBoxFixture, ClicksOpenPickAndCloseAndDragsDoNotPick)
{
    fill (box, 3);
    box.addItem ("-", 9, {});
    box.onChange = [this] { ++changes; };

    openAndSettle (box);

    // Clicks inside the list that are not picks leave it open.
    box.mouseUp (makeMouseEvent (box.getListContainer(), { 3.0f, 3.0f }));
    // The box receives clicks from other components too and judges them by the event's component,
    // which is why its mouseUp is called here with events made for the viewport, the list or the
    // editor.
    box.mouseUp (makeMouseEvent (box.getViewport(), { 3.0f, 3.0f }));
    box.getItem (3)->mouseUp (makeMouseEvent (*box.getItem (3), { 3.0f, 3.0f }));   // separator
    box.getItem (1)->mouseUp (makeMouseEvent (*box.getItem (1), { 3.0f, 3.0f }, {}, 1, true));   // the end of a drag
    // Gives a closing that was started by mistake time to show up before the checks.
    runMessageLoop (30);
    EXPECT_TRUE (box.isPopupOpen());
    EXPECT_EQ (box.getViewport().getParentComponent(), &window);
    EXPECT_EQ (changes, 0);

    box.getItem (1)->mouseUp (makeMouseEvent (*box.getItem (1), { 3.0f, 3.0f }));
    // The pick is reported from within mouseUp, before the list has closed.
    EXPECT_EQ (changes, 1);
    EXPECT_EQ (box.getSelectedId(), 2);
    EXPECT_EQ (box.getText(), "Item 2");
    closeAndSettle (box);
    EXPECT_EQ (box.getViewport().getParentComponent(), nullptr);

    // A click elsewhere in the parent closes without a pick; so does a click on the box itself.
    openAndSettle (box);
    box.mouseUp (makeMouseEvent (elsewhere, { 3.0f, 3.0f }));
    closeAndSettle (box);
    openAndSettle (box);
    box.mouseUp (makeMouseEvent (box, { 3.0f, 3.0f }));
    closeAndSettle (box);
    // Closing without a pick leaves both the selection and the number of change reports as they
    // were.
    EXPECT_EQ (changes, 1);
    EXPECT_EQ (box.getSelectedId(), 2);
}

TEST_F (CustomComboBoxFixture, RealMouseClicksAndDragThroughTheWindow)
{
    window.setSize (200, 150);
    fill (box, 10);   // box at y 40: 90 pixels of list below it
    box.onChange = [this] { ++changes; };
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);

    auto time = juce::Time::currentTimeMillis();
    // Goes through the peer so that JUCE does the hit-testing and listener calls. Time stamps
    // advance by 50 ms per event, whatever the real time.
    const auto send = [&] (juce::Point<float> pos, bool down)
    {
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, pos,
                                down ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys(),
                                juce::MouseInputSource::defaultPressure, 0.0f, time += 50);
    };
    const auto click = [&] (juce::Point<float> pos)
    {
        // A move without buttons comes first, so the mouse is over the target before the press.
        send (pos, false);
        send (pos, true);
        send (pos, false);
    };

    click ({ 50, 50 });
    ASSERT_TRUE (runMessageLoopUntil ([&] { return box.isPopupOpen() && settled(); }, 2000));
    EXPECT_EQ (box.getViewport().getBounds(), juce::Rectangle<int> (10, 60, 100, 90));

    // Drag the list up by 40 pixels: it scrolls, and the row under the release is not picked.
    send ({ 60, 130 }, false);
    send ({ 60, 130 }, true);

    // Eight steps of 5 pixels, with the message loop run in between, so the viewport sees a
    // gradual drag instead of one jump.
    for (int y = 125; y >= 90; y -= 5)
    {
        send ({ 60, (float) y }, true);
        runMessageLoop (5);
    }

    send ({ 60, 90 }, false);

    // The list may glide on a little after the release; wait until it rests.
    for (int last = -1, i = 0; i < 40 && last != box.getViewport().getViewPositionY(); ++i)
    {
        // The loop ends once two looks 100 ms apart give the same position, or after 40 rounds;
        // starting from -1 forces at least one round.
        last = box.getViewport().getViewPositionY();
        runMessageLoop (100);
    }

    EXPECT_GT (box.getViewport().getViewPositionY(), 0);
    EXPECT_EQ (changes, 0);
    EXPECT_TRUE (box.isPopupOpen());

    // A plain click on a row picks it.
    const auto scrolled = box.getViewport().getViewPositionY();
    click ({ 60, 65 });
    EXPECT_EQ (changes, 1);
    // The click lies 5 pixels below the list's top edge at 60. Scrolled by 40, for example, it
    // hits content y 45, index 2, ID 3.
    EXPECT_EQ (box.getSelectedId(), 1 + (scrolled + 5) / 20);
    closeAndSettle (box);

    // A click anywhere else in the window closes the list.
    click ({ 50, 50 });
    ASSERT_TRUE (runMessageLoopUntil ([&] { return box.isPopupOpen() && settled(); }, 2000));
    click ({ 180, 20 });
    closeAndSettle (box);
    EXPECT_EQ (changes, 1);
}

TEST_F (CustomComboBoxFixture, EscapeThroughTheFocusedListCloses)
{
    fill (box, 3);
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);

    // Before the list is open the key is swallowed but changes nothing.
    EXPECT_TRUE (box.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey), &box));
    EXPECT_FALSE (box.isPopupOpen());

    openAndSettle (box);
    // The peer hands keys to the focused component, here the list. Escape with Shift, Ctrl or Alt
    // must not close it, and the plain 'x' is consumed without effect.
    peer->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0));
    peer->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::ctrlModifier, 0));
    peer->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::altModifier, 0));
    EXPECT_TRUE (peer->handleKeyPress (juce::KeyPress ('x')));
    runMessageLoop (50);
    EXPECT_TRUE (box.isPopupOpen());

    peer->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
    closeAndSettle (box);
    EXPECT_EQ (box.getViewport().getParentComponent(), nullptr);
}

TEST_F (CustomComboBoxFixture, FocusMovingAwayCloses)
{
    fill (box, 3);
    openAndSettle (box);

    box.getViewport().grabKeyboardFocus();   // moving within the list keeps it open
    runMessageLoop (50);
    EXPECT_TRUE (box.isPopupOpen());

    // Focus going to a component outside the list is enough to close it; no click is involved.
    elsewhere.grabKeyboardFocus();
    closeAndSettle (box);
    EXPECT_EQ (box.getViewport().getParentComponent(), nullptr);
}

TEST_F (CustomComboBoxFixture, SecondClickWhileOpeningRestartsTheOpening)
{
    Box slow { 300, true, false };
    place (slow, { 10, 100, 100, 20 });
    fill (slow, 3);

    slow.mouseUp (makeMouseEvent (slow, { 3.0f, 3.0f }));
    // With 300 as the box's first argument, 60 ms is long enough for the list to gain some height
    // but too short for it to count as open.
    runMessageLoop (60);
    EXPECT_FALSE (slow.isPopupOpen());
    EXPECT_GT (slow.getViewport().getHeight(), 0);
    slow.mouseUp (makeMouseEvent (slow, { 3.0f, 3.0f }));   // not open yet, so it opens again rather than closing
    // The restart takes effect at once: the height is back to 0 before the message loop runs
    // again.
    EXPECT_EQ (slow.getViewport().getHeight(), 0);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return slow.isPopupOpen() && settled(); }, 2000));
    EXPECT_EQ (slow.getViewport().getBounds(), juce::Rectangle<int> (10, 120, 100, 60));
}

TEST_F (CustomComboBoxFixture, MenuModePaintsNothingButStillOpens)
{
    Box menu { 0, true, true };
    place (menu, { 10, 100, 100, 20 });
    fill (menu, 3);
    menu.setSelectedId (2);

    // The box is snapshotted alone, without the window behind it, so any alpha above 0 would come
    // from its own painting.
    const auto picture = menu.createComponentSnapshot (menu.getLocalBounds());
    for (int y = 0; y < picture.getHeight(); y += 3)
        for (int x = 0; x < picture.getWidth(); x += 3)
            ASSERT_EQ (picture.getPixelAt (x, y).getAlpha(), 0) << x << "," << y;

    openAndSettle (menu);
    // ID 2 is selected, yet the dot is not moved to its row in this mode; an ordinary box would
    // give 25.
    EXPECT_EQ (menu.getListContainer().markerY, 0);
    EXPECT_EQ (menu.getViewport().getBounds(), juce::Rectangle<int> (10, 120, 100, 60));
}

TEST_F (CustomComboBoxFixture, DestroyedBoxLeavesNoListenerAndNoPendingStep)
{
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);

    {
        Box gone { 100, true, false };
        place (gone, { 10, 100, 100, 20 });
        fill (gone, 3);
        gone.mouseUp (makeMouseEvent (gone, { 3.0f, 3.0f }));   // destroyed before the opening completes
    }
    // Longer than the opening would have taken, so a step still queued for the destroyed box would
    // run now.
    runMessageLoop (200);

    {
        Box open { 0, true, false };
        place (open, { 10, 100, 100, 20 });
        fill (open, 3);
        openAndSettle (open);
        EXPECT_EQ (open.getViewport().getParentComponent(), &window);
    }
    // The two left are the editor and the fixture's own box.
    EXPECT_EQ (window.getNumChildComponents(), 2);   // the viewport left with its box

    // Mouse events in the parent must not reach a listener that no longer exists.
    auto time = juce::Time::currentTimeMillis();
    // Move, press and release at a bare spot of the window, so the parent itself gets the events
    // along with whatever listeners are still registered on it.
    for (auto mods : { juce::ModifierKeys(), juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), juce::ModifierKeys() })
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, { 150.0f, 150.0f }, mods,
                                juce::MouseInputSource::defaultPressure, 0.0f, time += 50);
    runMessageLoop (50);
}

TEST_F (CustomComboBoxFixture, RendersBoxListDotSeparatorAndScrollArrow)
{
    window.setSize (200, 150);
    fill (box, 2);
    box.addItem ("-", 0, {});
    fill (box, 7, 3);
    // ID 2 is the second of ten rows, so the open list is scrolled by 20: 20 pixels are hidden
    // above, and 200 - 20 - 90 = 90 below. Both arrows must therefore show.
    box.setSelectedId (2);

    const auto closed = box.createComponentSnapshot (box.getLocalBounds());
    saveArtefact (closed, "custom-combo-box-closed.png");
    EXPECT_EQ (closed.getPixelAt (0, 0), juce::Colour (outlineColour));
    EXPECT_EQ (closed.getPixelAt (99, 19), juce::Colour (outlineColour));
    EXPECT_EQ (closed.getPixelAt (60, 3), juce::Colour (boxBackground));
    EXPECT_TRUE (coloursNear (closed.getPixelAt (76, 10), juce::Colour (textColour), 40, true));   // on the chevron's left leg
    EXPECT_EQ (closed.getPixelAt (80, 5), juce::Colour (boxBackground));             // inside the chevron's V

    bool textDrawn = false;
    // Scans a stretch of the middle row instead of one pixel, since where the glyphs fall depends
    // on the font.
    for (int x = 3; x < 40; ++x)
        textDrawn = textDrawn || coloursNear (closed.getPixelAt (x, 10), juce::Colour (textColour), 60, true);
    EXPECT_TRUE (textDrawn);

    openAndSettle (box);
    auto& viewport = box.getViewport();
    ASSERT_EQ (viewport.getBounds(), juce::Rectangle<int> (10, 60, 100, 90));
    ASSERT_EQ (viewport.getViewPositionY(), 20);
    const auto list = viewport.createComponentSnapshot (viewport.getLocalBounds());
    saveArtefact (list, "custom-combo-box-open.png");

    EXPECT_EQ (list.getPixelAt (0, 40), juce::Colour (outlineColour));
    EXPECT_EQ (list.getPixelAt (3, 40), juce::Colour (listBackground));
    // The dot's top is 25 in the content and 5 in the view, so its 11 pixels are centred near y
    // 10.
    EXPECT_TRUE (coloursNear (list.getPixelAt (11, 10), juce::Colour (textColour), 10, true));   // the dot on row 2, now the top row
    EXPECT_EQ (list.getPixelAt (11, 30), juce::Colour (listBackground));            // no dot on row 3

    // Row 3 is the separator: a line through its middle, in the text colour darkened by 0.4.
    EXPECT_TRUE (coloursNear (list.getPixelAt (50, 29), juce::Colour (textColour).darker (0.4f), 10, true));
    // Same row, but clear of the line: the separator does not fill its row.
    EXPECT_EQ (list.getPixelAt (50, 24), juce::Colour (listBackground));

    // Rows hidden below and above (scrolled by one row): half-transparent arrows down and up the right edge.
    const auto arrowDown = list.getPixelAt (90, 75);
    // The colour expected where an arrow at alpha 128 lies over the list background.
    const auto blend = juce::Colour (listBackground).interpolatedWith (juce::Colour (textColour), 128.0f / 255.0f);
    EXPECT_TRUE (coloursNear (arrowDown, blend, 12, true));
    EXPECT_TRUE (coloursNear (list.getPixelAt (90, 15), blend, 12, true));
    // Left of the arrow on the same height, so the arrow is confined to the right edge.
    EXPECT_EQ (list.getPixelAt (75, 75), juce::Colour (listBackground));
}
