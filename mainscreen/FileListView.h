#pragma once

#include "mainscreen/FileDetails.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** What the file list shows besides its rows: a hint while it is empty and a frame while
    files are dragged over the window. It lies over the table and lets every click through.
    Also the texts of the list's columns and its count. */
class FileListView final : public juce::Component
{
public:
    FileListView();

    /** The columns of the file table, by id as the UI description adds them. */
    enum Column
    {
        numberColumn = 1,
        nameColumn,
        folderColumn,
        pixelsColumn,
        sizeColumn
    };

    static constexpr const char* hintText = "drop images here or press ADD FILES";

    void setEmpty (bool isEmpty);

    /** The hint is centred below the table's header. */
    void setHeaderHeight (int height)       { headerHeight = height; }
    void setDragHighlight (bool on);

    bool isHintShown() const noexcept       { return empty; }
    bool isHighlighted() const noexcept     { return highlighted; }

    /** The text of a cell for the file at a row (numbered from 0). */
    static juce::String cellText (int columnId, int row, const juce::String& path, const FileDetails::Details& details);

    /** "No files", "1 file", "12 files", "12 files, 1 unreadable". */
    static juce::String countText (int files, int unreadable);

    /** How wide the number column must be for every row number up to `rows` to show whole
        in this font, with the margins the table draws it with. */
    static int numberColumnWidth (const juce::Font& font, int rows);

    /** The frame's colour while files are dragged over. */
    static juce::Colour highlightColour()   { return juce::Colour (0xFF4FC3F7); }

    void paint (juce::Graphics& g) override;

private:
    bool empty = true;
    bool highlighted = false;
    int headerHeight = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FileListView)
};
