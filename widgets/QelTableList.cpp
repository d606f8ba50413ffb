/*
 * Puts text rows on screen through a juce::TableListBox and passes the user's actions on to the
 * owner's callbacks. setNumRows drives the display: it stores the count, attaches this object as
 * the model and makes the table call refreshComponentForCell, which creates or reuses a label for
 * a cell outside column 1, while paintCell draws column 1 itself. Edits from a label and from the
 * overlay both end in onCellTextEdited. A label fixes its font and its inline editing when it is
 * constructed, so set the row height and mobile style before the first setNumRows.
 */
#include "widgets/QelTableList.h"

//==============================================================================
QelTableList::EditableTextCustomComponent::EditableTextCustomComponent (QelTableList& ownerList)
    : juce::Label (juce::String(), juce::String()),
      owner (ownerList)
{
    // In mobile style the overlay does the editing, so the label never edits inline.
    setEditable (false, ! owner.mobileStyle, false);
    // Leaves 6 px of the row free: a 20 px row gives a 14 px font.
    setFont (juce::Font ((float) (owner.table->getRowHeight() - 6)));
}

// Runs at each refresh, so one label can serve different rows over time. The row and column kept
// here are the ones that later clicks and edits report.
void QelTableList::EditableTextCustomComponent::setRowAndColumn (int newRow, int newColumnId)
{
    row = newRow;
    columnId = newColumnId;
    // Filling the cell is a refresh, not an edit, so no change notification goes out.
    setText (owner.cellText (columnId, row), juce::dontSendNotification);

    for (const auto& [id, text] : owner.columnTooltips)
    {
        if (id == columnId && text.isNotEmpty())
        {
            tooltip = text;
            setTooltip (tooltip);
            break;
        }
    }
}

// The label lies on top of the row and takes its clicks, so it has to select the row itself. In
// mobile style the second release of a double-click opens the overlay instead; the first was
// already handled as a single click.
void QelTableList::EditableTextCustomComponent::mouseUp (const juce::MouseEvent& e)
{
    // The viewport scrolls on drags, and the release that ends a drag must neither select nor
    // edit.
    if (e.mouseWasDraggedSinceMouseDown())
        return;

    if (owner.mobileStyle && e.getNumberOfClicks() == 2)
        owner.showCellEditor (columnId, row, getText());
    else if (owner.selectionAllowed)
        owner.table->selectRowsBasedOnModifierKeys (row, e.mods, false);
}

// Runs after an inline edit changed the text. The label shows the new text until the next refresh
// fills it from cellText again, so the owner has to store the text in this callback for it to
// last.
void QelTableList::EditableTextCustomComponent::textWasEdited()
{
    if (owner.onCellTextEdited != nullptr)
        owner.onCellTextEdited (columnId, row, getText());
}

void QelTableList::EditableTextCustomComponent::editorShown (juce::TextEditor* shownEditor)
{
    if (shownEditor == nullptr)
        return;

    const auto background = owner.getBackground();
    shownEditor->setColour (juce::TextEditor::textColourId, background.contrasting (1.0f));
    // The text colour set above applies to text inserted from now on; the cell's text is already
    // in the editor and has to be recoloured separately.
    shownEditor->applyColourToAllText (background.contrasting (1.0f));
    shownEditor->setColour (juce::TextEditor::highlightedTextColourId, background);
    shownEditor->setColour (juce::TextEditor::highlightColourId, background.contrasting (0.8f));
    shownEditor->setColour (juce::TextEditor::backgroundColourId, background);
}

//==============================================================================
QelTableList::QelTableList()
{
    // The table has no model yet and so no rows, which lets the owner add columns and set
    // callbacks before setNumRows attaches this object.
    table = std::make_unique<juce::TableListBox> (juce::String(), nullptr);
    addAndMakeVisible (*table);

    // Sees releases on rows and cells too, for the right-click callback.
    addMouseListener (this, true);

    lookAndFeel.setColour (juce::ScrollBar::thumbColourId, juce::Colour (0xFFA0A0A0));
    table->setLookAndFeel (&lookAndFeel);
    table->setHasFocusOutline (true);
    // One stop for Tab: the arrows move in the list, Tab goes on past its cells.
    table->setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);

    table->setColour (juce::ListBox::backgroundColourId, juce::Colour (0xFF000000));
    table->setColour (juce::ListBox::outlineColourId, juce::Colour (0xFF202020));
    table->setOutlineThickness (2);

    // The header's built-in menu lets the user show and hide columns; here the columns stay as
    // addColumn made them.
    table->getHeader().setPopupMenuActive (false);

    if (auto* viewport = table->getViewport())
    {
        viewport->setScrollBarsShown (true, false, true, false);
        viewport->setScrollBarThickness (10);
        // Mouse drags scroll as well as touches, which is why both mouseUp handlers ignore a
        // release after a drag.
        viewport->setScrollOnDragMode (juce::Viewport::ScrollOnDragMode::all);
    }

    // Placeholders until the owner sets its own: row 3 of column 2 reads "3x2".
    getCellText = [] (int columnId, int row) { return juce::String (row) + "x" + juce::String (columnId); };
    onCellTextEdited = [] (int, int, juce::String) {};
}

QelTableList::~QelTableList()
{
    // lookAndFeel is declared after table, so by member order it would be destroyed first, while
    // the table still used it. Hence the table is detached and destroyed in this body.
    table->setLookAndFeel (nullptr);
    // The table's rows call back into this model while they go, so they must go first.
    table.reset();
    overlayEditor.reset();
}

//==============================================================================
juce::Colour QelTableList::rowBackgroundColour (juce::Colour background, int row, bool rowIsSelected, bool allowSelection)
{
    // Selection wins over the stripes. With selection disallowed, a row that the table reports as
    // selected keeps its stripe.
    if (rowIsSelected && allowSelection)
        return background.contrasting (0.85f);

    return (row % 2) != 0 ? background : background.brighter (0.15f);
}

// The condition must match the one in rowBackgroundColour: text in the plain background colour is
// readable on the contrasting fill of a selected row, but would vanish on an ordinary one.
juce::Colour QelTableList::cellTextColour (juce::Colour background, bool rowIsSelected, bool allowSelection)
{
    return (rowIsSelected && allowSelection) ? background : background.contrasting (1.0f);
}

float QelTableList::cellFontHeightFor (int rowHeight) noexcept
{
    return rowHeight < 8 ? 8.0f : (float) (rowHeight - 6);
}

// The table's own background colour is the one source from which row fills, cell text, the inline
// editor and the overlay colour are derived.
juce::Colour QelTableList::getBackground() const
{
    return table->findColour (juce::ListBox::backgroundColourId);
}

juce::String QelTableList::cellText (int columnId, int row) const
{
    return getCellText != nullptr ? getCellText (columnId, row) : juce::String();
}

//==============================================================================
void QelTableList::setHeaderHeight (int height)
{
    table->setHeaderHeight (height);
}

void QelTableList::setRowHeight (int height)
{
    table->setRowHeight (height);
    cellFont = juce::Font (cellFontHeightFor (height));
}

void QelTableList::setSelectionMode (int mode)
{
    // Kept beside the table's own settings because painting and clicks on labels check it. Only
    // exactly 2 turns on multiple selection; a mode of 3 acts as single.
    selectionAllowed = mode > 0;
    table->setRowSelectedOnMouseDown (mode > 0);
    table->setMultipleSelectionEnabled (mode == 2);
}

void QelTableList::setMobileStyle (bool on)
{
    mobileStyle = on;

    if (on)
    {
        overlayEditor = std::make_unique<MobileStyleTextEditor> (juce::String());
        // Added hidden, and after the table, so it lies above it once shown. The resized() call
        // gives it bounds at once, as no size change need follow.
        addChildComponent (*overlayEditor);
        resized();
    }
    else
    {
        overlayEditor.reset();
    }
}

void QelTableList::setReadOnly (bool on)
{
    readOnly = on;
    // Makes the table run refreshComponentForCell again, where existing labels pick up the new
    // mode.
    table->updateContent();
    table->deselectAllRows();
}

void QelTableList::addColumn (const juce::String& title, int width, bool sortable, const juce::String& tooltip)
{
    // Ids start at 1, so the first column added is the painted one without a label.
    ++lastColumnId;

    auto columnFlags = (int) juce::TableHeaderComponent::visible;

    if (sortable)
        columnFlags |= juce::TableHeaderComponent::sortable;

    // The same width as preferred, minimum and maximum is what fixes the column.
    table->getHeader().addColumn (title, lastColumnId, width, width, width, columnFlags);
    columnTooltips.emplace_back (lastColumnId, tooltip);
}

void QelTableList::setNumRows (int count)
{
    // Set before the table is touched, since setModel and updateContent both call getNumRows. A
    // negative count becomes 0.
    numRows = juce::jmax (0, count);

    if (table->getModel() != this)
        table->setModel (this);

    // Runs even when the count is unchanged, so the owner can call setNumRows to have labels read
    // changed texts again.
    table->updateContent();
    table->deselectAllRows();
}

juce::Array<int> QelTableList::getSelectedRows() const
{
    juce::Array<int> rows;
    const auto selected = table->getSelectedRows();

    // With numRows 3, a selection of 1 and 4 returns just 1, so the owner can index its rows with
    // the result.
    for (int i = 0; i < selected.size(); ++i)
        if (selected[i] < numRows)
            rows.add (selected[i]);

    return rows;
}

void QelTableList::showCellEditor (int columnId, int row, const juce::String& text)
{
    if (overlayEditor == nullptr)
        return;

    auto& header = table->getHeader();
    const auto title = header.getColumnName (columnId);
    // The row is named by its column 1 text: "Kick" in a column titled "Level" gives "Kick -
    // Level: ".
    const auto prompt = cellText (1, row) + " - " + title + ": ";
    const auto fieldWidth = header.getColumnWidth (columnId) + 20;

    overlayEditor->show (true, prompt, text, fieldWidth, table->getRowHeight());

    // Replaced at each opening, with the row and column captured by value, so the entered text
    // goes to the cell it was opened for. The label is not changed here; it shows the new text
    // after a refresh.
    overlayEditor->onTextEntered = [this, columnId, row] (const juce::String& enteredText)
    {
        if (onCellTextEdited != nullptr)
            onCellTextEdited (columnId, row, enteredText);
    };
}

//==============================================================================
int QelTableList::getNumRows()
{
    return numRows;
}

void QelTableList::paintRowBackground (juce::Graphics& g, int row, int, int, bool rowIsSelected)
{
    g.fillAll (rowBackgroundColour (getBackground(), row, rowIsSelected, selectionAllowed));
}

void QelTableList::paintCell (juce::Graphics& g, int row, int columnId, int width, int height, bool rowIsSelected)
{
    if (getCellText == nullptr || row >= numRows)
        return;

    g.setColour (cellTextColour (getBackground(), rowIsSelected, selectionAllowed));
    g.setFont (cellFont);

    // Asked for at each paint, so getCellText should be quick.
    const auto text = getCellText (columnId, row);

    if (text.isNotEmpty())
        g.drawText (text, 2, 0, width - 4, height, juce::Justification::centredLeft, true);
}

juce::Component* QelTableList::refreshComponentForCell (int row, int columnId, bool isRowSelected,
                                                        juce::Component* existingComponentToUpdate)
{
    if (columnId == 1)
    {
        // The table hands over what it had; column 1 is painted, so nothing is kept.
        delete existingComponentToUpdate;
        return nullptr;
    }

    // The cast gives null both for a missing component and for one of another type, so one test
    // covers both. The table takes ownership of what is returned; a component that is not returned
    // must be deleted here.
    auto* label = dynamic_cast<EditableTextCustomComponent*> (existingComponentToUpdate);

    if (label == nullptr)
    {
        delete existingComponentToUpdate;
        label = new EditableTextCustomComponent (*this);
    }

    label->setColour (juce::Label::textColourId, cellTextColour (getBackground(), isRowSelected, selectionAllowed));
    label->setRowAndColumn (row, columnId);

    // Read-only cells let clicks through to the row beneath; a reused label follows the current mode.
    label->setInterceptsMouseClicks (! readOnly, ! readOnly);

    return label;
}

void QelTableList::cellDoubleClicked (int row, int columnId, const juce::MouseEvent&)
{
    // Read-only labels let double-clicks through to the row, so other column ids can arrive here
    // and are ignored.
    if (columnId == 1 && onFirstColumnDoubleClicked != nullptr)
        onFirstColumnDoubleClicked (row);
}

void QelTableList::selectedRowsChanged (int lastRowSelected)
{
    if (onSelectionChanged != nullptr)
        onSelectionChanged (lastRowSelected);
}

void QelTableList::deleteKeyPressed (int lastRowSelected)
{
    if (onDeleteKey != nullptr)
        onDeleteKey (lastRowSelected);
}

void QelTableList::sortOrderChanged (int newSortColumnId, bool isForwards)
{
    // Nothing is sorted here: the owner reorders its data and refreshes the list.
    if (onSortOrderChanged != nullptr)
        onSortOrderChanged (newSortColumnId, isForwards);
}

//==============================================================================
void QelTableList::mouseUp (const juce::MouseEvent& e)
{
    if (! e.mods.isRightButtonDown() || e.mouseWasDraggedSinceMouseDown() || onRightClick == nullptr)
        return;

    // The callback gets the last selected row, which need not be the one under the mouse.
    const auto last = table->getLastRowSelected();
    onRightClick (table->isRowSelected (last) ? last : -1);
}

void QelTableList::resized()
{
    table->setBounds (getLocalBounds());

    if (overlayEditor != nullptr)
        overlayEditor->setBounds (table->getBounds());
}

void QelTableList::colourChanged()
{
    // The uint8 cast selects the withAlpha overload that takes 0 to 255; 242 is about 95% opaque.
    if (overlayEditor != nullptr)
        overlayEditor->setColour (juce::Label::backgroundColourId,
                                  getBackground().darker (0.75f).withAlpha ((juce::uint8) 242));
}
