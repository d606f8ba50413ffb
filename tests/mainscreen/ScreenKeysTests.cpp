#include <gtest/gtest.h>

#include "mainscreen/KeyboardShortcuts.h"
#include "mainscreen/MainComponent.h"
#include "tests/support/TestHelpers.h"
#include "uiframework/PluginUI.h"
#include "widgets/QelHtmlTextEdit.h"
#include "widgets/ScreenLookAndFeel.h"

namespace
{
const auto ctrl = juce::ModifierKeys::commandModifier;

/** The main screen on the desktop with a fresh home and working folder, driven by keys
    through its window, as the keyboard reaches it. */
struct KeyScreen
{
    KeyScreen()
    {
        home.dir.getChildFile ("Desktop").createDirectory();
        open();
    }

    /** A new screen in place of the old, with the keyboard, as a person finds it after a start. */
    void open()
    {
        if (main != nullptr)
            main->removeFromDesktop();

        main = std::make_unique<MainComponent>();
        main->onQuit = [this] { ++quits; };
        main->addToDesktop (0);
        main->setVisible (true);
        focus (*main);

        // The X server's focus events for the window of an earlier test may still arrive.
        runMessageLoop (200);
        focus (*main);
    }

    /** The X server gives a new window the keyboard a moment after it is mapped. */
    void focus (juce::Component& c)
    {
        runMessageLoopUntil ([&c]
                             {
                                 if (c.isOnDesktop())
                                     c.toFront (true);
                                 c.grabKeyboardFocus();
                                 return c.hasKeyboardFocus (false);
                             },
                             3000, 20);
    }

    ~KeyScreen()
    {
        main->removeFromDesktop();
        runMessageLoop (50);
    }

    PluginUI& ui() { return *main->getUIContainer(); }
    QelDialogWindow& dialog() { return *main->getDialog(); }
    juce::Component* find (const juce::String& id) { return ui().findComponent (id, ui().tabs->getPanelByName (id == "text_Help" || id == "btn_Help_close" ? "HELP" : "MAIN")); }
    QelHtmlTextEdit& help() { return *dynamic_cast<QelHtmlTextEdit*> (find ("text_Help")); }

    bool press (const juce::KeyPress& key)
    {
        // Windows of earlier tests come and go on the same X server, which now and then moves
        // the keyboard off this one; given back, JUCE returns it to the control that had it.
        auto* peer = main->getPeer();
        runMessageLoopUntil ([peer]
                             {
                                 if (! peer->isFocused())
                                     peer->grabFocus();
                                 return peer->isFocused();
                             },
                             3000, 20);

        const auto taken = peer->handleKeyPress (key);
        runMessageLoop (40);
        return taken;
    }

    /** The ID of the widget that has the keyboard (the table's or the manual's inner part counts as the widget). */
    juce::String focusedId() const
    {
        for (auto* c = juce::Component::getCurrentlyFocusedComponent(); c != nullptr; c = c->getParentComponent())
            if (c->getComponentID().isNotEmpty())
                return c->getComponentID();

        return {};
    }

    juce::Rectangle<int> areaOf (juce::Component& widget) { return main->getLocalArea (&widget, widget.getLocalBounds()); }

    bool dialogShows (const juce::String& title) { return dialog().isVisible() && dialog().getTitle() == title; }
    bool noticeShows (const juce::String& title) { return main->getNotice()->isVisible() && main->getNotice()->getTitle() == title; }

    ScopedTempHome home;
    ScopedTempWorkingDirectory cwd;
    std::unique_ptr<MainComponent> main;
    int quits = 0;
};

bool isRingYellow (juce::Colour c)
{
    return c.getRed() > 220 && c.getGreen() > 220 && c.getBlue() < 90;
}

/** Ring-coloured pixels of an area that were not there in the picture before. */
int newRingPixels (const juce::Image& before, const juce::Image& after, juce::Rectangle<int> area)
{
    int count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (isRingYellow (after.getPixelAt (x, y)) && ! isRingYellow (before.getPixelAt (x, y)))
                ++count;

    return count;
}

juce::Array<juce::File> bigImages (const juce::File& folder, int count)
{
    folder.createDirectory();
    const auto first = writeImageFile (folder.getChildFile ("big0.png"), solidImage (2400, 1600, juce::Colours::teal));
    juce::Array<juce::File> files { first };

    for (int i = 1; i < count; ++i)
    {
        const auto copy = folder.getChildFile ("big" + juce::String (i) + ".png");
        first.copyFileTo (copy);
        files.add (copy);
    }

    return files;
}
} // namespace

TEST (ScreenKeys, TabGoesRoundEveryControlInScreenOrderAndEachShowsARing)
{
    KeyScreen screen;

    // Rows in the list, whose cells must not be stops of their own.
    juce::Array<juce::File> files;
    for (int i = 0; i < 3; ++i)
        files.add (writeImageFile (screen.home.dir.getChildFile ("row" + juce::String (i) + ".png"), solidImage (8, 8, juce::Colours::red)));
    screen.main->addFiles (files);
    runMessageLoop (30);
    const auto unfocused = renderComponent (*screen.main);

    juce::StringArray expected { "btn_About", "btn_Formats", "btn_Help", "btn_ClearAll", "btn_AddFiles", "btn_Start",
                                 "table_FileList", "btn_SelectDestFolder", "lbl_DestFolder" };
    for (int n = 1; n <= MainComponent::numFormatToggles; ++n)
        expected.add ("toggle_Format_" + juce::String (n));

    juce::StringArray visited;

    for (int step = 0; step < expected.size(); ++step)
    {
        screen.press (juce::KeyPress (juce::KeyPress::tabKey));
        const auto id = screen.focusedId();
        visited.add (id);

        auto* widget = screen.find (id);
        ASSERT_NE (widget, nullptr) << id;
        const auto focused = renderComponent (*screen.main);
        const auto area = screen.areaOf (*widget);

        // A ring all round: at least the better part of its outline turns yellow.
        EXPECT_GT (newRingPixels (unfocused, focused, area), area.getWidth() + area.getHeight()) << id;
        EXPECT_EQ (newRingPixels (unfocused, focused, { 0, 0, screen.main->getWidth(), screen.main->getHeight() }),
                   newRingPixels (unfocused, focused, area.expanded (2))) << id << ": the ring is drawn elsewhere too";

        if (id == "btn_Start" || id == "toggle_Format_1" || id == "table_FileList")
            saveArtefact (focused, "focus-ring-" + id + ".png");
    }

    EXPECT_EQ (visited, expected);

    // Round again from the last switch, and back.
    screen.press (juce::KeyPress (juce::KeyPress::tabKey));
    EXPECT_EQ (screen.focusedId(), "btn_About");
    screen.press (juce::KeyPress (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0));
    EXPECT_EQ (screen.focusedId(), expected[expected.size() - 1]);
}

TEST (ScreenKeys, SpaceAndReturnPressTheControlWithTheRingAndNothingElse)
{
    KeyScreen screen;
    auto* toggle = dynamic_cast<juce::Button*> (screen.find ("toggle_Format_1"));
    ASSERT_NE (toggle, nullptr);
    screen.focus (*toggle);

    struct Case { juce::KeyPress key; bool expectedState; };
    const Case cases[] = {
        { juce::KeyPress (juce::KeyPress::spaceKey), true },
        { juce::KeyPress (juce::KeyPress::returnKey), false },
        { juce::KeyPress (juce::KeyPress::spaceKey, juce::ModifierKeys::shiftModifier, 0), false },
        { juce::KeyPress ('x'), false },
        { juce::KeyPress (juce::KeyPress::spaceKey), true },
    };

    for (const auto& c : cases)
    {
        screen.press (c.key);
        EXPECT_EQ (toggle->getToggleState(), c.expectedState) << c.key.getTextDescription();
    }

    // The switch's change is remembered as a click's is.
    EXPECT_EQ (screen.main->getFormatSelection(), "0,");

    screen.focus (*screen.find ("btn_Help"));
    screen.press (juce::KeyPress (juce::KeyPress::spaceKey));
    EXPECT_TRUE (screen.main->isHelpShown());
}

TEST (ScreenKeys, TheManualTakesTheKeyboardScrollsWithoutACaretAndEscapeCloses)
{
    KeyScreen screen;
    const auto before = renderComponent (*screen.main);
    EXPECT_TRUE (screen.press (juce::KeyPress (juce::KeyPress::F1Key)));
    ASSERT_TRUE (screen.main->isHelpShown());
    EXPECT_EQ (screen.focusedId(), "text_Help");

    auto& help = screen.help();
    auto* editor = help.getTextEditor();
    auto* viewport = help.getPageViewport();
    ASSERT_NE (viewport, nullptr);
    EXPECT_TRUE (viewport->getVerticalScrollBar().isVisible());
    EXPECT_EQ (viewport->getViewPositionY(), 0) << "the manual opens at its top";
    EXPECT_FALSE (editor->isCaretVisible());

    const auto shown = renderComponent (*screen.main);
    saveArtefact (shown, "help-with-focus.png");
    const auto area = screen.areaOf (help);
    EXPECT_GT (newRingPixels (before, shown, area), area.getWidth()) << "no ring round the manual";

    const auto text = editor->getText();
    const auto bottom = viewport->getViewedComponent()->getHeight() - viewport->getViewHeight();
    ASSERT_GT (bottom, 1000) << "the manual should be longer than a few screens";

    struct Step { juce::KeyPress key; std::function<bool (int)> where; const char* what; };
    const Step steps[] = {
        { juce::KeyPress (juce::KeyPress::endKey), [&] (int y) { return y == bottom; }, "End" },
        { juce::KeyPress (juce::KeyPress::homeKey), [] (int y) { return y == 0; }, "Home" },
        { juce::KeyPress (juce::KeyPress::downKey), [] (int y) { return y > 0 && y < 40; }, "Down" },
        { juce::KeyPress (juce::KeyPress::pageDownKey), [&] (int y) { return y > viewport->getViewHeight() / 2; }, "PageDown" },
        { juce::KeyPress (juce::KeyPress::pageUpKey), [] (int y) { return y > 0 && y < 40; }, "PageUp" },
        { juce::KeyPress (juce::KeyPress::upKey), [] (int y) { return y == 0; }, "Up" },
        { juce::KeyPress ('x'), [] (int y) { return y == 0; }, "a letter" },
    };

    for (const auto& step : steps)
    {
        screen.press (step.key);
        EXPECT_TRUE (step.where (viewport->getViewPositionY())) << step.what << " left the page at " << viewport->getViewPositionY();
    }

    EXPECT_EQ (editor->getText(), text) << "typing changed the manual";
    EXPECT_EQ (screen.focusedId(), "text_Help");

    // The manual names the keys the screen answers, from the same table.
    for (const auto& shortcut : KeyboardShortcuts::all())
        EXPECT_TRUE (text.contains (juce::String (shortcut.keys) + " - " + shortcut.what)) << shortcut.keys;

    EXPECT_TRUE (screen.press (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (screen.main->isHelpShown());
    EXPECT_EQ (screen.focusedId(), "btn_Help") << "the keyboard goes back to where the manual was opened";
}

TEST (ScreenKeys, ShortcutsDoWhatTheirButtonsDoAndWaitWhileADialogIsOpen)
{
    KeyScreen screen;

    // On a button, Ctrl+Return is START!, not a press of that button; its answer is a notice
    // that leaves the keys to the screen.
    screen.focus (*screen.find ("btn_Help"));
    EXPECT_TRUE (screen.press (juce::KeyPress (juce::KeyPress::returnKey, ctrl, 0)));
    EXPECT_FALSE (screen.main->isHelpShown());
    EXPECT_TRUE (screen.noticeShows ("NOTHING TO PROCESS"));

    // A dialog has the keys: no shortcut acts behind it, and its Escape ends there.
    screen.dialog().showDialog (QelDialogWindow::DialogKind::confirm, "CLEAR ALL?", "Remove every file from the list?");
    runMessageLoop (20);
    screen.press (juce::KeyPress (juce::KeyPress::F1Key));
    EXPECT_FALSE (screen.main->isHelpShown());
    screen.press (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_FALSE (screen.dialog().isVisible());
    EXPECT_FALSE (screen.main->isHelpShown());

    // From the manual, a button's shortcut goes back to the main panel, where its answer shows.
    screen.press (juce::KeyPress (juce::KeyPress::F1Key));
    ASSERT_TRUE (screen.main->isHelpShown());
    screen.press (juce::KeyPress (juce::KeyPress::returnKey, ctrl, 0));
    EXPECT_FALSE (screen.main->isHelpShown());
    EXPECT_TRUE (screen.noticeShows ("NOTHING TO PROCESS"));

    // Escape with nothing to close or stop is left alone; Ctrl+Q without a job quits at once.
    EXPECT_FALSE (screen.press (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (screen.quits, 0);
    EXPECT_TRUE (screen.press (juce::KeyPress ('q', ctrl, 0)));
    EXPECT_EQ (screen.quits, 1);
}

TEST (ScreenKeys, DuringAJobEscapeAsksToStopQuittingAsksAndTheManualShowsNoBar)
{
    KeyScreen screen;
    screen.cwd.dir.getChildFile ("Formats.xml").replaceWithText ("<FORMATS><FORMAT Device=\"Big\" Width=\"3000\" Height=\"3000\"/></FORMATS>");
    screen.main->getSettings()->setValue ("Threads", "1");   // slow enough to be caught running
    screen.open();

    screen.main->addFiles (bigImages (screen.home.dir.getChildFile ("in"), 400));
    dynamic_cast<juce::Button*> (screen.find ("toggle_Format_1"))->setToggleState (true, juce::sendNotificationSync);
    screen.press (juce::KeyPress (juce::KeyPress::returnKey, ctrl, 0));
    ASSERT_TRUE (screen.main->isJobRunning());
    ASSERT_EQ (screen.main->getProgressLabels().size(), 1);
    auto* bar = screen.main->getProgressLabels()[0];
    // Enough of the list done for the fill to show plainly: one file of 400 is a few pixels.
    ASSERT_TRUE (runMessageLoopUntil ([bar] { return bar->getProgress() > 0.02; }, 30000));
    runMessageLoop (50);

    // The bar's fill (light blue over black) is on the main panel, and nowhere on the manual.
    const auto barArea = screen.areaOf (*bar);
    const auto isBarFill = [] (juce::Colour c) { return coloursNear (c, juce::Colour (0xFF576C73), 6); };
    const auto onMain = renderComponent (*screen.main);
    EXPECT_GT (countPixels (onMain, barArea, isBarFill), 100);

    screen.press (juce::KeyPress (juce::KeyPress::F1Key));
    ASSERT_TRUE (screen.main->isHelpShown());
    const auto onHelp = renderComponent (*screen.main);
    saveArtefact (onHelp, "help-during-job.png");
    EXPECT_FALSE (bar->isShowing());
    EXPECT_EQ (countPixels (onHelp, barArea, isBarFill), 0) << "a bar is drawn over the manual";

    // Escape closes the manual first, then asks to stop; cancelled, the job goes on and the
    // Escape that cancelled does not ask again.
    screen.press (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_FALSE (screen.main->isHelpShown());
    EXPECT_FALSE (screen.dialog().isVisible());
    EXPECT_TRUE (bar->isShowing());

    screen.press (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_TRUE (screen.dialogShows ("STOP?"));
    screen.press (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_FALSE (screen.dialog().isVisible()) << screen.dialog().getTitle();
    EXPECT_TRUE (screen.main->isJobRunning());

    // In the dialog, Tab goes round its two buttons with their ring, and Space presses the one that has it.
    screen.press (juce::KeyPress (juce::KeyPress::escapeKey));
    ASSERT_TRUE (screen.dialogShows ("STOP?"));
    const auto cancelArea = screen.areaOf (screen.dialog().getCancelButton());
    const auto plain = renderComponent (*screen.main);
    screen.press (juce::KeyPress (juce::KeyPress::tabKey));
    EXPECT_TRUE (screen.dialog().getOkButton().hasKeyboardFocus (false));
    screen.press (juce::KeyPress (juce::KeyPress::tabKey));
    screen.press (juce::KeyPress (juce::KeyPress::tabKey));
    screen.press (juce::KeyPress (juce::KeyPress::tabKey));
    ASSERT_TRUE (screen.dialog().getCancelButton().hasKeyboardFocus (false)) << "Tab left the dialog";
    const auto ringed = renderComponent (*screen.main);
    saveArtefact (ringed, "dialog-cancel-focused.png");
    EXPECT_GT (newRingPixels (plain, ringed, cancelArea), 100) << "no ring on Cancel";
    screen.press (juce::KeyPress (juce::KeyPress::spaceKey));
    EXPECT_FALSE (screen.dialog().isVisible());
    EXPECT_TRUE (screen.main->isJobRunning()) << "Space on Cancel stopped the job";

    // Quitting asks while the job runs; only OK quits, and stops the job first.
    screen.press (juce::KeyPress ('q', ctrl, 0));
    EXPECT_TRUE (screen.dialogShows ("QUIT?"));
    screen.press (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_EQ (screen.quits, 0);
    EXPECT_TRUE (screen.main->isJobRunning());

    screen.main->requestQuit();
    EXPECT_TRUE (screen.dialogShows ("QUIT?"));
    screen.press (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_EQ (screen.quits, 1);
    EXPECT_TRUE (runMessageLoopUntil ([&screen] { return ! screen.main->isJobRunning(); }, 10000)) << "the job was not told to stop";
}

TEST (ScreenKeys, TheManualSelectsWithTheMouseAndCopiesWithCtrlC)
{
    KeyScreen screen;
    screen.press (juce::KeyPress (juce::KeyPress::F1Key));
    auto& help = screen.help();
    auto* editor = help.getTextEditor();
    auto* viewport = help.getPageViewport();
    juce::String followed;
    help.onLinkClicked = [&followed] (const juce::String& href) { followed = href; };

    // A drag across the second and third lines, as a mouse does it.
    const juce::Point<float> from (10.0f, 50.0f), to (300.0f, 80.0f);
    editor->mouseDown (makeMouseEvent (*editor, from));
    editor->mouseDrag (makeMouseEvent (*editor, to, juce::ModifierKeys::leftButtonModifier, 1, true, from));
    editor->mouseUp (makeMouseEvent (*editor, to, {}, 1, true, from));
    help.mouseUp (makeMouseEvent (*editor, to, {}, 1, true, from));

    const auto selected = editor->getHighlightedText();
    EXPECT_GT (selected.length(), 10) << "a drag selects text";
    EXPECT_EQ (viewport->getViewPositionY(), 0) << "a drag does not scroll";
    EXPECT_TRUE (followed.isEmpty());

    juce::SystemClipboard::copyTextToClipboard ("before");
    screen.press (juce::KeyPress ('c', ctrl, 0));
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), selected);
}

//==============================================================================
TEST (HtmlTextEditKeys, ScrollKeysMoveThePageAsABrowserDoes)
{
    using K = juce::KeyPress;
    const auto shift = juce::ModifierKeys::shiftModifier;
    constexpr int content = 1000, view = 300, line = 20;

    struct Case { K key; int top; std::optional<int> expected; };
    const Case cases[] = {
        { K (K::downKey), 0, 20 },
        { K (K::upKey), 0, 0 },                         // held at the top
        { K (K::upKey), 50, 30 },
        { K (K::pageDownKey), 0, 280 },                 // a page keeps one line in sight
        { K (K::pageDownKey), 600, 700 },               // held at the bottom
        { K (K::pageUpKey), 300, 20 },
        { K (K::spaceKey), 0, 280 },
        { K (K::spaceKey, shift, 0), 400, 120 },
        { K (K::homeKey), 500, 0 },
        { K (K::endKey), 0, 700 },
        { K (K::homeKey, ctrl, 0), 500, 0 },
        { K (K::endKey, ctrl, 0), 0, 700 },
        { K (K::downKey, shift, 0), 0, std::nullopt },  // a selection's key, not a scroll
        { K (K::downKey, ctrl, 0), 0, std::nullopt },
        { K (K::pageDownKey, juce::ModifierKeys::altModifier, 0), 0, std::nullopt },
        { K (K::spaceKey, ctrl, 0), 0, std::nullopt },
        { K (K::escapeKey), 0, std::nullopt },
        { K ('x'), 0, std::nullopt },
    };

    for (const auto& c : cases)
        EXPECT_EQ (QelHtmlTextEdit::scrolledTop (c.key, c.top, content, view, line), c.expected)
            << c.key.getTextDescription() << " from " << c.top;

    // A page shorter than the view does not move.
    EXPECT_EQ (QelHtmlTextEdit::scrolledTop (K (K::endKey), 0, 200, view, line), 0);
    EXPECT_EQ (QelHtmlTextEdit::scrolledTop (K (K::downKey), 0, 200, view, line), 0);
}

