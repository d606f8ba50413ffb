#pragma once

#include "mainscreen/FormatsDraft.h"

#include <juce_gui_basics/juce_gui_basics.h>

class PluginUI;
class QelDialogWindow;
class QelTableList;

/** Drives the FORMATS page the UI description builds: the table of formats, a field for each
    attribute of the selected one with the catalog's reason beside it, and the buttons. Edits
    stay in a FormatsDraft until Save writes the settings folder's Formats.xml. */
class FormatsPanel final
{
public:
    FormatsPanel (PluginUI& ui, juce::Component& page, QelDialogWindow& dialog);
    ~FormatsPanel();

    /** Called after a save with the renamed formats (old name to new), so the screen can keep
        its switches on. */
    std::function<void (const juce::StringPairArray& renamed)> onSaved;

    /** Called when the panel may go (closed, or its edits given up after asking). */
    std::function<void()> onClosed;

    /** A short message in the screen's notice strip. */
    std::function<void (const juce::String& title, const juce::String& message)> onNotice;

    /** Takes the list as Formats.xml gives it now, unless there are edits not saved yet. */
    void open();

    /** Closes at once, or after asking when there are edits not saved. */
    void requestClose();

    /** Whether a parameter ID is one of this page's; then handleWidgetEvent takes it. */
    static bool isOwnEvent (const juce::String& parameterId);
    void handleWidgetEvent (const juce::String& parameterId);

    /** Writes the list, unless an entry is unusable; returns whether it was written. */
    bool save();

    /** Where Save writes: the first place the catalog looks. */
    static juce::File savedFile();

    void importFrom (const juce::File& file);
    bool exportTo (const juce::File& file);

    FormatsDraft& getDraft() noexcept { return draft; }
    int getSelectedRow() const noexcept { return selected; }
    void select (int row);

    /** The text of the embedded "App stores" catalogue. */
    static juce::String appStoresText();

private:
    void showList();
    void showFields();
    void showProblems();
    void showState();
    void fieldEdited (const juce::String& attribute, const juce::String& text);
    void askThen (const juce::String& title, const juce::String& message, std::function<void()> then);
    void takeAsEdit (const juce::String& text, const juce::String& from);
    void chooseImport();
    void chooseExport();
    void chooseColour();
    juce::Component* field (const juce::String& attribute) const;

    PluginUI& ui;
    juce::Component& page;
    QelDialogWindow& dialog;
    QelTableList* table = nullptr;
    FormatsDraft draft;
    int selected = -1;
    bool showingFields = false;
    std::unique_ptr<juce::FileChooser> chooser;
    std::unique_ptr<juce::ChangeListener> colourFollower;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FormatsPanel)
};
