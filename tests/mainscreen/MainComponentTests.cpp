/*
 * Runs the main screen as a user would and checks switches, settings, the file list, drops, jobs
 * and dialogs against real files. Sandbox gives a test its own home and working folder and is
 * filled before a Screen is built, since the screen reads settings and formats while it is
 * constructed. START first has a plan made away from the message thread, then runs a job whose
 * workers report back through the message loop; so a job is handled after waitForPlan(), and its
 * outcome is read from the dialog after waitForResult(). Tests that need another start destroy the
 * screen and build a new one over the same Sandbox.
 */
#include <gtest/gtest.h>

#include "mainscreen/MainComponent.h"
#include "imageio/ImageDecoders.h"
#include "core/DesktopOpener.h"
#include "tests/support/FakeOpener.h"
#include "tests/support/OddFiles.h"
#include "tests/support/PeerInput.h"
#include "tests/support/TestHelpers.h"
#include "uiframework/PluginUI.h"
#include "widgets/QelTableList.h"

namespace
{
/** A fresh home (settings) and working directory (Formats.xml) for one test. */
struct Sandbox
{
    // Output goes to the desktop folder until another one is set, and a fresh temporary home has
    // none.
    Sandbox() { home.dir.getChildFile ("Desktop").createDirectory(); }

    void writeFormats (const juce::String& xml) { cwd.dir.getChildFile ("Formats.xml").replaceWithText (xml); }

    juce::File settingsFile() const { return home.dir.getChildFile (".config/Talvorin/Pixolune/Pixolune.globals"); }

    // Tests declare their Sandbox before the Screen, so the screen is destroyed first and its last
    // writes stay inside the temporary home.
    ScopedTempHome home;
    ScopedTempWorkingDirectory cwd;
};

juce::String formatsXml (int count)
{
    juce::String xml ("<FORMATS>");
    // Widths differ by entry, so a label or an output image tells which format it came from: entry
    // 2 is F2, 42 x 30.
    for (int i = 0; i < count; ++i)
        xml << "<FORMAT Device=\"F" << i << "\" Width=\"" << (40 + i) << "\" Height=\"30\"/>";
    return xml + "</FORMATS>";
}

/** A MainComponent on the desktop, as the window shows it. */
struct Screen
{
    Screen()
    {
        main = std::make_unique<MainComponent>();
        main->addToDesktop (0);
        main->setVisible (true);
        runMessageLoop (20);
    }

    ~Screen()
    {
        // Some tests reset main themselves to close the window early.
        if (main != nullptr)
            main->removeFromDesktop();
    }

    PluginUI& ui() { return *main->getUIContainer(); }
    QelDialogWindow& dialog() { return *main->getDialog(); }

    juce::Button* toggle (int n) { return dynamic_cast<juce::Button*> (ui().findComponent ("toggle_Format_" + juce::String (n))); }

    void press (const juce::String& id)
    {
        // Calls the handler directly; clickOn is the way to test that a mouse click reaches the
        // widget.
        main->handleWidgetEvent (id);
        runMessageLoop (20);
    }

    void click (int toggleNumber)
    {
        // triggerClick posts its click, so the selection is unchanged until the loop has run.
        toggle (toggleNumber)->triggerClick();
        runMessageLoop (20);
    }

    bool dialogShows (const juce::String& title) { return dialog().isVisible() && dialog().getTitle() == title; }

    NoticeStrip& notice() { return *main->getNotice(); }
    bool noticeShows (const juce::String& title) { return notice().isVisible() && notice().getTitle() == title; }

    /** The centre of a widget, where a click through the window lands on it. */
    juce::Point<int> centreOf (const juce::String& id)
    {
        auto* c = ui().findComponent (id);
        // Translated from the widget's coordinates to the screen's, since the widget may sit
        // several components deep. An id that is not found gives the corner 0, 0.
        return c != nullptr ? main->getLocalArea (c, c->getLocalBounds()).getCentre() : juce::Point<int>();
    }

    void clickOn (const juce::String& id)
    {
        // The click enters at the window, so a component lying over the widget would take it
        // instead.
        clickThroughPeer (*main, centreOf (id));
        runMessageLoop (20);
    }

    /** Runs the message loop until START's plan is back and its job runs, or was refused. */
    bool waitForPlan() { return runMessageLoopUntil ([this] { return ! main->isPlanning(); }, 20000, 5); }

    void answer (bool ok)
    {
        dialog().keyPressed (juce::KeyPress (ok ? juce::KeyPress::returnKey : juce::KeyPress::escapeKey), nullptr);
        runMessageLoop (20);
    }

    /** Runs the message loop until a result dialog shows, or gives up after a while. */
    juce::String waitForResult (int timeoutMs = 60000)
    {
        const auto shown = runMessageLoopUntil ([this] { return dialogShows ("SUCCESS") || dialogShows ("ERROR") || dialogShows ("STOPPED"); },
                                                timeoutMs, 20);
        // An empty title means that none of the three results came in time, and it then differs
        // from whatever title the test expects.
        return shown ? dialog().getTitle() : juce::String();
    }

    std::unique_ptr<MainComponent> main;
};

juce::Array<juce::File> makeImages (const juce::File& folder, int count, const juce::String& stem = "img")
{
    juce::Array<juce::File> files;
    folder.createDirectory();
    // Files are named stem0.png, stem1.png and so on, so two calls with one stem need different
    // folders to give different files.
    for (int i = 0; i < count; ++i)
        files.add (writeImageFile (folder.getChildFile (stem + juce::String (i) + ".png"),
                                   solidImage (60, 40, juce::Colours::orange)));
    return files;
}
} // namespace

TEST (MainComponent, TogglesAreNamedAfterTheCatalog)
{
    struct Case
    {
        const char* name;
        int entries;   // -1: no file (built-in list)
    };

    // The built-in list fills all twelve switches, a list of three leaves nine without a format,
    // and one of fifteen has three more than there are switches.
    for (const auto& c : { Case { "built-in", -1 }, Case { "three", 3 }, Case { "fifteen", 15 } })
    {
        Sandbox sandbox;
        if (c.entries >= 0)
            sandbox.writeFormats (formatsXml (c.entries));

        Screen screen;
        EXPECT_FALSE (screen.dialog().isVisible()) << c.name;

        for (int n = 1; n <= 12; ++n)
        {
            auto* toggle = screen.toggle (n);
            ASSERT_NE (toggle, nullptr);
            if (c.entries < 0)
            {
                EXPECT_TRUE (toggle->isEnabled());
                if (n == 1)  EXPECT_EQ (toggle->getButtonText(), "iPhone 6.5 (2688 x 1242)");
                if (n == 8)  EXPECT_EQ (toggle->getButtonText(), "Instagram (1080 x 1080)");
                if (n == 12) EXPECT_EQ (toggle->getButtonText(), "Qel Home (1000 x 500)");
            }
            else if (n <= c.entries)
            {
                EXPECT_TRUE (toggle->isEnabled()) << c.name << n;
                // Switch 12 of the long list reads "F11 (51 x 30)"; F12 to F14 have no switch.
                EXPECT_EQ (toggle->getButtonText(), "F" + juce::String (n - 1) + " (" + juce::String (40 + n - 1) + " x 30)");
            }
            else
            {
                EXPECT_FALSE (toggle->isVisible()) << c.name << n << ": a slot without a format is no switch";
                EXPECT_FALSE (toggle->isEnabled()) << c.name << n;
            }
        }
    }
}

TEST (MainComponent, BrokenFormatFileIsReportedAtStartAndOnStart)
{
    Sandbox sandbox;
    sandbox.writeFormats ("this is not xml");
    // No screen has run yet, so the settings folder has to be made before a file can be put in it.
    sandbox.home.dir.getChildFile (".config/Talvorin/Pixolune").createDirectory();
    // Positions 0 and 3 would turn on switches 1 and 4 if the list were usable.
    sandbox.settingsFile().replaceWithText ("<PROPERTIES><VALUE name=\"FormatSelectionString\" val=\"0,3,\"/></PROPERTIES>");
    Screen screen;

    EXPECT_TRUE (screen.dialogShows ("FORMAT DEFINITIONS"));
    EXPECT_TRUE (screen.dialog().getMessage().startsWith ("Unable to open format definitions.\n")) << screen.dialog().getMessage();
    EXPECT_TRUE (screen.dialog().getMessage().contains (sandbox.cwd.dir.getChildFile ("Formats.xml").getFullPathName()));
    EXPECT_EQ (screen.dialog().getKind(), 2);
    for (int n = 1; n <= 12; ++n)
    {
        EXPECT_FALSE (screen.toggle (n)->isVisible()) << n << ": no placeholders";
        EXPECT_FALSE (screen.toggle (n)->isEnabled()) << n;
        EXPECT_FALSE (screen.toggle (n)->getToggleState()) << n << ": nor ticked from the stored selection";
    }
    screen.answer (true);

    // With a file on the list, the notice cannot be about an empty one.
    screen.main->addFiles (makeImages (sandbox.home.dir.getChildFile ("in"), 1));
    screen.press ("btn_Start");
    EXPECT_TRUE (screen.noticeShows ("MISSING FORMAT DEFINITIONS"));
    EXPECT_EQ (screen.notice().getMessage(), "File format definitions are missing.");
}

TEST (MainComponent, ADamagedSettingsFileIsToldAboutOnceAtStart)
{
    Sandbox sandbox;
    sandbox.home.dir.getChildFile (".config/Talvorin/Pixolune").createDirectory();
    // Markup the settings reader refuses, because text follows the processing instruction; the
    // dialog has to give that reason.
    sandbox.settingsFile().replaceWithText ("<PROPERTIES><?x?>x</PROPERTIES>");
    {
        Screen screen;
        EXPECT_TRUE (screen.dialogShows ("SETTINGS RESET"));
        EXPECT_TRUE (screen.dialog().getMessage().contains ("processing instruction followed by text")) << screen.dialog().getMessage();
        // The damaged file is kept under a name that begins like this, which the user needs in
        // order to find it again.
        EXPECT_TRUE (screen.dialog().getMessage().contains ("Pixolune.globals.damaged-")) << screen.dialog().getMessage();
        EXPECT_EQ (screen.ui().findLabel ("lbl_DestFolder")->getText(), sandbox.home.dir.getChildFile ("Desktop").getFullPathName());
        screen.answer (true);
    }
    {
        Screen screen;
        EXPECT_FALSE (screen.dialog().isVisible()) << "told once: " << screen.dialog().getMessage();
    }

    // With a broken format list as well, both are said in the one dialog.
    sandbox.writeFormats ("this is not xml");
    // Far deeper than the 256 levels named in the message. A reader that calls itself for each
    // level would run out of stack, so the depth has to be limited while reading.
    sandbox.settingsFile().replaceWithText (juce::String::repeatedString ("<a>", 300000));
    Screen screen;
    // The title and the opening words are those of the format list; the settings' problem follows
    // in the same message.
    EXPECT_TRUE (screen.dialogShows ("FORMAT DEFINITIONS"));
    EXPECT_TRUE (screen.dialog().getMessage().startsWith ("Unable to open format definitions.\n")) << screen.dialog().getMessage();
    EXPECT_TRUE (screen.dialog().getMessage().contains ("nesting deeper than 256 levels). It was set aside as")) << screen.dialog().getMessage();
}

TEST (MainComponent, UnusableFormatsAreNamedAndStayOff)
{
    Sandbox sandbox;
    // Eight usable fillers make the thirteenth entry, which has no switch, unusable as well.
    juce::String fillers;
    // Four entries written out, eight fillers and "Late" make thirteen.
    for (int i = 5; i <= 12; ++i)
        fillers << "<FORMAT Device=\"F" << i << "\" Width=\"40\" Height=\"30\"/>";
    sandbox.writeFormats ("<FORMATS><FORMAT Device=\"Good\" Width=\"40\" Height=\"30\"/>"
                          "<FORMAT Device=\"Zero\" Width=\"0\" Height=\"400\"/>"
                          "<FORMAT Width=\"40\" Height=\"30\"/>"
                          "<FORMAT Device=\"Also good\" Width=\"20\" Height=\"20\"/>"
                          + fillers + "<FORMAT Device=\"Late\" Width=\"0\" Height=\"30\"/></FORMATS>");
    sandbox.home.dir.getChildFile (".config/Talvorin/Pixolune").createDirectory();
    // Position 0 alone survives: 1 and 2 are unusable entries, 12 is the thirteenth, 40 and -1 lie
    // outside the list, and x is no number.
    sandbox.settingsFile().replaceWithText ("<PROPERTIES><VALUE name=\"FormatSelectionString\" val=\"0,1,2,12,40,x,-1,\"/></PROPERTIES>");
    Screen screen;

    EXPECT_TRUE (screen.dialogShows ("FORMAT DEFINITIONS"));
    const auto message = screen.dialog().getMessage();
    EXPECT_TRUE (message.contains ("Format 2 \"Zero\"")) << message;
    EXPECT_TRUE (message.contains ("Format 3")) << message;
    EXPECT_FALSE (message.contains ("Good")) << message;
    EXPECT_FALSE (message.contains ("Late")) << message << ": entries after the twelfth are ignored";
    screen.answer (true);

    // Covers the first four switches. The fillers on 5 to 12 are usable, which is what n > 4 below
    // stands for.
    const bool enabled[] = { true, false, false, true };
    for (int n = 1; n <= 12; ++n)
    {
        EXPECT_EQ (screen.toggle (n)->isEnabled(), n > 4 || enabled[n - 1]) << n;
        EXPECT_EQ (screen.toggle (n)->getToggleState(), n == 1) << n << ": only existing, usable formats come back from the settings";
    }

    // An unusable entry has no real size to show.
    const char* texts[] = { "Good (40 x 30)", "Zero (unusable)", "Format 3 (unusable)", "Also good (20 x 20)" };
    // An entry without a Device is called by its place in the list.
    for (int n = 1; n <= 4; ++n)
        EXPECT_EQ (screen.toggle (n)->getButtonText(), texts[n - 1]);

    // START runs exactly the switches on screen.
    screen.main->addFiles (makeImages (sandbox.home.dir.getChildFile ("in"), 1));
    screen.press ("btn_Start");
    ASSERT_TRUE (screen.waitForPlan());
    ASSERT_NE (screen.main->getJob(), nullptr);
    // One switch is on, so the job has one format although ten of the twelve could be used.
    EXPECT_EQ (screen.main->getJob()->getNumFormats(), 1);
    EXPECT_EQ (screen.waitForResult(), "SUCCESS");
}

TEST (MainComponent, StartChecksAnswerInOrder)
{
    Sandbox sandbox;
    Screen screen;

    // Fresh settings: no toggle is on, and the list is empty.
    EXPECT_EQ (screen.main->getFormatSelection(), "");
    // Two things are missing at once, files and formats; the files are asked for first.
    screen.press ("btn_Start");
    EXPECT_TRUE (screen.noticeShows ("NOTHING TO PROCESS"));
    EXPECT_EQ (screen.notice().getMessage(), "Add some files to resize.");

    screen.main->addFiles (makeImages (sandbox.home.dir.getChildFile ("in"), 1));
    screen.press ("btn_Start");
    EXPECT_TRUE (screen.noticeShows ("SELECT OUTPUT FORMATS")) << "a selection naming no format starts nothing";
    // The refusal has to come before a job is made.
    EXPECT_EQ (screen.main->getJob(), nullptr);

    // A selection emptied by hand has to give the same answer as settings that never held one.
    screen.click (2);
    screen.click (2);   // and off again: empty selection
    EXPECT_EQ (screen.main->getFormatSelection(), "");
    screen.press ("btn_Start");
    EXPECT_TRUE (screen.noticeShows ("SELECT OUTPUT FORMATS"));
    EXPECT_EQ (screen.notice().getMessage(), "Please select at least one conversion format.");
}

TEST (MainComponent, SelectionStringsFollowTheToggles)
{
    Sandbox sandbox;
    sandbox.writeFormats (formatsXml (12));
    Screen screen;

    for (int n : { 1, 4, 12 })
        screen.click (n);
    // Positions count from 0 and each is followed by a comma, the last included: switches 1, 4 and
    // 12 give 0, 3 and 11.
    EXPECT_EQ (screen.main->getFormatSelection(), "0,3,11,");

    // A toggle that is on but disabled does not count.
    screen.toggle (4)->setEnabled (false);
    // This click turns switch 1 off. Switch 4 is still on but disabled, so 12 is what remains.
    screen.click (1);
    EXPECT_EQ (screen.main->getFormatSelection(), "11,");
}

TEST (MainComponent, SettingsComeBackAtTheNextStart)
{
    Sandbox sandbox;
    const auto output = sandbox.home.dir.getChildFile ("out");
    {
        Screen screen;
        // The settings file is there as soon as the first screen has been built.
        EXPECT_TRUE (sandbox.settingsFile().existsAsFile());
        EXPECT_EQ (screen.ui().findLabel ("lbl_DestFolder")->getText(), sandbox.home.dir.getChildFile ("Desktop").getFullPathName());
        screen.click (1);
        screen.click (3);
        screen.main->addFiles (makeImages (sandbox.home.dir.getChildFile ("first"), 1));
        screen.main->getSettings()->setValue ("OutputFolder", output.getFullPathName());
    }

    // The newline between the two names is stored as a character reference, because XML readers
    // turn a plain one inside an attribute into a space.
    EXPECT_TRUE (sandbox.settingsFile().loadFileAsString().contains ("name=\"ChosenFormats\" val=\"iPhone 6.5&#10;iPad Pro 12.9\""))
        << sandbox.settingsFile().loadFileAsString();
    {
        Screen screen;
        EXPECT_TRUE (screen.toggle (1)->getToggleState());
        EXPECT_FALSE (screen.toggle (2)->getToggleState());
        EXPECT_TRUE (screen.toggle (3)->getToggleState());
        EXPECT_EQ (screen.main->getOutputFolder(), output);
        EXPECT_EQ (screen.ui().findLabel ("lbl_DestFolder")->getText(), output.getFullPathName());
        // The folder the files came from is remembered; the list of files is not.
        EXPECT_EQ (screen.main->getLastInputFolder(), sandbox.home.dir.getChildFile ("first"));
        EXPECT_TRUE (screen.main->getInputFiles().isEmpty());
    }

    // An older Pixolune's positions are read once, as the names of this list, and not kept.
    sandbox.settingsFile().replaceWithText ("<PROPERTIES><VALUE name=\"FormatSelectionString\" val=\"0,2\"/></PROPERTIES>");
    {
        // "0,2" splits into two tokens and the last does not count, so position 0 is taken and
        // switch 3 stays off. A closing comma, as in "0,2,", would have kept both.
        Screen screen;
        EXPECT_TRUE (screen.toggle (1)->getToggleState());
        EXPECT_FALSE (screen.toggle (3)->getToggleState()) << "the last token is always dropped";
    }
    // Read once the screen is gone, so the file shows both that the old key was removed and what
    // took its place.
    const auto converted = sandbox.settingsFile().loadFileAsString();
    EXPECT_FALSE (converted.contains ("FormatSelectionString")) << converted;
    EXPECT_TRUE (converted.contains ("name=\"ChosenFormats\" val=\"iPhone 6.5\"")) << converted;
}

TEST (MainComponent, ADropNamesWhatItLeavesOut)
{
    // Up to three names are written out; of five left out, three are named and the other two
    // counted. The slash in "empty/" marks a folder.
    const std::pair<juce::StringArray, const char*> cases[] = {
        { {}, "" },
        { { "a.txt" }, "Left out, not an image Pixolune reads: a.txt. Pixolune reads PNG, JPEG, GIF, BMP, WebP, TIFF, HEIC or AVIF." },
        { { "a.txt", "b.doc", "empty/", "c.mp3", "d" }, "Left out 5, not images Pixolune reads: a.txt, b.doc, empty/ and 2 more. Pixolune reads" },
    };

    // Any text starts with the empty string, so the case without leftovers also asks that the note
    // is empty.
    for (const auto& [leftOut, expected] : cases)
        EXPECT_TRUE (MainComponent::leftOutNote (leftOut).startsWith (expected) && (*expected != 0 || MainComponent::leftOutNote (leftOut).isEmpty()))
            << MainComponent::leftOutNote (leftOut);
}

TEST (MainComponent, AddingDroppingAndClearingFiles)
{
    Sandbox sandbox;
    Screen screen;
    auto* table = screen.ui().tableLists.getFirst();
    ASSERT_NE (table, nullptr);

    const auto a = makeImages (sandbox.home.dir.getChildFile ("a"), 1);
    const auto b = makeImages (sandbox.home.dir.getChildFile ("b"), 2);
    screen.main->addFiles (a);
    screen.main->addFiles (a);   // listed already: a short notice, no second row
    EXPECT_TRUE (screen.noticeShows ("ALREADY LISTED"));
    EXPECT_EQ (screen.notice().getMessage(), "img0.png is already on the list.");
    screen.main->addFiles (b);
    // An empty list must change nothing, the remembered folder included.
    screen.main->addFiles ({});

    EXPECT_EQ (screen.main->getInputFiles().size(), 3);
    EXPECT_EQ (screen.main->getLastInputFolder(), sandbox.home.dir.getChildFile ("b"));
    EXPECT_EQ (table->getNumRows(), 3);
    EXPECT_EQ (table->getCellText (1, 0), "1");
    // The rows are img0 of a, then img0 and img1 of b, so row 2 is the last file of b.
    EXPECT_EQ (table->getCellText (2, 2), b[1].getFileName());
    EXPECT_EQ (table->getCellText (3, 2), b[1].getParentDirectory().getFullPathName());
    // There is no row 9 and, in the next check, no text for column 6; the answer is empty text and
    // not a failure.
    EXPECT_EQ (table->getCellText (2, 9), "");
    EXPECT_EQ (table->getCellText (6, 0), "");

    // A drop is sorted by content: a folder gives the images in it, other files are named in a note.
    const auto dropped = sandbox.home.dir.getChildFile ("dropped");
    const auto photos = makeImages (dropped.getChildFile ("photos"), 2);
    // The name says image while the content is text. photo.txt below is the reverse, a PNG under a
    // text name.
    const auto notes = dropped.getChildFile ("notes.jpg");
    ASSERT_TRUE (notes.replaceWithText ("milk, eggs"));
    const auto renamed = dropped.getChildFile ("photo.txt");
    ASSERT_TRUE (a[0].copyFileTo (renamed));

    // Nothing is read while dragging: files and folders are welcome, the drop says what it left out.
    EXPECT_TRUE (screen.main->isInterestedInFileDrag ({ notes.getFullPathName() }));
    EXPECT_TRUE (screen.main->isInterestedInFileDrag ({ dropped.getChildFile ("photos").getFullPathName() }));
    // A path that does not exist and a device offer nothing that could be listed, so the drag is
    // declined.
    EXPECT_FALSE (screen.main->isInterestedInFileDrag ({ dropped.getChildFile ("missing.png").getFullPathName(), "/dev/null" }));

    screen.main->filesDropped ({ renamed.getFullPathName(), notes.getFullPathName(), dropped.getChildFile ("photos").getFullPathName() }, 5, 5);
    // Sorting goes on after filesDropped has returned, so the list is polled: three files before,
    // photo.txt and the folder's two make six.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return screen.main->getInputFiles().size() == 6; }, 20000));
    EXPECT_EQ (screen.main->getInputFiles()[3], renamed.getFullPathName());
    // Files keep the order of the dropped paths, and a folder's images take the folder's place.
    EXPECT_EQ (screen.main->getInputFiles()[4], photos[0].getFullPathName());
    EXPECT_TRUE (screen.noticeShows ("SOME FILES LEFT OUT"));
    EXPECT_TRUE (screen.notice().getMessage().startsWith ("Left out, not an image Pixolune reads: notes.jpg.")) << screen.notice().getMessage();

    screen.press ("btn_ClearAll");
    EXPECT_TRUE (screen.dialogShows ("CLEAR ALL?"));
    screen.answer (false);
    EXPECT_EQ (screen.main->getInputFiles().size(), 6);

    screen.press ("btn_ClearAll");
    screen.answer (true);
    EXPECT_TRUE (screen.main->getInputFiles().isEmpty());
    EXPECT_EQ (table->getNumRows(), 0);

    screen.press ("btn_ClearAll");
    EXPECT_FALSE (screen.dialog().isVisible()) << "nothing to clear, nothing to ask";
}

TEST (MainComponent, EditingTheFileList)
{
    Sandbox sandbox;
    Screen screen;
    auto* table = screen.ui().tableLists.getFirst();
    auto* box = table->getTableListBox();
    const auto files = makeImages (sandbox.home.dir.getChildFile ("in"), 4);

    const auto names = [&]
    {
        juce::StringArray left;
        for (const auto& path : screen.main->getInputFiles())
            left.add (juce::File (path).getFileNameWithoutExtension());
        return left.joinIntoString (" ");
    };

    // The rows given must be distinct, since the first is recognised by its value: it replaces the
    // selection and the others add to it.
    const auto select = [&] (const juce::Array<int>& rows)
    {
        box->deselectAllRows();
        for (auto row : rows)   // as clicks do: the first plain, the others with Ctrl
            box->selectRowsBasedOnModifierKeys (row, row == rows.getFirst() ? juce::ModifierKeys() : juce::ModifierKeys (juce::ModifierKeys::ctrlModifier), false);
    };

    // Chooses "Remove" in the menu a right-click opens, with the keyboard as a user could.
    const auto removeThroughMenu = [&]
    {
        auto* cell = box->getCellComponent (2, 0);
        ASSERT_NE (cell, nullptr);
        auto& desktop = juce::Desktop::getInstance();
        // The menu is a desktop window of its own and is added last, so its index equals the count
        // taken here.
        const auto windowsBefore = desktop.getNumComponents();
        table->mouseUp (makeMouseEvent (*cell, { 5.0f, 5.0f }, juce::ModifierKeys::rightButtonModifier));
        // Gives the menu time to open before the windows are counted again.
        runMessageLoop (50);
        ASSERT_EQ (desktop.getNumComponents(), windowsBefore + 1) << "the menu opens";
        auto* menuWindow = desktop.getComponent (windowsBefore);
        // Down highlights the first entry and Return chooses it, so "Remove" has to be first in
        // the menu.
        menuWindow->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
        menuWindow->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        runMessageLoop (50);
    };

    enum class How { deleteKey, backspaceKey, menu };
    // The rows come unsorted: taking 3, 0, 2 away one by one in that order would leave img1 and
    // img2, since no row 2 is left once 3 and 0 are gone. With nothing selected the key removes
    // nothing.
    const struct
    {
        juce::Array<int> selected;
        How how;
        const char* left;
    } cases[] = {
        { { 1 }, How::deleteKey, "img0 img2 img3" },
        { { 3, 0, 2 }, How::menu, "img1" },
        { { 0, 3 }, How::backspaceKey, "img1 img2" },
        { {}, How::deleteKey, "img0 img1 img2 img3" },
    };

    for (const auto& c : cases)
    {
        // The round before ended with an emptied list, so the four files are new to it again.
        screen.main->addFiles (files);
        if (screen.dialog().isVisible())
            screen.answer (true);
        ASSERT_EQ (names(), "img0 img1 img2 img3");

        select (c.selected);
        EXPECT_EQ (table->getSelectedRows().size(), c.selected.size());

        if (c.how == How::menu)
            removeThroughMenu();
        else
            box->keyPressed (juce::KeyPress (c.how == How::deleteKey ? juce::KeyPress::deleteKey : juce::KeyPress::backspaceKey));

        runMessageLoop (20);
        EXPECT_EQ (names(), c.left) << "removing " << c.selected.size() << " row(s)";
        EXPECT_EQ (table->getNumRows(), screen.main->getInputFiles().size());
        // Removing rows asks nothing, unlike clearing the whole list.
        EXPECT_FALSE (screen.dialog().isVisible());

        screen.press ("btn_ClearAll");
        screen.answer (true);
    }

    // A selected row is shown: it is painted in the selection colour, the others are not.
    screen.main->addFiles (files);
    select ({ 2 });
    runMessageLoop (20);
    const auto shot = renderComponent (*screen.main);
    // Takes one pixel, 40 in from the table's right edge and 4 below the row's top; row 2 starts
    // two row heights below the header.
    const auto rowColour = [&] (int row) { return shot.getPixelAt (table->getX() + table->getWidth() - 40, table->getY() + box->getHeaderHeight() + row * box->getRowHeight() + 4); };
    const auto black = juce::Colour (0xFF000000);
    // The expected colour comes from the table's own function, so a new palette does not break the
    // check, while a selection that is not painted does.
    EXPECT_TRUE (coloursNear (rowColour (2), QelTableList::rowBackgroundColour (black, 2, true, true), 2));
    EXPECT_TRUE (coloursNear (rowColour (1), QelTableList::rowBackgroundColour (black, 1, false, true), 2));
    saveArtefact (shot, "file-list-selection.png");
}

TEST (MainComponent, FilesCannotBeRemovedWhileAJobRuns)
{
    Sandbox sandbox;
    // One enormous canvas keeps the job at its first file for seconds, until it is stopped.
    sandbox.writeFormats ("<FORMATS><FORMAT Device=\"Huge\" Width=\"16000\" Height=\"16000\"/></FORMATS>");
    Screen screen;
    auto* box = screen.ui().tableLists.getFirst()->getTableListBox();

    screen.main->addFiles (makeImages (sandbox.home.dir.getChildFile ("in"), 3));
    screen.click (1);
    screen.press ("btn_Start");
    // A job counts as running from the press on, while it is still being planned.
    ASSERT_TRUE (screen.main->isJobRunning());

    box->selectRow (1);
    box->keyPressed (juce::KeyPress (juce::KeyPress::deleteKey));
    runMessageLoop (20);
    EXPECT_TRUE (screen.noticeShows ("JOB RUNNING"));
    EXPECT_EQ (screen.notice().getMessage(), "Files cannot be removed while a job runs.");
    EXPECT_EQ (screen.main->getInputFiles().size(), 3);

    // Until the plan is back there is no job that could be asked to stop.
    ASSERT_TRUE (screen.waitForPlan());
    screen.main->getJob()->requestStop();
    EXPECT_TRUE (runMessageLoopUntil ([&] { return ! screen.main->isJobRunning(); }, 20000, 20));
    EXPECT_EQ (screen.waitForResult(), "STOPPED");
    screen.answer (true);

    box->selectRow (1);
    box->keyPressed (juce::KeyPress (juce::KeyPress::deleteKey));
    runMessageLoop (20);
    EXPECT_EQ (screen.main->getInputFiles().size(), 2) << "once the job is over, rows go again";
}

// Each dropped alone and inside a dropped folder: left out at once with the reason the command line gives.
TEST (MainComponent, WhatADropCannotReadIsNamedWithItsReasonAloneOrInAFolder)
{
    ScopedTempDirectory tmp;
    OddFiles odd;
    const auto folder = tmp.dir.getChildFile ("dropped");
    const auto photos = makeImages (folder, 1);
    // A good PNG under a .jpg name. Without its permissions it can still be seen in the folder,
    // though not opened.
    const auto locked = folder.getChildFile ("locked.jpg");
    ASSERT_TRUE (photos[0].copyFileTo (locked));
    const auto canLock = geteuid() != 0 && chmod (locked.getFullPathName().toRawUTF8(), 0) == 0;   // root reads anything

    // The two texts differ for two rows. A folder dropped by itself is named with a slash, while
    // one met inside another folder is named with its reason; a locked file inside a folder is
    // left for the job to report.
    const struct
    {
        juce::File file;
        juce::String alone, inFolder;   // what a drop leaves out; empty: taken, for the job to read
    } cases[] = {
        { odd.fifo (folder.getChildFile ("fifo.jpg")), "fifo.jpg (a FIFO, not a regular file)", "fifo.jpg (a FIFO, not a regular file)" },
        { OddFiles::socket (folder.getChildFile ("s.png")), "s.png (a socket, not a regular file)", "s.png (a socket, not a regular file)" },
        { OddFiles::link (folder.getChildFile ("zero.jpg")), "zero.jpg (a device, not a regular file)", "zero.jpg (a device, not a regular file)" },
        { OddFiles::loop (folder.getChildFile ("loop.jpg")), "loop.jpg (a link that loops)", "loop.jpg (a link that loops)" },
        { OddFiles::dangling (folder.getChildFile ("gone.png")), "gone.png (a link to nothing)", "gone.png (a link to nothing)" },
        { folder.getChildFile ("sub.jpg"), "sub.jpg/", "sub.jpg (a folder, not a file)" },
        { locked, canLock ? "locked.jpg (cannot be read: Permission denied)" : "", "" },
    };
    // The table above only builds this path, so the folder can be made afterwards, as long as it
    // exists before the first drop is sorted.
    ASSERT_TRUE (folder.getChildFile ("sub.jpg").createDirectory());

    // One drop of the whole folder serves all the cases; its lists are compared row by row below.
    const auto whole = MainComponent::sortDrop ({ folder.getFullPathName() });
    EXPECT_EQ (whole.images, juce::Array<juce::File> ({ photos[0], locked }));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName());
        const auto alone = MainComponent::sortDrop ({ c.file.getFullPathName() });
        EXPECT_EQ (alone.leftOut.joinIntoString ("; "), c.alone);
        // An empty reason means that the file was taken, which happens to the locked one when the
        // test runs as root.
        EXPECT_EQ (alone.images.size(), c.alone.isEmpty() ? 1 : 0);
        // For the locked file inFolder is empty, and contains then looks for an empty entry, which
        // must not be there either.
        EXPECT_EQ (whole.leftOut.contains (c.inFolder), c.inFolder.isNotEmpty()) << whole.leftOut.joinIntoString ("; ");
    }

    // Seven cases less the locked file. A higher count would mean that something was left out
    // which no case names.
    EXPECT_EQ (whole.leftOut.size(), 6) << whole.leftOut.joinIntoString ("; ");
    EXPECT_FALSE (odd.hadToLetGo()) << "something waited in an open";
}

// A FIFO would hold any open of it until a writer comes; the watchdog is that writer, late.
TEST (MainComponent, FifosSocketsAndDevicesAreLeftOutUnopenedAndTheWindowNeverWaits)
{
    Sandbox sandbox;
    Screen screen;
    OddFiles odd;
    const auto folder = sandbox.home.dir.getChildFile ("dropped");
    const auto photos = makeImages (folder, 2);
    odd.fifo (folder.getChildFile ("x.jpg"));
    // This FIFO has no image extension and is passed over silently: the note below counts four,
    // and the one it does not name is zero.png.
    odd.fifo (folder.getChildFile ("pipe"));
    OddFiles::socket (folder.getChildFile ("s.png"));
    OddFiles::link (folder.getChildFile ("zero.png"));
    // Lies outside the folder, so a FIFO dropped by itself is covered too.
    const auto loose = odd.fifo (sandbox.home.dir.getChildFile ("loose.png"));
    const auto single = makeImages (sandbox.home.dir.getChildFile ("single"), 1, "one");

    // A drop returns at once; its result comes back later, in the order of the paths.
    screen.main->filesDropped ({ loose.getFullPathName(), folder.getFullPathName(), single[0].getFullPathName() }, 5, 5);
    // Still empty right after the call: the paths are looked at elsewhere, and the result is taken
    // in when the message loop runs.
    EXPECT_TRUE (screen.main->getInputFiles().isEmpty());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return screen.noticeShows ("SOME FILES LEFT OUT"); }, 30000));
    EXPECT_EQ (screen.main->getInputFiles().joinIntoString ("\n"),
               photos[0].getFullPathName() + "\n" + photos[1].getFullPathName() + "\n" + single[0].getFullPathName());
    EXPECT_EQ (screen.notice().getMessage(), "Left out 4, not images Pixolune reads: loose.png (a FIFO, not a regular file), "
                                             "s.png (a socket, not a regular file), x.jpg (a FIFO, not a regular file) and 1 more. "
                                             "Pixolune reads " + ImageDecoders::describeFormats() + ".");
    runMessageLoop (300);
    saveArtefact (renderComponent (*screen.main), "drop-left-out.png");

    // Named directly, as the file chooser gives them, they stay off the list too.
    screen.main->addFiles ({ loose, folder.getChildFile ("zero.png") });
    // addFiles does its own check as well, so the list stays at the three images of the drop.
    EXPECT_EQ (screen.main->getInputFiles().size(), 3);
    EXPECT_TRUE (screen.noticeShows ("SOME FILES LEFT OUT"));
    EXPECT_TRUE (screen.notice().getMessage().startsWith ("Left out 2, not images Pixolune reads: loose.png (a FIFO, not a regular file), "
                                                          "zero.png (a device, not a regular file).")) << screen.notice().getMessage();
    EXPECT_FALSE (screen.main->isInterestedInFileDrag ({ loose.getFullPathName() }));

    // A window closed while its drop is sorted is never called back.
    screen.main->filesDropped ({ folder.getFullPathName() }, 5, 5);
    screen.main->removeFromDesktop();
    screen.main.reset();
    // A result posted by the sorting after the window has gone would be delivered during this
    // time.
    runMessageLoop (200);

    EXPECT_FALSE (odd.hadToLetGo()) << "something waited in an open";
}

TEST (MainComponent, HelpPanelShowsTheManual)
{
    Sandbox sandbox;
    Screen screen;
    EXPECT_EQ (screen.ui().findLabel ("lbl_VersionInfo")->getText(), "v.1.0.0");

    screen.press ("btn_Help");
    EXPECT_EQ (screen.ui().tabs->getCurrentTabName(), "HELP");
    auto* help = dynamic_cast<QelHtmlTextEdit*> (screen.ui().findComponent ("text_Help"));
    ASSERT_NE (help, nullptr);
    EXPECT_TRUE (help->getTextEditor()->getText().contains ("Pixolune"));
    // The lists of formats it shows are the ones this build reads, whatever the file says.
    EXPECT_TRUE (help->getTextEditor()->getText().contains ("choose one or more pictures: " + ImageDecoders::describeFormats() + "."));
    // Asserted first, because the filter is called on the next line.
    ASSERT_NE (help->pageFilter, nullptr);
    // HEIC alone goes in and the full list comes out, so the words in the page do not matter.
    EXPECT_EQ (help->pageFilter ("<!--formats-->HEIC<!--/formats-->"), "<!--formats-->" + ImageDecoders::describeFormats() + "<!--/formats-->");
    screen.press ("btn_Help_close");
    EXPECT_EQ (screen.ui().tabs->getCurrentTabName(), "MAIN");
}

// Pixolune has no web site: About shows the manual, which opens with the maker and the licence,
// unless a home page is set, which then opens instead.
TEST (MainComponent, AboutShowsTheManualUnlessAHomePageIsSet)
{
    Sandbox sandbox;
    Screen screen;
    // Fresh settings hold no home page, so the button leads to the manual.
    screen.press ("btn_About");
    EXPECT_EQ (screen.ui().tabs->getCurrentTabName(), "HELP");
    auto* help = dynamic_cast<QelHtmlTextEdit*> (screen.ui().findComponent ("text_Help"));
    ASSERT_NE (help, nullptr);
    EXPECT_TRUE (help->getTextEditor()->getText().startsWith ("Pixolune - batch image resizer\nMade by Talvorin, 2026\n"));
    EXPECT_TRUE (help->getTextEditor()->getText().contains ("GNU General Public License, version 3 or later"));
}

TEST (MainComponent, AJobWritesEveryFormatAndSucceeds)
{
    Sandbox sandbox;
    // The formats are now "Full HD", "F1" and "../up"; the last would lead out of the output
    // folder if it were used as a path.
    sandbox.writeFormats (formatsXml (3) .replace ("F0", "Full HD").replace ("F2", "../up"));
    // The same name from another folder must not replace img3's output.
    sandbox.home.dir.getChildFile ("twin").createDirectory();
    const auto twin = writeImageFile (sandbox.home.dir.getChildFile ("twin/img3.png"), solidImage (60, 40, juce::Colours::blue));
    Screen screen;
    const auto output = sandbox.home.dir.getChildFile ("out");
    screen.main->getSettings()->setValue ("OutputFolder", output.getFullPathName());
    // The old screen goes before the new one is built. A plain assignment would build the new one
    // first and have both alive over one settings file.
    screen.main.reset();
    screen.main = std::make_unique<MainComponent>();

    screen.main->addFiles (makeImages (sandbox.home.dir.getChildFile ("in"), 10));
    // The eleventh input shares its name, img3.png, with one of the ten.
    screen.main->addFiles ({ twin });
    for (int n : { 1, 2, 3 })
        screen.click (n);

    // START answers before the message loop runs again, that is within the frame: each bar
    // names its format and says the job is being planned, which happens elsewhere.
    const char* names[] = { "Full HD", "F1", "../up" };
    // press is not used here: it would run the message loop, and the planning text could be gone
    // before it is read.
    screen.main->handleWidgetEvent ("btn_Start");
    EXPECT_TRUE (screen.main->isPlanning());
    EXPECT_TRUE (screen.main->isJobRunning());
    ASSERT_EQ (screen.main->getProgressLabels().size(), 3);
    for (int slot = 0; slot < 3; ++slot)
    {
        auto* label = screen.main->getProgressLabels()[slot];
        EXPECT_TRUE (label->isVisible());
        // The bars are stacked upwards in steps of 30, with their tops at 410, 380 and 350.
        EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (10, 410 - 30 * slot, 1004, 30));
        EXPECT_EQ (label->getText(), juce::String (names[slot]) + juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 planning 11 inputs\xe2\x80\xa6")));
    }

    EXPECT_EQ (screen.waitForResult(), "SUCCESS");
    // Eleven inputs in three formats make 33 files. The home folder is written as "~".
    EXPECT_EQ (screen.dialog().getMessage(), "All files have been converted.\n33 files written in 3 formats to ~/out.");
    for (int slot = 0; slot < 3; ++slot)
    {
        auto* label = screen.main->getProgressLabels()[slot];
        EXPECT_FALSE (label->isVisible());
        // The label is hidden by now, so the last text it was given is read. The eleventh input is
        // the twin, hence img3.png at 11/11.
        EXPECT_EQ (label->getPendingText(), juce::String (names[slot]) + juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 img3.png 11/11")));
    }

    // Device names become single folders inside the output folder.
    for (const auto& [folder, width] : { std::pair { "Full HD", 40 }, std::pair { "F1", 41 }, std::pair { ".._up", 42 } })
    {
        const auto dir = output.getChildFile (folder);
        // The second img3 gets a number in its output name. Without it one file would replace the
        // other and the count would be 10.
        EXPECT_EQ (dir.getNumberOfChildFiles (juce::File::findFiles), 11) << folder;
        EXPECT_TRUE (dir.getChildFile ("img3 (2).jpg").existsAsFile()) << folder;
        const auto image = juce::ImageFileFormat::loadFrom (dir.getChildFile ("img3.jpg"));
        // The image is decoded and measured, so a file that merely exists is not enough.
        EXPECT_EQ (image.getWidth(), width) << folder;
        EXPECT_EQ (image.getHeight(), 30) << folder;
    }
    // The device "../up" became the folder ".._up"; used unchanged it would have led here, beside
    // the output folder.
    EXPECT_FALSE (sandbox.home.dir.getChildFile ("up").exists());
}

TEST (MainComponent, UnreadableFilesOrAMissingFolderEndInError)
{
    Sandbox sandbox;
    sandbox.writeFormats (formatsXml (2));
    Screen screen;
    auto files = makeImages (sandbox.home.dir.getChildFile ("in"), 3);
    // The unreadable file stands between good ones, and its name passes for an image until the
    // content is read.
    files.insert (1, sandbox.home.dir.getChildFile ("in/broken.png"));
    files[1].replaceWithText ("not an image");
    screen.main->addFiles (files);
    screen.click (1);
    screen.click (2);

    screen.press ("btn_Start");
    EXPECT_EQ (screen.waitForResult(), "ERROR");
    const auto report = screen.main->getReportFile();
    // The dialog gives the bare file name, the report the full path.
    EXPECT_EQ (screen.dialog().getMessage(), "Some images could not be read:\nbroken.png: not a PNG, JPEG, GIF, BMP, WebP, TIFF, HEIC or AVIF image\n"
                                             "Report: ~/.config/Talvorin/Pixolune/JobReport.txt");
    EXPECT_TRUE (report.loadFileAsString().contains (files[1].getFullPathName() + ": not a PNG, JPEG, GIF, BMP, WebP, TIFF, HEIC or AVIF image"));
    runMessageLoop (300);   // the dialog fades in
    saveArtefact (renderComponent (*screen.main), "error-dialog.png");

    // It offers the report, which opens in the desktop's program.
    {
        // Put in place before the button is used, so that the request reaches the fake and not the
        // desktop's own program.
        FakeOpener opener;
        auto& openReport = screen.dialog().getActionButton();
        ASSERT_TRUE (openReport.isVisible());
        EXPECT_EQ (openReport.getButtonText(), "OPEN REPORT");
        openReport.mouseUp (makeMouseEvent (openReport, { 10.0f, 10.0f }, juce::ModifierKeys::leftButtonModifier));
        EXPECT_FALSE (screen.dialog().isVisible());
        // The opener runs as a separate process, so what it was given is known only some time
        // after the click.
        ASSERT_TRUE (runMessageLoopUntil ([&] { return opener.opened().size() == 1; }, 20000));
        EXPECT_EQ (opener.opened()[0], report.getFullPathName());
    }

    // Mended and run again: a report of the earlier failure must not stay as if it were this job's.
    writeImageFile (files[1], solidImage (60, 40, juce::Colours::green));
    screen.press ("btn_Start");
    EXPECT_EQ (screen.waitForResult(), "SUCCESS");
    EXPECT_FALSE (report.exists());
    screen.answer (true);

    // An output "folder" that is a file cannot hold the format folders: the job does not start.
    const auto blocked = sandbox.home.dir.getChildFile ("blocked");
    // A file stands where the folder should be, so no sub-folder can be made there, whatever the
    // permissions are.
    blocked.replaceWithText ("a file");
    screen.main->getSettings()->setValue ("OutputFolder", blocked.getFullPathName());
    screen.main.reset();
    screen.main = std::make_unique<MainComponent>();
    screen.main->addFiles (makeImages (sandbox.home.dir.getChildFile ("in2"), 2));
    // Both switches came back on with the settings, so this click turns the first off; the second
    // still gives START a format.
    screen.click (1);
    screen.press ("btn_Start");
    // The folder problem is found while planning, so the answer is there once the plan is back.
    ASSERT_TRUE (screen.waitForPlan());
    EXPECT_TRUE (screen.dialogShows ("CANNOT START"));
    EXPECT_TRUE (screen.dialog().getMessage().contains (blocked.getFullPathName() + " cannot be created")) << screen.dialog().getMessage();
}

TEST (MainComponent, StoppingAJobAndRefusingASecondOne)
{
    Sandbox sandbox;
    sandbox.writeFormats ("<FORMATS><FORMAT Device=\"Big\" Width=\"3000\" Height=\"3000\"/></FORMATS>");
    Screen screen;
    // Sixty inputs at 3000 x 3000 leave time for the second press and the two questions below.
    screen.main->addFiles (makeImages (sandbox.home.dir.getChildFile ("in"), 60));
    screen.click (1);

    screen.press ("btn_Start");
    ASSERT_TRUE (screen.main->isJobRunning());

    // The first job may still be in its planning here; a second press is refused all the same.
    screen.press ("btn_Start");
    EXPECT_TRUE (screen.noticeShows ("JOB RUNNING"));
    ASSERT_TRUE (screen.waitForPlan());
    EXPECT_EQ (screen.main->getJob()->getNumFormats(), 1);

    // Several files are written at once; the bar counts them in list order.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return screen.main->getProgressLabels()[0]->getText().contains ("img"); }, 20000, 20));
    runMessageLoop (50);
    saveArtefact (renderComponent (*screen.main), "progress-bar.png");
    EXPECT_TRUE (screen.main->getProgressLabels()[0]->getText().startsWith (juce::CharPointer_UTF8 ("Big \xc2\xb7 img")))
        << screen.main->getProgressLabels()[0]->getText();

    // A click on a bar asks first; cancelling leaves the job running.
    auto* label = screen.main->getProgressLabels()[0];
    label->onMouseClick (makeMouseEvent (*label, {}));
    runMessageLoop (20);
    EXPECT_TRUE (screen.dialogShows ("STOP?"));
    screen.answer (false);
    EXPECT_TRUE (screen.main->isJobRunning());

    // Asked afresh, since the cancelled question changed nothing; this time it is confirmed.
    label->onMouseClick (makeMouseEvent (*label, {}));
    runMessageLoop (20);
    screen.answer (true);
    runMessageLoop (100);
    EXPECT_FALSE (label->isVisible());

    // A stopped job says so, with what was written.
    EXPECT_EQ (screen.waitForResult (4000), "STOPPED");
    const auto written = screen.main->getOutputFolder().getChildFile ("Big").getNumberOfChildFiles (juce::File::findFiles);
    // More than none shows that the stop came during the work, fewer than 60 that it took effect.
    EXPECT_GT (written, 0);
    EXPECT_LT (written, 60);
    // The count in the text has to equal the files found in the folder, so a file abandoned
    // halfway may neither stay there nor be counted.
    EXPECT_TRUE (screen.dialog().getMessage().startsWith ("Stopped. Written: Big " + juce::String (written) + "/60."))
        << screen.dialog().getMessage();
    screen.answer (true);

    // A stop confirmed while the worker finishes its last file is still a stop, never SUCCESS.
    screen.main->getSettings()->setValue ("OutputFolder", sandbox.home.dir.getChildFile ("out2").getFullPathName());
    screen.main.reset();
    screen.main = std::make_unique<MainComponent>();
    screen.main->addFiles (makeImages (sandbox.home.dir.getChildFile ("one"), 1));
    // No click is needed: "Big" was chosen before and comes back with the settings.
    screen.press ("btn_Start");
    ASSERT_TRUE (screen.waitForPlan());
    // Sleeping instead of running the message loop keeps the job's end undelivered, so abortJob
    // comes after the work is done but before the screen has heard of it.
    while (! screen.main->getJob()->isFinished())
        juce::Thread::sleep (5);
    screen.main->abortJob();
    EXPECT_EQ (screen.waitForResult (4000), "STOPPED");
}

TEST (MainComponent, ClosingDuringALargeImageIsQuickAndLeavesNoTemporaryFile)
{
    Sandbox sandbox;
    sandbox.writeFormats ("<FORMATS><FORMAT Device=\"Huge\" Width=\"16000\" Height=\"16000\"/></FORMATS>");
    Screen screen;
    screen.main->addFiles (makeImages (sandbox.home.dir.getChildFile ("in"), 3));
    screen.click (1);
    screen.press ("btn_Start");
    // Leaves time for the plan to come back and the first image to be under way.
    runMessageLoop (300);

    // The window's content goes, stopping the job inside its first image, which would take
    // seconds: a stop noticed only after it would leave that output behind.
    screen.main.reset();

    // No output folder was set, so the format's folder would be on the temporary desktop.
    const auto folder = sandbox.home.dir.getChildFile ("Desktop/Huge");
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0) << "no output and no temporary file";
}

TEST (MainComponent, WorkersEndingAfterTheWindowClosedFindNobody)
{
    // Each worker posts its end to the window; here those posts are still queued, or are made
    // from inside the window's destructor, when it goes. Under AddressSanitizer one that
    // reached the deleted window fails here.
    for (const auto waitForTheEnds : { true, false })
    {
        SCOPED_TRACE (waitForTheEnds ? "ends queued before closing" : "closed while the workers write");
        Sandbox sandbox;
        // The replacement changes the first digit of a width only: 40 becomes 1500, 41 becomes
        // 1501, up to 1503. With a height of 1500 an image takes noticeable time to write.
        sandbox.writeFormats (formatsXml (4).replace ("Width=\"4", "Width=\"150").replace ("Height=\"30\"", "Height=\"1500\""));
        Screen screen;
        // Two files let the workers finish while they are waited for; forty keep them busy when
        // the window goes.
        screen.main->addFiles (makeImages (sandbox.home.dir.getChildFile ("in"), waitForTheEnds ? 2 : 40));
        for (int n = 1; n <= 4; ++n)
            screen.click (n);

        screen.main->handleWidgetEvent ("btn_Start");
        ASSERT_TRUE (screen.waitForPlan());

        // Waited for without the message loop, so that every end stays queued.
        for (int waited = 0; waitForTheEnds && ! screen.main->getJob()->isFinished() && waited < 20000; waited += 5)
            juce::Thread::sleep (5);

        // Makes sure that the round is in the state it is named after before the window is closed.
        ASSERT_EQ (screen.main->getJob()->isFinished(), waitForTheEnds);

        screen.main->removeFromDesktop();
        screen.main.reset();
        // The window is gone; running the loop now delivers whatever was still queued for it.
        runMessageLoop (100);

        if (waitForTheEnds)
            for (int n = 0; n < 4; ++n)
                EXPECT_EQ (sandbox.home.dir.getChildFile ("Desktop/F" + juce::String (n)).getNumberOfChildFiles (juce::File::findFiles), 2);
    }
}

namespace
{
// The list in the settings folder. Sandbox::writeFormats writes the one in the working folder.
juce::File settingsFormats (const Sandbox& sandbox) { return sandbox.home.dir.getChildFile (".config/Talvorin/Pixolune/Formats.xml"); }

juce::String onSwitches (Screen& screen)
{
    juce::StringArray on;
    // Hidden switches are left out even when they are on. The size in brackets is cut, so
    // "Instagram (1080 x 1080)" gives "Instagram".
    for (int n = 1; n <= 12; ++n)
        if (screen.toggle (n)->isVisible() && screen.toggle (n)->getToggleState())
            on.add (screen.toggle (n)->getButtonText().upToFirstOccurrenceOf (" (", false, false));
    return on.joinIntoString (", ");
}

void saveScreen (Screen& screen, const juce::String& name)
{
    saveArtefact (renderComponent (*screen.main), name);
}
} // namespace

// A choice is kept by name: another list turns on only the formats of the names chosen.
TEST (MainComponent, FormatsComeBackByNameAcrossTwoLists)
{
    Sandbox sandbox;
    ASSERT_TRUE (settingsFormats (sandbox).getParentDirectory().createDirectory());
    const juce::String custom ("<FORMATS><FORMAT Device=\"Web\" Width=\"1600\" Height=\"900\" Type=\"webp\"/>"
                               "<FORMAT Device=\"Instagram\" Width=\"1080\" Height=\"1080\" Fit=\"cover\"/>"
                               "<FORMAT Device=\"Play Store Icon\" Width=\"512\" Height=\"512\" Type=\"png\" Background=\"transparent\"/></FORMATS>");
    ASSERT_TRUE (settingsFormats (sandbox).replaceWithText (custom));
    {
        Screen screen;
        screen.click (1);
        screen.click (2);
        EXPECT_EQ (onSwitches (screen), "Web, Instagram");
        saveScreen (screen, "formats-by-name-custom.png");
    }

    // Without the file the built-in list is used. Of the two names chosen it has Instagram but not
    // Web.
    ASSERT_TRUE (settingsFormats (sandbox).deleteFile());
    {
        Screen screen;
        EXPECT_EQ (onSwitches (screen), "Instagram") << "nothing else of the built-in list was chosen";
        // Instagram was second in the custom list and is eighth here; a choice kept by position
        // would have turned on switches 1 and 2.
        EXPECT_EQ (screen.main->getFormatSelection(), "7,");
        saveScreen (screen, "formats-by-name-built-in.png");
        // Changes the choice while Web has no switch. Storing just what the switches show would
        // lose Web at this point.
        screen.click (11);   // VGA
    }

    ASSERT_TRUE (settingsFormats (sandbox).replaceWithText (custom));
    {
        Screen screen;
        EXPECT_EQ (onSwitches (screen), "Web, Instagram") << "Web stayed chosen while the built-in list had no switch for it";
    }
}

TEST (MainComponent, FormatsXmlOfTheSettingsFolderWinsAndTheScreenNamesIt)
{
    Sandbox sandbox;
    ASSERT_TRUE (settingsFormats (sandbox).getParentDirectory().createDirectory());
    // One format here and two in the working folder, so the number of visible switches also tells
    // which file was read.
    ASSERT_TRUE (settingsFormats (sandbox).replaceWithText ("<FORMATS><FORMAT Device=\"Mine\" Width=\"10\" Height=\"20\" Fit=\"exact\"/></FORMATS>"));
    sandbox.writeFormats ("<FORMATS><FORMAT Device=\"Here\" Width=\"30\" Height=\"40\"/><FORMAT Device=\"Two\" Width=\"30\" Height=\"40\"/></FORMATS>");

    const auto line = [] (Screen& screen) { return screen.ui().findLabel ("lbl_FormatsSource")->getText(); };
    {
        Screen screen;
        // The fit "exact" is shown after the size; an entry without Fit, such as "Two" below,
        // shows its size alone.
        EXPECT_EQ (screen.toggle (1)->getButtonText(), juce::String::fromUTF8 ("Mine (10 x 20 \xc2\xb7 exact)"));
        EXPECT_FALSE (screen.toggle (2)->isVisible());
        EXPECT_EQ (line (screen), "Formats from " + settingsFormats (sandbox).getFullPathName());
        EXPECT_TRUE (screen.ui().findLabel ("lbl_FormatsSource")->isShowing());
        saveScreen (screen, "formats-from-settings-folder.png");
    }

    ASSERT_TRUE (settingsFormats (sandbox).deleteFile());
    {
        Screen screen;
        EXPECT_EQ (screen.toggle (2)->getButtonText(), "Two (30 x 40)");
        EXPECT_EQ (line (screen), "Formats from " + sandbox.cwd.dir.getChildFile ("Formats.xml").getFullPathName());
    }

    ASSERT_TRUE (sandbox.cwd.dir.getChildFile ("Formats.xml").deleteFile());
    {
        Screen screen;
        // Names both places that were searched, the settings folder first, so a user can see where
        // a list would be found.
        EXPECT_EQ (line (screen), "Built-in formats: no Formats.xml in " + settingsFormats (sandbox).getParentDirectory().getFullPathName()
                                      + " or " + sandbox.cwd.dir.getFullPathName());
        EXPECT_TRUE (screen.ui().findLabel ("lbl_FormatsSource")->getTooltip().contains (settingsFormats (sandbox).getFullPathName()));
    }

    // A broken file is not passed over in favour of the built-in list: the switches stay hidden
    // and the line names the file.
    ASSERT_TRUE (settingsFormats (sandbox).replaceWithText ("not xml"));
    {
        Screen screen;
        EXPECT_TRUE (screen.dialogShows ("FORMAT DEFINITIONS"));
        EXPECT_EQ (line (screen), "Formats.xml could not be read: " + settingsFormats (sandbox).getFullPathName());
        for (int n = 1; n <= 12; ++n)
            EXPECT_FALSE (screen.toggle (n)->isVisible()) << n;
    }
}

// Name, folder, pixel size and file size, read off the message thread; unreadable files marked.
TEST (MainComponent, TheFileTableShowsNameFolderPixelsAndSize)
{
    Sandbox sandbox;
    Screen screen;
    auto* table = screen.ui().tableLists.getFirst();
    ASSERT_NE (table, nullptr);

    const auto folder = sandbox.home.dir.getChildFile ("photos");
    ASSERT_TRUE (folder.createDirectory());
    const auto png = writeImageFile (folder.getChildFile ("shot.png"), solidImage (320, 200, juce::Colours::orange));
    const auto jpeg = writeImageFile (folder.getChildFile ("photo.jpg"), noiseImage (64, 48, 7));
    const auto broken = folder.getChildFile ("broken.png");
    ASSERT_TRUE (broken.replaceWithText ("not a picture"));

    screen.main->addFiles ({ png, jpeg, broken });
    EXPECT_EQ (table->getCellText (4, 0), juce::String::charToString (0x2026)) << "nothing is read on the message thread";
    // The count is right at once, as no file has to be read for it; the number of unreadable ones
    // joins it later.
    EXPECT_EQ (screen.ui().findLabel ("lbl_FileCount")->getText(), "3 files");
    // The ellipsis stands for a value that is not read yet, so this waits for the broken file's
    // verdict and the photo's pixel size.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return table->getCellText (4, 2) == "unreadable" && table->getCellText (4, 1) != juce::String::charToString (0x2026); }, 10000));
    runMessageLoop (50);

    struct Row
    {
        juce::File file;
        const char* pixels;
    };

    const Row rows[] = { { png, "320 x 200" }, { jpeg, "64 x 48" }, { broken, "unreadable" } };

    for (int row = 0; row < 3; ++row)
    {
        EXPECT_EQ (table->getCellText (1, row), juce::String (row + 1));
        EXPECT_EQ (table->getCellText (2, row), rows[row].file.getFileName());
        EXPECT_EQ (table->getCellText (3, row), folder.getFullPathName());
        EXPECT_EQ (table->getCellText (4, row), rows[row].pixels);
        // The unreadable file shows its size on disk too, since that needs no decoding.
        EXPECT_EQ (table->getCellText (5, row), juce::File::descriptionOfSizeInBytes (rows[row].file.getSize()));
    }

    EXPECT_EQ (screen.ui().findLabel ("lbl_FileCount")->getText(), "3 files, 1 unreadable");

    // What the labels of the rows show, not only what the table would give them.
    juce::StringArray shown;
    for (int column = 2; column <= 5; ++column)
        if (auto* cell = dynamic_cast<juce::Label*> (table->getTableListBox()->getCellComponent (column, 0)))
            shown.add (cell->getText());
    EXPECT_EQ (shown.joinIntoString ("|"), "shot.png|" + folder.getFullPathName() + "|320 x 200|" + juce::File::descriptionOfSizeInBytes (png.getSize()));

    saveScreen (screen, "file-table-columns.png");
}

TEST (MainComponent, TheEmptyListShowsItsHintAndADragFramesIt)
{
    Sandbox sandbox;
    Screen screen;
    auto* table = screen.ui().tableLists.getFirst();
    auto* view = screen.main->getFileListView();
    ASSERT_NE (view, nullptr);

    // Light text in the middle of the table's body: the hint, drawn on black.
    const auto hintArea = table->getBounds().withTrimmedTop (30).withSizeKeepingCentre (500, 40);
    // Renders the screen anew at each call and counts bright pixels, so it tests what is drawn and
    // not just a flag.
    const auto lightPixels = [&]
    {
        const auto shot = renderComponent (*screen.main);
        return countPixels (shot, hintArea, [] (juce::Colour c) { return c.getBrightness() > 0.5f; });
    };

    EXPECT_TRUE (view->isHintShown());
    EXPECT_EQ (screen.ui().findLabel ("lbl_FileCount")->getText(), "No files");
    EXPECT_GT (lightPixels(), 200);
    saveScreen (screen, "file-list-empty-hint.png");

    // Dragging files over frames the list; leaving or dropping ends it.
    const auto frameColour = [&]
    {
        // One pixel in from the table's left edge at half its height, where a frame around the
        // list passes.
        const auto shot = renderComponent (*screen.main);
        return shot.getPixelAt (table->getX() + 1, table->getBounds().getCentreY());
    };
    const auto images = makeImages (sandbox.home.dir.getChildFile ("in"), 1);
    screen.main->fileDragEnter ({ images[0].getFullPathName() }, 10, 10);
    EXPECT_TRUE (coloursNear (frameColour(), FileListView::highlightColour(), 8)) << frameColour().toDisplayString (true);
    saveScreen (screen, "file-list-drag-highlight.png");
    screen.main->fileDragExit ({});
    // With a tolerance as wide as 60 the colour has to be clearly different, so a faint rest of
    // the frame would fail.
    EXPECT_FALSE (coloursNear (frameColour(), FileListView::highlightColour(), 60));
    screen.main->fileDragEnter ({ images[0].getFullPathName() }, 10, 10);
    screen.main->filesDropped ({ images[0].getFullPathName() }, 10, 10);
    // Checked before the message loop runs: the frame ends with the drop itself and not with the
    // later result.
    EXPECT_FALSE (view->isHighlighted());

    ASSERT_TRUE (runMessageLoopUntil ([&] { return screen.main->getInputFiles().size() == 1; }, 10000));
    EXPECT_FALSE (view->isHintShown());
    EXPECT_EQ (lightPixels(), 0) << "one row at the top, nothing in the middle";
    EXPECT_EQ (screen.ui().findLabel ("lbl_FileCount")->getText(), "1 file");

    screen.press ("btn_ClearAll");
    screen.answer (true);
    EXPECT_TRUE (view->isHintShown());
    EXPECT_EQ (screen.ui().findLabel ("lbl_FileCount")->getText(), "No files");
}

TEST (MainComponent, AddedRowsAreScrolledToAndLongListsKeepTheirNumbersWhole)
{
    Sandbox sandbox;
    Screen screen;
    auto* box = screen.ui().tableLists.getFirst()->getTableListBox();

    screen.main->addFiles (makeImages (sandbox.home.dir.getChildFile ("first"), 30));
    // The first of these five is row 30, counted from 0, and is the row that has to be in view.
    screen.main->addFiles (makeImages (sandbox.home.dir.getChildFile ("more"), 5, "more"));

    const auto top = box->getViewport()->getViewPositionY();
    const auto height = box->getViewport()->getViewHeight();
    const auto rowTop = 30 * box->getRowHeight();
    // Together with the next check this says that row 30 lies wholly between the upper and lower
    // edge of the view.
    EXPECT_LE (top, rowTop);
    EXPECT_GE (top + height, rowTop + box->getRowHeight()) << "the first added row is in view";

    // The number column is as wide as the longest number needs: none is cut short.
    auto* table = screen.ui().tableLists.getFirst();
    auto& header = box->getHeader();
    // Room for five digits is kept from the start, although 35 rows need two.
    EXPECT_GE (header.getColumnWidth (1), FileListView::numberColumnWidth (table->getCellFont(), 99999));
    const auto total = header.getTotalWidth();

    juce::Array<juce::File> many;
    for (int i = 0; i < 100000; ++i)
        many.add (sandbox.home.dir.getChildFile ("missing").getChildFile (juce::String (i) + ".png"));
    screen.main->addFiles (many);
    EXPECT_GE (header.getColumnWidth (1), FileListView::numberColumnWidth (table->getCellFont(), screen.main->getInputFiles().size()));
    // If the number column grows, another column has to give up as much, or the rows would no
    // longer fit the table's width.
    EXPECT_EQ (header.getTotalWidth(), total) << "the folders gave the width";
    EXPECT_EQ (header.getColumnName (1), "#");
    EXPECT_EQ (header.getColumnName (3), "Folder");
    // Column ids count from 1 and positions from 0, so Folder is still the third column.
    EXPECT_EQ (header.getIndexOfColumnId (3, false), 2);

    box->scrollToEnsureRowIsOnscreen (screen.main->getInputFiles().size() - 1);
    runMessageLoop (50);
    saveScreen (screen, "file-list-long.png");
}

// What a user meets in one go: a notice that lets the next clicks through, START that
// answers at once, and a SUCCESS that says what it did, offers the folder, gives the
// keyboard back where it was and leaves a line behind.
TEST (MainComponent, ANoticeLetsClicksThroughAndSuccessSaysWhatAndWhereThenGivesTheKeyboardBack)
{
    Sandbox sandbox;
    sandbox.writeFormats (formatsXml (3));
    // Declared before the Screen, so the fake opener is still in place while the screen is
    // destroyed.
    FakeOpener opener;
    Screen screen;
    const auto images = makeImages (sandbox.home.dir.getChildFile ("in"), 4);
    screen.main->addFiles (images);
    // Adds a listed file again to have a notice on show for the clicks that follow.
    screen.main->addFiles ({ images[0] });
    ASSERT_TRUE (screen.noticeShows ("ALREADY LISTED"));

    // Clicks made while the notice shows are taken, as they are made.
    screen.clickOn ("toggle_Format_1");
    screen.clickOn ("toggle_Format_3");
    EXPECT_TRUE (screen.noticeShows ("ALREADY LISTED"));
    EXPECT_EQ (screen.main->getFormatSelection(), "0,2,");
    saveArtefact (renderComponent (*screen.main), "notice-over-the-screen.png");

    screen.clickOn ("btn_Start");
    // The job is short and may be over already, so one that exists is accepted as well as one that
    // runs.
    ASSERT_TRUE (screen.main->isJobRunning() || screen.main->getJob() != nullptr) << "START was taken during the notice";
    auto* start = screen.ui().findComponent ("btn_Start");
    // For the same reason the focus may have moved on to the result dialog by now.
    ASSERT_TRUE (start->hasKeyboardFocus (false) || screen.dialog().hasKeyboardFocus (true)) << "the click left the keyboard on START";

    ASSERT_EQ (screen.waitForResult(), "SUCCESS");
    // Four images, the repeated one counted once, in two formats make eight files.
    EXPECT_EQ (screen.dialog().getMessage(), "All files have been converted.\n8 files written in 2 formats to ~/Desktop.");
    EXPECT_TRUE (screen.dialog().getActionButton().isVisible());
    EXPECT_EQ (screen.dialog().getActionButton().getButtonText(), "OPEN FOLDER");
    // Longer than a fade takes, so a dialog that closed by itself would be gone.
    runMessageLoop (QelDialogWindow::fadeMilliseconds + 100);
    EXPECT_TRUE (screen.dialog().isVisible()) << "SUCCESS stays until it is dismissed";
    saveArtefact (renderComponent (*screen.main), "success-dialog.png");

    // Return closes it, and only it: the keyboard is back on START, the manual stays shut.
    pressThroughPeer (*screen.main, juce::KeyPress (juce::KeyPress::returnKey));
    runMessageLoop (50);
    EXPECT_FALSE (screen.dialog().isVisible());
    EXPECT_EQ (screen.ui().tabs->getCurrentTabName(), "MAIN");
    // The focus goes back to the button that had it before the dialog opened, and not to some
    // other one.
    EXPECT_TRUE (start->hasKeyboardFocus (false));
    EXPECT_FALSE (screen.ui().findComponent ("btn_Help")->hasKeyboardFocus (false));

    auto* status = screen.main->getStatusLine();
    ASSERT_NE (status, nullptr);
    EXPECT_TRUE (status->isShowing());
    // What stands between the two parts checked here changes from run to run and is left alone.
    EXPECT_TRUE (status->getText().startsWith ("SUCCESS at ")) << status->getText();
    EXPECT_TRUE (status->getText().endsWith (": 8 files written in 2 formats to ~/Desktop.")) << status->getText();
    saveArtefact (renderComponent (*screen.main), "success-status-line.png");

    // Its folder button opens the output folder.
    screen.main->handleWidgetEvent ("btn_Start");
    // A second run is needed because Return has closed the first dialog; it writes for the same
    // inputs and formats.
    ASSERT_EQ (screen.waitForResult(), "SUCCESS");
    auto& openFolder = screen.dialog().getActionButton();
    openFolder.mouseUp (makeMouseEvent (openFolder, { 10.0f, 10.0f }, juce::ModifierKeys::leftButtonModifier));
    EXPECT_FALSE (screen.dialog().isVisible());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return opener.opened().size() == 1; }, 20000));
    EXPECT_EQ (opener.opened()[0], screen.main->getOutputFolder().getFullPathName());
}

TEST (MainComponent, AStopWhilePlanningStartsNothing)
{
    Sandbox sandbox;
    sandbox.writeFormats (formatsXml (2));
    Screen screen;
    screen.main->addFiles (makeImages (sandbox.home.dir.getChildFile ("in"), 3));
    screen.click (1);

    // The bars are there before the message loop runs again; a click on one asks to stop.
    screen.main->handleWidgetEvent ("btn_Start");
    // The message loop has not run since the press, so the plan cannot have been taken in yet.
    ASSERT_TRUE (screen.main->isPlanning());
    auto* label = screen.main->getProgressLabels()[0];
    ASSERT_NE (label, nullptr);
    EXPECT_TRUE (label->isVisible());
    label->onMouseClick (makeMouseEvent (*label, {}));
    EXPECT_TRUE (screen.dialogShows ("STOP?"));
    // Confirming also runs the message loop, where the finished plan may arrive; it then has to be
    // dropped and not started.
    screen.answer (true);

    ASSERT_TRUE (screen.waitForPlan());
    EXPECT_EQ (screen.waitForResult (4000), "STOPPED");
    EXPECT_EQ (screen.dialog().getMessage(), "Stopped before any file was written.");
    EXPECT_EQ (screen.main->getJob(), nullptr) << "the planned job never started";
    EXPECT_FALSE (label->isVisible());
    EXPECT_FALSE (screen.main->isJobRunning());
    // A folder that was not created counts as empty too, so this holds whether or not planning
    // made one.
    EXPECT_EQ (sandbox.home.dir.getChildFile ("Desktop/F0").getNumberOfChildFiles (juce::File::findFiles), 0);
}

#if JUCE_LINUX
// The output folder's label, the logo and the manual's web links each start the desktop's
// opener; every one is waited for, and one that cannot open says so.
TEST (MainComponent, FoldersAndLinksOpenThroughAReapedOpenerOrSayWhyNot)
{
    Sandbox sandbox;
    // A shell would split this at the spaces, drop the quotes and expand $HOME; the path has to
    // arrive letter for letter.
    const auto folder = sandbox.home.dir.getChildFile ("out \"resized\" $HOME");
    ASSERT_TRUE (folder.createDirectory());
    {
        // Serves only to store the two settings, and is gone before the next screen reads them.
        Screen screen;
        screen.main->getSettings()->setValue ("OutputFolder", folder.getFullPathName());
        screen.main->getSettings()->setValue ("HomePageURL", "https://www.example.com/");
    }

    {
        FakeOpener opener;
        Screen screen;

        // Three clicks in quick succession start three openers, which may run side by side.
        for (int i = 0; i < 3; ++i)
            screen.clickOn ("lbl_DestFolder");

        // With HomePageURL set, the button opens that address instead of the manual.
        screen.clickOn ("btn_About");

        // A web link in the manual, clicked where it is drawn.
        screen.press ("btn_Help");
        auto* help = dynamic_cast<QelHtmlTextEdit*> (screen.ui().findComponent ("text_Help"));
        ASSERT_NE (help, nullptr);
        const auto link = std::find_if (help->getLinks().begin(), help->getLinks().end(),
                                        [] (const QelHtmlTextEdit::HtmlLink& l) { return l.href.startsWith ("http"); });
        ASSERT_NE (link, help->getLinks().end());
        auto* editor = help->getTextEditor();
        // The text's bounds are in the editor's coordinates while the click goes to the component
        // around it, so they are translated first.
        const auto where = help->getLocalArea (editor, editor->getTextBounds ({ link->start, link->end }).getBounds()).getCentre();
        help->mouseUp (makeMouseEvent (*help, where.toFloat()));

        // Three clicks on the folder, the home page and the manual's link make five.
        ASSERT_TRUE (runMessageLoopUntil ([&] { return opener.opened().size() == 5; }, 20000)) << opener.opened().joinIntoString ("\n");
        EXPECT_EQ (opener.opened()[0], folder.getFullPathName()) << "the path whole, through no shell";
        EXPECT_EQ (opener.opened()[2], folder.getFullPathName());
        EXPECT_EQ (opener.opened()[3], "https://www.example.com/");
        EXPECT_EQ (opener.opened()[4], link->href);
        // A child process that has ended stays a zombie until its parent waits for it, so a count
        // of 0 shows that the openers were waited for.
        EXPECT_TRUE (runMessageLoopUntil ([] { return FakeOpener::zombieChildren() == 0; }, 20000)) << FakeOpener::zombieChildren() << " zombies";
        EXPECT_FALSE (screen.main->getNotice()->isVisible()) << screen.main->getNotice()->getMessage();
    }

    // The first case has no opener to start; the second starts one that ends with status 3. The
    // last field is the reason the notice has to give.
    const struct
    {
        bool installed;
        int status;
        juce::String says;
    } cases[] = {
        { false, 0, DesktopOpener::noOpenerProblem },
        { true, 3, "xdg-open found no program for it on this desktop" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.says);
        FakeOpener opener (c.installed, c.status);
        Screen screen;
        screen.clickOn ("lbl_DestFolder");
        ASSERT_TRUE (runMessageLoopUntil ([&] { return screen.noticeShows ("NOT OPENED"); }, 20000));
        EXPECT_EQ (screen.notice().getMessage(), folder.getFullPathName() + " was not opened: " + c.says + ".");
        saveArtefact (renderComponent (*screen.main), c.installed ? "opener-failed.png" : "no-opener.png");
    }
}
#endif
