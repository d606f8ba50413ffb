/*
 * Builds a label with a text editor to its right and passes the editor's events on to the owner's
 * callbacks. The constructor does the whole layout from the given widths and height.
 */
#include "widgets/TextFieldWithLabel.h"

TextFieldWithLabel::TextFieldWithLabel (const juce::String& name, const juce::String& labelText, const juce::String& initialText,
                                        int labelWidth, int editorWidth, int height)
{
    setSize (labelWidth + editorWidth, height);
    setComponentID (name);

    const juce::Font font (fontHeightFor (height));

    label = std::make_unique<juce::Label> ("lbl_" + name, labelText);
    label->setBounds (0, 0, labelWidth, height);
    label->setFont (font);
    addAndMakeVisible (*label);

    // A password character of 0 means the text is shown as typed.
    editor = std::make_unique<juce::TextEditor> ("txe_" + name, (juce::juce_wchar) 0);
    editor->setBounds (labelWidth, 0, editorWidth, height);
    editor->setFont (font);
    editor->setScrollbarsShown (false);
    // The false suppresses the change message, so the initial text is not reported as an edit.
    editor->setText (initialText, false);
    editor->setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xFF000000));
    editor->setColour (juce::TextEditor::outlineColourId, juce::Colour (0xFFADD8E6));
    editor->setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0xFFFFFFFF));
    addAndMakeVisible (*editor);

    // The editor's handlers look up the owner's callback when the event happens, so it can be set,
    // replaced or cleared after construction.
    editor->onTextChange = [this]
    {
        if (onTextChange != nullptr)
            onTextChange (editor->getText());
    };

    editor->onReturnKey = [this]
    {
        if (onReturnKey != nullptr)
            onReturnKey();
    };

    editor->onEscapeKey = [this]
    {
        if (onEscapeKey != nullptr)
            onEscapeKey();
    };

    editor->onFocusLost = [this]
    {
        if (onFocusLost != nullptr)
            onFocusLost();
    };
}

TextFieldWithLabel::~TextFieldWithLabel() = default;
