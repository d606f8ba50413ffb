#pragma once

#include "widgets/MobileStyleTextEditor.h"
#include "widgets/ScreenLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>
#include <vector>

/** A scrolling list of text rows under a header of fixed-width columns. It stores no row
    data: the owner tells it the row count and supplies every cell's text through getCellText.
    Column 1 is painted by the list; every other column shows an EditableTextCustomComponent.
    The list owns its table and is that table's model from the first setNumRows on.
*/
class QelTableList final : public juce::Component,
                           public juce::TableListBoxModel
{
public:
    /** The cell label of every column except column 1; owned by the table. */
    class EditableTextCustomComponent final : public juce::Label
    {
    public:
        explicit EditableTextCustomComponent (QelTableList& owner);

        /** Shows the text of this cell and the tooltip of its column. */
        void setRowAndColumn (int newRow, int newColumnId);

        int getRow() const noexcept         { return row; }
        int getColumnId() const noexcept    { return columnId; }

        void mouseUp (const juce::MouseEvent& e) override;
        void textWasEdited() override;
        void editorShown (juce::TextEditor* editor) override;

    private:
        QelTableList& owner;
        int row = 0;
        int columnId = 0;
        juce::String tooltip;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditableTextCustomComponent)
    };

    QelTableList();
    ~QelTableList() override;

    std::function<juce::String (int columnId, int row)> getCellText;
    std::function<void (int columnId, int row, juce::String text)> onCellTextEdited;
    std::function<void (int lastRowSelected)> onSelectionChanged;
    std::function<void (int row)> onFirstColumnDoubleClicked;
    /** Gets the last selected row, or -1 when no row is selected. */
    std::function<void (int row)> onRightClick;
    std::function<void (int lastRowSelected)> onDeleteKey;
    std::function<void (int columnId, bool forwards)> onSortOrderChanged;

    void setHeaderHeight (int height);
    /** Rows are at least 1 px high; also sets the font of column 1. */
    void setRowHeight (int height);
    /** 0 = no selection, 1 = single, 2 = multiple. */
    void setSelectionMode (int mode);
    /** When on, cells are edited in an overlay covering the table instead of inline. */
    void setMobileStyle (bool on);
    /** When on, label cells let clicks through to the row and cannot be edited. */
    void setReadOnly (bool on);
    /** Appends a column of fixed width; its id is one more than the previous column's. */
    void addColumn (const juce::String& title, int width, bool sortable, const juce::String& tooltip);
    /** Attaches the list as the table's model when needed, refreshes and clears the selection. */
    void setNumRows (int count);

    /** Opens the overlay (mobile style only) to edit the given cell, starting from text. */
    void showCellEditor (int columnId, int row, const juce::String& text);

    /** The selected rows below the row count, in ascending order. */
    juce::Array<int> getSelectedRows() const;

    juce::TableListBox* getTableListBox() const noexcept            { return table.get(); }
    MobileStyleTextEditor* getOverlayEditor() const noexcept        { return overlayEditor.get(); }
    const juce::Font& getCellFont() const noexcept                  { return cellFont; }
    bool isSelectionAllowed() const noexcept                        { return selectionAllowed; }
    bool isMobileStyle() const noexcept                             { return mobileStyle; }
    bool isReadOnly() const noexcept                                { return readOnly; }

    /** Fill of a row: selected rows contrast only when selection is allowed, even rows are brighter. */
    static juce::Colour rowBackgroundColour (juce::Colour background, int row, bool rowIsSelected, bool selectionAllowed);
    /** Text colour of a cell on such a row. */
    static juce::Colour cellTextColour (juce::Colour background, bool rowIsSelected, bool selectionAllowed);
    /** Font size of column 1 for a row height. */
    static float cellFontHeightFor (int rowHeight) noexcept;

    // TableListBoxModel
    int getNumRows() override;
    void paintRowBackground (juce::Graphics& g, int row, int width, int height, bool rowIsSelected) override;
    void paintCell (juce::Graphics& g, int row, int columnId, int width, int height, bool rowIsSelected) override;
    juce::Component* refreshComponentForCell (int row, int columnId, bool isRowSelected,
                                              juce::Component* existingComponentToUpdate) override;
    void cellDoubleClicked (int row, int columnId, const juce::MouseEvent& e) override;
    void selectedRowsChanged (int lastRowSelected) override;
    void deleteKeyPressed (int lastRowSelected) override;
    void sortOrderChanged (int newSortColumnId, bool isForwards) override;

    // Component
    void mouseUp (const juce::MouseEvent& e) override;
    void resized() override;
    void colourChanged() override;

private:
    juce::Colour getBackground() const;
    juce::String cellText (int columnId, int row) const;

    std::unique_ptr<MobileStyleTextEditor> overlayEditor;
    std::unique_ptr<juce::TableListBox> table;
    juce::Font cellFont { 14.0f };
    int numRows = 0;
    int lastColumnId = 0;
    bool selectionAllowed = true;
    bool mobileStyle = false;
    bool readOnly = false;
    ScreenLookAndFeel lookAndFeel;
    std::vector<std::pair<int, juce::String>> columnTooltips;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QelTableList)
};
