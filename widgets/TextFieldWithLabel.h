#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A label on the left and a one-line text editor on the right; the editor's events are
    forwarded to the owner through the on... callbacks.
*/
class TextFieldWithLabel final : public juce::Component
{
public:
    /** Takes width labelWidth + editorWidth and the given height; the component ID becomes name.
        The initial text is set before any callback can be attached, so it reports nothing.
    */
    TextFieldWithLabel (const juce::String& name, const juce::String& labelText, const juce::String& initialText,
                        int labelWidth, int editorWidth, int height);
    ~TextFieldWithLabel() override;

    /** Receives the editor's full text after every change. */
    std::function<void (const juce::String& text)> onTextChange;
    std::function<void()> onReturnKey;
    std::function<void()> onEscapeKey;
    std::function<void()> onFocusLost;

    /** Font size of label and editor for a field of this height: height - 6, at least 8. */
    static float fontHeightFor (int height) noexcept    { return (float) juce::jmax (8, height - 6); }

    juce::Label& getLabel() noexcept             { return *label; }
    juce::TextEditor& getEditor() noexcept       { return *editor; }

private:
    std::unique_ptr<juce::Label> label;
    std::unique_ptr<juce::TextEditor> editor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TextFieldWithLabel)
};
