/*
 * Connects the widgets of the formats page to a FormatsDraft and carries out the page's buttons.
 * An edit reaches fieldEdited(), from a text field's callback or through handleWidgetEvent() for a
 * combo box, changes the draft and refreshes the reasons, the swatch and the state line. In the
 * other direction showList() redraws the table and calls showFields(), which calls showProblems()
 * and then showState(). The index `selected` ties table, fields and draft together and is -1 when
 * there is no entry. open() has to run first to fill the draft, and only save() writes the list to
 * the settings file and resets what counts as unchanged.
 */
#include "mainscreen/FormatsPanel.h"

#include "core/AtomicFileWriter.h"
#include "core/NativePath.h"
#include "core/TextFile.h"
#include "mainscreen/QelDialogWindow.h"
#include "resources/EmbeddedResources.h"
#include "resize/FormatCatalog.h"
#include "uiframework/PluginUI.h"
#include "widgets/QelTableList.h"
#include "widgets/TextFieldWithLabel.h"

namespace
{
// A field's component ID is this prefix and the attribute name, so "fmt_Width" is the field for
// Width. field() builds the ID and attributeOf() takes it apart.
constexpr const char* fieldPrefix = "fmt_";

juce::String attributeOf (const juce::String& parameterId)
{
    return parameterId.fromFirstOccurrenceOf (fieldPrefix, false, false);
}
} // namespace

FormatsPanel::FormatsPanel (PluginUI& owner, juce::Component& formatsPage, QelDialogWindow& dialogWindow)
    : ui (owner), page (formatsPage), dialog (dialogWindow)
{
    // The table may be absent from the page; table then stays null, which is why each later use
    // tests it.
    for (auto* list : ui.tableLists)
        if (list->getComponentID() == "table_Formats")
            table = list;

    if (table != nullptr)
    {
        table->getCellText = [this] (int columnId, int row) -> juce::String
        {
            if (! juce::isPositiveAndBelow (row, draft.size()))
                return {};

            // Judged afresh from the draft, so the mark follows an edit as soon as the table
            // repaints. The third entry reads "3" when usable and "3 !" when not.
            const auto usable = draft.problem (row).isEmpty();

            switch (columnId)
            {
                case 1: return juce::String (row + 1) + (usable ? "" : " !");
                case 2: return NativePath::forDisplay (draft.value (row, "Device").trim());
                case 3: return draft.value (row, "Width").trim() + " x " + draft.value (row, "Height").trim();
                // An absent type shows as "jpeg", and an absent fit below as "contain". This is
                // display only: the draft keeps the attribute absent.
                case 4: return draft.value (row, "Type").trim().isEmpty() ? juce::String ("jpeg") : draft.value (row, "Type").trim();
                case 5: return draft.value (row, "Fit").trim().isEmpty() ? juce::String ("contain") : draft.value (row, "Fit").trim();
                default: return {};
            }
        };
        table->onSelectionChanged = [this] (int row)
        {
            // A row of -1, when nothing is selected in the table, leaves the current entry in the
            // fields. The second test stops the selectRow() call in showList() from filling the
            // fields twice, as `selected` is already set by then.
            if (row >= 0 && row != selected)
            {
                selected = row;
                showFields();
            }
        };
        // Takes the same way as the remove button, so it acts on `selected` and not on the row
        // passed in.
        table->onDeleteKey = [this] (int) { handleWidgetEvent ("btn_Formats_remove"); };
    }

    for (const auto& name : FormatsDraft::fieldNames())
    {
        // Text fields report each change through this callback. The combo boxes get none here,
        // because their changes arrive as "fmt_" events in handleWidgetEvent().
        if (auto* text = dynamic_cast<TextFieldWithLabel*> (field (name)))
        {
            text->onTextChange = [this, name] (const juce::String& t) { fieldEdited (name, t); };
            text->getLabel().setColour (juce::Label::textColourId, juce::Colour (0xFFE0E0E0));
            text->getEditor().setTooltip (name);
        }
        else if (auto* box = dynamic_cast<juce::ComboBox*> (field (name)))
        {
            box->setTooltip (name + ": empty for the default");

            // The caption lines up with those of the text fields.
            if (auto* caption = dynamic_cast<juce::Label*> (ui.findComponent ("label_for_fmt_" + name, &page)))
            {
                // Detached first, because a label attached to a component positions itself beside
                // it and would override the bounds set below.
                caption->attachToComponent (nullptr, false);
                caption->setFont (juce::Font (TextFieldWithLabel::fontHeightFor (box->getHeight())));
                caption->setJustificationType (juce::Justification::centredLeft);
                caption->setColour (juce::Label::textColourId, juce::Colour (0xFFE0E0E0));
                // The caption is 110 wide and ends where the box begins: for a box at x 300 it
                // runs from 190 to 300.
                caption->setBounds (box->getX() - 110, box->getY(), 110, box->getHeight());
            }
        }
    }

    for (auto* label : ui.labels)
        if (label->getComponentID().startsWith ("lbl_Reason_") || label->getComponentID() == "lbl_FormatsProblem")
            label->setFont (juce::Font (13.0f));
}

FormatsPanel::~FormatsPanel()
{
    if (table != nullptr)
    {
        // The table belongs to the UI, not to the panel, and these callbacks hold `this`, so they
        // must not stay set once the panel is gone.
        table->getCellText = nullptr;
        table->onSelectionChanged = nullptr;
        table->onDeleteKey = nullptr;
    }
}

juce::File FormatsPanel::savedFile()
{
    // As open() tries the same list in the same order, a file written here is found before one in
    // any later place.
    return FormatCatalog::searchedFiles().getFirst();
}

juce::String FormatsPanel::appStoresText()
{
    return EmbeddedResources::loadText ("AppStores.xml");
}

juce::Component* FormatsPanel::field (const juce::String& attribute) const
{
    return ui.findComponent (fieldPrefix + attribute, &page);
}

bool FormatsPanel::isOwnEvent (const juce::String& parameterId)
{
    return parameterId.startsWith ("btn_Formats_") || parameterId.startsWith (fieldPrefix);
}

void FormatsPanel::open()
{
    // Edits not saved survive closing and reopening the page, so the file is read only when there
    // are none. An emptied list is loaded again even though it counts as changed.
    if (! draft.hasChanges() || draft.size() == 0)
    {
        // The list the screen would read: the first Formats.xml found, else the built-in one.
        auto text = FormatCatalog::getBuiltInText();

        for (const auto& file : FormatCatalog::searchedFiles())
        {
            if (NativePath::exists (file))
            {
                juce::String read, error;

                if (TextFile::read (file, FormatCatalog::maxFileBytes, "Formats.xml", read, error))
                    text = read;
                else if (onNotice != nullptr)
                    onNotice ("NOT READ", error + "; the built-in list is shown instead.");

                // Only the first file that exists is tried. If it cannot be read, the built-in
                // text set above stays, and later places are not searched.
                break;
            }
        }

        juce::String reason;

        // A failed load leaves the draft as it was, so the built-in list has to be loaded
        // explicitly. Either way the load is not an edit, and the list shown counts as unchanged.
        if (! draft.loadText (text, reason))
        {
            draft.loadText (FormatCatalog::getBuiltInText(), reason);

            if (onNotice != nullptr)
                onNotice ("NOT A FORMAT LIST", "Formats.xml is not a format list; the built-in list is shown instead.");
        }

        selected = draft.size() > 0 ? 0 : -1;
    }

    showList();

    if (table != nullptr)
        table->getTableListBox()->grabKeyboardFocus();
}

void FormatsPanel::requestClose()
{
    if (! draft.hasChanges())
    {
        if (onClosed != nullptr)
            onClosed();
        return;
    }

    askThen ("UNSAVED FORMATS", "Close the formats and give up the changes not saved?", [this]
             {
                 // The next open reads the saved list again.
                 draft = FormatsDraft();

                 if (onClosed != nullptr)
                     onClosed();
             });
}

void FormatsPanel::askThen (const juce::String& title, const juce::String& message, std::function<void()> then)
{
    // The action runs only on a yes, and by a later message, so the dialog's callback has returned
    // before `then` closes the page or opens another dialog. It is dropped if the page has been
    // deleted in the meantime.
    dialog.showDialog (QelDialogWindow::DialogKind::confirm, title, message,
                       [then = std::move (then), alive = juce::Component::SafePointer<juce::Component> (&page)] (bool ok)
                       {
                           if (ok)
                               juce::MessageManager::callAsync ([then, alive]
                                                                {
                                                                    if (alive != nullptr)
                                                                        then();
                                                                });
                       });
}

void FormatsPanel::select (int row)
{
    // A row out of range falls back to the last entry, or to -1 in an empty list. After removing
    // row 2 of three entries, 2 is no longer valid and row 1 is selected.
    selected = juce::isPositiveAndBelow (row, draft.size()) ? row : (draft.size() > 0 ? draft.size() - 1 : -1);
    showList();
}

void FormatsPanel::showList()
{
    if (table != nullptr)
    {
        // The row count goes first, since a row the table does not have yet cannot be selected.
        table->setNumRows (draft.size());

        if (selected >= 0)
            table->getTableListBox()->selectRow (selected, false, true);
    }

    // Called directly, because the table's selection callback ignores a row equal to `selected`,
    // and the same index may now hold another entry.
    showFields();
}

void FormatsPanel::showFields()
{
    // Filling the fields must not count as editing them.
    const juce::ScopedValueSetter<bool> filling (showingFields, true);
    // Without an entry the fields are emptied and disabled, so text of a removed format does not
    // linger.
    const auto hasEntry = juce::isPositiveAndBelow (selected, draft.size());

    for (const auto& name : FormatsDraft::fieldNames())
    {
        const auto text = hasEntry ? draft.value (selected, name) : juce::String();

        if (auto* textField = dynamic_cast<TextFieldWithLabel*> (field (name)))
        {
            textField->getEditor().setText (text, false);
            textField->setEnabled (hasEntry);
        }
        else if (auto* box = dynamic_cast<juce::ComboBox*> (field (name)))
        {
            box->setText (text, juce::dontSendNotification);
            box->setEnabled (hasEntry);
        }
    }

    showProblems();
}

void FormatsPanel::showProblems()
{
    const auto reasons = juce::isPositiveAndBelow (selected, draft.size()) ? draft.fieldProblems (selected) : juce::StringPairArray();

    // Goes through every field and not just those with a reason: a missing key gives an empty
    // text, which clears the reason shown before.
    for (const auto& name : FormatsDraft::fieldNames())
    {
        if (auto* label = ui.findLabel ("lbl_Reason_" + name))
        {
            label->setText (reasons[name], juce::dontSendNotification);
            label->setTooltip (reasons[name]);
        }
    }

    if (auto* line = ui.findLabel ("lbl_FormatsProblem"))
    {
        // What fieldOf() could not match to a field is shown on the common line, so no part of the
        // catalog's reason is lost.
        const auto other = reasons[""];
        line->setText (other, juce::dontSendNotification);
    }

    if (auto* swatch = dynamic_cast<juce::TextButton*> (ui.findComponent ("btn_Formats_colour", &page)))
    {
        const auto text = draft.value (selected, "Background").trim();
        // Reads "#" and six hex digits and adds full opacity: "#FF8000" becomes 0xFFFF8000. Any
        // other text except "white" shows as black, and so does an absent background.
        // chooseColour() takes the swatch's colour as its starting point.
        const auto colour = text.startsWithChar ('#') && text.length() == 7 ? juce::Colour ((juce::uint32) (0xff000000u | (juce::uint32) text.substring (1).getHexValue32()))
                            : text.equalsIgnoreCase ("white")                ? juce::Colours::white
                                                                             : juce::Colours::black;
        swatch->setColour (juce::TextButton::buttonColourId, colour);
        swatch->setTooltip ("Choose the background colour");
    }

    showState();

    // The number column carries the "!" mark, which may have changed with the reasons.
    if (table != nullptr)
        table->getTableListBox()->repaint();
}

void FormatsPanel::showState()
{
    if (auto* state = ui.findLabel ("lbl_FormatsState"))
    {
        const auto unusable = draft.problems().size();
        auto text = juce::String (draft.size()) + (draft.size() == 1 ? " format" : " formats");

        if (unusable > 0)
            text << ", " << unusable << " unusable";

        // Before a first save the list shown came from elsewhere: say where SAVE will put it.
        const auto where = NativePath::forDisplay (savedFile().getFullPathName());
        // Unsaved changes come before the question of whether a file exists. Two entries, one of
        // them unusable and edited, read "2 formats, 1 unusable - changes not saved".
        text << (draft.hasChanges() ? " - changes not saved"
                 : savedFile().existsAsFile() ? " - saved in " + where
                                              : " - SAVE writes " + where);
        state->setText (text, juce::dontSendNotification);
    }
}

void FormatsPanel::fieldEdited (const juce::String& attribute, const juce::String& text)
{
    // While showFields() fills the widgets their changes are only an echo of the draft and must
    // not be written back to it.
    if (showingFields || ! juce::isPositiveAndBelow (selected, draft.size()))
        return;

    draft.setValue (selected, attribute, text);

    if (table != nullptr)
        table->getTableListBox()->updateContent();

    // showProblems() and not showFields(), so the editor being typed in is not filled again under
    // the user's hands.
    showProblems();
}

void FormatsPanel::takeAsEdit (const juce::String& text, const juce::String& from)
{
    juce::String reason;

    // Loaded as an edit: the saved baseline stays, so the state line reports changes and UNDO ALL
    // can return to the saved list. On failure the draft and the selection are untouched.
    if (! draft.loadText (text, reason, true))
    {
        dialog.showDialog (QelDialogWindow::DialogKind::error, "NOT IMPORTED", from + " is not a format list: " + reason);
        return;
    }

    selected = draft.size() > 0 ? 0 : -1;
    showList();

    // Entries past the twelfth would get no switch.
    if (draft.size() > FormatsDraft::maxEntries && onNotice != nullptr)
        onNotice ("MORE THAN TWELVE", "Only the first twelve formats get a switch; remove the others before saving.");
}

void FormatsPanel::handleWidgetEvent (const juce::String& id)
{
    if (id.startsWith (fieldPrefix))
    {
        // Only combo boxes are handled here; an event from a text field is dropped, as its own
        // callback has already reported the change.
        if (auto* box = dynamic_cast<juce::ComboBox*> (field (attributeOf (id))))
            fieldEdited (attributeOf (id), box->getText().trim());
        return;
    }

    const auto action = id.fromFirstOccurrenceOf ("btn_Formats_", false, false);

    if (action == "close")
        return requestClose();

    if (action == "save")
    {
        save();
        return;
    }

    if (action == "add" || action == "duplicate")
    {
        // add() takes a selection of -1 as "at the end", while duplicate() needs a valid one. A
        // negative result means the draft was not changed.
        const auto row = action == "add" ? draft.add (selected) : draft.duplicate (selected);

        if (row < 0)
        {
            if (onNotice != nullptr)
                onNotice ("TWELVE FORMATS", "The screen has twelve switches; remove a format first.");
            return;
        }

        select (row);

        // Comes after select(), which has filled the field with the new entry's name, so the user
        // can type over it at once.
        if (auto* name = dynamic_cast<TextFieldWithLabel*> (field ("Device")))
            name->getEditor().grabKeyboardFocus();
        return;
    }

    if (action == "remove")
    {
        if (! juce::isPositiveAndBelow (selected, draft.size()))
            return;

        draft.remove (selected);
        // The same index now holds the entry that followed the removed one; select() corrects it
        // when the last one went.
        return select (selected);
    }

    // move() returns the new index, so the selection follows the entry. At the ends of the list
    // the index is the same and the page is just redrawn.
    if (action == "up" || action == "down")
        return select (draft.move (selected, action == "up" ? -1 : 1));

    if (action == "reset")
        return askThen ("RESET?", "Replace the list with the built-in formats? Save keeps them.",
                        [this] { takeAsEdit (FormatCatalog::getBuiltInText(), FormatCatalog::builtInSourceName); });

    if (action == "appstores")
    {
        // Kept in a variable as both questions below end in the same action; which one is asked
        // depends on whether unsaved edits would be lost.
        const auto load = [this] { takeAsEdit (appStoresText(), "The App stores catalogue"); };

        if (draft.hasChanges())
            return askThen ("APP STORES", "Replace the list, and the changes not saved, with the App stores catalogue?", load);

        return askThen ("APP STORES", "Replace the list with the App stores catalogue? Save keeps it.", load);
    }

    if (action == "revert")
    {
        if (! draft.hasChanges())
            return;

        return askThen ("UNDO ALL?", "Give up every change since the list was last saved?", [this]
                        {
                            // open() keeps a draft that has changes. An empty new one has none, so
                            // open() reads the saved list again and resets the selection.
                            draft = FormatsDraft();
                            open();
                        });
    }

    if (action == "import")
        return chooseImport();

    if (action == "export")
        return chooseExport();

    if (action == "colour")
        return chooseColour();
}

bool FormatsPanel::save()
{
    // Both checks come before anything is written, so a refused save leaves the file on disk as it
    // was.
    if (const auto problems = draft.problems(); ! problems.isEmpty())
    {
        dialog.showDialog (QelDialogWindow::DialogKind::error, "NOT SAVED",
                           "These formats cannot be used; correct or remove them first:\n" + problems.joinIntoString ("\n"));
        return false;
    }

    if (draft.size() > FormatsDraft::maxEntries)
    {
        dialog.showDialog (QelDialogWindow::DialogKind::error, "NOT SAVED", "The screen has twelve switches; remove the formats after the twelfth first.");
        return false;
    }

    const auto file = savedFile();
    // The bytes are kept in a variable because write() gets a pointer into them. size() counts
    // UTF-8 bytes, not characters, so names with accents are written whole.
    const auto text = draft.toText().toStdString();
    file.getParentDirectory().createDirectory();

    if (const auto result = AtomicFileWriter::write (file, text.data(), text.size()); result.failed())
    {
        dialog.showDialog (QelDialogWindow::DialogKind::error, "NOT SAVED",
                           NativePath::forDisplay (file.getFullPathName()) + " was not written: " + result.getErrorMessage());
        return false;
    }

    // Reached only when the file was written; after a failure above the draft still counts as
    // changed and can be saved again. The renames have to be taken here, since markSaved() forgets
    // the old names.
    const auto renamed = draft.markSaved();
    showState();

    if (onSaved != nullptr)
        onSaved (renamed);

    return true;
}

void FormatsPanel::importFrom (const juce::File& file)
{
    juce::String text, error;

    // The same size limit as in open() applies. The draft is not touched until takeAsEdit() has a
    // text to load.
    if (! TextFile::read (file, FormatCatalog::maxFileBytes, "Formats.xml", text, error))
    {
        dialog.showDialog (QelDialogWindow::DialogKind::error, "NOT IMPORTED", error);
        return;
    }

    takeAsEdit (text, NativePath::forDisplay (file.getFullPathName()));
}

bool FormatsPanel::exportTo (const juce::File& file)
{
    // Exports the list as it stands, unusable entries included. markSaved() is not called, so
    // changes not saved to the settings file are still reported as such.
    const auto text = draft.toText().toStdString();

    if (const auto result = AtomicFileWriter::write (file, text.data(), text.size()); result.failed())
    {
        dialog.showDialog (QelDialogWindow::DialogKind::error, "NOT EXPORTED",
                           NativePath::forDisplay (file.getFullPathName()) + " was not written: " + result.getErrorMessage());
        return false;
    }

    if (onNotice != nullptr)
        onNotice ("EXPORTED", "The formats were written to " + NativePath::forDisplay (file.getFullPathName()) + ".");

    return true;
}

void FormatsPanel::chooseImport()
{
    const auto go = [this]
    {
        // A member and not a local, because launchAsync() returns at once and the chooser must
        // live until its callback has run.
        chooser = std::make_unique<juce::FileChooser> ("Import formats", savedFile().getParentDirectory(), "*.xml", true);
        chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [this, before = juce::Component::SafePointer<juce::Component> (juce::Component::getCurrentlyFocusedComponent())] (const juce::FileChooser& c)
                              {
                                  // The focus goes back to where it was before the chooser opened,
                                  // provided that component still exists and is visible.
                                  if (before != nullptr && before->isShowing())
                                      before->grabKeyboardFocus();

                                  // A cancelled chooser gives no results, and the list then stays
                                  // as it is.
                                  if (c.getResults().size() == 1)
                                      importFrom (juce::File (NativePath::fromJuce (c.getResult().getFullPathName())));
                              });
    };

    if (draft.hasChanges())
        return askThen ("IMPORT?", "Replace the list, and the changes not saved, with the imported one?", go);

    go();
}

void FormatsPanel::chooseExport()
{
    chooser = std::make_unique<juce::FileChooser> ("Export formats", juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
                                                                         .getChildFile (FormatCatalog::fileName),
                                                   "*.xml", true);
    // The chooser itself asks before an existing file is replaced; exportTo() does not ask again.
    chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                              | juce::FileBrowserComponent::warnAboutOverwriting,
                          [this, before = juce::Component::SafePointer<juce::Component> (juce::Component::getCurrentlyFocusedComponent())] (const juce::FileChooser& c)
                          {
                              if (before != nullptr && before->isShowing())
                                  before->grabKeyboardFocus();

                              if (c.getResults().size() == 1)
                                  exportTo (juce::File (NativePath::fromJuce (c.getResult().getFullPathName())));
                          });
}

void FormatsPanel::chooseColour()
{
    if (! juce::isPositiveAndBelow (selected, draft.size()))
        return;

    auto* swatch = ui.findComponent ("btn_Formats_colour", &page);

    if (swatch == nullptr)
        return;

    auto picker = std::make_unique<juce::ColourSelector> (juce::ColourSelector::showColourAtTop | juce::ColourSelector::showSliders
                                                          | juce::ColourSelector::showColourspace);
    picker->setSize (300, 300);
    // Set before the listener is added and without a notification, so merely opening the picker
    // does not write a Background into the entry.
    picker->setCurrentColour (swatch->findColour (juce::TextButton::buttonColourId), juce::dontSendNotification);

    // Passes each colour picked to the Background field, so that picking takes the same path as
    // typing.
    struct Follow final : public juce::ChangeListener
    {
        explicit Follow (FormatsPanel& p) : panel (p) {}
        void changeListenerCallback (juce::ChangeBroadcaster* source) override
        {
            if (auto* selector = dynamic_cast<juce::ColourSelector*> (source))
            {
                // The argument false leaves out the alpha, which gives the "#" and six digits that
                // showProblems() reads for the swatch.
                const auto hex = "#" + selector->getCurrentColour().toDisplayString (false);

                // The notification is wanted here: it triggers onTextChange, and fieldEdited()
                // then updates the draft and the swatch.
                if (auto* text = dynamic_cast<TextFieldWithLabel*> (panel.field ("Background")))
                    text->getEditor().setText (hex, true);
            }
        }
        FormatsPanel& panel;
    };

    // Owned by the panel, since the picker keeps only a raw pointer to its listener and stays open
    // after this method has returned.
    colourFollower = std::make_unique<Follow> (*this);
    picker->addChangeListener (colourFollower.get());
    // The box takes over the picker, so it is fully set up before this call. With no parent
    // component the area is given in screen coordinates.
    juce::CallOutBox::launchAsynchronously (std::move (picker), swatch->getScreenBounds(), nullptr);
}
