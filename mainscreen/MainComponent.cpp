/*
 * Ties the main screen together: widget events, and the shortcuts that stand for a button, go
 * through handleWidgetEvent(), which starts file choosing, list edits and jobs. A job passes
 * through runStartChecks(), startProcessing(), a PlanJob on a pool thread, planFinished(), the
 * job's own workers, finishSlot() for each format and showResult(). Results made off the message
 * thread come back through callAsync with a weak reference to the screen, and jobNumber tells a
 * current report from a stale one. The progress labels are shared with the workers under
 * labelLock.
 */
#include "mainscreen/MainComponent.h"

#include "mainscreen/FileListEdits.h"
#include "mainscreen/FormatSwitches.h"
#include "mainscreen/FormatsPanel.h"
#include "mainscreen/HelpPageText.h"
#include "mainscreen/ImageFileDialog.h"
#include "mainscreen/KeyboardShortcuts.h"

#include "core/CrashLog.h"
#include "core/AllocatorTuning.h"
#include "core/DesktopOpener.h"
#include "core/NativePath.h"
#include "core/RegularFile.h"
#include "imageio/ImageDecoders.h"
#include "resample/ImageResampler.h"
#include "resources/EmbeddedResources.h"
#include "resize/JobReport.h"
#include "uiframework/PluginUI.h"
#include "widgets/QelHtmlTextEdit.h"
#include "widgets/CyclingFocusTraverser.h"
#include "widgets/QelTableList.h"

#include <utility>

namespace
{
const juce::String homePageKey ("HomePageURL");
// Pixolune has no web site of its own; without an address set, About shows the manual, whose
// first lines are the program's maker, year and licence.
const juce::String defaultHomePage;

juce::String desktopPath()
{
    return juce::File::getSpecialLocation (juce::File::userDesktopDirectory).getFullPathName();
}

// Gives "photo.png (reason)", with the bare file name, as a full path would soon fill the notice.
juce::String leftOutName (const juce::File& file, const juce::String& reason)
{
    return file.getFileName() + " (" + reason + ")";
}

/** Sorts one drop off the message thread and posts the result back to it. */
class DropSortJob final : public juce::ThreadPoolJob
{
public:
    using Callback = std::function<void (const MainComponent::SortedDrop&)>;

    DropSortJob (const juce::StringArray& pathsToSort, Callback callback)
        : juce::ThreadPoolJob ("drop sorter"), paths (pathsToSort), onSorted (std::move (callback))
    {
    }

    // shouldExit() is the stop test for sortDrop(), so taking the job off the pool cuts a long
    // folder search short. callAsync copies its lambda, hence the shared pointer. A job told to
    // stop posts nothing, as its result may be half done.
    JobStatus runJob() override
    {
        auto drop = std::make_shared<MainComponent::SortedDrop> (MainComponent::sortDrop (paths, [this] { return shouldExit(); }));

        if (! shouldExit())
            juce::MessageManager::callAsync ([drop, callback = onSorted] { callback (*drop); });

        return jobHasFinished;
    }

private:
    const juce::StringArray paths;
    const Callback onSorted;
};

/** Plans one job off the message thread and hands it back to it, planned or refused. */
class PlanJob final : public juce::ThreadPoolJob
{
public:
    using Callback = std::function<void (std::unique_ptr<ResizeJob>, const juce::String& refusal)>;

    PlanJob (std::unique_ptr<ResizeJob> jobToPlan, Callback callback)
        : juce::ThreadPoolJob ("planner"), job (std::move (jobToPlan)), onPlanned (std::move (callback))
    {
    }

    JobStatus runJob() override
    {
        // Empty when the plan succeeded. plan() takes no stop test, so the result is posted in any
        // case and the message thread decides whether it still counts.
        auto refusal = job->plan();

        // Held by a copyable hand-over, as callAsync copies what it is given; a window gone
        // meanwhile lets the unstarted job go with the message.
        auto planned = std::make_shared<std::unique_ptr<ResizeJob>> (std::move (job));
        juce::MessageManager::callAsync ([planned, refusal, callback = onPlanned] { callback (std::move (*planned), refusal); });
        return jobHasFinished;
    }

private:
    // Empty once runJob() has moved the job into the message.
    std::unique_ptr<ResizeJob> job;
    const Callback onPlanned;
};
} // namespace

// The order matters. The dialog exists before nameFormatToggles(), which may show an error in it;
// the switches are named before restoreSettings() turns the chosen ones on;
// tellAboutDamagedSettings() follows, as it adds to a message already shown. listenForShortcuts()
// comes last because it walks the finished widget tree.
MainComponent::MainComponent()
{
    CrashLog::install();

    settingsFolder = SettingsStore::getSettingsFolder();
    settings = std::make_unique<SettingsStore>();

    setWantsKeyboardFocus (true);

    // Calls resized() while ui is still null, which is why resized() tests for that and is called
    // again at the end.
    setSize (screenWidth, screenHeight);

    buildUserInterface();

    dialog = std::make_unique<QelDialogWindow>();
    dialog->setTransform (juce::AffineTransform::scale (1.1f));
    ui->addChildComponent (dialog.get());

    noticeStrip = std::make_unique<NoticeStrip>();
    ui->addChildComponent (noticeStrip.get());

    // Without a FORMATS page formatsPanel stays null, and showFormatsPanel() does nothing.
    if (auto* formatsPage = ui->tabs->getPanelByName ("FORMATS"))
    {
        formatsPanel = std::make_unique<FormatsPanel> (*ui, *formatsPage, *dialog);
        formatsPanel->onClosed = [this] { closeFormatsPanel(); };
        formatsPanel->onSaved = [this] (const juce::StringPairArray& renamed) { formatsSaved (renamed); };
        formatsPanel->onNotice = [this] (const juce::String& title, const juce::String& message) { showNotice (title, message); };
    }

    // Made in code rather than by the description, and added hidden; showStatus() makes it visible
    // with its first text.
    statusLine = std::make_unique<juce::Label> ("lbl_Status");
    statusLine->setComponentID ("lbl_Status");
    statusLine->setJustificationType (juce::Justification::topLeft);
    statusLine->setFont (juce::Font (14.0f));
    statusLine->setMinimumHorizontalScale (1.0f);
    statusLine->setColour (juce::Label::textColourId, juce::Colour (0xFFE0E0E0));
    statusLine->setBounds (196, 8, 278, 62);

    if (auto* mainPanel = ui->tabs->getPanelByName ("MAIN"))
        mainPanel->addChildComponent (statusLine.get());

    nameFormatToggles (catalog.load());

    restoreSettings();
    tellAboutDamagedSettings();
    resized();
    listenForShortcuts();
}

// Takes things down from users to used: first the pools and the job, whose work may still reach
// this object, then the widgets, and the settings last. helpView and fileTable point into ui, so
// they are cleared before it goes.
MainComponent::~MainComponent()
{
    // A plan cannot be cut short; it is waited for, and its job goes unstarted.
    planner.removeAllJobs (true, -1);

    // A sort still running gives up at its next file; its result would find nobody anyway.
    dropSorter.removeAllJobs (true, 10000);

    // Stop the workers first: they notice within a fraction of a second, also in the middle
    // of a large image, so closing never waits; outputs already written stay.
    if (job != nullptr)
        job->requestStop();

    // onProgress holds a plain this and writes to the labels, so the job has to go before the
    // labels and the screen do.
    job.reset();
    {
        const juce::ScopedLock sl (labelLock);
        // Deleting a label also takes it out of the main panel, which still exists at this point.
        progressLabels.clear();
    }
    imageFileDialog.reset();
    fileChooser.reset();
    formatsPanel.reset();
    dialog.reset();
    helpView = nullptr;
    fileTable = nullptr;
    ui.reset();
    settings.reset();
}

juce::String MainComponent::getProductName() const
{
    return ui != nullptr ? ui->productName : juce::String();
}

//==============================================================================
void MainComponent::buildUserInterface()
{
    // The description is loaded before anything is looked up, since it creates the widgets that
    // are found below by ID or panel name. Those lookups are tested for null, so a description
    // without one of them only loses that part.
    ui = std::make_unique<PluginUI>();
    addAndMakeVisible (ui.get());
    ui->tabs->setTabBarDepth (0);
    ui->loadDescription (EmbeddedResources::loadText ("MainUI.xml"));

    for (auto* table : ui->tableLists)
    {
        if (table->getComponentID() == "table_FileList")
        {
            fileTable = table;
            break;
        }
    }

    buildFileTable();

    if (fileTable != nullptr)
    {
        fileTable->onDeleteKey = [this] (int) { removeSelectedFiles(); };
        fileTable->onRightClick = [this] (int)
        {
            // The menu returns at once and may be answered after the screen has gone, hence the
            // weak reference. 1 is the id fileListMenu() gives to "Remove"; a menu closed without
            // a choice gives 0.
            fileListMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (fileTable).withMousePosition(),
                                          [safeThis = juce::Component::SafePointer<MainComponent> (this)] (int chosen)
                                          {
                                              if (safeThis != nullptr && chosen == 1)
                                                  safeThis->removeSelectedFiles();
                                          });
        };
    }

    if (auto* version = ui->findLabel ("lbl_VersionInfo"))
        version->setText ("v." + juce::String (JUCE_APPLICATION_VERSION_STRING), juce::dontSendNotification);

    if (auto* helpPage = ui->tabs->getPanelByName ("HELP"))
        helpView = dynamic_cast<QelHtmlTextEdit*> (ui->findComponent ("text_Help", helpPage));

    if (helpView != nullptr)
    {
        // Set before showHelpPage() below, so that the first page can be filtered as well. The
        // formats go in first, then the shortcuts.
        helpView->pageFilter = [] (const juce::String& page)
        {
            return HelpPageText::withShortcuts (HelpPageText::withFormats (page, ImageDecoders::describeFormats()), KeyboardShortcuts::asHtml());
        };
        showHelpPage ("help.htm");
        helpView->getTextEditor()->setColour (juce::TextEditor::highlightedTextColourId, juce::Colour (0xFF000000));
        helpView->getTextEditor()->setColour (juce::TextEditor::highlightColourId, juce::Colour (0xFFFFFF00));
        helpView->onLinkClicked = [this] (const juce::String& target) { showHelpPage (target); };
        helpView->onWebLink = [this] (const juce::String& url) { openOutside (url); };
    }

    // Widget changes arrive here with the ID of the widget. The other two arguments are not used,
    // as the handlers read what they need from the widgets themselves.
    ui->onValueChanged = [this] (const juce::String&, const juce::String& parameterId, double)
    {
        handleWidgetEvent (parameterId);
    };
}

void MainComponent::buildFileTable()
{
    if (fileTable == nullptr)
        return;

    fileTable->getCellText = [this] (int columnId, int row) -> juce::String
    {
        // The table may still ask for a row of the longer list after a removal and before
        // setNumRows(), so the row is checked against the list itself.
        if (! juce::isPositiveAndBelow (row, inputFiles.size()))
            return {};

        return FileListView::cellText (columnId, row, inputFiles[row], fileDetails.get (inputFiles[row]));
    };

    // Over the table, in its parent, so that it never takes a row's place or a click.
    fileListView = std::make_unique<FileListView>();
    fileListView->setBounds (fileTable->getBounds());
    fileListView->setHeaderHeight (fileTable->getTableListBox()->getHeaderHeight());

    if (auto* parent = fileTable->getParentComponent())
        parent->addAndMakeVisible (fileListView.get());

    // Details that become known later come in here and refresh the cells, without the list being
    // set up again.
    fileDetails.onChanged = [this] { fileDetailsChanged(); };
    // -1 is no row, so nothing is scrolled.
    showFileList (-1);
}

// To be called after each change of inputFiles: it brings the row count, the requested details,
// the column widths and the count label into line. A valid firstNewRow is scrolled to the top. -1,
// or the list's size when nothing was added, leaves the scroll position alone.
void MainComponent::showFileList (int firstNewRow)
{
    if (fileTable == nullptr)
        return;

    fileTable->setNumRows (inputFiles.size());
    fileDetails.request (inputFiles);

    // The number column grows as the list does, taking the width from the folders.
    auto& header = fileTable->getTableListBox()->getHeader();
    const auto needed = FileListView::numberColumnWidth (fileTable->getCellFont(), inputFiles.size());
    const auto grow = needed - header.getColumnWidth (FileListView::numberColumn);

    // The column is widened but not narrowed again, and only while the folders keep at least 60
    // pixels. If the numbers have 30 and need 38 and the folders have 200, grow is 8 and the
    // folders get 192, so the total stays the same.
    if (grow > 0 && header.getColumnWidth (FileListView::folderColumn) - grow >= 60)
    {
        for (const auto& [id, width] : { std::pair<int, int> { FileListView::numberColumn, needed },
                                        std::pair<int, int> { FileListView::folderColumn, header.getColumnWidth (FileListView::folderColumn) - grow } })
        {
            // Width, minimum and maximum are all set to the one value, so the column is removed
            // and added anew rather than resized. Its index and title have to be read before the
            // removal; the index counts hidden columns too, as addColumn() does.
            const auto index = header.getIndexOfColumnId (id, false);
            const auto title = header.getColumnName (id);
            header.removeColumn (id);
            header.addColumn (title, id, width, width, width, juce::TableHeaderComponent::visible, index);
        }
    }

    // Rows are equally high, so the row number times the height is the position in pixels: row 40
    // at 22 pixels is at 880.
    if (juce::isPositiveAndBelow (firstNewRow, inputFiles.size()))
        if (auto* viewport = fileTable->getTableListBox()->getViewport())
            viewport->setViewPosition (0, firstNewRow * fileTable->getTableListBox()->getRowHeight());

    fileDetailsChanged();
}

// Refreshes what depends on the list and its details: the cells, the view for an empty list and
// the count with its unreadable files. It runs at the end of showFileList() and again whenever
// fileDetails reports a change.
void MainComponent::fileDetailsChanged()
{
    if (fileTable == nullptr || ui == nullptr)
        return;

    // The cells of columns past the first are labels, which take their text when refreshed.
    fileTable->getTableListBox()->updateContent();
    fileTable->getTableListBox()->repaint();

    if (fileListView != nullptr)
        fileListView->setEmpty (inputFiles.isEmpty());

    if (auto* count = ui->findLabel ("lbl_FileCount"))
    {
        count->setJustificationType (juce::Justification::centredRight);
        count->setText (FileListView::countText (inputFiles.size(), fileDetails.countUnreadable (inputFiles)), juce::dontSendNotification);
    }
}

// Tells three cases apart: the built-in list, a file found but not readable, and a file in use.
// The built-in case names the folders searched, so the user can see where a Formats.xml would be
// picked up.
juce::String MainComponent::formatsSourceText() const
{
    const auto source = catalog.getSourceName();

    if (source == FormatCatalog::builtInSourceName)
    {
        juce::StringArray places;
        for (const auto& file : FormatCatalog::searchedFiles())
            places.add (NativePath::forDisplay (file.getParentDirectory().getFullPathName()));

        return "Built-in formats: no Formats.xml in " + places.joinIntoString (" or ");
    }

    if (catalog.getLoadError().isNotEmpty())
        return "Formats.xml could not be read: " + NativePath::forDisplay (source);

    return "Formats from " + NativePath::forDisplay (source);
}

void MainComponent::showFormatsSource()
{
    auto* line = ui->findLabel ("lbl_FormatsSource");

    if (line == nullptr)
        return;

    // Kept in search order, as the tooltip says which place is looked in first.
    juce::StringArray places;
    for (const auto& file : FormatCatalog::searchedFiles())
        places.add (NativePath::forDisplay (file.getFullPathName()));

    line->setJustificationType (juce::Justification::centredRight);
    // It takes the mouse only for its tooltip; there is nothing in it to press.
    line->setWantsKeyboardFocus (false);
    // Opaque, as it lies on the frame of the switches' group.
    line->setColour (juce::Label::backgroundColourId, juce::Colour (0xFF202020));
    line->setText (formatsSourceText(), juce::dontSendNotification);
    line->setTooltip ("Formats.xml is looked for first as " + places.joinIntoString (", then as ")
                      + "; without one the built-in list is used.");
}

// number counts from 1, as the IDs do, whereas format indices count from 0: the format at index 4
// belongs to toggle_Format_5, and callers add or take off the one. The result is null when the
// description has no such switch.
juce::Component* MainComponent::findToggle (int number)
{
    // The container's own children are searched first; the main page also while another is shown.
    const auto id = "toggle_Format_" + juce::String (number);

    if (auto* toggle = ui->findComponent (id))
        return toggle;

    auto* mainPage = ui->tabs->getPanelByName ("MAIN");
    return mainPage != nullptr ? ui->findComponent (id, mainPage) : nullptr;
}

// Brings the switches into line with the catalog, at the start and after the formats were saved. A
// switch is visible when it has an entry and enabled when that entry is usable. One that cannot be
// chosen is also turned off, so that a hidden or greyed switch does not count as chosen. The
// dialog has to exist by now, as errors are shown in it.
void MainComponent::nameFormatToggles (bool catalogLoaded)
{
    using Kind = QelDialogWindow::DialogKind;

    for (int n = 1; n <= numFormatToggles; ++n)
    {
        auto* toggle = dynamic_cast<juce::Button*> (findToggle (n));

        if (toggle == nullptr)
            continue;

        // A slot without a format is no switch at all, also when the list could not be read.
        const auto hasFormat = catalogLoaded && n - 1 < catalog.size();
        toggle->setVisible (hasFormat);

        if (hasFormat)
        {
            const auto& format = catalog[n - 1];

            // An unusable entry's size may be nothing real ("0 x 400").
            if (format.isUsable())
            {
                toggle->setButtonText (FormatSwitches::label (format));
                toggle->setTooltip (FormatSwitches::tooltip (format));
            }
            else
                toggle->setButtonText ((format.deviceName.trim().isEmpty() ? "Format " + juce::String (n)
                                                                           : NativePath::forDisplay (format.deviceName.trim()))
                                       + " (unusable)");
        }

        if (! isChoosable (n - 1))
            toggle->setToggleState (false, juce::dontSendNotification);

        toggle->setEnabled (isChoosable (n - 1));
    }

    showFormatsSource();

    // Problems of single entries are told only when the list could be read; otherwise this one
    // message stands for them all.
    if (! catalogLoaded)
    {
        dialog->showDialog (Kind::error, "FORMAT DEFINITIONS", "Unable to open format definitions.\n" + catalog.getLoadError());
        return;
    }

    // Entries after the twelfth have no switch and are ignored.
    const auto unusable = catalog.getProblems (numFormatToggles);

    if (! unusable.isEmpty())
        dialog->showDialog (Kind::error, "FORMAT DEFINITIONS",
                            "These formats cannot be used and stay off:\n" + unusable.joinIntoString ("\n"));
}

// The one test of whether a format can be chosen, by its index from 0: it has a switch, is in the
// catalog and is usable. With 5 entries and 12 switches, 0 to 4 pass the range test; with 15
// entries, 0 to 11 do. The range comes first, so the catalog is not read outside it.
bool MainComponent::isChoosable (int formatIndex) const
{
    return juce::isPositiveAndBelow (formatIndex, juce::jmin ((int) numFormatToggles, catalog.size()))
        && catalog[formatIndex].isUsable();
}

// Brings the stored folders and chosen formats back to the screen. The catalog has to be loaded
// and the switches named by now, since stored names are matched with the list and turn on the
// switches that belong to them.
void MainComponent::restoreSettings()
{
    settings->reload();

    lastInputFolder = juce::File (settings->getSettingOrDefault (SettingsStore::lastInputDirectoryKey, desktopPath()));
    outputFolder = juce::File (settings->getSettingOrDefault (SettingsStore::outputFolderKey, desktopPath()));

    if (auto* label = ui->findLabel ("lbl_DestFolder"))
        label->setText (NativePath::forDisplay (outputFolder.getFullPathName()), juce::dontSendNotification);

    // An older Pixolune stored the positions of the switches, which meant the list it was
    // shown; they are read once, as names of this list, and not kept.
    if (! settings->hasValue (SettingsStore::chosenFormatsKey) && settings->hasValue (SettingsStore::formatSelectionKey)
        && ! catalog.isEmpty())
    {
        settings->setValue (SettingsStore::chosenFormatsKey,
                            FormatSwitches::namesForIndices (settings->getSettingOrDefault (SettingsStore::formatSelectionKey, "0"),
                                                             catalog.getFormats(), numFormatToggles));
        // Removed only after the names have been stored. With an empty catalog the whole step is
        // skipped, so the positions stay for a later start that has a list to match them with.
        settings->removeValue (SettingsStore::formatSelectionKey);
    }

    // Names of formats that are gone or no longer usable turn nothing on.
    formatSelection.clear();

    for (const auto index : FormatSwitches::indicesForNames (settings->getSettingOrDefault (SettingsStore::chosenFormatsKey, {}),
                                                             catalog.getFormats(), numFormatToggles))
    {
        if (auto* toggle = findToggle (index + 1))
        {
            ui->setParameterValue (toggle->getComponentID(), 1);
            // Indices from 0, each followed by a comma: the first and the fourth format give
            // "0,3,".
            formatSelection << index << ",";
        }
    }
}

void MainComponent::tellAboutDamagedSettings()
{
    using Kind = QelDialogWindow::DialogKind;
    const auto notice = settings->takeDamageNotice();

    if (notice.isEmpty())
        return;

    // The dialog holds one message; one about the format list, shown first, keeps its place above.
    if (dialog->isVisible() && dialog->getKind() == (int) Kind::error)
        dialog->showDialog (Kind::error, dialog->getTitle(), dialog->getMessage() + "\n\n" + notice);
    else
        dialog->showDialog (Kind::plain, "SETTINGS RESET", notice);
}

juce::StringArray MainComponent::selectionTokens (const juce::String& selection)
{
    return FormatSwitches::selectionTokens (selection);
}

//==============================================================================
void MainComponent::showHelpPage (const juce::String& pageName)
{
    if (helpView == nullptr)
        return;

    helpView->loadPage (pageName, true);
}

// Sorts events by component ID; handleShortcut() passes a button's ID here as well. The tests run
// from the top, exact IDs mixed with prefixes, so a new ID beginning with "btn_Help" or
// "toggle_Format" would land in the branch for that prefix. An ID that fits no branch does
// nothing.
void MainComponent::handleWidgetEvent (const juce::String& parameterId)
{
    if (parameterId == "btn_Formats")
    {
        showFormatsPanel();
    }
    else if (FormatsPanel::isOwnEvent (parameterId))
    {
        if (formatsPanel != nullptr)
            formatsPanel->handleWidgetEvent (parameterId);
    }
    else if (parameterId.startsWith ("btn_Help"))
    {
        // The opening and closing buttons share the prefix; the ending "close" tells them apart.
        if (parameterId.endsWith ("close"))
            closeHelpPanel();
        else
            showHelpPanel();
    }
    else if (parameterId == "btn_About")
    {
        const auto homePage = settings->getSettingOrDefault (homePageKey, defaultHomePage);

        if (homePage.isEmpty())
            ui->showPanel ("HELP");
        else
            openOutside (homePage);
    }
    else if (parameterId == "btn_AddFiles")
    {
        // On desktops JUCE grants this at once; on Android the answer can come after the screen
        // has gone, hence the weak reference.
        juce::RuntimePermissions::request (juce::RuntimePermissions::writeExternalStorage,
                                           [safeThis = juce::Component::SafePointer<MainComponent> (this)] (bool granted)
                                           {
                                               if (safeThis != nullptr && granted)
                                                   safeThis->openAddFilesChooser();
                                           });
    }
    else if (parameterId == "btn_ClearAll")
    {
        if (inputFiles.isEmpty())
            return;

        // showDialog() returns before there is an answer, so the list is emptied in the callback.
        // The details kept for the files go with it, and showFileList() then brings the table into
        // line.
        dialog->showDialog (QelDialogWindow::DialogKind::confirm, "CLEAR ALL?", "Are you sure?",
                            [safeThis = juce::Component::SafePointer<MainComponent> (this)] (bool ok)
                            {
                                if (safeThis == nullptr || ! ok)
                                    return;

                                safeThis->inputFiles.clear();
                                safeThis->fileDetails.clear();
                                safeThis->showFileList (-1);
                            });
    }
    else if (parameterId == "btn_Start")
    {
        runStartChecks();
    }
    else if (parameterId == "btn_SelectDestFolder")
    {
        openOutputFolderChooser();
    }
    else if (parameterId == "lbl_DestFolder")
    {
        // Only a folder that exists can be opened; a chosen one may not have been made yet.
        if (NativePath::isFolder (outputFolder))
            openOutside (outputFolder.getFullPathName());
        else
            showNotice ("NOT MADE YET", NativePath::forDisplay (outputFolder.getFullPathName()) + " does not exist yet; START makes it.");
    }
    else if (parameterId.startsWith ("toggle_Format"))
    {
        rebuildFormatSelection();
    }
}

// Refuses for the first reason that applies, so one notice is shown at most. When all checks pass
// it asks for permission to write, and startProcessing() runs from the answer.
void MainComponent::runStartChecks()
{
    if (catalog.isEmpty())
        return showNotice ("MISSING FORMAT DEFINITIONS", "File format definitions are missing.");

    if (inputFiles.isEmpty())
        return showNotice ("NOTHING TO PROCESS", "Add some files to resize.");

    // What counts is what the switches show, not a stored string that may name formats that are gone.
    if (chosenFormats().isEmpty())
        return showNotice ("SELECT OUTPUT FORMATS", "Please select at least one conversion format.");

    // A second job would wait for the first one's workers and mix up their reports.
    if (isJobRunning())
        return showNotice ("JOB RUNNING", "Wait for the running job to finish, or click a progress bar to stop it.");

    juce::RuntimePermissions::request (juce::RuntimePermissions::writeExternalStorage,
                                       [safeThis = juce::Component::SafePointer<MainComponent> (this)] (bool granted)
                                       {
                                           if (safeThis == nullptr)
                                               return;

                                           if (granted)
                                               safeThis->startProcessing();
                                           else
                                               safeThis->showNotice ("MISSING PERMISSIONS", "You should allow writing to file.");
                                       });
}

void MainComponent::openAddFilesChooser()
{
    // The desktop's own chooser leaves the window usable: a second ADD FILES would open another.
    if (imageFileDialog != nullptr && imageFileDialog->isOpen())
        return;

    // One common ending for whichever chooser runs: the keyboard goes back to the control noted
    // here, before a chooser window can take it, and the files are added. A cancelled chooser
    // gives no files; the focus is still returned, and addFiles() ignores the empty list.
    auto chosen = [safeThis = juce::Component::SafePointer<MainComponent> (this), before = focusedControl()] (const juce::Array<juce::File>& files)
    {
        if (safeThis == nullptr)
            return;

        safeThis->giveFocusBack (before);
        safeThis->addFiles (files);
    };

    if (ImageFileDialog::isAvailable())
    {
        juce::StringArray readerExtensions;

        for (const auto& reader : ImageDecoders::all())
            readerExtensions.add (reader.extensions);

        // An ImageFileDialog serves one dialog, so each request makes a new one. Since isOpen()
        // was false, the one replaced here has delivered its result or was not started.
        imageFileDialog = std::make_unique<ImageFileDialog>();

        // A desktop chooser that fails, or cannot start, gives way to JUCE's built-in one: JUCE's
        // own desktop chooser would run the same program.
        const auto opened = imageFileDialog->open (*this, juce::translate ("Select file(s) to import"), lastInputFolder, readerExtensions,
                                                   [safeThis = juce::Component::SafePointer<MainComponent> (this), chosen] (ImageFileDialog::Outcome outcome,
                                                                                                                             const juce::Array<juce::File>& files)
                                                   {
                                                       // After a failure chosen is not called yet but
                                                       // passed on to the second chooser, so that it runs
                                                       // once for each request.
                                                       if (safeThis != nullptr && outcome == ImageFileDialog::Outcome::failed)
                                                           safeThis->openJuceFileChooser (false, chosen);
                                                       else
                                                           chosen (files);
                                                   });

        // open() does not call back after returning false, so the other chooser is started here
        // and not a second time.
        if (! opened)
            openJuceFileChooser (false, chosen);

        return;
    }

    openJuceFileChooser (true, chosen);
}

// A juce::FileChooser has to live until its callback has run, so it is kept in a member. With
// desktopChooser false JUCE shows its own file browser instead of the desktop's.
void MainComponent::openJuceFileChooser (bool desktopChooser, std::function<void (const juce::Array<juce::File>&)> onChosen)
{
    fileChooser = std::make_unique<juce::FileChooser> (juce::translate ("Select file(s) to import"),
                                                       lastInputFolder, ImageDecoders::fileChooserPattern(), desktopChooser);

    fileChooser->launchAsync (juce::FileBrowserComponent::openMode
                                  | juce::FileBrowserComponent::canSelectFiles
                                  | juce::FileBrowserComponent::canSelectMultipleItems,
                              [onChosen = std::move (onChosen)] (const juce::FileChooser& chooser)
                              {
                                  onChosen (MainComponent::fromSystem (chooser.getResults()));
                              });
}

// Shares fileChooser with openJuceFileChooser(), so starting one replaces the other. The new
// folder is stored as well as shown, and a later job writes there.
void MainComponent::openOutputFolderChooser()
{
    fileChooser = std::make_unique<juce::FileChooser> (juce::translate ("Select Output Directory"), outputFolder, juce::String(), true);

    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                              [safeThis = juce::Component::SafePointer<MainComponent> (this), before = focusedControl()] (const juce::FileChooser& chooser)
                              {
                                  if (safeThis != nullptr)
                                      safeThis->giveFocusBack (before);

                                  // A cancelled chooser returns no folder, and then the old one
                                  // stays, on the screen and in the settings.
                                  if (safeThis == nullptr || chooser.getResults().size() != 1)
                                      return;

                                  safeThis->outputFolder = juce::File (NativePath::fromJuce (chooser.getResult().getFullPathName()));
                                  safeThis->settings->setValue (SettingsStore::outputFolderKey, safeThis->outputFolder.getFullPathName());

                                  if (auto* label = safeThis->ui->findLabel ("lbl_DestFolder"))
                                      label->setText (NativePath::forDisplay (safeThis->outputFolder.getFullPathName()), juce::dontSendNotification);
                              });
}

// The common end of choosing and dropping files: it remembers the first file's folder, leaves out
// what RegularFile refuses, and appends the rest once each. It shows one notice at most, and
// refused files come before files already listed.
void MainComponent::addFiles (const juce::Array<juce::File>& files)
{
    if (files.isEmpty())
        return;

    lastInputFolder = files.getFirst().getParentDirectory();
    settings->setValue (SettingsStore::lastInputDirectoryKey, lastInputFolder.getFullPathName());

    // Judged by name and type only, so the list never holds a file whose reading could wait forever.
    juce::Array<juce::File> regular;
    juce::StringArray refused;

    for (const auto& file : files)
    {
        if (const auto refusal = RegularFile::refusal (file); refusal.isNotEmpty())
            refused.add (leftOutName (file, refusal));
        else
            regular.add (file);
    }

    // Taken before the files are appended: the old size is the row of the first new file. If
    // nothing is added it is no valid row, and showFileList() does not scroll.
    const auto firstNewRow = inputFiles.size();
    const auto skipped = FileListEdits::addOnce (inputFiles, regular);

    showFileList (firstNewRow);

    if (! refused.isEmpty())
        showNotice ("SOME FILES LEFT OUT", leftOutNote (refused));
    else if (! skipped.isEmpty())
        showNotice ("ALREADY LISTED", FileListEdits::alreadyListedText (skipped));
}

juce::PopupMenu MainComponent::fileListMenu() const
{
    juce::PopupMenu menu;
    menu.addItem (1, "Remove", fileTable != nullptr && ! fileTable->getSelectedRows().isEmpty());
    return menu;
}

// Both the Delete key and the right-click menu end here. The menu is answered later, when the
// selection or the job may have changed, so both are tested again now.
void MainComponent::removeSelectedFiles()
{
    if (fileTable == nullptr)
        return;

    const auto rows = fileTable->getSelectedRows();

    if (rows.isEmpty())
        return;

    // The running job took the list as it was: removing now would not take the files out of it.
    if (isJobRunning())
        return showNotice ("JOB RUNNING", "Files cannot be removed while a job runs.");

    FileListEdits::removeRows (inputFiles, rows);
    showFileList (-1);
}

// Sorts dropped paths into images and names left out. It uses no member of the screen, so
// DropSortJob can run it on a pool thread. A refusal is tested first, then a folder is searched
// for images, and anything else is judged by its first bytes, not by its extension. shouldStop may
// be empty; once it says stop, what has been sorted so far is returned.
MainComponent::SortedDrop MainComponent::sortDrop (const juce::StringArray& paths, const std::function<bool()>& shouldStop)
{
    SortedDrop drop;

    for (const auto& path : paths)
    {
        if (shouldStop != nullptr && shouldStop())
            break;

        const juce::File file (path);

        // Before the folder test, which JUCE passes for a socket.
        if (const auto refusal = RegularFile::refusal (file); refusal.isNotEmpty())
        {
            drop.leftOut.add (leftOutName (file, refusal));
        }
        else if (NativePath::isFolder (file))
        {
            std::vector<ImageDecoders::LeftOut> refused;
            const auto images = ImageDecoders::imagesInFolder (file, &refused, shouldStop);

            for (const auto& odd : refused)
                drop.leftOut.add (leftOutName (odd.file, odd.reason));

            // A folder that gave no image is named itself, with a slash to show what it is:
            // "holiday/".
            if (images.isEmpty())
                drop.leftOut.add (file.getFileName() + "/");

            drop.images.addArray (images);
        }
        else
        {
            // What keeps a file from being read is said; a file that is no image needs no more words.
            char start[ImageDecoders::bytesToRecognise];
            juce::String unread;
            const auto count = RegularFile::readStart (file, start, (int) sizeof (start), &unread);

            // A negative count means the file could not be read, with the reason in unread. An
            // empty file gives 0 and goes to the last branch, as does a file whose start no
            // decoder knows.
            if (count > 0 && ImageDecoders::find (start, (size_t) count) != nullptr)
                drop.images.add (file);
            else if (count < 0)
                drop.leftOut.add (leftOutName (file, unread));
            else
                drop.leftOut.add (file.getFileName());
        }
    }

    return drop;
}

// onSorted runs on the message thread, and not at all when the screen has gone by then, so it may
// use the screen directly. The true given to addJob() makes the pool delete the job when it is
// done.
void MainComponent::sortInBackground (const juce::StringArray& paths, std::function<void (const SortedDrop&)> onSorted)
{
    auto callback = [safeThis = juce::Component::SafePointer<MainComponent> (this), onSorted = std::move (onSorted)] (const SortedDrop& drop)
    {
        if (safeThis != nullptr)
            onSorted (drop);
    };

    dropSorter.addJob (new DropSortJob (paths, std::move (callback)), true);
}

// Turns paths as JUCE hands them over into the form NativePath works with, before a file is made
// of them. Drags, drops and choosers all go this way.
juce::StringArray MainComponent::fromSystem (const juce::StringArray& paths)
{
    juce::StringArray lossless;

    for (const auto& path : paths)
        lossless.add (NativePath::fromJuce (path));

    return lossless;
}

juce::Array<juce::File> MainComponent::fromSystem (const juce::Array<juce::File>& files)
{
    juce::Array<juce::File> lossless;

    for (const auto& file : files)
        lossless.add (juce::File (NativePath::fromJuce (file.getFullPathName())));

    return lossless;
}

// Names three entries at most and counts the rest: five give "a, b, c and 2 more". An empty list
// gives an empty text, which filesDropped() takes as nothing to say.
juce::String MainComponent::leftOutNote (const juce::StringArray& leftOut)
{
    if (leftOut.isEmpty())
        return {};

    constexpr int named = 3;
    auto names = NativePath::forDisplay (leftOut.joinIntoString (", ", 0, named));

    if (leftOut.size() > named)
        names << " and " << (leftOut.size() - named) << " more";

    return (leftOut.size() == 1 ? juce::String ("Left out, not an image Pixolune reads: ")
                                : "Left out " + juce::String (leftOut.size()) + ", not images Pixolune reads: ")
         + names + ". Pixolune reads " + ImageDecoders::describeFormats() + ".";
}

// One path that could be taken is enough for the whole drag. Without one JUCE does not offer the
// drop to this screen.
bool MainComponent::isInterestedInFileDrag (const juce::StringArray& files)
{
    // Judged without opening anything, as the window never waits on a file; the drop itself
    // names what it leaves out.
    for (const auto& path : fromSystem (files))
    {
        const juce::File file (path);

        if (RegularFile::refusal (file).isEmpty() && NativePath::exists (file))
            return true;
    }

    return false;
}

void MainComponent::filesDropped (const juce::StringArray& files, int, int)
{
    // The drag ends with the drop, so the highlight is taken off here.
    fileDragExit (files);
    // The lambda may hold a plain this, because sortInBackground() makes sure the screen still
    // exists before it calls. The note on what was left out is shown after any notice from
    // addFiles().
    sortInBackground (fromSystem (files), [this] (const SortedDrop& drop)
                      {
                          addFiles (drop.images);

                          if (const auto note = leftOutNote (drop.leftOut); note.isNotEmpty())
                              showNotice ("SOME FILES LEFT OUT", note);
                      });
}

void MainComponent::fileDragEnter (const juce::StringArray&, int, int)
{
    if (fileListView != nullptr)
        fileListView->setDragHighlight (true);
}

void MainComponent::fileDragExit (const juce::StringArray&)
{
    if (fileListView != nullptr)
        fileListView->setDragHighlight (false);
}

// Runs when a format switch changes. formatSelection takes indices, such as "0,4,", while the
// settings take names, which still fit when the list has been put in another order. namesToStore()
// is given the names stored before as well as those chosen now.
void MainComponent::rebuildFormatSelection()
{
    juce::String selection;

    for (int n = 0; n < numFormatToggles; ++n)
        if (auto* toggle = dynamic_cast<juce::Button*> (findToggle (n + 1)))
            if (toggle->isEnabled() && toggle->getToggleState())
                selection << n << ",";

    formatSelection = selection;
    settings->setValue (SettingsStore::chosenFormatsKey,
                        FormatSwitches::namesToStore (settings->getSettingOrDefault (SettingsStore::chosenFormatsKey, {}), chosenFormats(),
                                                      catalog.getFormats(), numFormatToggles));
}

//==============================================================================
bool MainComponent::isJobRunning() const
{
    // planning covers the time between START and planFinished(), when the ResizeJob is with the
    // PlanJob and job is null. Without it a second START would pass the checks in that time.
    return planning || (job != nullptr && job->isRunning());
}

// Gives the formats in the order of the catalog, whatever order they were switched on in. The
// slots of the progress bars are positions in this list, not switch numbers: with the second and
// fifth switch on, slots 0 and 1 stand for the catalog's indices 1 and 4.
juce::Array<OutputFormat> MainComponent::chosenFormats()
{
    juce::Array<OutputFormat> formats;

    for (int n = 0; n < numFormatToggles; ++n)
        if (auto* toggle = dynamic_cast<juce::Button*> (findToggle (n + 1)))
            if (isChoosable (n) && toggle->isEnabled() && toggle->getToggleState())
                formats.add (catalog[n]);

    return formats;
}

// Starts a job once runStartChecks() has passed. The old job goes before its labels, since its
// workers write to them. jobNumber then goes up, so late reports of the old job are ignored. The
// new job gets its limits, the bars are shown, and the planner thread takes over; planFinished()
// carries on from there.
void MainComponent::startProcessing()
{
    job.reset();
    {
        const juce::ScopedLock sl (labelLock);
        progressLabels.clear();
    }

    ++jobNumber;
    AllocatorTuning::prepareForJob();

    // Read once: the job, the planning texts and the bars all use this list, so their slots agree.
    const auto formats = chosenFormats();
    auto newJob = std::make_unique<ResizeJob> (inputFiles, outputFolder, formats);

    // A setting that is not a pixel count leaves the usual limit.
    auto maxPixels = DecodeOptions::defaultMaxPixels;
    DecodeOptions::parsePixelCount (settings->getSettingOrDefault (SettingsStore::maxPixelsKey, {}), maxPixels);
    newJob->setMaxPixels (maxPixels);

    // Likewise a thread count or a budget that is not a whole number above zero: the job's own.
    const auto wholeSetting = [this] (const char* key, juce::int64 maximum) -> juce::int64
    {
        // Only digits are taken, twelve at most, so there is no sign and no overflow. "8" gives 8,
        // while "-2", "8.5", an empty text or a number above the maximum give 0.
        const auto text = settings->getSettingOrDefault (key, {}).trim();
        const auto value = text.containsOnly ("0123456789") && text.length() <= 12 ? text.getLargeIntValue() : 0;
        return value >= 1 && value <= maximum ? value : 0;
    };
    newJob->setThreads ((int) wholeSetting (SettingsStore::threadsKey, 1024));
    // The setting counts mebibytes and the shift by 20 turns it into bytes: 512 becomes 536870912.
    // With a maximum of 2^30 the shifted value is 2^50 at most, well inside 64 bits.
    newJob->setMemoryBudget (wholeSetting (SettingsStore::memoryKey, (juce::int64) 1 << 30) << 20);

    // The bars show at once, saying what is going on, while the plan is made elsewhere; a
    // click on one stops the job before it starts.
    planning = true;
    // A stop left over from an earlier plan must not end this one.
    stopWhilePlanning = false;
    planningTexts.clear();

    // One text for each slot, in the order of formats. showProgressLabel() takes them while job is
    // still null, so they have to be filled before the bars are made.
    for (const auto& format : formats)
        planningTexts.add (NativePath::forDisplay (format.deviceName) + juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 planning ")) + juce::String (inputFiles.size())
                           + (inputFiles.size() == 1 ? " input" : " inputs") + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa6")));

    for (int slot = 0; slot < formats.size(); ++slot)
        showProgressLabel (slot);

    // The number is copied now, so a plan that comes back when another job has been started no
    // longer matches jobNumber and is dropped.
    planner.addJob (new PlanJob (std::move (newJob),
                                 [safeThis = juce::Component::SafePointer<MainComponent> (this), number = jobNumber] (std::unique_ptr<ResizeJob> planned,
                                                                                                                         const juce::String& refusal)
                                 {
                                     if (safeThis != nullptr && number == safeThis->jobNumber)
                                         safeThis->planFinished (std::move (planned), refusal);
                                 }),
                    true);
}

// Takes over from the planner on the message thread. After a stop or a refusal the job in planned
// is destroyed unstarted on return. Otherwise it moves into the member, gets its callbacks and
// starts. A confirmed stop comes before a refusal, so the user sees the answer to what was asked
// last.
void MainComponent::planFinished (std::unique_ptr<ResizeJob> planned, const juce::String& refusal)
{
    // Cleared before abortJob() is called: that sets stopWhilePlanning while planning is true, and
    // a refusal would then be shown as a stop.
    planning = false;

    if (stopWhilePlanning || refusal.isNotEmpty())
    {
        runningWorkers = 0;
        abortJob();

        if (stopWhilePlanning)
        {
            showStatus ("STOPPED at " + juce::Time::getCurrentTime().formatted ("%H:%M") + ", before any file was written.");
            dialog->showDialog (QelDialogWindow::DialogKind::plain, "STOPPED", "Stopped before any file was written.");
        }
        else
        {
            // Makes a sentence of the refusal: "the folder is gone" becomes "The folder is gone."
            dialog->showDialog (QelDialogWindow::DialogKind::error, "CANNOT START",
                                refusal.substring (0, 1).toUpperCase() + refusal.substring (1) + ".");
        }

        return;
    }

    job = std::move (planned);
    // One report is expected for each format; finishSlot() counts them down and shows the result
    // at zero.
    runningWorkers = job->getNumFormats();

    // Workers report from their threads into the bars made at START; they take the planned counts now.
    {
        const juce::ScopedLock sl (labelLock);
        for (int slot = 0; slot < progressLabels.size(); ++slot)
            progressLabels[slot]->setProgress (0.0, job->getProgress (slot).text);
    }

    // Called on the workers' threads, so the array is read under labelLock. A slot without a label
    // gives null and is skipped.
    job->onProgress = [this] (int slot, double progress, const juce::String& text)
    {
        const juce::ScopedLock sl (labelLock);
        if (auto* label = progressLabels[slot])
            label->setProgress (progress, text);
    };

    // Taken here, on the message thread that makes the weak reference; workers only copy it,
    // and one that ends after the window has gone finds nobody.
    job->onFormatFinished = [safeThis = juce::Component::SafePointer<MainComponent> (this), number = jobNumber] (int slot)
    {
        juce::MessageManager::callAsync ([safeThis, number, slot]
                                         {
                                             // Reports of an earlier job that were still queued belong to nobody now.
                                             if (safeThis != nullptr && number == safeThis->jobNumber)
                                                 safeThis->finishSlot (slot);
                                         });
    };

    // Started last, with both callbacks in place, as a worker may report from the first moment on.
    job->start();
}

// Makes the bar for one slot. Slot 0 lies lowest, at y 410, and each further one 30 pixels higher,
// so slot 3 is at 320. The text comes from the job if there is one, otherwise from planningTexts.
void MainComponent::showProgressLabel (int slot)
{
    // Named from the start, so that every bar can be told from the others before its first file is done.
    const auto text = job != nullptr ? job->getProgress (slot).text : planningTexts[slot];
    auto label = std::make_unique<ClickableLabelWithProgressBar> ("ProgressBar", text);
    label->setBounds (10, 410 - 30 * slot, 1004, 30);
    label->setColour (juce::Label::textColourId, juce::Colour (0xFFFFFFFF));
    label->setColour (juce::Label::backgroundWhenEditingColourId, juce::Colour (0xFF000000));
    label->onMouseClick = [safeThis = juce::Component::SafePointer<MainComponent> (this)] (const juce::MouseEvent&)
    {
        if (safeThis != nullptr)
            safeThis->requestStop();
    };

    // Kept because release() hands the label to progressLabels, which owns it; the panel only
    // shows it.
    auto* raw = label.get();
    {
        const juce::ScopedLock sl (labelLock);
        // A slot that has a bar already gets the new one in its place, and the old one is deleted.
        if (juce::isPositiveAndBelow (slot, progressLabels.size()))
            progressLabels.set (slot, label.release(), true);
        else
            progressLabels.add (label.release());
    }

    // On the main panel, so the bars go with it when the manual is shown.
    if (auto* mainPanel = ui->tabs->getPanelByName ("MAIN"))
        mainPanel->addAndMakeVisible (raw);
    else
        ui->addAndMakeVisible (raw);

    raw->toFront (false);

    // The dialog and a notice stay above the progress bars.
    if (noticeStrip != nullptr && noticeStrip->isVisible())
        noticeStrip->toFront (false);

    if (dialog != nullptr && dialog->isVisible())
        dialog->toFront (true);
}

// Runs on the message thread once for each format that ends. With three formats runningWorkers
// goes from 3 to 2, 1 and 0, and only the last call shows the result. The memory is given back
// after that, as this may wait for the threads to exit.
void MainComponent::finishSlot (int slot)
{
    if (auto* label = progressLabels[slot])
        label->setVisible (false);

    if (--runningWorkers > 0)
        return;

    showResult();
    giveBackJobMemory();
}

void MainComponent::giveBackJobMemory()
{
    // Each worker reports its end last thing, so its thread is a moment from exiting; waited for,
    // but never for long on this thread.
    for (int waited = 0; job != nullptr && job->isRunning() && waited < 500; ++waited)
        juce::Thread::sleep (1);

    // The job's pictures went with its workers; the heap keeps their memory unless told.
    ImageResampler::forgetKeptWeights();
    // Comes after forgetKeptWeights(), so that what was freed there can go back as well.
    AllocatorTuning::giveBackFreeMemory();
}

// Makes the report file, the status line and the closing dialog from one result. A job that did
// not succeed replaces the report file, and one that did deletes it.
void MainComponent::showResult()
{
    using Kind = QelDialogWindow::DialogKind;

    if (job == nullptr)
        return;

    const auto result = job->getResult();
    const auto title = JobReport::title (result);
    auto reportFile = juce::File();

    if (! result.succeeded())
    {
        reportFile = getReportFile();
        reportFile.getParentDirectory().createDirectory();

        // When the report cannot be written reportFile is emptied, and the error dialog below then
        // comes without its OPEN REPORT button.
        if (! reportFile.replaceWithText (JobReport::fullText (result)))
            reportFile = juce::File();
    }
    else
    {
        // A report left by an earlier job would read as this one's.
        getReportFile().deleteFile();
    }

    const auto message = JobReport::dialogMessage (result, reportFile);
    const auto written = JobReport::writtenLine (result);

    // Stays on the screen after the dialog has gone, for whoever looked away.
    auto status = title + " at " + juce::Time::getCurrentTime().formatted ("%H:%M") + ": " + written;

    if (! result.failures.isEmpty())
        status << " " << result.failures.size() << (result.failures.size() == 1 ? " failure." : " failures.");

    showStatus (status);

    const auto safeThis = juce::Component::SafePointer<MainComponent> (this);
    // Holds the folder this job wrote to, not outputFolder, which may have been changed since
    // START.
    const QelDialogWindow::Action openFolder { "OPEN FOLDER", [safeThis, folder = result.outputRoot]
                                               {
                                                   if (safeThis != nullptr)
                                                       safeThis->openOutside (folder.getFullPathName());
                                               } };

    // The branches go by the title from JobReport, so the words SUCCESS and STOPPED have to be the
    // same there and here.
    if (title == "SUCCESS")
    {
        dialog->showDialog (Kind::plain, title, message + "\n" + written, nullptr, openFolder);
    }
    else if (title == "STOPPED")
    {
        dialog->showDialog (Kind::plain, title, message, nullptr, openFolder);
    }
    else if (reportFile != juce::File())
    {
        dialog->showDialog (Kind::error, title, message, nullptr, { "OPEN REPORT", [safeThis, reportFile]
                                                                    {
                                                                        if (safeThis != nullptr)
                                                                            safeThis->openOutside (reportFile.getFullPathName());
                                                                    } });
    }
    else
    {
        dialog->showDialog (Kind::error, title, message);
    }
}

// The tooltip repeats the text, for a line too long for the label. It stays until the next call
// replaces it.
void MainComponent::showStatus (const juce::String& text)
{
    statusLine->setText (text, juce::dontSendNotification);
    statusLine->setTooltip (text);
    statusLine->setVisible (true);
}

// Asks for the stop and hides the bars but does not delete them: until the workers have ended they
// can still reach the labels through onProgress. startProcessing() deletes them before the next
// job.
void MainComponent::abortJob()
{
    if (job != nullptr)
        job->requestStop();

    // The plan runs on; its job is then never started.
    if (planning)
        stopWhilePlanning = true;

    for (auto* label : progressLabels)
    {
        label->setVisible (false);
        label->setProgress (0.0, {});
    }
}

// A click on a bar and the Escape key both come here. The job or the plan goes on while the
// question is open, and only a yes changes anything.
void MainComponent::requestStop()
{
    dialog->showDialog (QelDialogWindow::DialogKind::confirm, "STOP?", "Are you sure you want to stop processing?",
                        [safeThis = juce::Component::SafePointer<MainComponent> (this)] (bool ok)
                        {
                            if (safeThis == nullptr || ! ok)
                                return;

                            // Marked at once, so a worker finishing meanwhile cannot turn a confirmed stop into a success.
                            if (safeThis->job != nullptr)
                                safeThis->job->requestStop();

                            // There is no job to ask while the plan is being made, so
                            // planFinished() looks at this flag when the plan arrives.
                            if (safeThis->planning)
                                safeThis->stopWhilePlanning = true;

                            // The bars go once the dialog is done with the answer.
                            juce::MessageManager::callAsync ([safeThis]
                                                             {
                                                                 if (safeThis != nullptr)
                                                                     safeThis->abortJob();
                                                             });
                        });
}

//==============================================================================
void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xFF000000));
}

void MainComponent::resized()
{
    if (ui == nullptr)
        return;

    // The smaller of the two ratios keeps the whole layout in sight with its proportions: a window
    // twice as wide but no higher gives 1, with black left on both sides. Only the transform
    // changes, so the fixed positions used in this class hold at any window size.
    const auto scale = juce::jmin ((float) getHeight() / (float) screenHeight, (float) getWidth() / (float) screenWidth);
    ui->setTransform (juce::AffineTransform::scale (scale));
    ui->setCentrePosition (getLocalBounds().getCentre());
}

//==============================================================================
void MainComponent::showNotice (const juce::String& title, const juce::String& message)
{
    // The place depends on the page shown now, so it is worked out anew for each notice.
    noticeStrip->show (title, message, noticeArea());

    // A question asked meanwhile stays in front and keeps the keyboard.
    if (dialog->isVisible())
        dialog->toFront (false);
}

juce::Rectangle<int> MainComponent::noticeArea() const
{
    // The free stretch of the panel's top row: between the logo and "?" on the main panel,
    // between the version and the page buttons on the manual's.
    if (ui->tabs->getCurrentTabName() == "HELP" || ui->tabs->getCurrentTabName() == "FORMATS")
        return { 315, 6, 545, 0 };

    // The same left edge and width as statusLine, so a notice lies over the status while it shows.
    return { 196, 6, 278, 0 };
}

// Hands a file, a folder or an address to the desktop. A problem known at once is returned by
// open(), and a later one comes through onEnded, which passes it on with callAsync so that the
// notice is shown on the message thread. Both are told in the same words.
void MainComponent::openOutside (const juce::String& target)
{
    const auto shown = NativePath::forDisplay (target);

    const auto onEnded = [safeThis = juce::Component::SafePointer<MainComponent> (this), shown] (const juce::String& problem)
    {
        if (problem.isNotEmpty())
            juce::MessageManager::callAsync ([safeThis, shown, problem]
                                             {
                                                 if (safeThis != nullptr)
                                                     safeThis->showNotice ("NOT OPENED", shown + " was not opened: " + problem + ".");
                                             });
    };

    if (const auto problem = DesktopOpener::open (target, onEnded); problem.isNotEmpty())
        showNotice ("NOT OPENED", shown + " was not opened: " + problem + ".");
}

// A weak reference, as the control may be deleted while a chooser is open.
juce::Component::SafePointer<juce::Component> MainComponent::focusedControl()
{
    return juce::Component::getCurrentlyFocusedComponent();
}

void MainComponent::giveFocusBack (juce::Component::SafePointer<juce::Component> before)
{
    // A chooser is a window of its own: once it is gone, the screen takes the keyboard back,
    // on the control that had it.
    if (! isShowing())
        return;

    getTopLevelComponent()->toFront (true);

    // A control that was deleted, hidden or disabled meanwhile is not given the keyboard.
    if (before != nullptr && before->isShowing() && before->isEnabled())
        before->grabKeyboardFocus();
}

// Walks the finished widget tree once and adds shortcutKeys to each control that takes the
// keyboard. JUCE asks a key listener before the control's own keyPressed(), so a shortcut also
// works where the control would use the key up. A control made after this walk has to be given the
// listener separately.
void MainComponent::listenForShortcuts()
{
    setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);
    setFocusOrder();

    // A std::function rather than a plain lambda, since it calls itself for the children of each
    // child.
    std::function<void (juce::Component&)> listenTo = [&] (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            // The dialog gets keysEndAtDialog below instead, so its keys do not reach the screen
            // behind it.
            if (child == dialog.get())
                continue;

            // A click on a panel or a caption leaves the keyboard where it was, as on any desktop.
            if (child->getWantsKeyboardFocus())
                child->addKeyListener (&shortcutKeys);
            else
                child->setMouseClickGrabsKeyboardFocus (false);

            listenTo (*child);
        }
    };

    if (ui != nullptr)
        listenTo (*ui);

    // A page not shown is no child of the tabs; the formats page's fields take the keys too.
    if (auto* formatsPage = ui != nullptr ? ui->tabs->getPanelByName ("FORMATS") : nullptr)
        listenTo (*formatsPage);

    if (dialog != nullptr)
        dialog->addKeyListener (&keysEndAtDialog);
}

void MainComponent::setFocusOrder()
{
    // The toggles go down each column, in the order of the format list they show.
    juce::StringArray order { "btn_About", "btn_Formats", "btn_Help", "btn_ClearAll", "btn_AddFiles", "btn_Start",
                              "table_FileList", "btn_SelectDestFolder", "lbl_DestFolder" };

    for (int n = 1; n <= numFormatToggles; ++n)
        order.add ("toggle_Format_" + juce::String (n));

    auto* mainPanel = ui != nullptr ? ui->tabs->getPanelByName ("MAIN") : nullptr;

    if (mainPanel == nullptr)
        return;

    // The order starts at 1, because JUCE takes 0 as no explicit order: btn_About gets 1 and the
    // first toggle 10. A child that is not in the list keeps the order it has.
    for (auto* child : mainPanel->getChildren())
        if (const auto index = order.indexOf (child->getComponentID()); index >= 0)
            child->setExplicitFocusOrder (index + 1);
}

// Stands between the dialog and the screen. Returning true ends a key here whether or not the
// dialog had a use for it, so no shortcut goes on to what lies behind. Only a listener attached to
// something other than a QelDialogWindow returns false.
bool MainComponent::KeysEndAtDialog::keyPressed (const juce::KeyPress& key, juce::Component* dialogWindow)
{
    auto* window = dynamic_cast<QelDialogWindow*> (dialogWindow);

    if (window == nullptr)
        return false;

    // Tab goes round the dialog's buttons only: the screen behind it cannot be used meanwhile.
    if (key.isKeyCode (juce::KeyPress::tabKey))
    {
        juce::Array<juce::Component*> buttons;

        for (auto* child : window->getChildren())
            if (child->isVisible() && child->getWantsKeyboardFocus())
                buttons.add (child);

        if (! buttons.isEmpty())
        {
            const auto step = key.getModifiers().isShiftDown() ? -1 : 1;
            const auto index = buttons.indexOf (juce::Component::getCurrentlyFocusedComponent());
            // Adding the size keeps the sum from going below zero. With three buttons, Tab on the
            // last gives (2 + 1 + 3) % 3 = 0, and Shift+Tab on the first gives (0 - 1 + 3) % 3 =
            // 2. When none of them has the keyboard, Tab takes the first and Shift+Tab the last.
            const auto next = index < 0 ? (step > 0 ? 0 : buttons.size() - 1) : (index + step + buttons.size()) % buttons.size();
            buttons[next]->grabKeyboardFocus();
        }

        return true;
    }

    // Called by hand, because JUCE does not pass a key on to the dialog itself once a listener has
    // returned true.
    window->keyPressed (key, dialogWindow);
    return true;
}

bool MainComponent::keyPressed (const juce::KeyPress& key)
{
    // Nothing below has the keyboard yet: Tab enters the screen at its first or last control.
    if (key.isKeyCode (juce::KeyPress::tabKey) && hasKeyboardFocus (false))
    {
        CyclingFocusTraverser traverser;
        const auto controls = traverser.getAllComponents (this);

        if (controls.empty())
            return false;

        (key.getModifiers().isShiftDown() ? controls.back() : controls.front())->grabKeyboardFocus();
        return true;
    }

    // Answers shortcuts when the screen itself has the keyboard, or when a control has let the key
    // pass.
    return handleShortcut (key);
}

std::unique_ptr<juce::ComponentTraverser> MainComponent::createKeyboardFocusTraverser()
{
    return std::make_unique<CyclingFocusTraverser>();
}

// Hands the keyboard on to the control that lastControl remembers, unless that control is gone or
// hidden or a modal dialog is open. Focus that comes by a click or by Tab is left where it is.
void MainComponent::focusGained (juce::Component::FocusChangeType cause)
{
    // The window got the keyboard back and JUCE gave it to the screen as a whole.
    if (cause == juce::Component::focusChangedDirectly && lastControl.control != nullptr && lastControl.control->isShowing()
        && (dialog == nullptr || ! dialog->isCurrentlyModal (false)))
        lastControl.control->grabKeyboardFocus();
}

MainComponent::LastControl::LastControl (MainComponent& screen) : owner (screen)
{
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

// The counterpart of the constructor's call: the desktop would otherwise go on calling a listener
// that no longer exists.
MainComponent::LastControl::~LastControl()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
}

// Remembers a control only when it lies inside the screen and not in the dialog. A null focus, as
// when the window loses the keyboard, is passed over, so the last control is still known when the
// window gets it back.
void MainComponent::LastControl::globalFocusChanged (juce::Component* focused)
{
    if (focused != nullptr && focused != &owner && owner.isParentOf (focused)
        && (owner.dialog == nullptr || ! (focused == owner.dialog.get() || owner.dialog->isParentOf (focused))))
        control = focused;
}

// Finds the action for a key and carries it out. The result tells whether the key was used; false
// lets it go on to others, such as a text field on the formats page.
bool MainComponent::handleShortcut (const juce::KeyPress& key)
{
    using Action = KeyboardShortcuts::Action;
    const auto action = KeyboardShortcuts::find (key);

    // A modal dialog answers its own keys; a chooser window has them anyway.
    if (! action.has_value() || ui == nullptr || (dialog != nullptr && dialog->isCurrentlyModal (false)))
        return false;

    switch (*action)
    {
        case Action::addFiles:
        case Action::chooseOutputFolder:
        case Action::start:
            // The formats panel's edits are not left behind by a key.
            if (isFormatsShown())
                return false;

            // What the buttons do happens on the main panel, where its bars and notices are seen.
            if (isHelpShown())
                closeHelpPanel();

            // Uses the ID of the matching button, so the key goes through the same checks and
            // questions as a click.
            handleWidgetEvent (*action == Action::addFiles ? "btn_AddFiles"
                               : *action == Action::start  ? "btn_Start"
                                                           : "btn_SelectDestFolder");
            return true;

        // Closes what lies in front first: the formats page, then the manual. Only on the main
        // panel does it ask to stop a job. The formats page is asked to close rather than closed,
        // as it may hold changes not saved.
        case Action::escape:
            if (isFormatsShown())
            {
                formatsPanel->requestClose();
                return true;
            }

            if (isHelpShown())
            {
                closeHelpPanel();
                return true;
            }

            if (isJobRunning())
            {
                requestStop();
                return true;
            }

            return false;

        case Action::help:
            showHelpPanel();
            return true;

        case Action::quit:
            requestQuit();
            return true;
    }

    return false;
}

// Quits at once when nothing would be lost, and otherwise asks one question for both the unsaved
// formats and a running job. onQuit does the quitting if it is set; without it the application
// itself is told to quit.
void MainComponent::requestQuit()
{
    const auto quit = [safeThis = juce::Component::SafePointer<MainComponent> (this)]
    {
        if (safeThis != nullptr && safeThis->onQuit != nullptr)
            safeThis->onQuit();
        else
            juce::JUCEApplicationBase::quit();
    };

    const auto unsavedFormats = formatsPanel != nullptr && formatsPanel->getDraft().hasChanges();

    if (! unsavedFormats && ! isJobRunning())
        return quit();

    // Unsaved formats lead the question, with a sentence on the job added while one runs; a job
    // alone has its own wording.
    const auto question = unsavedFormats ? "The formats have changes not saved. Quit and give them up?"
                                               + juce::String (isJobRunning() ? " The running job is stopped." : "")
                                         : juce::String ("A job is running. Stop it and quit? The pictures written so far stay.");

    dialog->showDialog (QelDialogWindow::DialogKind::confirm, "QUIT?", question,
                        [safeThis = juce::Component::SafePointer<MainComponent> (this), quit] (bool ok)
                        {
                            if (safeThis == nullptr || ! ok)
                                return;

                            // Marked before the window goes, so no worker starts another file meanwhile.
                            if (safeThis->job != nullptr)
                                safeThis->job->requestStop();

                            quit();
                        });
}

bool MainComponent::isHelpShown() const
{
    return ui != nullptr && ui->tabs->getCurrentTabName() == "HELP";
}

// The scroll position is read before the page is shown and set again at the very end, since
// showing the page and giving the editor the keyboard can both move it.
void MainComponent::showHelpPanel()
{
    auto* viewport = helpView != nullptr ? helpView->getPageViewport() : nullptr;
    const auto top = viewport != nullptr ? viewport->getViewPositionY() : 0;

    ui->showPanel ("HELP");

    if (helpView != nullptr)
        helpView->getTextEditor()->grabKeyboardFocus();

    // The editor keeps its (hidden) caret in sight as it is shown, which would hide the page's top.
    if (viewport != nullptr)
        viewport->setViewPosition (viewport->getViewPositionX(), top);
}

// The control that had the keyboard is hidden with the manual, so it goes to the button that opens
// it.
void MainComponent::closeHelpPanel()
{
    ui->showPanel ("MAIN");

    if (auto* helpButton = ui->findComponent ("btn_Help", ui->tabs->getPanelByName ("MAIN")))
        helpButton->grabKeyboardFocus();
}

bool MainComponent::isFormatsShown() const
{
    return ui != nullptr && ui->tabs->getCurrentTabName() == "FORMATS";
}

void MainComponent::showFormatsPanel()
{
    if (formatsPanel == nullptr)
        return;

    ui->showPanel ("FORMATS");
    formatsPanel->open();
}

// Gives the keyboard to the button that opens the formats page, as closeHelpPanel() does for the
// manual.
void MainComponent::closeFormatsPanel()
{
    ui->showPanel ("MAIN");

    if (auto* button = ui->findComponent ("btn_Formats", ui->tabs->getPanelByName ("MAIN")))
        button->grabKeyboardFocus();
}

// Carries the chosen formats over to a list just saved. The stored names are changed first: with
// "Phone" renamed to "Mobile" the line "Phone" becomes "Mobile", and a name not in renamed stays.
// Then the catalog is loaded again, the switches are named anew, and those whose formats are found
// are turned on.
void MainComponent::formatsSaved (const juce::StringPairArray& renamed)
{
    // The switches that were on stay on under their new names.
    juce::StringArray names;

    for (const auto& name : juce::StringArray::fromLines (settings->getSettingOrDefault (SettingsStore::chosenFormatsKey, {})))
        names.add (renamed.containsKey (name.trim()) ? renamed[name.trim()] : name.trim());

    names.removeEmptyStrings();
    settings->setValue (SettingsStore::chosenFormatsKey, names.joinIntoString ("\n"));

    nameFormatToggles (catalog.load());

    // Taken from the catalog just loaded, since saving may have changed the order of the entries
    // and so their indices.
    const auto on = FormatSwitches::indicesForNames (names.joinIntoString ("\n"), catalog.getFormats(), numFormatToggles);

    // Every switch is set, off as well as on: it still has its old state, although it may now
    // stand for another format.
    for (int n = 1; n <= numFormatToggles; ++n)
        if (auto* toggle = findToggle (n))
            ui->setParameterValue (toggle->getComponentID(), on.contains (n - 1) ? 1 : 0);

    // Called last, so that formatSelection and the stored names match what the switches finally
    // show.
    rebuildFormatSelection();
}
