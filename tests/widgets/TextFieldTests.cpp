/*
 * Exercises a full-area text entry overlay and a field with a label beside it, both built on JUCE
 * components. The tests call keyPressed, mouseUp or focusLost directly and then let the message
 * loop run, because JUCE text editors and triggerClick post their notifications instead of calling
 * back at once. The TEST_F cases share a fixture that collects confirmed texts in a list, so a
 * cancelled entry shows as an empty list. One case needs a real desktop window and skips itself
 * where it gets no keyboard focus.
 */
#include <gtest/gtest.h>

#include "tests/support/TestHelpers.h"
#include "widgets/MobileStyleTextEditor.h"
#include "widgets/TextFieldWithLabel.h"

namespace
{
/** An 800 x 600 panel with the overlay covering it, as an owner would place it. */
struct MobileStyleTextEditorTest : ::testing::Test
{
    MobileStyleTextEditorTest()
    {
        parent.setSize (800, 600);
        parent.addChildComponent (overlay);
        overlay.setBounds (parent.getLocalBounds());

        // Capturing this is sound because the fixture owns both the overlay and the list it writes
        // to.
        overlay.onTextEntered = [this] (const juce::String& text)
        {
            entered.add (text);
        };
    }

    // The prompt is fixed because the layout test measures its width. The defaults serve tests in
    // which the geometry does not matter.
    void open (const juce::String& text = "start", int fieldWidth = 300, int height = 30)
    {
        overlay.show (true, "Row 3 - Name: ", text, fieldWidth, height);
    }

    // Declared before the overlay, so the overlay is destroyed first and leaves a parent that
    // still exists.
    juce::Component parent;
    MobileStyleTextEditor overlay { juce::String() };
    juce::StringArray entered;
};

// Looks at direct children only. It shows that a second show() does not stack up another OK
// button.
int countTextButtons (juce::Component& c)
{
    int count = 0;

    for (auto* child : c.getChildren())
        if (dynamic_cast<juce::TextButton*> (child) != nullptr)
            ++count;

    return count;
}
} // namespace

TEST_F (MobileStyleTextEditorTest, ShowLaysOutPromptFieldAndOkAtTheirRelativePlaces)
{
    open ("abc", 300, 30);

    EXPECT_TRUE (overlay.isVisible());
    // The font height is 0.85 of the field height: 30 gives 25.5 and, further down, 10 gives 8.5.
    EXPECT_FLOAT_EQ (overlay.getPromptLabel().getFont().getHeight(), 25.5f);
    EXPECT_FLOAT_EQ (overlay.getTextField().getFont().getHeight(), 25.5f);
    EXPECT_EQ (overlay.getPromptLabel().getText(), "Row 3 - Name: ");
    // The label is as wide as its text, rounded up to a whole pixel so that the end is not cut
    // off.
    EXPECT_EQ (overlay.getPromptLabel().getWidth(),
               (int) std::ceil (juce::Font (25.5f).getStringWidthFloat ("Row 3 - Name: ")));
    EXPECT_EQ (overlay.getPromptLabel().getHeight(), 30);
    // As shares of the 800 x 600 overlay, the prompt is centred 50% across and 5% down, the field
    // 46% across and 16% down. The tolerance of 1 absorbs rounding to whole pixels.
    EXPECT_NEAR (overlay.getPromptLabel().getBounds().getCentreX(), 400, 1);
    EXPECT_NEAR (overlay.getPromptLabel().getBounds().getCentreY(), 30, 1);

    const auto field = overlay.getTextField().getBounds();
    EXPECT_EQ (field.getWidth(), 300);
    EXPECT_EQ (field.getHeight(), 30);
    EXPECT_NEAR (field.getCentreX(), 368, 1);
    EXPECT_NEAR (field.getCentreY(), 96, 1);
    EXPECT_EQ (overlay.getTextField().getText(), "abc");

    auto* ok = overlay.getOkButton();
    // ASSERT instead of EXPECT, since the next lines dereference the pointer.
    ASSERT_NE (ok, nullptr);
    EXPECT_EQ (ok->getButtonText(), "OK");
    // A field 300 wide centred at 368 spans about 218 to 518, which puts the left edge of the
    // button at about 523.
    EXPECT_EQ (ok->getBounds(), juce::Rectangle<int> (field.getRight() + 5, field.getY(), 80, 30));

    // The default look-and-feel has a transparent label background: white text shows on the overlay.
    EXPECT_EQ (overlay.getTextField().findColour (juce::TextEditor::textColourId), juce::Colours::white);
    EXPECT_EQ (overlay.findColour (juce::Label::backgroundColourId), juce::Colour (0xFF000000));

    // Showing again adapts to the new size and keeps a single OK button.
    open ("abc", 200, 10);
    EXPECT_EQ (countTextButtons (overlay), 1);
    EXPECT_FLOAT_EQ (overlay.getTextField().getFont().getHeight(), 8.5f);
    EXPECT_EQ (overlay.getOkButton()->getBounds().getHeight(), 10);
    EXPECT_EQ (overlay.getOkButton()->getX(), overlay.getTextField().getRight() + 5);
}

TEST_F (MobileStyleTextEditorTest, FadesInAndClosesWithoutCallingBack)
{
    open();
    EXPECT_TRUE (overlay.isVisible());
    // No message loop has run since show(), so the fade cannot have finished yet.
    EXPECT_LT (overlay.getAlpha(), 1.0f);

    runMessageLoop (400);
    EXPECT_FLOAT_EQ (overlay.getAlpha(), 1.0f);

    // Closing this way must not hand the text still in the field to onTextEntered.
    overlay.show (false, {}, {}, 0, 0);
    runMessageLoop (50);
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_TRUE (entered.isEmpty());
}

TEST_F (MobileStyleTextEditorTest, ReturnAndOkConfirmTheFieldTextEvenWhenUnchanged)
{
    struct Case { const char* name; std::function<void (MobileStyleTextEditor&)> confirm; };
    const Case cases[] = {
        { "Return", [] (MobileStyleTextEditor& o) { o.getTextField().keyPressed (juce::KeyPress (juce::KeyPress::returnKey)); } },
        { "OK",     [] (MobileStyleTextEditor& o) { o.getOkButton()->triggerClick(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The list outlives each case, so without this the OK case would also see the texts
        // confirmed with Return.
        entered.clear();

        open ("unchanged");
        c.confirm (overlay);
        // The key press and the triggered click both arrive as posted messages, so nothing is
        // entered until the loop runs.
        runMessageLoop (50);
        EXPECT_EQ (entered, juce::StringArray ("unchanged"));
        EXPECT_FALSE (overlay.isVisible());

        open ("first");
        // Passing false suppresses the change notification, so the confirmed text has to be read
        // from the field itself and not from a tracked change.
        overlay.getTextField().setText ("edited", false);
        c.confirm (overlay);
        runMessageLoop (50);
        EXPECT_EQ (entered, juce::StringArray ("unchanged", "edited"));
        EXPECT_FALSE (overlay.isVisible());
    }
}

TEST_F (MobileStyleTextEditorTest, EscapeAndReleasesOutsideTheFieldCancel)
{
    open();
    overlay.getTextField().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    runMessageLoop (50);
    EXPECT_FALSE (overlay.isVisible());

    // Inside the field's bounds a release on the overlay does nothing.
    open();
    // No message loop runs between a release and its check, so a cancelling release has to hide
    // the overlay at once.
    overlay.mouseUp (makeMouseEvent (overlay, overlay.getTextField().getBounds().getCentre().toFloat(), juce::ModifierKeys::leftButtonModifier));
    EXPECT_TRUE (overlay.isVisible());

    // The field covers roughly x 218 to 518 and y 81 to 111, so this point lies well below it.
    overlay.mouseUp (makeMouseEvent (overlay, { 20.0f, 500.0f }, juce::ModifierKeys::leftButtonModifier));
    EXPECT_FALSE (overlay.isVisible());

    // The prompt lets clicks through, so a click on it lands on the overlay and cancels.
    open();
    const auto onPrompt = overlay.getPromptLabel().getBounds().getCentre();
    EXPECT_EQ (overlay.getComponentAt (onPrompt), &overlay);
    overlay.mouseUp (makeMouseEvent (overlay, onPrompt.toFloat(), juce::ModifierKeys::leftButtonModifier));
    EXPECT_FALSE (overlay.isVisible());

    // Gives a posted callback time to arrive; an empty list would prove little without the wait.
    runMessageLoop (50);
    EXPECT_TRUE (entered.isEmpty());
}

// The overlay is deleted right after show(), while its focus request is still pending. The loop
// then runs for 400 ms, past the 250 ms delay, so a request that used the deleted overlay would do
// so during this test.
TEST_F (MobileStyleTextEditorTest, DelayedFocusIsSkippedWhenTheOverlayIsGone)
{
    auto doomed = std::make_unique<MobileStyleTextEditor> (juce::String());
    parent.addChildComponent (*doomed);
    doomed->setBounds (parent.getLocalBounds());
    doomed->show (true, "Prompt: ", "text", 300, 30);
    doomed.reset();

    runMessageLoop (400);
    // Getting this far is the whole result; there is no object left to inspect.
    SUCCEED();
}

// Real keyboard focus needs a native window, which the fixture's parent does not have.
TEST (MobileStyleTextEditorOnScreen, FieldTakesTheFocusAfterTheDelay)
{
    juce::Component window;
    window.setSize (800, 600);
    window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    window.setVisible (true);
    window.toFront (true);

    // Something else holds the focus until the delayed request moves it to the field.
    juce::TextEditor other;
    window.addAndMakeVisible (other);
    other.setBounds (0, 560, 200, 30);

    MobileStyleTextEditor overlay { juce::String() };
    window.addChildComponent (overlay);
    // Ends at 550 so that it does not cover the other editor, which starts at 560.
    overlay.setBounds (0, 0, 800, 550);

    runMessageLoop (100);
    other.grabKeyboardFocus();

    // If the focus does not start out here, the later checks say nothing about the delay, so the
    // test is skipped and not failed.
    if (! other.hasKeyboardFocus (false))
    {
        window.removeFromDesktop();
        GTEST_SKIP() << "the display gives this window no keyboard focus";
    }

    // Taken before show(), so the measured time is never shorter than the time the delay has been
    // running. The limit of 200 below leaves 50 ms to spare.
    const auto shownAt = juce::Time::getMillisecondCounterHiRes();
    overlay.show (true, "Prompt: ", "text", 300, 30);
    runMessageLoop (50);

    // Only meaningful while the 250 ms have not passed yet (a slow machine may overshoot).
    if (juce::Time::getMillisecondCounterHiRes() - shownAt < 200.0)
        EXPECT_TRUE (other.hasKeyboardFocus (false)) << "the field takes the focus only after the delay";

    runMessageLoop (400);
    EXPECT_TRUE (overlay.getTextField().hasKeyboardFocus (false));

    window.removeFromDesktop();
}

TEST (TextEditorWithClearButton, ButtonSitsInASquareAtTheRightEnd)
{
    struct Case { int width, height; juce::Rectangle<float> expected; };
    // The expected area has x = width - height + 6, y = 6 and a side of height - 12, but not below
    // 0. For 300 x 40 that is x 266 and side 28. For 100 x 10 the side would be -2 and becomes 0,
    // while x is still 96.
    const Case cases[] = {
        { 300, 40, { 266.0f, 6.0f, 28.0f, 28.0f } },
        { 100, 30, { 76.0f, 6.0f, 18.0f, 18.0f } },
        { 100, 10, { 96.0f, 6.0f, 0.0f, 0.0f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + "x" + juce::String (c.height));
        MobileStyleTextEditor::TextEditorWithClearButton field;
        field.setSize (c.width, c.height);
        EXPECT_EQ (field.getClearButtonArea(), c.expected);
    }

    EXPECT_EQ (MobileStyleTextEditor::TextEditorWithClearButton::clearButtonAreaFor (0, 0),
               juce::Rectangle<float> (6.0f, 6.0f, 0.0f, 0.0f));

    MobileStyleTextEditor::TextEditorWithClearButton field;
    field.setSize (300, 40);
    // The space taken at the right end is height - 6, here 40 - 6 = 34, whatever the width.
    EXPECT_FLOAT_EQ (300.0f - field.getClearButtonArea().getX(), 34.0f);
}

TEST_F (MobileStyleTextEditorTest, ClearButtonEmptiesTheFieldWithoutAChangeCallback)
{
    open ("hello", 300, 40);
    auto& field = overlay.getTextField();
    int changes = 0;
    field.onTextChange = [&changes] { ++changes; };

    // A release elsewhere in the field keeps the text.
    field.mouseUp (makeMouseEvent (field, { 10.0f, 20.0f }, juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ (field.getText(), "hello");

    field.mouseUp (makeMouseEvent (field, field.getClearButtonArea().getCentre(), juce::ModifierKeys::leftButtonModifier));
    // Change notifications are posted, so the count of 0 means something only after the loop has
    // run.
    runMessageLoop (50);
    EXPECT_TRUE (field.getText().isEmpty());
    EXPECT_EQ (changes, 0);

    // The counter does see ordinary edits.
    field.insertTextAtCaret ("x");
    runMessageLoop (50);
    EXPECT_EQ (changes, 1);
}

TEST_F (MobileStyleTextEditorTest, ClearButtonShowsThroughTheTranslucentField)
{
    open ({}, 300, 40);
    // Lets the fade finish; an earlier snapshot would draw the overlay at a lower alpha and shift
    // the pixel values.
    runMessageLoop (400);

    const auto snapshot = parent.createComponentSnapshot (parent.getLocalBounds(), true, 1.0f);
    // The area is in the field's coordinates. Adding the field's position gives overlay
    // coordinates, which match the snapshot's because the overlay starts at 0, 0 in the parent.
    const auto area = overlay.getTextField().getClearButtonArea()
                          + overlay.getTextField().getPosition().toFloat();

    // Inside the circle but off the cross: white at alpha 89 over the black overlay.
    const auto inCircle = snapshot.getPixelAt ((int) area.getCentreX(), (int) area.getY() + 3);
    EXPECT_NEAR (inCircle.getRed(), 89, 8);

    // Just left of the circle the field lets the black overlay through.
    const auto beside = snapshot.getPixelAt ((int) area.getX() - 4, (int) area.getCentreY());
    EXPECT_LT (beside.getRed(), 10);
}

TEST (TextFieldWithLabel, BuildsLabelAndEditorSideBySide)
{
    struct Case { int height; float font; };
    // The font height is the field height minus 6, with a floor of 8: 30 gives 24, 15 gives 9, 14
    // gives exactly 8, and 10 would give 4 and is raised to 8.
    const Case cases[] = { { 30, 24.0f }, { 10, 8.0f }, { 14, 8.0f }, { 15, 9.0f }, { 0, 8.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.height);
        TextFieldWithLabel field ("text_Name", "Name", "Jo", 80, 200, c.height);
        EXPECT_EQ (field.getWidth(), 280);
        EXPECT_EQ (field.getHeight(), c.height);
        EXPECT_FLOAT_EQ (field.getLabel().getFont().getHeight(), c.font);
        EXPECT_FLOAT_EQ (field.getEditor().getFont().getHeight(), c.font);
    }

    juce::Component panel;
    panel.setSize (640, 480);
    TextFieldWithLabel field ("text_Name", "Name", "Jo", 80, 200, 30);
    panel.addAndMakeVisible (field);

    EXPECT_EQ (field.getComponentID(), "text_Name");
    EXPECT_EQ (field.getLabel().getName(), "lbl_text_Name");
    EXPECT_EQ (field.getLabel().getText(), "Name");
    // The label ends at x 80, where the editor begins; 80 + 200 makes the total width of 280.
    EXPECT_EQ (field.getLabel().getBounds(), juce::Rectangle<int> (0, 0, 80, 30));
    EXPECT_EQ (field.getEditor().getName(), "txe_text_Name");
    EXPECT_EQ (field.getEditor().getBounds(), juce::Rectangle<int> (80, 0, 200, 30));
    EXPECT_EQ (field.getEditor().getText(), "Jo");
    // A password character of 0 means that the text is shown as typed.
    EXPECT_EQ (field.getEditor().getPasswordCharacter(), (juce::juce_wchar) 0);
    EXPECT_FALSE (field.getEditor().isMultiLine());
    EXPECT_EQ (field.getEditor().findColour (juce::TextEditor::backgroundColourId), juce::Colour (0xFF000000));
    EXPECT_EQ (field.getEditor().findColour (juce::TextEditor::outlineColourId), juce::Colour (0xFFADD8E6));
    EXPECT_EQ (field.getEditor().findColour (juce::TextEditor::focusedOutlineColourId), juce::Colour (0xFFFFFFFF));

    // Negative sizes end up empty rather than inverted.
    TextFieldWithLabel odd ("x", "", "", -10, -20, -5);
    EXPECT_EQ (odd.getWidth(), 0);
    EXPECT_EQ (odd.getHeight(), 0);
}

TEST (TextFieldWithLabel, ForwardsEditorEventsToTheOwner)
{
    juce::Component panel;
    panel.setSize (640, 480);
    TextFieldWithLabel field ("text_Name", "Name", "Jo", 80, 200, 30);
    panel.addAndMakeVisible (field);

    // Without callbacks nothing is called and nothing breaks.
    field.getEditor().keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    field.getEditor().insertTextAtCaret ("e");
    // Drains the notification for the "e" before the recorders are attached, so that it cannot
    // turn up among the recorded events.
    runMessageLoop (50);

    juce::StringArray events;
    field.onTextChange = [&events] (const juce::String& text) { events.add ("change:" + text); };
    field.onReturnKey  = [&events] { events.add ("return"); };
    field.onEscapeKey  = [&events] { events.add ("escape"); };
    field.onFocusLost  = [&events] { events.add ("focus"); };

    field.getEditor().moveCaretToEnd();
    // "Jo", the "e" inserted earlier and this "y" make the "Joey" expected below.
    field.getEditor().insertTextAtCaret ("y");
    runMessageLoop (50);
    field.getEditor().keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    runMessageLoop (50);
    field.getEditor().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    runMessageLoop (50);
    // Called by hand because the panel is not on the desktop and so has no real focus to lose.
    field.getEditor().focusLost (juce::Component::focusChangedDirectly);
    runMessageLoop (50);

    EXPECT_EQ (events, juce::StringArray ("change:Joey", "return", "escape", "focus"));
}
