#include "mainscreen/QelDialogWindow.h"

#include <cmath>

namespace
{
constexpr int buttonWidth = 120;
constexpr int buttonHeight = 30;
constexpr int busyTickMs = 40;
const juce::Colour textColour (0xFFFAFAFA);
}

QelDialogWindow::QelDialogWindow()
    : okButton (std::make_unique<SquareButton> ("OK")),
      cancelButton (std::make_unique<SquareButton> ("Cancel")),
      actionButton (std::make_unique<SquareButton> (juce::String()))
{
    setSize (dialogWidth, dialogHeight);
    addKeyListener (this);
    setWantsKeyboardFocus (true);

    addAndMakeVisible (*okButton);
    okButton->onMouseClick = [this] (const juce::MouseEvent&) { answer (true); };

    cancelButton->setBounds (getWidth() - 160, getHeight() - 40, buttonWidth, buttonHeight);
    addChildComponent (*cancelButton);
    cancelButton->onMouseClick = [this] (const juce::MouseEvent&) { answer (false); };

    addChildComponent (*actionButton);
    actionButton->onMouseClick = [this] (const juce::MouseEvent&) { runAction(); };

    // A click from the keyboard (Return on a focused button) or a screen reader comes as onClick.
    okButton->onClick = [this] { answer (true); };
    cancelButton->onClick = [this] { answer (false); };
    actionButton->onClick = [this] { runAction(); };

    step = (float) (getWidth() / 150);
}

QelDialogWindow::~QelDialogWindow()
{
    stopTimer();
    juce::Desktop::getInstance().getAnimator().cancelAnimation (this, false);

    if (isCurrentlyModal (false))
        exitModalState (0);

    removeKeyListener (this);
}

void QelDialogWindow::showDialog (DialogKind newKind,
                                  const juce::String& newTitle,
                                  const juce::String& newMessage,
                                  std::function<void (bool)> newCallback,
                                  Action newAction)
{
    // Taken before anything is stored: paint and the handlers read these fields on the message thread.
    const juce::MessageManagerLock mmLock (juce::Thread::getCurrentThread());

    if (! mmLock.lockWasGained())
        return;

    kind = (int) newKind;
    title = newTitle;
    message = newMessage;
    callback = std::move (newCallback);
    action = std::move (newAction.run);
    phase = 0.0f;
    backgroundColour = getLookAndFeel().findColour (juce::AlertWindow::backgroundColourId);

    setDescription ("Alert window: " + title + "Text: " + message);

    // A long message (a list of failed files) makes the dialog taller rather than run under its buttons.
    setSize (dialogWidth, heightForMessage (message));
    cancelButton->setBounds (getWidth() - 160, getHeight() - 40, buttonWidth, buttonHeight);

    okButton->setVisible (true);
    actionButton->setVisible (false);

    // A dialog replacing another keeps the first one's place to go back to.
    if (! isVisible())
    {
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        focusBefore = focused != this && ! isParentOf (focused) ? focused : nullptr;
    }

    if (isCurrentlyModal (true))
        exitModalState (0);

    stopTimer();

    switch (kind)
    {
        case (int) DialogKind::plain:
        case (int) DialogKind::notice:
        case (int) DialogKind::error:
            okButton->setBounds ((getWidth() - buttonWidth) / 2, getHeight() - 40, buttonWidth, buttonHeight);
            cancelButton->setVisible (false);

            if (kind == (int) DialogKind::error)
                backgroundColour = juce::Colour (errorBackgroundArgb);
            else if (kind == (int) DialogKind::notice)
                startTimer (noticeTickMs);

            if (action != nullptr)
            {
                // OK and the action stand where a confirm's OK and Cancel do.
                okButton->setBounds (40, getHeight() - 40, buttonWidth, buttonHeight);
                actionButton->setButtonText (newAction.text);
                actionButton->setBounds (getWidth() - 160, getHeight() - 40, buttonWidth, buttonHeight);
                actionButton->setVisible (true);
            }
            break;

        case (int) DialogKind::confirm:
            okButton->setBounds (40, getHeight() - 40, buttonWidth, buttonHeight);
            cancelButton->setVisible (true);
            action = nullptr;
            break;

        case (int) DialogKind::busy:
            okButton->setVisible (false);
            cancelButton->setVisible (false);
            action = nullptr;
            startTimer (busyTickMs);
            break;

        default:
            break;
    }

    repaint();
    centreWithSize (getWidth(), getHeight());

    juce::Desktop::getInstance().getAnimator().fadeIn (this, fadeMilliseconds);
    toFront (true);

    // "Not modal at all" rather than "not the top one": entering twice is an error.
    if (! isCurrentlyModal (false))
        enterModalState (true, nullptr, false);
}

int QelDialogWindow::heightForMessage (const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addJustifiedText (juce::Font (messageFontHeight), text, 10.0f, 60.0f, (float) (dialogWidth - 20),
                             juce::Justification::left, 0.0f);

    // The buttons take the bottom 40 pixels; the text keeps a little clear of them.
    const auto textBottom = text.isEmpty() ? 0.0f : glyphs.getBoundingBox (0, -1, true).getBottom();
    return juce::jlimit (dialogHeight, maxDialogHeight, (int) std::ceil (textBottom) + 50);
}

void QelDialogWindow::dismiss()
{
    const juce::MessageManagerLock mmLock (juce::Thread::getCurrentThread());

    if (! mmLock.lockWasGained())
        return;

    const auto wasVisible = isVisible();

    if (wasVisible)
    {
        // Fades a proxy image out when the dialog is on screen, and hides the dialog itself at once.
        juce::Desktop::getInstance().getAnimator().fadeOut (this, fadeMilliseconds);
        setVisible (false);
    }

    if (isCurrentlyModal (true))
        exitModalState (0);

    stopTimer();

    if (wasVisible)
        giveFocusBack();
}

void QelDialogWindow::giveFocusBack()
{
    // Hiding hands the focus to the screen's first control ("?"), where a Return would open the
    // manual; it goes back where it was instead.
    auto* top = getTopLevelComponent();

    if (focusBefore != nullptr && focusBefore->isShowing() && focusBefore->isEnabled())
        focusBefore->grabKeyboardFocus();
    else if (top != nullptr && top != this && top->isShowing() && top->getWantsKeyboardFocus())
        top->grabKeyboardFocus();
    else if (auto* focused = juce::Component::getCurrentlyFocusedComponent())
        focused->giveAwayKeyboardFocus();

    focusBefore = nullptr;
}

void QelDialogWindow::runAction()
{
    // Copies, as answer takes them: what runs may show the next dialog.
    const auto actionToRun = action;
    const auto answerCallback = callback;

    dismiss();

    if (actionToRun != nullptr)
        actionToRun();

    if (answerCallback != nullptr)
        answerCallback (true);
}

void QelDialogWindow::answer (bool result)
{
    // A copy, because the callback may show another dialog and so replace itself while it runs.
    const auto answerCallback = callback;

    dismiss();

    if (answerCallback != nullptr)
        answerCallback (result);
}

bool QelDialogWindow::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    if (! isVisible())
        return false;

    const auto mods = key.getModifiers();

    if (! (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown()))
    {
        if (key.getKeyCode() == juce::KeyPress::returnKey)
        {
            // Return takes the button the keyboard is on, OK when it is on none.
            auto* focused = juce::Component::getCurrentlyFocusedComponent();

            if (focused == cancelButton.get() && cancelButton->isVisible())
                answer (false);
            else if (focused == actionButton.get() && actionButton->isVisible())
                runAction();
            else
                answer (true);

            return true;
        }

        if (key.getKeyCode() == juce::KeyPress::escapeKey)
        {
            answer (false);
            return true;
        }
    }

    // Tab still moves between the dialog's buttons.
    return key.getKeyCode() != juce::KeyPress::tabKey;
}

void QelDialogWindow::mouseDown (const juce::MouseEvent&)
{
    toFront (true);
}

void QelDialogWindow::timerCallback()
{
    if (kind == (int) DialogKind::notice)
    {
        phase += step;

        if (phase >= (float) getWidth())
        {
            stopTimer();
            dismiss();
        }
    }
    else if (kind == (int) DialogKind::busy)
    {
        phase += 0.2f;

        if (phase > 3.1415927f)
            phase -= 6.2831855f;
    }
    else
    {
        return;
    }

    repaint();
}

juce::Point<float> QelDialogWindow::getPendulumBob (float angle, int w, int h) noexcept
{
    const auto e = std::sin (angle);
    return { (0.2f * e + 1.0f) * ((float) w / 2.0f), (float) (h - 20) - 10.0f * e * e };
}

void QelDialogWindow::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();

    g.setColour (backgroundColour);
    g.fillRoundedRectangle (0.0f, 0.0f, (float) w, (float) h, 5.0f);

    g.setColour (juce::Colour (0xFFA0A0A0));
    g.fillRoundedRectangle (2.0f, 2.0f, (float) (w - 4), 30.0f, 5.0f);

    // Under the title, and the title dark: light text on the light strip was hard to read.
    if (kind == (int) DialogKind::notice && (float) w - phase > 0.0f)
    {
        g.setColour (juce::Colour (0x80FFFFFF));
        g.fillRoundedRectangle (2.0f, 2.0f, (float) w - phase, 30.0f, 5.0f);
    }

    g.setColour (juce::Colour (0xFF000000));
    g.setFont (22.0f);
    g.drawText (title, juce::Rectangle<int> (6, 4, w - 12, 30), juce::Justification::centredLeft, true);

    g.setColour (textColour);

    if (kind == (int) DialogKind::busy)
    {
        const auto bob = getPendulumBob (phase, w, h);
        g.drawLine ((float) (w / 2), 100.0f, bob.x, bob.y, 5.0f);
        g.fillEllipse (bob.x - 20.0f, bob.y - 20.0f, 40.0f, 40.0f);
    }

    g.setColour (textColour);
    g.setFont (messageFontHeight);
    g.drawMultiLineText (message, 10, 60, w - 20, juce::Justification::left, 0.0f);
}
