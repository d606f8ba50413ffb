#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "mainscreen/SquareButton.h"

#include <functional>
#include <memory>

/** The program's one message and confirmation dialog: a fixed-size child of the screen,
    hidden until showDialog fills it in, fades it in and makes it modal. Only one message is
    shown at a time; showing another replaces it. It owns its two buttons. */
class QelDialogWindow final : public juce::Component,
                              public juce::KeyListener,
                              public juce::Timer
{
public:
    enum class DialogKind
    {
        plain   = 0,
        notice  = 1,  // closes itself once its countdown bar has run out
        error   = 2,
        confirm = 3,  // OK and Cancel
        busy    = 4   // no buttons, a swinging pendulum
    };

    /** A second button beside OK, for what the message leads to ("OPEN FOLDER"): a click runs
        it and closes the dialog as OK does. */
    struct Action
    {
        juce::String text;
        std::function<void()> run;
    };

    QelDialogWindow();
    ~QelDialogWindow() override;

    /** Shows a message, replacing whatever is shown; the previous callback is dropped unanswered.
        The callback gets true for OK or Return and false for Cancel or Escape (Escape is Cancel
        in every kind). An action is shown by plain, notice and error messages.
        Callable from any thread. On a juce::Thread that is told to exit while it waits for the
        message thread, the call gives up and shows nothing. */
    void showDialog (DialogKind kind,
                     const juce::String& title,
                     const juce::String& message,
                     std::function<void (bool)> callback = nullptr,
                     Action action = {});

    /** Hides the dialog without calling the callback. Callable from any thread, like showDialog. */
    void dismiss();

    /** The notice countdown's tick period; the countdown always takes width / step ticks. */
    void setNoticeTickInterval (int milliseconds) noexcept  { noticeTickMs = juce::jmax (1, milliseconds); }

    /** The kind last shown, or -1 before the first show. */
    int getKind() const noexcept                        { return kind; }
    const juce::String& getTitle() const noexcept       { return title; }
    const juce::String& getMessage() const noexcept     { return message; }
    juce::Colour getBackgroundColour() const noexcept   { return backgroundColour; }
    float getPhase() const noexcept                     { return phase; }
    float getStep() const noexcept                      { return step; }
    SquareButton& getOkButton() noexcept                { return *okButton; }
    SquareButton& getCancelButton() noexcept            { return *cancelButton; }
    SquareButton& getActionButton() noexcept            { return *actionButton; }

    /** Where the busy pendulum's bob is drawn for a phase (radians) in a dialog of w x h. */
    static juce::Point<float> getPendulumBob (float phase, int w, int h) noexcept;

    static constexpr int dialogWidth = 400;
    static constexpr int dialogHeight = 200;
    static constexpr int maxDialogHeight = 520;
    static constexpr float messageFontHeight = 16.0f;

    /** The dialog's height for a message: 200, or taller when the wrapped text needs it. */
    static int heightForMessage (const juce::String& message);
    static constexpr int fadeMilliseconds = 150;
    static constexpr juce::uint32 errorBackgroundArgb = 0xFAC02020;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void timerCallback() override;

    /** While shown, every key but Tab is the dialog's, so none reaches the screen behind it. */
    using juce::Component::keyPressed;
    bool keyPressed (const juce::KeyPress&, juce::Component* originatingComponent) override;

private:
    void answer (bool result);
    void runAction();
    void giveFocusBack();

    std::unique_ptr<SquareButton> okButton;
    std::unique_ptr<SquareButton> cancelButton;

    int kind = -1;
    juce::String title;
    juce::String message;
    juce::Colour backgroundColour;
    float phase = 0.0f;
    float step = 0.0f;
    std::function<void (bool)> callback;
    int noticeTickMs = 33;

    std::unique_ptr<SquareButton> actionButton;
    std::function<void()> action;

    // Where the keyboard was before the dialog came, to go back to when it goes.
    juce::Component::SafePointer<juce::Component> focusBefore;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QelDialogWindow)
};
