#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/SettingsStore.h"
#include "mainscreen/ClickableLabelWithProgressBar.h"
#include "mainscreen/FileDetails.h"
#include "mainscreen/FileListView.h"
#include "mainscreen/NoticeStrip.h"
#include "mainscreen/QelDialogWindow.h"
#include "resize/FormatCatalog.h"
#include "resize/ResizeJob.h"

class FormatsPanel;
class ImageFileDialog;
class PluginUI;
class QelHtmlTextEdit;
class QelTableList;

/** The main window's content and the program's controller: builds the screen from the
    embedded UI description, keeps the input list and settings, reacts to widget events and
    dropped files, and runs resize jobs with one worker and one progress bar per format. */
class MainComponent final : public juce::Component,
                            public juce::FileDragAndDropTarget
{
public:
    static constexpr int screenWidth  = 1024;
    static constexpr int screenHeight = 640;
    static constexpr int numFormatToggles = 12;

    MainComponent();
    ~MainComponent() override;

    /** The product name of the built UI description, or empty while there is none. */
    juce::String getProductName() const;

    //==============================================================================
    void handleWidgetEvent (const juce::String& parameterId);
    /** Appends the files not listed yet; files already listed are named in a short notice. */
    void addFiles (const juce::Array<juce::File>& files);

    /** Takes the selected rows off the list, unless a job runs (a notice says so). */
    void removeSelectedFiles();

    /** The file list's right-click menu; its item 1, "Remove", removes the selected rows. */
    juce::PopupMenu fileListMenu() const;
    void showHelpPage (const juce::String& pageName);
    void rebuildFormatSelection();
    void startProcessing();

    /** Whether a job is being planned or its workers are still writing. */
    bool isJobRunning() const;

    /** Whether START's job is still being planned, off the message thread; its bars say so. */
    bool isPlanning() const noexcept { return planning; }

    /** Stops the job and hides its bars, as a confirmed stop does; its result follows once
        the workers have ended. */
    void abortJob();

    /** The formats whose switches are on and usable, in switch order. */
    juce::Array<OutputFormat> chosenFormats();

    /** Where the last job's full report went, when it had something to report. */
    juce::File getReportFile() const { return settingsFolder.getChildFile ("JobReport.txt"); }

    /** The indices a selection string names: trimmed, split at commas, last token dropped. */
    static juce::StringArray selectionTokens (const juce::String& selection);

    /** What a drop of these paths adds: each file a reader recognises by its content and the
        images directly inside each folder; everything else is left out, by name. FIFOs,
        sockets, devices and Windows device names are left out unopened, with the reason.
        It reads the files, so the window runs it on its drop sorter; `shouldStop` ends it early. */
    struct SortedDrop
    {
        juce::Array<juce::File> images;
        juce::StringArray leftOut;   // file names, "name (reason)" for refused ones, "folder/" when a folder holds no image
    };

    static SortedDrop sortDrop (const juce::StringArray& paths, const std::function<bool()>& shouldStop = {});

    /** Sorts the paths as sortDrop on a background thread and calls back on the message
        thread, in the order of the calls; never once this component is gone. */
    void sortInBackground (const juce::StringArray& paths, std::function<void (const SortedDrop&)> onSorted);

    /** Paths JUCE gives from a drop or a file chooser, made lossless: JUCE keeps a name's
        bytes unchecked, which NativePath::fromJuce reads again. */
    static juce::StringArray fromSystem (const juce::StringArray& paths);
    static juce::Array<juce::File> fromSystem (const juce::Array<juce::File>& files);

    /** The short note on what a drop left out, empty when nothing was. */
    static juce::String leftOutNote (const juce::StringArray& leftOut);

    /** Does what a key of KeyboardShortcuts asks, unless a modal dialog holds the screen; returns
        whether the key was taken. Controls pass every key here before they act on it. */
    bool handleShortcut (const juce::KeyPress& key);

    /** Quits at once, or after asking while a job runs; the window's close button comes here. */
    void requestQuit();

    /** How quitting ends the program; without it the message loop is told to quit. */
    std::function<void()> onQuit;

    /** The manual's panel, with the keyboard on its text; closing it gives the keyboard back to "?". */
    void showHelpPanel();
    void closeHelpPanel();
    bool isHelpShown() const;

    /** The formats panel; Escape or its close button asks first when edits are not saved. */
    void showFormatsPanel();
    void closeFormatsPanel();
    bool isFormatsShown() const;
    FormatsPanel* getFormatsPanel() const noexcept { return formatsPanel.get(); }

    //==============================================================================
    PluginUI* getUIContainer() const noexcept                     { return ui.get(); }
    QelDialogWindow* getDialog() const noexcept                    { return dialog.get(); }
    const juce::StringArray& getInputFiles() const noexcept        { return inputFiles; }
    const juce::File& getOutputFolder() const noexcept             { return outputFolder; }
    const juce::File& getLastInputFolder() const noexcept          { return lastInputFolder; }
    const juce::String& getFormatSelection() const noexcept        { return formatSelection; }
    const FormatCatalog& getCatalog() const noexcept               { return catalog; }
    ResizeJob* getJob() const noexcept                             { return job.get(); }
    const juce::OwnedArray<ClickableLabelWithProgressBar>& getProgressLabels() const { return progressLabels; }
    SettingsStore* getSettings() const noexcept                    { return settings.get(); }
    const FileDetails& getFileDetails() const noexcept             { return fileDetails; }
    FileListView* getFileListView() const noexcept                 { return fileListView.get(); }
    NoticeStrip* getNotice() const noexcept                        { return noticeStrip.get(); }
    juce::Label* getStatusLine() const noexcept                    { return statusLine.get(); }

    /** Shows a notice that leaves the screen usable, where the panel shown has room for it. */
    void showNotice (const juce::String& title, const juce::String& message);

    /** Opens a folder, file or web address in the desktop's program; a notice says why when
        nothing could open it. */
    void openOutside (const juce::String& target);

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;

    /** The line under the switches naming the Formats.xml read, or the built-in list and where
        a Formats.xml would be looked for. */
    juce::String formatsSourceText() const;

    bool keyPressed (const juce::KeyPress& key) override;
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;
    void focusGained (juce::Component::FocusChangeType cause) override;

private:
    void buildUserInterface();
    void nameFormatToggles (bool catalogLoaded);
    bool isChoosable (int formatIndex) const;
    void restoreSettings();
    void tellAboutDamagedSettings();
    void runStartChecks();
    void openAddFilesChooser();
    void openJuceFileChooser (bool desktopChooser, std::function<void (const juce::Array<juce::File>&)> onChosen);
    void openOutputFolderChooser();
    void showProgressLabel (int slot);
    void finishSlot (int slot);
    void showResult();
    void giveBackJobMemory();
    void requestStop();
    juce::Component* findToggle (int number);
    void buildFileTable();
    void showFileList (int firstNewRow);
    void fileDetailsChanged();
    void showFormatsSource();
    juce::Rectangle<int> noticeArea() const;
    void planFinished (std::unique_ptr<ResizeJob> planned, const juce::String& refusal);
    void showStatus (const juce::String& text);
    static juce::Component::SafePointer<juce::Component> focusedControl();
    void giveFocusBack (juce::Component::SafePointer<juce::Component> before);

    void listenForShortcuts();
    void formatsSaved (const juce::StringPairArray& renamed);
    void setFocusOrder();

    // Sorting a drop reads files, which the message thread never waits for; one thread keeps drops in order.
    juce::ThreadPool dropSorter { 1 };

    juce::File settingsFolder;
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<PluginUI> ui;
    std::unique_ptr<QelDialogWindow> dialog;
    std::unique_ptr<FormatsPanel> formatsPanel;
    std::unique_ptr<juce::FileChooser> fileChooser;
    std::unique_ptr<ImageFileDialog> imageFileDialog;
    QelHtmlTextEdit* helpView = nullptr;
    juce::StringArray inputFiles;
    juce::File lastInputFolder;
    juce::File outputFolder;
    juce::String formatSelection;
    QelTableList* fileTable = nullptr;
    FormatCatalog catalog;
    std::unique_ptr<ResizeJob> job;
    juce::OwnedArray<ClickableLabelWithProgressBar> progressLabels;
    int runningWorkers = 0;

    // Workers read the label list from their threads while the message thread may replace it.
    juce::CriticalSection labelLock;

    // Tells this job's finished formats from those of an earlier one still in the queue.
    int jobNumber = 0;

    // Sizes read off the message thread as files are added; the hint and drag frame over the table.
    FileDetails fileDetails;
    std::unique_ptr<FileListView> fileListView;
    std::unique_ptr<NoticeStrip> noticeStrip;
    std::unique_ptr<juce::Label> statusLine;

    // Planning reads every input's type and makes folders: never on the message thread.
    bool planning = false;
    bool stopWhilePlanning = false;
    juce::StringArray planningTexts;
    juce::ThreadPool planner { 1 };

    /** Hands a control's keys to the shortcuts before the control acts on them (a button would
        take Ctrl+Return as a click). */
    struct ShortcutKeys final : public juce::KeyListener
    {
        explicit ShortcutKeys (MainComponent& screen) : owner (screen) {}
        bool keyPressed (const juce::KeyPress& key, juce::Component*) override { return owner.handleShortcut (key); }
        MainComponent& owner;
    };

    /** Ends a dialog's keys at the dialog: the Escape or Return that closes it must not go on
        to the screen and stop a job or open the manual. Tab goes round the dialog's buttons. */
    struct KeysEndAtDialog final : public juce::KeyListener
    {
        bool keyPressed (const juce::KeyPress& key, juce::Component* dialogWindow) override;
    };

    /** The control that had the keyboard last, so the screen can give it back when the window
        gets the keyboard again (after a chooser, or when the desktop hands it back). */
    struct LastControl final : private juce::FocusChangeListener
    {
        explicit LastControl (MainComponent& screen);
        ~LastControl() override;
        void globalFocusChanged (juce::Component* focused) override;
        MainComponent& owner;
        juce::Component::SafePointer<juce::Component> control;
    };

    ShortcutKeys shortcutKeys { *this };
    KeysEndAtDialog keysEndAtDialog;
    LastControl lastControl { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
