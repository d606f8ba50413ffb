/*
 * Checks an editable table list from its static colour and font rules up to rendered pixels,
 * editing in a cell and editing in an overlay. The TableListTest fixture keeps the list in a
 * parent panel; build sets it up and ends with setNumRows, which attaches the model and fills the
 * cells that cell and cellCentre then look up. Tests that replace getCellText afterwards call
 * setNumRows again to bring the new text into the cells. Input arrives as synthetic events or
 * direct calls to model methods, and results are read from callbacks, the selection, component
 * state or a snapshot.
 */
#include <gtest/gtest.h>

#include "tests/support/TestHelpers.h"
#include "widgets/QelTableList.h"

namespace
{
/** A 1000 x 400 panel holding a file-list-like table, set up in the factory's order. */
struct TableListTest : ::testing::Test
{
    TableListTest()
    {
        parent.setSize (1000, 400);
        parent.addAndMakeVisible (list);
        list.setBounds (parent.getLocalBounds());
    }

    void build (int selectionMode, bool mobileStyle, bool readOnly, int rows = 6,
                juce::Colour background = juce::Colour (0xFF000000))
    {
        // Header and rows are both 30 high, which the pixel positions in the rendering test rely
        // on.
        list.setHeaderHeight (30);
        list.setRowHeight (30);
        list.setSelectionMode (selectionMode);
        list.setMobileStyle (mobileStyle);
        // Set on the inner table box, before the rows exist, so the cells are created with text
        // that suits this background.
        list.getTableListBox()->setColour (juce::ListBox::backgroundColourId, background);
        list.setReadOnly (readOnly);
        // Column ids count from 1 in the order of adding: "#" becomes column 1 and "File" column
        // 2.
        list.addColumn ("#", 60, false, "Row number");
        list.addColumn ("File", 920, false, "Full path");
        // Comes last because the model is attached here; until then the table asks for no rows or
        // cells.
        list.setNumRows (rows);
    }

    QelTableList::EditableTextCustomComponent* cell (int columnId, int row) const
    {
        // Gives null for a cell without a component of its own, such as those in column 1, and for
        // a row that has none at the moment. Callers that go on to use the label assert on it
        // first.
        return dynamic_cast<QelTableList::EditableTextCustomComponent*> (list.getTableListBox()->getCellComponent (columnId, row));
    }

    juce::Point<int> cellCentre (int columnId, int row) const
    {
        // The true asks for a position relative to the table box. The box fills the list from its
        // top left corner, so the point is valid in the list's coordinates as well.
        return list.getTableListBox()->getCellPosition (columnId, row, true).getCentre();
    }

    // Declared before list, so the list is destroyed first and leaves a parent that still exists.
    // The parent does not own it.
    juce::Component parent;
    QelTableList list;
};
} // namespace

TEST (QelTableListRules, RowAndTextColoursFollowTheBackground)
{
    const juce::Colour black (0xFF000000), white (0xFFFFFFFF);

    struct Case { juce::Colour background; int row; bool selected, allowed; juce::uint32 fill, text; };
    // Even rows get a lighter shade of the background and odd rows the background itself; white
    // cannot get lighter, so its row 0 stays 0xFFFFFFFF. Selection counts only when it is allowed:
    // the fill then moves to the opposite end of the brightness range, and the text flips between
    // black and white with it.
    const Case cases[] = {
        { black, 0, false, true,  0xFF212121, 0xFFFFFFFF },
        { black, 1, false, true,  0xFF000000, 0xFFFFFFFF },
        { black, 2, false, false, 0xFF212121, 0xFFFFFFFF },
        { black, 3, true,  true,  0xFFD8D8D8, 0xFF000000 },
        { black, 3, true,  false, 0xFF000000, 0xFFFFFFFF },  // no selection: looks like its neighbours
        { black, 4, true,  false, 0xFF212121, 0xFFFFFFFF },
        { white, 0, false, true,  0xFFFFFFFF, 0xFF000000 },
        { white, 1, true,  true,  0xFF262626, 0xFFFFFFFF },
        { juce::Colour (0xFF404040), 0, false, true, 0xFF585858, 0xFFFFFFFF },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.background.toDisplayString (true) + " row " + juce::String (c.row)
                      + (c.selected ? " selected" : "") + (c.allowed ? " allowed" : ""));
        // The fill comes from colour arithmetic and may be off by 1 in rounding, whereas the text
        // is exactly black or white.
        EXPECT_TRUE (coloursNear (QelTableList::rowBackgroundColour (c.background, c.row, c.selected, c.allowed), juce::Colour (c.fill), 1, true));
        EXPECT_EQ (QelTableList::cellTextColour (c.background, c.selected, c.allowed), juce::Colour (c.text));
    }
}

TEST (QelTableListRules, CellFontHeightFromRowHeight)
{
    // From a row height of 8 upwards the font is 6 smaller, so 20 gives 14 and 30 gives 24.
    // Heights below 8, negative ones included, give a fixed 8.0.
    const std::pair<int, float> cases[] = { { -5, 8.0f }, { 0, 8.0f }, { 7, 8.0f }, { 8, 2.0f }, { 20, 14.0f }, { 30, 24.0f } };

    for (const auto& [rowHeight, font] : cases)
        EXPECT_FLOAT_EQ (QelTableList::cellFontHeightFor (rowHeight), font) << "row height " << rowHeight;
}

TEST_F (TableListTest, ConstructionDefaults)
{
    auto* table = list.getTableListBox();
    EXPECT_EQ (table->getBounds(), list.getLocalBounds());
    // No model is attached until the first setNumRows call.
    EXPECT_EQ (table->getModel(), nullptr);
    EXPECT_EQ (list.getNumRows(), 0);
    // 14.0 is the font height that cellFontHeightFor gives for a row height of 20.
    EXPECT_FLOAT_EQ (list.getCellFont().getHeight(), 14.0f);
    EXPECT_TRUE (list.isSelectionAllowed());
    EXPECT_EQ (list.getOverlayEditor(), nullptr);
    EXPECT_EQ (table->findColour (juce::ListBox::backgroundColourId), juce::Colour (0xFF000000));
    EXPECT_EQ (table->findColour (juce::ListBox::outlineColourId), juce::Colour (0xFF202020));
    EXPECT_EQ (table->getOutlineThickness(), 2);
    EXPECT_FALSE (table->getHeader().isPopupMenuActive());
    EXPECT_EQ (table->getViewport()->getScrollBarThickness(), 10);
    EXPECT_FALSE (table->getViewport()->isHorizontalScrollBarShown());
    EXPECT_EQ (table->getLookAndFeel().findColour (juce::ScrollBar::thumbColourId), juce::Colour (0xFFA0A0A0));
    // The arguments are column, then row, but the default text names the row first: column 2, row
    // 4 reads "4x2".
    EXPECT_EQ (list.getCellText (2, 4), "4x2");
    EXPECT_EQ (list.getCellText (1, 0), "0x1");
}

TEST_F (TableListTest, HeightsColumnsAndLabelCells)
{
    build (0, false, false);
    auto* table = list.getTableListBox();

    EXPECT_EQ (table->getHeaderHeight(), 30);
    EXPECT_EQ (table->getRowHeight(), 30);
    EXPECT_FLOAT_EQ (list.getCellFont().getHeight(), 24.0f);

    auto& header = table->getHeader();
    EXPECT_EQ (header.getNumColumns (true), 2);
    EXPECT_EQ (header.getColumnName (1), "#");
    EXPECT_EQ (header.getColumnWidth (1), 60);
    EXPECT_EQ (header.getColumnName (2), "File");
    EXPECT_EQ (header.getColumnWidth (2), 920);

    // The user cannot resize a column.
    header.setColumnWidth (2, 500);
    EXPECT_EQ (header.getColumnWidth (2), 920);

    EXPECT_EQ (cell (1, 0), nullptr);  // painted by the list
    auto* label = cell (2, 0);
    ASSERT_NE (label, nullptr);
    EXPECT_EQ (label->getText(), "0x2");
    EXPECT_EQ (label->getTooltip(), "Full path");
    EXPECT_FLOAT_EQ (label->getFont().getHeight(), 24.0f);
    EXPECT_EQ (label->findColour (juce::Label::textColourId), juce::Colours::white);
    EXPECT_TRUE (label->isEditableOnDoubleClick());
    EXPECT_FALSE (label->isEditableOnSingleClick());

    list.getCellText = [] (int columnId, int row) { return columnId == 1 ? juce::String (row + 1) : "C:/pics/img" + juce::String (row) + ".png"; };
    // The row count is unchanged, but the call still makes the cells fetch their text again.
    list.setNumRows (6);
    EXPECT_EQ (cell (2, 3)->getText(), "C:/pics/img3.png");

    // A height of 0 is raised to 1 in the table, and the font takes the fixed 8.0 for rows below
    // 8.
    list.setRowHeight (0);
    EXPECT_EQ (table->getRowHeight(), 1);
    EXPECT_FLOAT_EQ (list.getCellFont().getHeight(), 8.0f);
}

TEST_F (TableListTest, SetNumRowsAttachesTheModelAndClearsTheSelection)
{
    build (1, false, false, 5);
    auto* table = list.getTableListBox();
    EXPECT_EQ (table->getModel(), &list);
    EXPECT_EQ (table->getNumRows(), 5);

    table->selectRow (2);
    EXPECT_EQ (table->getNumSelectedRows(), 1);

    // With no rows left, the earlier selection of row 2 and the cell components must go too, or
    // they would refer to rows that no longer exist.
    list.setNumRows (0);
    EXPECT_EQ (table->getNumRows(), 0);
    EXPECT_EQ (table->getNumSelectedRows(), 0);
    EXPECT_EQ (table->getCellComponent (2, 0), nullptr);

    // A negative count is stored as 0, so getNumRows never hands the table a count below zero
    // here.
    list.setNumRows (-3);
    EXPECT_EQ (list.getNumRows(), 0);
}

TEST_F (TableListTest, SelectionModes)
{
    struct Case { int mode; bool allowed; int selectedAfterCtrlClick; };
    // Modes of 0 and below disallow selection, 2 allows several rows, and 1 and 7 allow one. The
    // box itself still selects a row when selection is disallowed, which is why modes 0 and -1
    // also expect 1.
    const Case cases[] = { { 0, false, 1 }, { 1, true, 1 }, { 2, true, 2 }, { 7, true, 1 }, { -1, false, 1 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mode);
        QelTableList table;
        table.setSize (600, 300);
        table.setRowHeight (20);
        table.setSelectionMode (c.mode);
        table.addColumn ("A", 100, false, {});
        table.addColumn ("B", 400, false, {});
        table.setNumRows (8);
        EXPECT_EQ (table.isSelectionAllowed(), c.allowed);

        auto* box = table.getTableListBox();
        box->selectRowsBasedOnModifierKeys (1, {}, false);
        // Command-click adds row 4 to row 1 when several rows may be selected, giving 2; otherwise
        // it replaces row 1 and the count stays 1.
        box->selectRowsBasedOnModifierKeys (4, juce::ModifierKeys::commandModifier, false);
        EXPECT_EQ (box->getNumSelectedRows(), c.selectedAfterCtrlClick);
    }
}

TEST_F (TableListTest, RenderedRowsShowBackgroundAndSelectionColours)
{
    build (1, false, true);
    list.getCellText = [] (int columnId, int row) { return columnId == 1 ? juce::String (row + 1) : "C:/pictures/holiday-" + juce::String (row) + ".jpg"; };
    list.setNumRows (6);
    // Selected after setNumRows, because that call clears the selection.
    list.getTableListBox()->selectRow (2);

    // At scale 1 a snapshot pixel has the same coordinates as the point in the parent.
    auto snapshot = parent.createComponentSnapshot (parent.getLocalBounds(), true, 1.0f);
    saveArtefact (snapshot, "table-list.png");

    // The middle of a row: the header's 30, the rows above, then half a row. Row 2 gives 30 + 60 +
    // 15 = 105.
    const auto rowY = [] (int row) { return 30 + row * 30 + 15; };
    const int blankX = 960;  // right end of the File column, past the text

    EXPECT_TRUE (coloursNear (snapshot.getPixelAt (blankX, rowY (0)), juce::Colour (0xFF212121), 2, true));
    EXPECT_TRUE (coloursNear (snapshot.getPixelAt (blankX, rowY (1)), juce::Colour (0xFF000000), 2, true));
    EXPECT_TRUE (coloursNear (snapshot.getPixelAt (blankX, rowY (2)), juce::Colour (0xFFD8D8D8), 2, true));
    EXPECT_TRUE (coloursNear (snapshot.getPixelAt (blankX, rowY (3)), juce::Colour (0xFF000000), 2, true));
    EXPECT_TRUE (coloursNear (snapshot.getPixelAt (blankX, rowY (4)), juce::Colour (0xFF212121), 2, true));
    // The six rows end at 30 + 180 = 210, so y 250 lies in the empty part below them, which keeps
    // the plain background.
    EXPECT_TRUE (coloursNear (snapshot.getPixelAt (blankX, 30 + 6 * 30 + 40), juce::Colour (0xFF000000), 2, true));

    // Column 1 text: light on ordinary rows, dark on the selected one.
    const auto brightest = [&snapshot] (juce::Rectangle<int> area)
    {
        // Glyph edges are blended with the fill, so no fixed pixel is sure to show the text
        // colour; the whole area is searched for its extreme instead. Starting from 0 makes an
        // empty area fail the check for light text.
        float result = 0.0f;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                result = juce::jmax (result, snapshot.getPixelAt (x, y).getBrightness());
        return result;
    };
    const auto darkest = [&snapshot] (juce::Rectangle<int> area)
    {
        // Starts from 1 for the same reason: an empty area then fails the check for dark text.
        float result = 1.0f;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                result = juce::jmin (result, snapshot.getPixelAt (x, y).getBrightness());
        return result;
    };

    // Inset past the table's outline.
    const auto firstCell = [this] (int row) { return list.getTableListBox()->getCellPosition (1, row, true).reduced (4, 2); };
    // Row 1 is filled with black, so only its text can exceed 0.8. The selected row's fill has a
    // brightness of 216 / 255, about 0.85, so only its text can fall below 0.2.
    EXPECT_GT (brightest (firstCell (1)), 0.8f);
    EXPECT_LT (darkest (firstCell (2)), 0.2f);

    // The File labels follow the same rule.
    const auto fileText = [this] (int row) { return list.getTableListBox()->getCellPosition (2, row, true).withWidth (250).reduced (2); };
    EXPECT_GT (brightest (fileText (1)), 0.8f);
    EXPECT_LT (darkest (fileText (2)), 0.2f);

    // Without selection the selected row looks like its neighbours.
    list.setSelectionMode (0);
    // Selected again after the mode change, so the check does not depend on whether that change
    // kept the selection. Row 2 must now show the shade of an even row.
    list.getTableListBox()->selectRow (2);
    list.getTableListBox()->repaint();
    snapshot = parent.createComponentSnapshot (parent.getLocalBounds(), true, 1.0f);
    EXPECT_TRUE (coloursNear (snapshot.getPixelAt (blankX, rowY (2)), juce::Colour (0xFF212121), 2, true));
    EXPECT_GT (brightest (firstCell (2)), 0.8f);
}

TEST_F (TableListTest, ReadOnlyCellsLetClicksReachTheRow)
{
    build (0, false, true);
    int firstColumnDoubleClicks = 0;
    list.onFirstColumnDoubleClicked = [&firstColumnDoubleClicks] (int) { ++firstColumnDoubleClicks; };

    auto* label = cell (2, 1);
    ASSERT_NE (label, nullptr);
    const auto point = cellCentre (2, 1);
    // getComponentAt returns the innermost component that accepts the point. A read-only label
    // lets clicks through, so an ancestor of the label is found instead.
    auto* hit = list.getComponentAt (point);
    ASSERT_NE (hit, nullptr);
    EXPECT_NE (hit, label);
    EXPECT_TRUE (hit->isParentOf (label));

    const auto local = hit->getLocalPoint (&list, point).toFloat();
    hit->mouseDown (makeMouseEvent (*hit, local, juce::ModifierKeys::leftButtonModifier));
    hit->mouseUp (makeMouseEvent (*hit, local, juce::ModifierKeys::leftButtonModifier));
    // Selection mode 0 does not keep the box from marking the clicked row.
    EXPECT_TRUE (list.getTableListBox()->isRowSelected (1));

    // The double click reaches the table, but in column 2 it must neither open the label's editor
    // nor call the first-column callback.
    hit->mouseDoubleClick (makeMouseEvent (*hit, local, juce::ModifierKeys::leftButtonModifier, 2));
    EXPECT_FALSE (label->isBeingEdited());
    EXPECT_EQ (firstColumnDoubleClicks, 0);

    // Column 1 double clicks do reach the owner.
    const auto firstCellPoint = cellCentre (1, 1);
    // The same component receives this event, as both cells lie in row 1; only the x position
    // decides which column was hit.
    hit->mouseDoubleClick (makeMouseEvent (*hit, hit->getLocalPoint (&list, firstCellPoint).toFloat(), juce::ModifierKeys::leftButtonModifier, 2));
    EXPECT_EQ (firstColumnDoubleClicks, 1);

    // Leaving read-only mode gives the labels their clicks back.
    list.setReadOnly (false);
    EXPECT_EQ (list.getComponentAt (point), cell (2, 1));
}

TEST_F (TableListTest, InlineEditingReportsChangedText)
{
    build (1, false, false);
    juce::StringArray edits;
    list.onCellTextEdited = [&edits] (int columnId, int row, juce::String text)
    {
        edits.add (juce::String (columnId) + "/" + juce::String (row) + "=" + text);
    };

    auto* label = cell (2, 3);
    ASSERT_NE (label, nullptr);
    EXPECT_EQ (list.getComponentAt (cellCentre (2, 3)), label);

    // A single click selects the row and starts no edit.
    label->mouseUp (makeMouseEvent (*label, { 10.0f, 10.0f }, juce::ModifierKeys::leftButtonModifier));
    // The label receives the click itself when editable, so it has to pass the selection on to the
    // table.
    EXPECT_TRUE (list.getTableListBox()->isRowSelected (3));
    EXPECT_FALSE (label->isBeingEdited());

    // Called through the base class because access is checked against the static type, and Label
    // keeps its mouseDoubleClick protected. The call is virtual, so the label's own handling still
    // runs.
    static_cast<juce::Component&> (*label).mouseDoubleClick (makeMouseEvent (*label, { 10.0f, 10.0f }, juce::ModifierKeys::leftButtonModifier, 2));
    ASSERT_TRUE (label->isBeingEdited());
    auto* editor = label->getCurrentTextEditor();
    EXPECT_EQ (editor->findColour (juce::TextEditor::backgroundColourId), juce::Colour (0xFF000000));
    EXPECT_EQ (editor->findColour (juce::TextEditor::textColourId), juce::Colours::white);

    editor->setText ("renamed.png");
    // False keeps what was typed; true would discard it. The editor belongs to the label, so the
    // pointer must not be used after this.
    label->hideEditor (false);
    EXPECT_EQ (edits, juce::StringArray ("2/3=renamed.png"));

    // Ending an edit without a change reports nothing.
    label->showEditor();
    // The editor closes with the text it opened with, so the count of edits stays at 1.
    label->hideEditor (false);
    EXPECT_EQ (edits.size(), 1);
}

TEST_F (TableListTest, MobileStyleDoubleClickOpensTheOverlay)
{
    build (1, true, false);
    list.getCellText = [] (int columnId, int row) { return columnId == 1 ? juce::String (row + 1) : "img" + juce::String (row) + ".png"; };
    list.setNumRows (6);

    juce::StringArray edits;
    list.onCellTextEdited = [&edits] (int columnId, int row, juce::String text)
    {
        edits.add (juce::String (columnId) + "/" + juce::String (row) + "=" + text);
    };

    // The overlay exists, hidden, as soon as mobile style is on, and is shown when an edit begins.
    auto* overlay = list.getOverlayEditor();
    ASSERT_NE (overlay, nullptr);
    EXPECT_FALSE (overlay->isVisible());
    EXPECT_EQ (overlay->getBounds(), list.getTableListBox()->getBounds());

    auto* label = cell (2, 2);
    ASSERT_NE (label, nullptr);
    // The label's own editor is off in mobile style, so that a double click cannot open both.
    EXPECT_FALSE (label->isEditableOnDoubleClick());

    label->mouseUp (makeMouseEvent (*label, { 10.0f, 10.0f }, juce::ModifierKeys::leftButtonModifier));
    EXPECT_TRUE (list.getTableListBox()->isRowSelected (2));
    EXPECT_FALSE (overlay->isVisible());

    // A dragged release does nothing at all.
    label->mouseUp (makeMouseEvent (*label, { 10.0f, 10.0f }, juce::ModifierKeys::leftButtonModifier, 2, true));
    EXPECT_FALSE (overlay->isVisible());

    // In mobile style the release with a click count of 2 opens the overlay; no mouseDoubleClick
    // call is needed.
    label->mouseUp (makeMouseEvent (*label, { 10.0f, 10.0f }, juce::ModifierKeys::leftButtonModifier, 2));
    EXPECT_TRUE (overlay->isVisible());
    // The prompt counts rows from 1, so row 2 reads as 3, followed by the column's name.
    EXPECT_EQ (overlay->getPromptLabel().getText(), "3 - File: ");
    EXPECT_EQ (overlay->getTextField().getText(), "img2.png");
    // The field is 20 wider than its column: 920 + 20 = 940. An unknown column counts as 0 wide,
    // which leaves the 20 expected further down.
    EXPECT_EQ (overlay->getTextField().getWidth(), 940);
    EXPECT_EQ (overlay->getTextField().getHeight(), 30);

    overlay->getTextField().setText ("photo.png", false);
    overlay->getTextField().keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    // Runs the loop before checking, which leaves room for work the return key puts on the message
    // queue.
    runMessageLoop (50);
    EXPECT_EQ (edits, juce::StringArray ("2/2=photo.png"));
    EXPECT_FALSE (overlay->isVisible());

    // An unknown column gives an empty title and a 20 px field.
    list.showCellEditor (9, 0, "x");
    EXPECT_EQ (overlay->getPromptLabel().getText(), "1 - : ");
    EXPECT_EQ (overlay->getTextField().getWidth(), 20);

    list.setMobileStyle (false);
    // Leaving mobile style gives up the overlay, so the overlay pointer from above must not be
    // used from here on.
    EXPECT_EQ (list.getOverlayEditor(), nullptr);
    // Without an overlay there is nothing to open, and the call has to return without touching
    // one.
    list.showCellEditor (2, 0, "x");
}

TEST_F (TableListTest, OverlayBackgroundFollowsTheListColours)
{
    build (0, true, false, 3, juce::Colour (0xFF808080));
    // build coloured only the inner table box; here the list itself gets the same colour.
    list.setColour (juce::ListBox::backgroundColourId, juce::Colour (0xFF808080));
    // A darker grey than the list's 0x80, with an alpha of 242 / 255, about 95 %, so the table
    // still shows through faintly.
    EXPECT_EQ (list.getOverlayEditor()->findColour (juce::Label::backgroundColourId), juce::Colour (0xF2494949));

    // The overlay must follow the list's size even while it is hidden, since it may be opened at
    // any moment.
    list.setSize (700, 300);
    EXPECT_EQ (list.getOverlayEditor()->getBounds(), juce::Rectangle<int> (0, 0, 700, 300));
}

TEST_F (TableListTest, RightClickReportsTheLastSelectedRowOrMinusOne)
{
    build (1, false, false);
    juce::Array<int> reported;
    list.onRightClick = [&reported] (int row) { reported.add (row); };

    auto* label = cell (2, 0);
    ASSERT_NE (label, nullptr);
    const auto right = juce::ModifierKeys::rightButtonModifier;

    list.mouseUp (makeMouseEvent (*label, { 5.0f, 5.0f }, right));
    list.getTableListBox()->selectRow (4);
    // The event comes from the label in row 0, yet 4 is expected: the selection decides the
    // reported row, not the place of the click.
    list.mouseUp (makeMouseEvent (*label, { 5.0f, 5.0f }, right));
    list.mouseUp (makeMouseEvent (*label, { 5.0f, 5.0f }, right, 1, true));     // dragged
    list.mouseUp (makeMouseEvent (*label, { 5.0f, 5.0f }, juce::ModifierKeys::leftButtonModifier));
    list.getTableListBox()->deselectAllRows();
    list.mouseUp (makeMouseEvent (list, { 5.0f, 5.0f }, right));

    // Five releases give three reports, as the dragged one and the left click are ignored. The
    // first and last find nothing selected and report -1.
    EXPECT_EQ (reported, juce::Array<int> ({ -1, 4, -1 }));
}

TEST_F (TableListTest, ModelNotificationsReachTheCallbacks)
{
    build (1, false, false);
    auto* table = list.getTableListBox();

    // With nothing assigned they are skipped.
    table->selectRow (1);
    list.deleteKeyPressed (1);
    list.cellDoubleClicked (1, 1, makeMouseEvent (list, {}, juce::ModifierKeys::leftButtonModifier));
    list.sortOrderChanged (2, true);

    // One shared list records all the callbacks, so the final comparison also checks their order.
    juce::StringArray events;
    list.onSelectionChanged = [&events] (int last) { events.add ("selection " + juce::String (last)); };
    list.onDeleteKey = [&events] (int last) { events.add ("delete " + juce::String (last)); };
    list.onFirstColumnDoubleClicked = [&events] (int row) { events.add ("double " + juce::String (row)); };
    list.onSortOrderChanged = [&events] (int columnId, bool forwards) { events.add ("sort " + juce::String (columnId) + (forwards ? " up" : " down")); };

    table->selectRow (3);
    table->keyPressed (juce::KeyPress (juce::KeyPress::deleteKey));
    list.cellDoubleClicked (5, 1, makeMouseEvent (list, {}, juce::ModifierKeys::leftButtonModifier));
    // Only column 1 counts as a first-column double click, so this one adds no event.
    list.cellDoubleClicked (5, 2, makeMouseEvent (list, {}, juce::ModifierKeys::leftButtonModifier));
    table->getHeader().setSortColumnId (2, false);
    // The header announces a new sort order asynchronously, so "sort 2 down" arrives only once the
    // loop runs. The false passed above means backwards, hence "down".
    runMessageLoop (50);

    EXPECT_EQ (events, juce::StringArray ("selection 3", "delete 3", "double 5", "sort 2 down"));
}

TEST (QelTableListLifetime, DestroyedWithAnOpenOverlay)
{
    auto list = std::make_unique<QelTableList>();
    list->setBounds (0, 0, 800, 300);
    list->setRowHeight (30);
    list->setMobileStyle (true);
    list->addColumn ("#", 60, false, {});
    list->addColumn ("Name", 300, false, {});
    list->setNumRows (3);
    list->showCellEditor (2, 1, "text");
    // The list goes while its overlay is still open for row 1, taking the text field down in the
    // middle of an edit.
    list.reset();

    // Gives messages and timers left over from the overlay time to run; one that still referred to
    // the deleted list would show as a crash here. Reaching the end is the whole check.
    runMessageLoop (400);
    SUCCEED();
}
