/*
 * Drives a slide-in menu through its whole cycle: built hidden with the panel left of the window,
 * opened, hovered, closed by click or key, and slid out again. The first tests check row geometry
 * and menus that are in no window. The rest share a fixture that puts a window with one menu on
 * the desktop. Opening and closing take effect over time, so those tests run the message loop
 * until the slide has ended, and a chosen item is reported only after the close.
 */
#include <gtest/gtest.h>

#include "tests/support/TestHelpers.h"
#include "widgets/QelSlideMenu.h"

namespace
{
using Menu = QelSlideMenu;

const juce::Colour panelColour (0xFF406080);
const juce::Colour windowColour (0xFFC0C0C0);

bool settled()
{
    // Asks the one animator shared by the whole desktop, so an animation of another component
    // counts too. The answer is also true before a slide has started, which is why the waiting
    // helpers check the panel's bounds or the menu's visibility as well.
    return ! juce::Desktop::getInstance().getAnimator().isAnimating();
}

struct Window final : juce::Component
{
    void paint (juce::Graphics& g) override { g.fillAll (windowColour); }
};

/** A 400 x 300 window on the desktop holding a menu set up as the SlideMenu recipe does. */
struct SlideMenuFixture : ::testing::Test
{
    SlideMenuFixture()
    {
        window.setSize (400, 300);
        // Being on the desktop gives the window the native peer that keyboard focus and the key
        // test need.
        window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        window.setVisible (true);

        menu = std::make_unique<Menu> (400, 300, "Menu");
        window.addChildComponent (*menu);
        menu->setBounds (window.getLocalBounds());
        menu->setPanelColour (panelColour);
        menu->setRowHeight (30, 10);
        // No slide time by default, which keeps the tests short; those that look at a slide under
        // way set their own.
        menu->setAnimationTime (0);
        menu->setPanelSize (200, 300);

        menu->addItem ("Open", 1, "Ctrl + O");
        menu->addItem ("--Section", 5, {});
        menu->addItem ("Save", -1, {});
        menu->addItem ("-", 0, {});
        menu->addItem ("a-b", 7, {});

        menu->onItemSelected = [this] (int value) { selected.add (value); };
    }

    ~SlideMenuFixture() override
    {
        // Runs before the members are destroyed. The animator belongs to the desktop and lives on
        // after the test, so a slide left running could disturb the next one; false leaves the
        // components where they are.
        juce::Desktop::getInstance().getAnimator().cancelAllAnimations (false);
    }

    void openAndSettle()
    {
        menu->open();
        // A failed ASSERT leaves this helper but not the calling test, which goes on after the
        // 2000 ms timeout with a failure recorded.
        ASSERT_TRUE (runMessageLoopUntil ([this] { return settled() && menu->getPanel().getBounds() == menu->getShownBounds(); }, 2000));
    }

    void waitUntilClosed()
    {
        ASSERT_TRUE (runMessageLoopUntil ([this] { return settled() && ! menu->isVisible(); }, 2000));
    }

    juce::Label& item (int index) { return *menu->getItem (index); }

    // The order matters: the menu is declared after the window and so is destroyed first, while
    // its parent still exists.
    Window window;
    std::unique_ptr<Menu> menu;
    juce::Array<int> selected;
};
} // namespace

//==============================================================================
TEST (SlideMenuRules, RowSpacingIsAClampedPercentageOfTheRowHeight)
{
    struct Case { int height, percent, spacing; };
    // The percentage is held within 0...50 and the result cut to a whole number: 10 % of 25 is 2.5
    // and gives 2, and 80 % counts as 50 %, so 30 gives 15.
    const Case cases[] = { { 30, 0, 0 }, { 30, 10, 3 }, { 25, 10, 2 }, { 30, -5, 0 }, { 30, 80, 15 },
                           { 40, 50, 20 }, { 0, 30, 0 }, { 33, 33, 10 } };

    for (const auto& c : cases)
        EXPECT_EQ (Menu::spacingFor (c.height, c.percent), c.spacing) << c.height << " " << c.percent;

    Menu menu (300, 200, "T");
    EXPECT_EQ (menu.getRowHeight(), 30);
    EXPECT_EQ (menu.getRowSpacing(), 0);
    menu.setRowHeight (40, 75);
    EXPECT_EQ (menu.getRowHeight(), 40);
    EXPECT_EQ (menu.getPanel().rowHeight, 40);
    EXPECT_EQ (menu.getRowSpacing(), 20);
}

TEST (SlideMenuRules, ItemsStackBelowTheTitleBand)
{
    struct Case { int index, height, spacing, width; juce::Rectangle<int> bounds; };
    // A row's top is height + 5 for the title band, plus spacing, plus index * (height + spacing).
    // For index 3, height 30 and spacing 3 that is 35 + 3 + 99 = 137. The width loses 5 pixels on
    // both sides.
    const Case cases[] = { { 0, 30, 0, 200, { 5, 35, 190, 30 } },
                           { 2, 30, 0, 200, { 5, 95, 190, 30 } },
                           { 0, 30, 3, 200, { 5, 38, 190, 30 } },
                           { 3, 30, 3, 200, { 5, 137, 190, 30 } },
                           { 1, 20, 10, 150, { 5, 65, 140, 20 } } };

    for (const auto& c : cases)
        EXPECT_EQ (Menu::itemBounds (c.index, c.height, c.spacing, c.width), c.bounds) << c.index;
}

TEST (SlideMenuConstruction, StartsHiddenWithThePanelOffTheLeftEdge)
{
    Menu menu (400, 300, "Title");
    EXPECT_FALSE (menu.isVisible());
    EXPECT_EQ (menu.getBounds(), juce::Rectangle<int> (0, 0, 400, 300));
    EXPECT_EQ (menu.getPanel().getBounds(), juce::Rectangle<int> (-200, 0, 200, 300));
    EXPECT_EQ (menu.getShownBounds(), juce::Rectangle<int> (0, 0, 200, 300));
    EXPECT_EQ (menu.getCover().getBounds(), juce::Rectangle<int> (0, 0, 400, 300));
    EXPECT_FALSE (menu.getCover().isVisible());
    EXPECT_EQ (menu.getPanel().title, "Title");

    // Setting the panel size sends the menu back to its hidden state even if it was visible, and
    // the hidden x becomes minus the new width.
    menu.setVisible (true);
    menu.setPanelSize (250, 280);
    EXPECT_FALSE (menu.isVisible());
    EXPECT_EQ (menu.getHiddenBounds(), juce::Rectangle<int> (-250, 0, 250, 280));
    EXPECT_EQ (menu.getShownBounds(), juce::Rectangle<int> (0, 0, 250, 280));
    EXPECT_EQ (menu.getPanel().getBounds(), menu.getHiddenBounds());

    menu.setSize (500, 350);
    EXPECT_EQ (menu.getCover().getBounds(), juce::Rectangle<int> (0, 0, 500, 350));
}

TEST (SlideMenuItems, DashesMakeSeparatorsWithTheContrastingColourOfTheirTime)
{
    Menu menu (400, 300, "T");
    menu.addItem ("-early", 3, {});   // added before the panel colour is set
    menu.setPanelColour (panelColour);
    menu.addItem ("-", 4, {});
    menu.addItem ("---Caption", 5, "x");
    menu.addItem ("a-b", 6, "Ctrl + B");

    struct Case { int index; bool separator; const char* name; const char* text; const char* id; };
    // The leading dashes are stripped to leave the caption, and a separator gets the ID -2 in
    // place of the one passed in. A dash further inside the text, as in a-b, makes no separator.
    const Case cases[] = { { 0, true, "-", "early", "-2" },
                           { 1, true, "-", "", "-2" },
                           { 2, true, "-", "Caption", "-2" },
                           { 3, false, "a-b", "a-b", "6" } };

    for (const auto& c : cases)
    {
        auto* item = menu.getItem (c.index);
        auto* separator = dynamic_cast<Menu::MenuSeparator*> (item);
        EXPECT_EQ (separator != nullptr, c.separator) << c.index;
        EXPECT_EQ (item->getName(), c.name) << c.index;
        EXPECT_EQ (item->getText(), c.text) << c.index;
        EXPECT_EQ (item->getComponentID(), c.id) << c.index;
        EXPECT_EQ (item->getParentComponent(), &menu.getPanel());
        EXPECT_TRUE (item->isVisible());

        if (separator != nullptr)
        {
            EXPECT_EQ (separator->getJustificationType(), juce::Justification::centred);
            EXPECT_EQ (separator->findColour (juce::Label::textColourId), separator->lineColour);
        }
    }

    // The line colour is worked out once, when the item is added: item 0 came before
    // setPanelColour and keeps a colour based on transparent black. For matching lines the panel
    // colour has to be set first.
    EXPECT_EQ (dynamic_cast<Menu::MenuSeparator*> (menu.getItem (0))->lineColour,
               juce::Colours::transparentBlack.contrasting (0.25f));
    EXPECT_EQ (dynamic_cast<Menu::MenuSeparator*> (menu.getItem (1))->lineColour, panelColour.contrasting (0.25f));
    EXPECT_TRUE (coloursNear (dynamic_cast<Menu::MenuSeparator*> (menu.getItem (1))->lineColour, juce::Colour (112, 136, 160), 1, true));   // 25 % towards white
    EXPECT_EQ (dynamic_cast<Menu::MenuLabel*> (menu.getItem (3))->shortcut, "Ctrl + B");
}

//==============================================================================
TEST_F (SlideMenuFixture, OpeningShowsEverythingAndLaysOutTheRows)
{
    openAndSettle();
    EXPECT_TRUE (menu->isVisible());
    EXPECT_TRUE (menu->getCover().isVisible());
    EXPECT_FLOAT_EQ (menu->getCover().getAlpha(), 1.0f);
    EXPECT_TRUE (menu->getPanel().isVisible());
    EXPECT_TRUE (menu->hasKeyboardFocus (false));

    for (int i = 0; i < menu->getNumItems(); ++i)
    {
        EXPECT_EQ (item (i).getBounds(), juce::Rectangle<int> (5, 38 + i * 33, 190, 30)) << i;
        EXPECT_FLOAT_EQ (item (i).getFont().getHeight(), 19.5f);
    }
}

TEST_F (SlideMenuFixture, ClicksCloseAndReportTheItemAfterTheSlide)
{
    // A real slide time opens a gap between click and report, in which the checks below can see
    // that nothing has been reported yet.
    menu->setAnimationTime (80);
    openAndSettle();

    menu->mouseUp (makeMouseEvent (item (0), { 4.0f, 4.0f }));
    EXPECT_TRUE (selected.isEmpty());   // only once the closing slide has run
    EXPECT_TRUE (menu->isVisible());
    waitUntilClosed();
    EXPECT_EQ (menu->getPanel().getBounds(), menu->getHiddenBounds());
    ASSERT_TRUE (runMessageLoopUntil ([this] { return selected.size() == 1; }, 2000));

    // ID -1 becomes the index (separators count); other IDs are reported as they are.
    struct Case { int index, value; };
    const Case cases[] = { { 2, 2 }, { 4, 7 }, { 0, 1 } };

    for (const auto& c : cases)
    {
        openAndSettle();
        menu->mouseUp (makeMouseEvent (item (c.index), { 4.0f, 4.0f }));
        waitUntilClosed();
    }

    ASSERT_TRUE (runMessageLoopUntil ([this] { return selected.size() == 4; }, 2000));
    EXPECT_EQ (selected, juce::Array<int> ({ 1, 2, 7, 1 }));

    // The cover and the panel's free area only close.
    for (juce::Component* c : { (juce::Component*) &menu->getCover(), (juce::Component*) &menu->getPanel() })
    {
        openAndSettle();
        menu->mouseUp (makeMouseEvent (*c, { 4.0f, 4.0f }));
        waitUntilClosed();
    }

    // Gives a wrong report time to arrive; checking at once could pass too early.
    runMessageLoop (200);
    EXPECT_EQ (selected.size(), 4);

    // Without a callback a click still closes.
    menu->onItemSelected = nullptr;
    openAndSettle();
    menu->mouseUp (makeMouseEvent (item (0), { 4.0f, 4.0f }));
    waitUntilClosed();
}

TEST_F (SlideMenuFixture, HoverHighlightsOnlyTheItemUnderThePointer)
{
    openAndSettle();
    const auto highlight = panelColour.brighter (0.4f);
    EXPECT_EQ (highlight, juce::Colour (118, 141, 164));

    menu->mouseMove (makeMouseEvent (item (2), { 4.0f, 4.0f }));
    menu->mouseMove (makeMouseEvent (item (0), { 4.0f, 4.0f }));

    for (int i = 0; i < menu->getNumItems(); ++i)
        EXPECT_EQ (item (i).findColour (juce::Label::backgroundColourId), i == 0 ? highlight : juce::Colour (0x00ffffff)) << i;

    menu->mouseMove (makeMouseEvent (menu->getCover(), { 4.0f, 4.0f }));
    EXPECT_EQ (item (0).findColour (juce::Label::backgroundColourId), juce::Colour (0x00ffffff));
}

TEST_F (SlideMenuFixture, EscapeClosesUnlessAModifierIsHeld)
{
    openAndSettle();
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    ASSERT_TRUE (menu->hasKeyboardFocus (false));

    // The keys go through the native peer to the focused menu, as typed keys do. The result is
    // true even for q, so an open menu uses up keys it doesn't act on instead of passing them on.
    EXPECT_TRUE (peer->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_TRUE (peer->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_TRUE (peer->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::altModifier, 0)));
    EXPECT_TRUE (peer->handleKeyPress (juce::KeyPress ('q')));
    runMessageLoop (50);
    EXPECT_TRUE (menu->isVisible());
    EXPECT_EQ (menu->getPanel().getBounds(), menu->getShownBounds());

    EXPECT_TRUE (peer->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey)));
    waitUntilClosed();
    EXPECT_TRUE (selected.isEmpty());
}

TEST_F (SlideMenuFixture, ReopeningDuringTheCloseKeepsTheMenuOpen)
{
    menu->setAnimationTime (100);
    openAndSettle();
    menu->close();
    // 30 ms is inside the 100 ms close, and the 300 ms after reopening run past its end, so a
    // closing step that is still due would have time to hide the menu.
    runMessageLoop (30);
    menu->open();
    runMessageLoop (300);
    EXPECT_TRUE (menu->isVisible());
    EXPECT_TRUE (menu->getCover().isVisible());
    EXPECT_EQ (menu->getPanel().getBounds(), menu->getShownBounds());
}

TEST_F (SlideMenuFixture, DestroyedMenuIgnoresItsPendingSteps)
{
    menu->setAnimationTime (100);
    openAndSettle();
    menu->mouseUp (makeMouseEvent (item (0), { 4.0f, 4.0f }));
    // The menu is deleted while its slide and the report of item 0 are still due; a late step must
    // neither touch the deleted menu nor fill the list.
    runMessageLoop (20);
    menu.reset();
    runMessageLoop (300);
    EXPECT_TRUE (selected.isEmpty());
    EXPECT_EQ (window.getNumChildComponents(), 0);
}

TEST_F (SlideMenuFixture, RendersTitleBandRowsSeparatorsAndCover)
{
    openAndSettle();
    menu->mouseMove (makeMouseEvent (item (2), { 4.0f, 4.0f }));
    const auto picture = window.createComponentSnapshot (window.getLocalBounds());
    saveArtefact (picture, "slide-menu.png");

    // Colour::darker divides the channels by 1.4: 64, 96 and 128 become 45, 68 and 91. The band
    // covers rows 0 to 34, the row height plus 5.
    EXPECT_EQ (picture.getPixelAt (150, 2), juce::Colour (0xFF2D445B));   // title band: panel colour darker by 0.4
    EXPECT_EQ (picture.getPixelAt (150, 34), juce::Colour (0xFF2D445B));
    EXPECT_EQ (picture.getPixelAt (150, 36), panelColour);                 // spacing above the first row
    EXPECT_EQ (picture.getPixelAt (100, 250), panelColour);                // free area below the rows
    EXPECT_TRUE (coloursNear (picture.getPixelAt (300, 150), windowColour.overlaidWith (juce::Colour (0x80000000)), 2, true));
    EXPECT_TRUE (coloursNear (picture.getPixelAt (199, 150), panelColour, 2, true));

    // The title in white inside the band.
    bool titleDrawn = false;
    for (int x = 5; x < 80 && ! titleDrawn; ++x)
        for (int y = 5; y < 30 && ! titleDrawn; ++y)
            titleDrawn = coloursNear (picture.getPixelAt (x, y), juce::Colours::white, 10, true);
    EXPECT_TRUE (titleDrawn);

    // The shortcut of "Open", spaces removed, in white at the row's right end.
    bool shortcutDrawn = false;
    for (int x = 140; x < 195 && ! shortcutDrawn; ++x)
        for (int y = 38; y < 68 && ! shortcutDrawn; ++y)
            shortcutDrawn = coloursNear (picture.getPixelAt (x, y), juce::Colours::white, 10, true);
    EXPECT_TRUE (shortcutDrawn);

    const auto line = panelColour.contrasting (0.25f);
    EXPECT_TRUE (coloursNear (picture.getPixelAt (100, 100), line, 2, true));   // captioned separator (row 71...100): line at its bottom
    EXPECT_TRUE (coloursNear (picture.getPixelAt (180, 86), panelColour, 2, true));
    EXPECT_TRUE (coloursNear (picture.getPixelAt (100, 152), line, 2, true));   // bare separator (row 137...166): line through the middle
    EXPECT_TRUE (coloursNear (picture.getPixelAt (100, 140), panelColour, 2, true));

    // Row 2 covers y = 104...133 and row 4 covers 170...199. The rows end at x = 194, so x = 190
    // is still inside them but well away from the left-hand text.
    EXPECT_TRUE (coloursNear (picture.getPixelAt (190, 119), panelColour.brighter (0.4f), 2, true));   // hovered "Save"
    EXPECT_TRUE (coloursNear (picture.getPixelAt (190, 185), panelColour, 2, true));                   // "a-b" not hovered
}
