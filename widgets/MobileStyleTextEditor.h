#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A full-area overlay for entering one line of text in a touch-friendly way: a prompt near
    the top, a large field with a round clear button and an "OK" button. It fades in and out.
    The owner keeps it as a (usually hidden) child covering the area it should darken.
*/
class MobileStyleTextEditor final : public juce::Component
{
public:
    /** The overlay's text field: a text editor with a small round button at its right end
        that empties the field. The button only shows through a translucent background.
    */
    class TextEditorWithClearButton final : public juce::TextEditor
    {
    public:
        TextEditorWithClearButton();

        /** The circle of the clear button, in the editor's own coordinates. */
        juce::Rectangle<float> getClearButtonArea() const noexcept    { return clearButtonArea; }

        /** The button's square at the right end of a field of this size, 6 px in from each side. */
        static juce::Rectangle<float> clearButtonAreaFor (int width, int height);

        void paint (juce::Graphics& g) override;
        void mouseUp (const juce::MouseEvent& e) override;
        void resized() override;

    private:
        juce::Rectangle<float> clearButtonArea;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TextEditorWithClearButton)
    };

    /** An empty string lets the field accept any character. */
    explicit MobileStyleTextEditor (const juce::String& allowedCharacters);
    ~MobileStyleTextEditor() override;

    /** Opens the overlay with a prompt, an initial text and a field of the given size, or
        closes it when visible is false (the other arguments are then ignored). Closing this
        way calls no callback.
    */
    void show (bool visible, const juce::String& prompt, const juce::String& text, int fieldWidth, int height);

    /** Receives the field's text when the user confirms with Return or "OK". */
    std::function<void (const juce::String& text)> onTextEntered;

    /** Font size used for a field of this height. */
    static float fontHeightFor (int height) noexcept    { return (float) height * 0.85f; }

    juce::Label& getPromptLabel() noexcept                   { return promptLabel; }
    TextEditorWithClearButton& getTextField() noexcept       { return textField; }
    juce::TextButton* getOkButton() const noexcept           { return okButton.get(); }

    void paint (juce::Graphics& g) override;
    void mouseUp (const juce::MouseEvent& e) override;

private:
    void confirm();
    void cancel();

    juce::Label promptLabel;
    TextEditorWithClearButton textField;
    std::unique_ptr<juce::TextButton> okButton;
    int maxTextLength = 0;
    juce::String allowedCharacters;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MobileStyleTextEditor)
};
