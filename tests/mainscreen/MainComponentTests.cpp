#include <gtest/gtest.h>

#include "mainscreen/MainComponent.h"
#include "imageio/ImageDecoders.h"
#include "tests/support/OddFiles.h"
#include "tests/support/TestHelpers.h"
#include "uiframework/PluginUI.h"
#include "widgets/QelTableList.h"

namespace
{
/** A fresh home (settings) and working directory (Formats.xml) for one test. */
struct Sandbox
{
    Sandbox() { home.dir.getChildFile ("Desktop").createDirectory(); }

    void writeFormats (const juce::String& xml) { cwd.dir.getChildFile ("Formats.xml").replaceWithText (xml); }

    juce::File settingsFile() const { return home.dir.getChildFile (".config/Talvorin/Pixolune/Pixolune.globals"); }

    ScopedTempHome home;
    ScopedTempWorkingDirectory cwd;
};

juce::String formatsXml (int count)
{
    juce::String xml ("<FORMATS>");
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
        if (main != nullptr)
            main->removeFromDesktop();
    }

    PluginUI& ui() { return *main->getUIContainer(); }
    QelDialogWindow& dialog() { return *main->getDialog(); }

    juce::Button* toggle (int n) { return dynamic_cast<juce::Button*> (ui().findComponent ("toggle_Format_" + juce::String (n))); }

    void press (const juce::String& id)
    {
        main->handleWidgetEvent (id);
        runMessageLoop (20);
    }

    void click (int toggleNumber)
    {
        toggle (toggleNumber)->triggerClick();
        runMessageLoop (20);
    }

    bool dialogShows (const juce::String& title) { return dialog().isVisible() && dialog().getTitle() == title; }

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
        return shown ? dialog().getTitle() : juce::String();
    }

    std::unique_ptr<MainComponent> main;
};

juce::Array<juce::File> makeImages (const juce::File& folder, int count, const juce::String& stem = "img")
{
    juce::Array<juce::File> files;
    folder.createDirectory();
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
                EXPECT_EQ (toggle->getButtonText(), "F" + juce::String (n - 1) + " (" + juce::String (40 + n - 1) + " x 30)");
            }
            else
            {
                EXPECT_FALSE (toggle->isEnabled()) << c.name << n;
                EXPECT_EQ (toggle->getButtonText(), "Format " + juce::String (n));
            }
        }
    }
}

TEST (MainComponent, BrokenFormatFileIsReportedAtStartAndOnStart)
{
    Sandbox sandbox;
    sandbox.writeFormats ("this is not xml");
    sandbox.home.dir.getChildFile (".config/Talvorin/Pixolune").createDirectory();
    sandbox.settingsFile().replaceWithText ("<PROPERTIES><VALUE name=\"FormatSelectionString\" val=\"0,3,\"/></PROPERTIES>");
    Screen screen;

    EXPECT_TRUE (screen.dialogShows ("FORMAT DEFINITIONS"));
    EXPECT_TRUE (screen.dialog().getMessage().startsWith ("Unable to open format definitions.\n")) << screen.dialog().getMessage();
    EXPECT_TRUE (screen.dialog().getMessage().contains (sandbox.cwd.dir.getChildFile ("Formats.xml").getFullPathName()));
    EXPECT_EQ (screen.dialog().getKind(), 2);
    for (int n = 1; n <= 12; ++n)
    {
        EXPECT_FALSE (screen.toggle (n)->isEnabled()) << n << ": placeholders cannot be chosen";
        EXPECT_FALSE (screen.toggle (n)->getToggleState()) << n << ": nor ticked from the stored selection";
    }
    screen.answer (true);

    screen.main->addFiles (makeImages (sandbox.home.dir.getChildFile ("in"), 1));
    screen.press ("btn_Start");
    EXPECT_TRUE (screen.dialogShows ("MISSING FORMAT DEFINITIONS"));
    EXPECT_EQ (screen.dialog().getMessage(), "File format definitions are missing.");
}

TEST (MainComponent, ADamagedSettingsFileIsToldAboutOnceAtStart)
{
    Sandbox sandbox;
    sandbox.home.dir.getChildFile (".config/Talvorin/Pixolune").createDirectory();
    sandbox.settingsFile().replaceWithText ("<PROPERTIES><?x?>x</PROPERTIES>");
    {
        Screen screen;
        EXPECT_TRUE (screen.dialogShows ("SETTINGS RESET"));
        EXPECT_TRUE (screen.dialog().getMessage().contains ("processing instruction followed by text")) << screen.dialog().getMessage();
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
    sandbox.settingsFile().replaceWithText (juce::String::repeatedString ("<a>", 300000));
    Screen screen;
    EXPECT_TRUE (screen.dialogShows ("FORMAT DEFINITIONS"));
    EXPECT_TRUE (screen.dialog().getMessage().startsWith ("Unable to open format definitions.\n")) << screen.dialog().getMessage();
    EXPECT_TRUE (screen.dialog().getMessage().contains ("nesting deeper than 256 levels). It was set aside as")) << screen.dialog().getMessage();
}

TEST (MainComponent, UnusableFormatsAreNamedAndStayOff)
{
    Sandbox sandbox;
    // Eight usable fillers make the thirteenth entry, which has no switch, unusable as well.
    juce::String fillers;
    for (int i = 5; i <= 12; ++i)
        fillers << "<FORMAT Device=\"F" << i << "\" Width=\"40\" Height=\"30\"/>";
    sandbox.writeFormats ("<FORMATS><FORMAT Device=\"Good\" Width=\"40\" Height=\"30\"/>"
                          "<FORMAT Device=\"Zero\" Width=\"0\" Height=\"400\"/>"
                          "<FORMAT Width=\"40\" Height=\"30\"/>"
                          "<FORMAT Device=\"Also good\" Width=\"20\" Height=\"20\"/>"
                          + fillers + "<FORMAT Device=\"Late\" Width=\"0\" Height=\"30\"/></FORMATS>");
    sandbox.home.dir.getChildFile (".config/Talvorin/Pixolune").createDirectory();
    sandbox.settingsFile().replaceWithText ("<PROPERTIES><VALUE name=\"FormatSelectionString\" val=\"0,1,2,12,40,x,-1,\"/></PROPERTIES>");
    Screen screen;

    EXPECT_TRUE (screen.dialogShows ("FORMAT DEFINITIONS"));
    const auto message = screen.dialog().getMessage();
    EXPECT_TRUE (message.contains ("Format 2 \"Zero\"")) << message;
    EXPECT_TRUE (message.contains ("Format 3")) << message;
    EXPECT_FALSE (message.contains ("Good")) << message;
    EXPECT_FALSE (message.contains ("Late")) << message << ": entries after the twelfth are ignored";
    screen.answer (true);

    const bool enabled[] = { true, false, false, true };
    for (int n = 1; n <= 12; ++n)
    {
        EXPECT_EQ (screen.toggle (n)->isEnabled(), n > 4 || enabled[n - 1]) << n;
        EXPECT_EQ (screen.toggle (n)->getToggleState(), n == 1) << n << ": only existing, usable formats come back from the settings";
    }

    // An unusable entry has no real size to show.
    const char* texts[] = { "Good (40 x 30)", "Zero (unusable)", "Format 3 (unusable)", "Also good (20 x 20)" };
    for (int n = 1; n <= 4; ++n)
        EXPECT_EQ (screen.toggle (n)->getButtonText(), texts[n - 1]);

    // START runs exactly the switches on screen.
    screen.main->addFiles (makeImages (sandbox.home.dir.getChildFile ("in"), 1));
    screen.press ("btn_Start");
    ASSERT_NE (screen.main->getJob(), nullptr);
    EXPECT_EQ (screen.main->getJob()->getNumFormats(), 1);
    EXPECT_EQ (screen.waitForResult(), "SUCCESS");
}

TEST (MainComponent, StartChecksAnswerInOrder)
{
    Sandbox sandbox;
    Screen screen;

    // Fresh settings hold "0": no toggle is on, and the list is empty.
    EXPECT_EQ (screen.main->getFormatSelection(), "0");
    screen.press ("btn_Start");
    EXPECT_TRUE (screen.dialogShows ("NOTHING TO PROCESS"));
    EXPECT_EQ (screen.dialog().getMessage(), "Add some files to resize.");
    screen.answer (true);

    screen.main->addFiles (makeImages (sandbox.home.dir.getChildFile ("in"), 1));
    screen.press ("btn_Start");
    EXPECT_TRUE (screen.dialogShows ("SELECT OUTPUT FORMATS")) << "a selection naming no format starts nothing";
    EXPECT_EQ (screen.main->getJob(), nullptr);
    screen.answer (true);

    screen.click (2);
    screen.click (2);   // and off again: empty selection
    EXPECT_EQ (screen.main->getFormatSelection(), "");
    screen.press ("btn_Start");
    EXPECT_TRUE (screen.dialogShows ("SELECT OUTPUT FORMATS"));
    EXPECT_EQ (screen.dialog().getMessage(), "Please select at least one conversion format.");
}

TEST (MainComponent, SelectionStringsFollowTheToggles)
{
    Sandbox sandbox;
    sandbox.writeFormats (formatsXml (12));
    Screen screen;

    for (int n : { 1, 4, 12 })
        screen.click (n);
    EXPECT_EQ (screen.main->getFormatSelection(), "0,3,11,");

    // A toggle that is on but disabled does not count.
    screen.toggle (4)->setEnabled (false);
    screen.click (1);
    EXPECT_EQ (screen.main->getFormatSelection(), "11,");
}

TEST (MainComponent, SettingsComeBackAtTheNextStart)
{
    Sandbox sandbox;
    const auto output = sandbox.home.dir.getChildFile ("out");
    {
        Screen screen;
        EXPECT_TRUE (sandbox.settingsFile().existsAsFile());
        EXPECT_EQ (screen.ui().findLabel ("lbl_DestFolder")->getText(), sandbox.home.dir.getChildFile ("Desktop").getFullPathName());
        screen.click (1);
        screen.click (3);
        screen.main->addFiles (makeImages (sandbox.home.dir.getChildFile ("first"), 1));
        screen.main->getSettings()->setValue ("OutputFolder", output.getFullPathName());
    }

    EXPECT_TRUE (sandbox.settingsFile().loadFileAsString().contains ("0,2,"));
    {
        Screen screen;
        EXPECT_TRUE (screen.toggle (1)->getToggleState());
        EXPECT_FALSE (screen.toggle (2)->getToggleState());
        EXPECT_TRUE (screen.toggle (3)->getToggleState());
        EXPECT_EQ (screen.main->getOutputFolder(), output);
        EXPECT_EQ (screen.ui().findLabel ("lbl_DestFolder")->getText(), output.getFullPathName());
        EXPECT_EQ (screen.main->getLastInputFolder(), sandbox.home.dir.getChildFile ("first"));
        EXPECT_TRUE (screen.main->getInputFiles().isEmpty());
        screen.main->getSettings()->setValue ("FormatSelectionString", "0,2");   // edited by hand
    }
    {
        Screen screen;
        EXPECT_TRUE (screen.toggle (1)->getToggleState());
        EXPECT_FALSE (screen.toggle (3)->getToggleState()) << "the last token is always dropped";
    }
}

TEST (MainComponent, ADropNamesWhatItLeavesOut)
{
    const std::pair<juce::StringArray, const char*> cases[] = {
        { {}, "" },
        { { "a.txt" }, "Left out, not an image Pixolune reads: a.txt. Pixolune reads PNG, JPEG, GIF, BMP, WebP, TIFF, HEIC or AVIF." },
        { { "a.txt", "b.doc", "empty/", "c.mp3", "d" }, "Left out 5, not images Pixolune reads: a.txt, b.doc, empty/ and 2 more. Pixolune reads" },
    };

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
    EXPECT_TRUE (screen.dialogShows ("ALREADY LISTED"));
    EXPECT_EQ (screen.dialog().getMessage(), "img0.png is already on the list.");
    screen.answer (true);
    screen.main->addFiles (b);
    screen.main->addFiles ({});

    EXPECT_EQ (screen.main->getInputFiles().size(), 3);
    EXPECT_EQ (screen.main->getLastInputFolder(), sandbox.home.dir.getChildFile ("b"));
    EXPECT_EQ (table->getNumRows(), 3);
    EXPECT_EQ (table->getCellText (1, 0), "1");
    EXPECT_EQ (table->getCellText (2, 2), b[1].getFullPathName());
    EXPECT_EQ (table->getCellText (2, 9), "");
    EXPECT_EQ (table->getCellText (3, 0), "");

    // A drop is sorted by content: a folder gives the images in it, other files are named in a note.
    const auto dropped = sandbox.home.dir.getChildFile ("dropped");
    const auto photos = makeImages (dropped.getChildFile ("photos"), 2);
    const auto notes = dropped.getChildFile ("notes.jpg");
    ASSERT_TRUE (notes.replaceWithText ("milk, eggs"));
    const auto renamed = dropped.getChildFile ("photo.txt");
    ASSERT_TRUE (a[0].copyFileTo (renamed));

    // Nothing is read while dragging: files and folders are welcome, the drop says what it left out.
    EXPECT_TRUE (screen.main->isInterestedInFileDrag ({ notes.getFullPathName() }));
    EXPECT_TRUE (screen.main->isInterestedInFileDrag ({ dropped.getChildFile ("photos").getFullPathName() }));
    EXPECT_FALSE (screen.main->isInterestedInFileDrag ({ dropped.getChildFile ("missing.png").getFullPathName(), "/dev/null" }));

    screen.main->filesDropped ({ renamed.getFullPathName(), notes.getFullPathName(), dropped.getChildFile ("photos").getFullPathName() }, 5, 5);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return screen.main->getInputFiles().size() == 6; }, 20000));
    EXPECT_EQ (screen.main->getInputFiles()[3], renamed.getFullPathName());
    EXPECT_EQ (screen.main->getInputFiles()[4], photos[0].getFullPathName());
    EXPECT_TRUE (screen.dialogShows ("SOME FILES LEFT OUT"));
    EXPECT_TRUE (screen.dialog().getMessage().startsWith ("Left out, not an image Pixolune reads: notes.jpg.")) << screen.dialog().getMessage();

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
        const auto windowsBefore = desktop.getNumComponents();
        table->mouseUp (makeMouseEvent (*cell, { 5.0f, 5.0f }, juce::ModifierKeys::rightButtonModifier));
        runMessageLoop (50);
        ASSERT_EQ (desktop.getNumComponents(), windowsBefore + 1) << "the menu opens";
        auto* menuWindow = desktop.getComponent (windowsBefore);
        menuWindow->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
        menuWindow->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        runMessageLoop (50);
    };

    enum class How { deleteKey, backspaceKey, menu };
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
        EXPECT_FALSE (screen.dialog().isVisible());

        screen.press ("btn_ClearAll");
        screen.answer (true);
    }

    // A selected row is shown: it is painted in the selection colour, the others are not.
    screen.main->addFiles (files);
    select ({ 2 });
    runMessageLoop (20);
    const auto shot = renderComponent (*screen.main);
    const auto rowColour = [&] (int row) { return shot.getPixelAt (table->getX() + table->getWidth() - 40, table->getY() + box->getHeaderHeight() + row * box->getRowHeight() + 4); };
    const auto black = juce::Colour (0xFF000000);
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
    ASSERT_TRUE (screen.main->isJobRunning());

    box->selectRow (1);
    box->keyPressed (juce::KeyPress (juce::KeyPress::deleteKey));
    runMessageLoop (20);
    EXPECT_TRUE (screen.dialogShows ("JOB RUNNING"));
    EXPECT_EQ (screen.dialog().getMessage(), "Files cannot be removed while a job runs.");
    EXPECT_EQ (screen.main->getInputFiles().size(), 3);
    screen.answer (true);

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
    const auto locked = folder.getChildFile ("locked.jpg");
    ASSERT_TRUE (photos[0].copyFileTo (locked));
    const auto canLock = geteuid() != 0 && chmod (locked.getFullPathName().toRawUTF8(), 0) == 0;   // root reads anything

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
    ASSERT_TRUE (folder.getChildFile ("sub.jpg").createDirectory());

    const auto whole = MainComponent::sortDrop ({ folder.getFullPathName() });
    EXPECT_EQ (whole.images, juce::Array<juce::File> ({ photos[0], locked }));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName());
        const auto alone = MainComponent::sortDrop ({ c.file.getFullPathName() });
        EXPECT_EQ (alone.leftOut.joinIntoString ("; "), c.alone);
        EXPECT_EQ (alone.images.size(), c.alone.isEmpty() ? 1 : 0);
        EXPECT_EQ (whole.leftOut.contains (c.inFolder), c.inFolder.isNotEmpty()) << whole.leftOut.joinIntoString ("; ");
    }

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
    odd.fifo (folder.getChildFile ("pipe"));
    OddFiles::socket (folder.getChildFile ("s.png"));
    OddFiles::link (folder.getChildFile ("zero.png"));
    const auto loose = odd.fifo (sandbox.home.dir.getChildFile ("loose.png"));
    const auto single = makeImages (sandbox.home.dir.getChildFile ("single"), 1, "one");

    // A drop returns at once; its result comes back later, in the order of the paths.
    screen.main->filesDropped ({ loose.getFullPathName(), folder.getFullPathName(), single[0].getFullPathName() }, 5, 5);
    EXPECT_TRUE (screen.main->getInputFiles().isEmpty());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return screen.dialogShows ("SOME FILES LEFT OUT"); }, 30000));
    EXPECT_EQ (screen.main->getInputFiles().joinIntoString ("\n"),
               photos[0].getFullPathName() + "\n" + photos[1].getFullPathName() + "\n" + single[0].getFullPathName());
    EXPECT_EQ (screen.dialog().getMessage(), "Left out 4, not images Pixolune reads: loose.png (a FIFO, not a regular file), "
                                             "s.png (a socket, not a regular file), x.jpg (a FIFO, not a regular file) and 1 more. "
                                             "Pixolune reads " + ImageDecoders::describeFormats() + ".");
    runMessageLoop (300);
    saveArtefact (renderComponent (*screen.main), "drop-left-out.png");
    screen.answer (true);

    // Named directly, as the file chooser gives them, they stay off the list too.
    screen.main->addFiles ({ loose, folder.getChildFile ("zero.png") });
    EXPECT_EQ (screen.main->getInputFiles().size(), 3);
    EXPECT_TRUE (screen.dialogShows ("SOME FILES LEFT OUT"));
    EXPECT_TRUE (screen.dialog().getMessage().startsWith ("Left out 2, not images Pixolune reads: loose.png (a FIFO, not a regular file), "
                                                          "zero.png (a device, not a regular file).")) << screen.dialog().getMessage();
    screen.answer (true);
    EXPECT_FALSE (screen.main->isInterestedInFileDrag ({ loose.getFullPathName() }));

    // A window closed while its drop is sorted is never called back.
    screen.main->filesDropped ({ folder.getFullPathName() }, 5, 5);
    screen.main->removeFromDesktop();
    screen.main.reset();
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
    ASSERT_NE (help->pageFilter, nullptr);
    EXPECT_EQ (help->pageFilter ("<!--formats-->HEIC<!--/formats-->"), "<!--formats-->" + ImageDecoders::describeFormats() + "<!--/formats-->");
    screen.press ("btn_Help_close");
    EXPECT_EQ (screen.ui().tabs->getCurrentTabName(), "MAIN");
}

TEST (MainComponent, AJobWritesEveryFormatAndSucceeds)
{
    Sandbox sandbox;
    sandbox.writeFormats (formatsXml (3) .replace ("F0", "Full HD").replace ("F2", "../up"));
    // The same name from another folder must not replace img3's output.
    sandbox.home.dir.getChildFile ("twin").createDirectory();
    const auto twin = writeImageFile (sandbox.home.dir.getChildFile ("twin/img3.png"), solidImage (60, 40, juce::Colours::blue));
    Screen screen;
    const auto output = sandbox.home.dir.getChildFile ("out");
    screen.main->getSettings()->setValue ("OutputFolder", output.getFullPathName());
    screen.main.reset();
    screen.main = std::make_unique<MainComponent>();

    screen.main->addFiles (makeImages (sandbox.home.dir.getChildFile ("in"), 10));
    screen.main->addFiles ({ twin });
    for (int n : { 1, 2, 3 })
        screen.click (n);

    // Each bar names its format, from the start: a worker's first report reaches the bar
    // only through the message loop, which has not run yet.
    const char* names[] = { "Full HD", "F1", "../up" };
    screen.main->handleWidgetEvent ("btn_Start");
    ASSERT_EQ (screen.main->getProgressLabels().size(), 3);
    for (int slot = 0; slot < 3; ++slot)
    {
        auto* label = screen.main->getProgressLabels()[slot];
        EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (10, 410 - 30 * slot, 1004, 30));
        EXPECT_EQ (label->getText(), juce::String (names[slot]) + juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 0/11")));
    }

    EXPECT_EQ (screen.waitForResult(), "SUCCESS");
    EXPECT_EQ (screen.dialog().getMessage(), "All files have been converted.");
    for (int slot = 0; slot < 3; ++slot)
    {
        auto* label = screen.main->getProgressLabels()[slot];
        EXPECT_FALSE (label->isVisible());
        EXPECT_EQ (label->getPendingText(), juce::String (names[slot]) + juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 img3.png 11/11")));
    }

    // Device names become single folders inside the output folder.
    for (const auto& [folder, width] : { std::pair { "Full HD", 40 }, std::pair { "F1", 41 }, std::pair { ".._up", 42 } })
    {
        const auto dir = output.getChildFile (folder);
        EXPECT_EQ (dir.getNumberOfChildFiles (juce::File::findFiles), 11) << folder;
        EXPECT_TRUE (dir.getChildFile ("img3 (2).jpg").existsAsFile()) << folder;
        const auto image = juce::ImageFileFormat::loadFrom (dir.getChildFile ("img3.jpg"));
        EXPECT_EQ (image.getWidth(), width) << folder;
        EXPECT_EQ (image.getHeight(), 30) << folder;
    }
    EXPECT_FALSE (sandbox.home.dir.getChildFile ("up").exists());
}

TEST (MainComponent, UnreadableFilesOrAMissingFolderEndInError)
{
    Sandbox sandbox;
    sandbox.writeFormats (formatsXml (2));
    Screen screen;
    auto files = makeImages (sandbox.home.dir.getChildFile ("in"), 3);
    files.insert (1, sandbox.home.dir.getChildFile ("in/broken.png"));
    files[1].replaceWithText ("not an image");
    screen.main->addFiles (files);
    screen.click (1);
    screen.click (2);

    screen.press ("btn_Start");
    EXPECT_EQ (screen.waitForResult(), "ERROR");
    const auto report = screen.main->getReportFile();
    EXPECT_EQ (screen.dialog().getMessage(), "Some images could not be read:\nbroken.png: not a PNG, JPEG, GIF, BMP, WebP, TIFF, HEIC or AVIF image\n"
                                             "Report: ~/.config/Talvorin/Pixolune/JobReport.txt");
    EXPECT_TRUE (report.loadFileAsString().contains (files[1].getFullPathName() + ": not a PNG, JPEG, GIF, BMP, WebP, TIFF, HEIC or AVIF image"));
    runMessageLoop (300);   // the dialog fades in
    saveArtefact (renderComponent (*screen.main), "error-dialog.png");
    screen.answer (true);

    // Mended and run again: a report of the earlier failure must not stay as if it were this job's.
    writeImageFile (files[1], solidImage (60, 40, juce::Colours::green));
    screen.press ("btn_Start");
    EXPECT_EQ (screen.waitForResult(), "SUCCESS");
    EXPECT_FALSE (report.exists());
    screen.answer (true);

    // An output "folder" that is a file cannot hold the format folders: the job does not start.
    const auto blocked = sandbox.home.dir.getChildFile ("blocked");
    blocked.replaceWithText ("a file");
    screen.main->getSettings()->setValue ("OutputFolder", blocked.getFullPathName());
    screen.main.reset();
    screen.main = std::make_unique<MainComponent>();
    screen.main->addFiles (makeImages (sandbox.home.dir.getChildFile ("in2"), 2));
    screen.click (1);
    screen.press ("btn_Start");
    EXPECT_TRUE (screen.dialogShows ("CANNOT START"));
    EXPECT_TRUE (screen.dialog().getMessage().contains (blocked.getFullPathName() + " cannot be created")) << screen.dialog().getMessage();
}

TEST (MainComponent, StoppingAJobAndRefusingASecondOne)
{
    Sandbox sandbox;
    sandbox.writeFormats ("<FORMATS><FORMAT Device=\"Big\" Width=\"3000\" Height=\"3000\"/></FORMATS>");
    Screen screen;
    screen.main->addFiles (makeImages (sandbox.home.dir.getChildFile ("in"), 60));
    screen.click (1);

    screen.press ("btn_Start");
    ASSERT_TRUE (screen.main->isJobRunning());

    screen.press ("btn_Start");
    EXPECT_TRUE (screen.dialogShows ("JOB RUNNING"));
    EXPECT_EQ (screen.main->getJob()->getNumFormats(), 1);
    screen.answer (true);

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

    label->onMouseClick (makeMouseEvent (*label, {}));
    runMessageLoop (20);
    screen.answer (true);
    runMessageLoop (100);
    EXPECT_FALSE (label->isVisible());

    // A stopped job says so, with what was written.
    EXPECT_EQ (screen.waitForResult (4000), "STOPPED");
    const auto written = screen.main->getOutputFolder().getChildFile ("Big").getNumberOfChildFiles (juce::File::findFiles);
    EXPECT_GT (written, 0);
    EXPECT_LT (written, 60);
    EXPECT_TRUE (screen.dialog().getMessage().startsWith ("Stopped. Written: Big " + juce::String (written) + "/60."))
        << screen.dialog().getMessage();
    screen.answer (true);

    // A stop confirmed while the worker finishes its last file is still a stop, never SUCCESS.
    screen.main->getSettings()->setValue ("OutputFolder", sandbox.home.dir.getChildFile ("out2").getFullPathName());
    screen.main.reset();
    screen.main = std::make_unique<MainComponent>();
    screen.main->addFiles (makeImages (sandbox.home.dir.getChildFile ("one"), 1));
    screen.press ("btn_Start");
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
    runMessageLoop (300);

    // The window's content goes, stopping the job inside its first image, which would take
    // seconds: a stop noticed only after it would leave that output behind.
    screen.main.reset();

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
        sandbox.writeFormats (formatsXml (4).replace ("Width=\"4", "Width=\"150").replace ("Height=\"30\"", "Height=\"1500\""));
        Screen screen;
        screen.main->addFiles (makeImages (sandbox.home.dir.getChildFile ("in"), waitForTheEnds ? 2 : 40));
        for (int n = 1; n <= 4; ++n)
            screen.click (n);

        screen.main->handleWidgetEvent ("btn_Start");

        // Waited for without the message loop, so that every end stays queued.
        for (int waited = 0; waitForTheEnds && ! screen.main->getJob()->isFinished() && waited < 20000; waited += 5)
            juce::Thread::sleep (5);

        ASSERT_EQ (screen.main->getJob()->isFinished(), waitForTheEnds);

        screen.main->removeFromDesktop();
        screen.main.reset();
        runMessageLoop (100);

        if (waitForTheEnds)
            for (int n = 0; n < 4; ++n)
                EXPECT_EQ (sandbox.home.dir.getChildFile ("Desktop/F" + juce::String (n)).getNumberOfChildFiles (juce::File::findFiles), 2);
    }
}
