/*
 * Drives the FORMATS panel through a real MainComponent and checks what the user sees and what
 * lands on disk. FormatsScreen builds the main screen over a temporary home and working folder;
 * its helpers press buttons by id, type into fields, answer the dialog and read table cells. Edits
 * go into the panel's draft, and the saved file, the main screen's catalog and its switches follow
 * when a save is accepted. The helpers that act run the message loop briefly, so results are read
 * once queued messages have been handled. Rows are counted from 0 and switches from 1, which the
 * index arithmetic relies on.
 */
#include <gtest/gtest.h>

#include "core/SafeXmlReader.h"
#include "core/SettingsStore.h"
#include "mainscreen/FormatsPanel.h"
#include "mainscreen/MainComponent.h"
#include "resize/FormatCatalog.h"
#include "tests/support/TestHelpers.h"
#include "uiframework/PluginUI.h"
#include "widgets/QelTableList.h"
#include "widgets/TextFieldWithLabel.h"

namespace
{
/** The screen on the desktop with a home and working directory of its own, the FORMATS panel open. */
struct FormatsScreen
{
    // The body runs after the members below are set up, so the temporary home and working folder
    // are already in force when MainComponent is built.
    FormatsScreen()
    {
        home.dir.getChildFile ("Desktop").createDirectory();
        main = std::make_unique<MainComponent>();
        main->addToDesktop (0);
        main->setVisible (true);
        runMessageLoop (20);
    }

    // The component has to leave the desktop while it still exists; the unique_ptr deletes it
    // after this body.
    ~FormatsScreen() { main->removeFromDesktop(); }

    PluginUI& ui() { return *main->getUIContainer(); }
    FormatsPanel& panel() { return *main->getFormatsPanel(); }
    QelDialogWindow& dialog() { return *main->getDialog(); }
    juce::Component* page() { return ui().tabs->getPanelByName ("FORMATS"); }
    QelTableList& table() { return *dynamic_cast<QelTableList*> (ui().findComponent ("table_Formats", page())); }

    void press (const juce::String& id)
    {
        // Hands the id to the handler without a mouse event, then lets queued work such as a
        // dialog run for 20 ms.
        main->handleWidgetEvent (id);
        runMessageLoop (20);
    }

    void open() { press ("btn_Formats"); }

    /** As typing does: the field's editor changes and tells its owner. */
    void type (const juce::String& attribute, const juce::String& text)
    {
        // The id is the prefix plus the XML attribute's name, so "Width" finds fmt_Width. If the
        // lookup gives null, both casts below fail and nothing is typed.
        auto* c = ui().findComponent ("fmt_" + attribute, page());

        // Text fields and combo boxes take text differently. Both branches ask for a notification,
        // since a silent change would leave the draft as it was.
        if (auto* field = dynamic_cast<TextFieldWithLabel*> (c))
            field->getEditor().setText (text, true);
        else if (auto* box = dynamic_cast<juce::ComboBox*> (c))
            box->setText (text, juce::sendNotificationSync);

        runMessageLoop (10);
    }

    juce::String reason (const juce::String& attribute) { return ui().findLabel ("lbl_Reason_" + attribute)->getText(); }
    juce::String cell (int column, int row) { return table().getCellText (column, row); }

    void selectRow (int row)
    {
        table().getTableListBox()->selectRow (row);
        runMessageLoop (10);
    }

    void answer (bool ok)
    {
        // Return stands for the confirming answer and Escape for the cancelling one, which spares
        // finding the buttons.
        dialog().keyPressed (juce::KeyPress (ok ? juce::KeyPress::returnKey : juce::KeyPress::escapeKey), nullptr);
        runMessageLoop (20);
    }

    bool dialogShows (const juce::String& title) { return dialog().isVisible() && dialog().getTitle() == title; }

    juce::Button* toggle (int n)
    {
        // Searches the MAIN page even while FORMATS is the one shown. Draft row 7 belongs to
        // toggle_Format_8.
        return dynamic_cast<juce::Button*> (ui().findComponent ("toggle_Format_" + juce::String (n), ui().tabs->getPanelByName ("MAIN")));
    }

    juce::File savedFile() { return SettingsStore::getSettingsFolder().getChildFile ("Formats.xml"); }

    // Members are destroyed in reverse order, so main goes first and whatever it writes while
    // closing still ends up in the temporary home.
    ScopedTempHome home;
    ScopedTempWorkingDirectory cwd;
    std::unique_ptr<MainComponent> main;
};
} // namespace

TEST (FormatsPanel, EachFieldShowsTheCatalogsReasonAndSaveIsRefusedUntilCorrected)
{
    FormatsScreen s;
    s.open();
    ASSERT_EQ (s.ui().tabs->getCurrentTabName(), "FORMATS");
    // Neither temporary folder holds a Formats.xml, so the panel opens on the built-in list;
    // column 2 shows the name.
    ASSERT_EQ (s.cell (2, 0), "iPhone 6.5");

    struct Case
    {
        const char* field;
        const char* text;
        const char* reason;
    };

    // Each row breaks one attribute of the first format: wrong form (300px), out of range (0
    // against 1 to 16384), blank, or a word outside a fixed choice. The reason is a fragment to be
    // found in the text shown.
    const Case cases[] = {
        { "Width", "300px", "is not a whole number" },
        { "Height", "0", "height 0 is out of range (1 to 16384)" },
        { "Device", "  ", "has no device name" },
        { "Quality", "150", "quality 150 is out of range (1 to 100)" },
        { "Type", "gif", "is not one of jpeg, png, webp" },
        { "Fit", "fill", "is not one of contain, cover, exact" },
        { "Background", "pink", "is not black, white, #RRGGBB or transparent" },
        { "MaxSize", "lots", "is not a size such as 300KB, 1MB or 1024KiB" },
        { "Metadata", "some", "is not one of none, copyright, no-location, all" },
        { "FileName", "{size}", "{size} is not one of" },
        { "Enlarge", "maybe", "is not yes or no" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.field);
        // Put back at the end of the round, so the next round starts from a valid entry and a
        // refusal can be traced to one field.
        const auto before = s.panel().getDraft().value (0, c.field);
        s.type (c.field, c.text);
        EXPECT_TRUE (s.reason (c.field).contains (c.reason)) << s.reason (c.field);
        EXPECT_TRUE (s.cell (1, 0).contains ("!")) << "the table marks the entry";

        s.press ("btn_Formats_save");
        EXPECT_TRUE (s.dialogShows ("NOT SAVED"));
        EXPECT_TRUE (s.dialog().getMessage().contains (c.reason));
        // A refused save must leave no file behind, not even a partial one.
        EXPECT_FALSE (s.savedFile().exists());
        s.answer (true);

        s.type (c.field, before);
        EXPECT_EQ (s.reason (c.field), "");
    }

    // A reason that depends on two fields: a transparent JPEG.
    s.type ("Background", "transparent");
    // Both values are allowed on their own; the format still writes JPEG here, which cannot hold
    // transparency.
    EXPECT_EQ (s.reason ("Background"), "a transparent background needs type png or webp");
    s.type ("Type", "png");
    // Changing Type clears the reason shown at Background, so an edit has to recheck the entry as
    // a whole and not the typed field alone.
    EXPECT_EQ (s.reason ("Background"), "");

    s.press ("btn_Formats_save");
    EXPECT_FALSE (s.dialog().isVisible());
    FormatCatalog saved;
    // Read back through the catalog's own loader, which shows that the file is usable and not
    // merely present.
    ASSERT_TRUE (saved.loadFromFile (s.savedFile()));
    EXPECT_EQ (saved[0].type, OutputFormat::Type::png);
    EXPECT_TRUE (saved[0].hasTransparentBackground());
    EXPECT_EQ (s.main->getCatalog()[0].type, OutputFormat::Type::png) << "the screen reads the saved list at once";
}

TEST (FormatsPanel, AddDuplicateRemoveAndMoveChangeTheListInPlace)
{
    FormatsScreen s;
    // Written after the screen was built, so these two entries reach the draft only if opening the
    // panel reads the list from disk again.
    s.cwd.dir.getChildFile ("Formats.xml").replaceWithText (
        "<FORMATS><FORMAT Device=\"A\" Width=\"10\" Height=\"20\" Type=\"png\" Metadata=\"all\"/><FORMAT Device=\"B\" Width=\"30\" Height=\"40\"/></FORMATS>");
    s.open();
    ASSERT_EQ (s.panel().getDraft().size(), 2);

    s.selectRow (0);
    s.press ("btn_Formats_duplicate");
    // The copy goes directly below its source and takes the selection: A, A copy, B.
    EXPECT_EQ (s.cell (2, 1), "A copy");
    EXPECT_EQ (s.panel().getDraft().value (1, "Metadata"), "all") << "a copy keeps every attribute";
    EXPECT_EQ (s.panel().getSelectedRow(), 1);

    s.press ("btn_Formats_add");
    // The new entry lands below the selected row 1, giving A, A copy, New format, B.
    EXPECT_EQ (s.cell (2, 2), "New format");
    EXPECT_EQ (s.panel().getSelectedRow(), 2);

    s.press ("btn_Formats_up");
    s.press ("btn_Formats_up");
    s.press ("btn_Formats_up");   // at the top already: stays
    // The selection travels with the moved entry: row 2, row 1, row 0.
    EXPECT_EQ (s.panel().getSelectedRow(), 0);

    juce::StringArray names;
    for (int row = 0; row < s.panel().getDraft().size(); ++row)
        names.add (s.cell (2, row));
    EXPECT_EQ (names.joinIntoString ("|"), "New format|A|A copy|B");

    s.selectRow (3);
    s.press ("btn_Formats_down");   // at the bottom already
    s.press ("btn_Formats_remove");
    EXPECT_EQ (s.panel().getDraft().size(), 3);
    // Removing the last of four rows moves the selection to the new last row, so a following
    // button still has an entry to act on.
    EXPECT_EQ (s.panel().getSelectedRow(), 2);

    // Twelve switches: a thirteenth is refused.
    for (int i = 0; i < 20; ++i)
        s.press ("btn_Formats_add");
    // Three entries are left, so nine of the twenty presses add one and the other eleven are
    // refused.
    EXPECT_EQ (s.panel().getDraft().size(), FormatsDraft::maxEntries);
    EXPECT_TRUE (s.main->getNotice()->isVisible());
    EXPECT_EQ (s.main->getNotice()->getTitle(), "TWELVE FORMATS");
    // addIfNotAlreadyThere skips repeats, so the count reaches maxEntries only if no two rows
    // share a name. Chosen formats are stored by name, so equal names could not be told apart.
    juce::StringArray added;
    for (int row = 0; row < s.panel().getDraft().size(); ++row)
        added.addIfNotAlreadyThere (s.cell (2, row));
    EXPECT_EQ (added.size(), FormatsDraft::maxEntries) << "added names stay distinct";
}

TEST (FormatsPanel, ResetAndCataloguesAskFirstAndEscapeNeverDropsAnEdit)
{
    FormatsScreen s;
    s.open();
    s.type ("Device", "Mine");

    s.press ("btn_Formats_reset");
    ASSERT_TRUE (s.dialogShows ("RESET?"));
    s.answer (false);
    EXPECT_EQ (s.cell (2, 0), "Mine") << "Cancel keeps the edit";

    // Escape asks while there are edits; Cancel stays on the panel with them.
    s.main->handleShortcut (juce::KeyPress (juce::KeyPress::escapeKey));
    runMessageLoop (20);
    ASSERT_TRUE (s.dialogShows ("UNSAVED FORMATS"));
    s.answer (false);
    EXPECT_EQ (s.ui().tabs->getCurrentTabName(), "FORMATS");
    EXPECT_EQ (s.cell (2, 0), "Mine");

    s.press ("btn_Formats_appstores");
    ASSERT_TRUE (s.dialogShows ("APP STORES"));
    s.answer (true);
    // The catalogue replaces the whole draft, edit included: seven entries in place of the
    // built-in twelve.
    ASSERT_EQ (s.panel().getDraft().size(), 7);
    EXPECT_EQ (s.cell (2, 1), "Google Play Icon");
    EXPECT_EQ (s.panel().getDraft().value (1, "MaxSize"), "1024KB");
    EXPECT_EQ (s.cell (3, 4), "2064 x 2752");
    EXPECT_TRUE (s.panel().getDraft().hasChanges()) << "a catalogue is a starting point, not saved";

    runMessageLoop (400);   // the question fades out
    saveArtefact (renderComponent (*s.main), "formats-panel.png");

    s.press ("btn_Formats_reset");
    s.answer (true);
    EXPECT_EQ (s.cell (2, 0), "iPhone 6.5");
    EXPECT_EQ (s.panel().getDraft().size(), 12);

    s.type ("Width", "999");

    // Quitting asks too while edits are not saved.
    int quits = 0;
    // The callback counts instead of ending the program, so a cancelled question can be shown to
    // leave it uncalled.
    s.main->onQuit = [&quits] { ++quits; };
    s.main->requestQuit();
    runMessageLoop (20);
    ASSERT_TRUE (s.dialogShows ("QUIT?"));
    s.answer (false);
    EXPECT_EQ (quits, 0);

    // Escape typed into a field, as the window delivers it.
    auto& widthEditor = dynamic_cast<TextFieldWithLabel*> (s.ui().findComponent ("fmt_Width", s.page()))->getEditor();
    // The peer hands a key to the focused component first and then to its parents, so the editor
    // must hold the focus to test the way from a field up to the panel.
    widthEditor.grabKeyboardFocus();
    ASSERT_TRUE (widthEditor.hasKeyboardFocus (false));
    s.main->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
    runMessageLoop (20);
    ASSERT_TRUE (s.dialogShows ("UNSAVED FORMATS"));
    s.answer (true);
    EXPECT_EQ (s.ui().tabs->getCurrentTabName(), "MAIN");
    EXPECT_FALSE (s.savedFile().exists());

    // Given up after asking: the panel opens on the list as it is on disk, and Escape closes it at once.
    s.open();
    // The draft had Width 999; 2688 shows that the list was loaded afresh and not kept from the
    // last visit.
    EXPECT_EQ (s.cell (3, 0), "2688 x 1242");
    s.main->handleShortcut (juce::KeyPress (juce::KeyPress::escapeKey));
    runMessageLoop (20);
    EXPECT_FALSE (s.dialog().isVisible());
    EXPECT_EQ (s.ui().tabs->getCurrentTabName(), "MAIN");
}

TEST (FormatsPanel, ImportAndExportCarryEveryAttributeThrough)
{
    FormatsScreen s;
    s.open();

    const auto original = s.cwd.dir.getChildFile ("mine.xml");
    // The text mixes lower-case and upper-case element names, an escaped ampersand and an extra
    // attribute, Future, that has to survive the round trip.
    original.replaceWithText ("<?xml version=\"1.0\"?>\n<formats>\n <format Device=\"Shop &amp; Co\" Width=\"800\" Height=\"800\" "
                              "Background=\"#FFEEDD\" MaxSize=\"300KB\" FileName=\"{name}-{width}\" Enlarge=\"no\" Future=\"x\"/>\n"
                              " <FORMAT Device=\"Banner\" Width=\"1200\" Height=\"300\" Fit=\"cover\"/>\n</formats>");
    s.panel().importFrom (original);
    runMessageLoop (10);
    ASSERT_EQ (s.panel().getDraft().size(), 2);
    EXPECT_EQ (s.cell (2, 0), "Shop & Co");

    s.selectRow (0);
    const auto* fileName = dynamic_cast<TextFieldWithLabel*> (s.ui().findComponent ("fmt_FileName", s.page()));
    ASSERT_NE (fileName, nullptr);
    EXPECT_EQ (const_cast<TextFieldWithLabel*> (fileName)->getEditor().getText(), "{name}-{width}");

    const auto exported = s.cwd.dir.getChildFile ("out/exported.xml");
    exported.getParentDirectory().createDirectory();
    ASSERT_TRUE (s.panel().exportTo (exported));

    juce::String error;
    const auto back = SafeXmlReader::parse (exported.loadFileAsString(), error);
    ASSERT_NE (back, nullptr) << error;
    // Points into the tree that back owns, so it is valid as long as back is.
    const auto* first = back->getChildElement (0);
    // Values are compared after parsing: "Shop & Co" comes back with a single ampersand only if it
    // was escaped exactly once.
    for (const auto& [name, value] : { std::pair<const char*, const char*> { "Device", "Shop & Co" }, { "MaxSize", "300KB" },
                                       { "FileName", "{name}-{width}" }, { "Enlarge", "no" }, { "Future", "x" }, { "Background", "#FFEEDD" } })
        EXPECT_EQ (first->getStringAttribute (name), value) << name;

    // Reading the export gives the same list again.
    FormatsDraft again;
    ASSERT_TRUE (again.loadText (exported.loadFileAsString(), error));
    // Comparing the full text covers the second entry and the order too, which the loop above does
    // not look at.
    EXPECT_EQ (again.toText(), s.panel().getDraft().toText());

    // Not a format list: refused with the catalog's reason, the list kept.
    const auto wrong = s.cwd.dir.getChildFile ("wrong.xml");
    // Well-formed XML with the wrong root, so the refusal comes from the list's own check and not
    // from the parser.
    wrong.replaceWithText ("<SETTINGS/>");
    s.panel().importFrom (wrong);
    EXPECT_TRUE (s.dialogShows ("NOT IMPORTED"));
    EXPECT_TRUE (s.dialog().getMessage().contains ("not <FORMATS>")) << s.dialog().getMessage();
    EXPECT_EQ (s.panel().getDraft().size(), 2);
}

TEST (FormatsPanel, SaveRenamesTheSwitchesAndKeepsTheChosenOnes)
{
    FormatsScreen s;

    // Instagram (8) and VGA (11) chosen.
    s.toggle (8)->triggerClick();
    s.toggle (11)->triggerClick();
    // triggerClick only posts the click; without this run both switches would still be off when
    // the panel opens.
    runMessageLoop (20);

    s.open();
    // Switch 8 is row 7. Moving up puts it in row 6, and removing row 0 puts it in row 5, which is
    // switch 6. VGA goes from row 10 to row 9, switch 10.
    s.selectRow (7);
    s.type ("Device", "Instagram Post");
    s.press ("btn_Formats_up");     // now 7th
    s.selectRow (10);
    s.type ("Device", "VGA 4:3");
    s.selectRow (0);
    s.press ("btn_Formats_remove"); // everything moves up one
    s.press ("btn_Formats_save");
    ASSERT_FALSE (s.dialog().isVisible()) << s.dialog().getMessage();
    ASSERT_TRUE (s.savedFile().existsAsFile());
    EXPECT_FALSE (s.panel().getDraft().hasChanges());

    EXPECT_TRUE (s.toggle (6)->getButtonText().startsWith ("Instagram Post")) << s.toggle (6)->getButtonText();
    EXPECT_TRUE (s.toggle (6)->getToggleState());
    EXPECT_TRUE (s.toggle (10)->getButtonText().startsWith ("VGA 4:3"));
    EXPECT_TRUE (s.toggle (10)->getToggleState());
    EXPECT_FALSE (s.toggle (12)->isVisible()) << "eleven formats left";

    int on = 0;
    for (int n = 1; n <= 12; ++n)
        on += s.toggle (n)->getToggleState() ? 1 : 0;
    // Counting all twelve shows that switches 8 and 11 did not stay on for the formats now in
    // those places.
    EXPECT_EQ (on, 2);

    // Renamed entries are stored under their new names, in list order with a newline between them.
    EXPECT_EQ (s.main->getSettings()->getSettingOrDefault (SettingsStore::chosenFormatsKey, {}), "Instagram Post\nVGA 4:3");
    EXPECT_TRUE (s.main->formatsSourceText().contains (s.savedFile().getFullPathName()));

    // A second screen (the next start) reads the same.
    s.main->removeFromDesktop();
    // Destroyed before the second screen is built, so that one can learn the choice from the files
    // alone.
    s.main.reset();
    s.main = std::make_unique<MainComponent>();
    EXPECT_TRUE (s.toggle (6)->getToggleState());
    EXPECT_TRUE (s.toggle (10)->getToggleState());
    s.main->addToDesktop (0);
}
