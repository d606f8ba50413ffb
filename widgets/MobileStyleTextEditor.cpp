/*
 * Lays out and fades a text entry overlay. An opening call to show places the children from the
 * overlay's current bounds and wires Return, Escape and OK to confirm or cancel; both of these end
 * in a closing call to show, and only confirm reports the text. The nested field computes its
 * clear button's square on resizing, and painting and hit testing share it.
 */
#include "widgets/MobileStyleTextEditor.h"

namespace
{
constexpr int fadeMilliseconds = 200;
// Longer than the fade, so the field takes the focus after the overlay has come up.
constexpr int focusDelayMilliseconds = 250;
}

//==============================================================================
MobileStyleTextEditor::TextEditorWithClearButton::TextEditorWithClearButton()
    : juce::TextEditor (juce::String(), 0)
{
}

juce::Rectangle<float> MobileStyleTextEditor::TextEditorWithClearButton::clearButtonAreaFor (int width, int height)
{
    // A field 300 by 40 gets a 28 pixel square from x 266 to 294; at a height of 12 or less the
    // side is 0.
    const auto side = (float) juce::jmax (0, height - 12);
    return { (float) (width - height + 6), 6.0f, side, side };
}

void MobileStyleTextEditor::TextEditorWithClearButton::resized()
{
    clearButtonArea = clearButtonAreaFor (getWidth(), getHeight());
    juce::TextEditor::resized();
}

void MobileStyleTextEditor::TextEditorWithClearButton::paint (juce::Graphics& g)
{
    const auto circleColour = findColour (juce::TextEditor::backgroundColourId).contrasting (1.0f).withAlpha ((juce::uint8) 89);
    g.setColour (circleColour);
    g.fillEllipse (clearButtonArea);

    const auto cross = clearButtonArea.reduced (5.0f);
    g.setColour (circleColour.contrasting (1.0f));
    g.drawLine (cross.getX(), cross.getY(), cross.getRight(), cross.getBottom(), 1.5f);
    g.drawLine (cross.getRight(), cross.getY(), cross.getX(), cross.getBottom(), 1.5f);

    // Drawn after the button on purpose: only a translucent field background lets it show.
    getLookAndFeel().fillTextEditorBackground (g, getWidth(), getHeight(), *this);
}

void MobileStyleTextEditor::TextEditorWithClearButton::mouseUp (const juce::MouseEvent& e)
{
    // The whole square counts as the button, not just the circle. The false keeps listeners from
    // being told of the clearing.
    if (clearButtonArea.toNearestInt().contains (e.getPosition()))
        setText (juce::String(), false);

    juce::TextEditor::mouseUp (e);
}

//==============================================================================
MobileStyleTextEditor::MobileStyleTextEditor (const juce::String& charactersAllowed)
    : allowedCharacters (charactersAllowed)
{
    setColour (juce::Label::backgroundColourId, juce::Colour (0xFF000000));
}

MobileStyleTextEditor::~MobileStyleTextEditor() = default;

void MobileStyleTextEditor::show (bool visible, const juce::String& prompt, const juce::String& text, int fieldWidth, int height)
{
    auto& animator = juce::Desktop::getInstance().getAnimator();

    if (! visible)
    {
        animator.fadeOut (this, fadeMilliseconds);
        return;
    }

    const juce::Font font (fontHeightFor (height));

    addAndMakeVisible (promptLabel);
    promptLabel.setText (prompt, juce::dontSendNotification);
    promptLabel.setSize ((int) std::ceil (font.getStringWidthFloat (prompt)), height);
    promptLabel.setFont (font);
    // Works from the label's size and its parent's, so it follows adding and sizing, and the
    // overlay needs its bounds before show.
    promptLabel.setCentreRelative (0.5f, 0.05f);
    // A click on the prompt must reach the overlay, where it cancels.
    promptLabel.setInterceptsMouseClicks (false, false);

    addAndMakeVisible (textField);
    textField.setInputRestrictions (maxTextLength, allowedCharacters);
    textField.setSize (fieldWidth, height);
    textField.setFont (font);
    textField.setCentreRelative (0.46f, 0.16f);

    // Taken from the look and feel, because this component's own entry for that id is the backdrop
    // colour set in the constructor.
    const auto lookAndFeelBackground = getLookAndFeel().findColour (juce::Label::backgroundColourId);
    textField.setColour (juce::TextEditor::backgroundColourId, lookAndFeelBackground);
    textField.setColour (juce::TextEditor::textColourId, lookAndFeelBackground.contrasting (1.0f));

    textField.onReturnKey = [this] { confirm(); };
    textField.onEscapeKey = [this] { cancel(); };

    // TextEditor gives its font and text colour to text inserted from then on, so the text has to
    // come after both.
    textField.setText (text, false);

    // The overlay may be gone or closed by the time the delay ends.
    juce::Timer::callAfterDelay (focusDelayMilliseconds, [safeThis = juce::Component::SafePointer<MobileStyleTextEditor> (this)]
    {
        if (safeThis != nullptr)
        {
            safeThis->textField.setVisible (true);
            safeThis->textField.grabKeyboardFocus();
        }
    });

    okButton = std::make_unique<juce::TextButton> ("OK");
    addAndMakeVisible (*okButton);
    // The field's centre lies left of the middle to leave room here: on an 800 wide overlay a 400
    // wide field spans 168 to 568 and the button 573 to 653.
    okButton->setBounds (textField.getRight() + 5, textField.getY(), 80, textField.getHeight());
    okButton->setColour (juce::TextButton::buttonColourId, lookAndFeelBackground);
    okButton->onClick = [this] { confirm(); };

    animator.fadeIn (this, fadeMilliseconds);
}

void MobileStyleTextEditor::confirm()
{
    // An empty field is reported as an empty string, not taken as a cancel.
    if (onTextEntered != nullptr)
        onTextEntered (textField.getText());

    show (false, {}, {}, 0, 0);
}

void MobileStyleTextEditor::cancel()
{
    show (false, {}, {}, 0, 0);
}

void MobileStyleTextEditor::paint (juce::Graphics& g)
{
    g.fillAll (findColour (juce::Label::backgroundColourId));
}

void MobileStyleTextEditor::mouseUp (const juce::MouseEvent& e)
{
    if (e.eventComponent == this && ! textField.getBounds().contains (e.getPosition()))
        cancel();
}
