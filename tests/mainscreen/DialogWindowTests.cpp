/*
 * Exercises a modal dialog with five kinds: how it looks, how it is answered, when it closes by
 * itself and where keyboard focus goes afterwards. Most tests call the mouse, key and timer
 * handlers directly, so that the steps are exact and need no waiting. The message loop is run
 * where the result depends on it, as with focus, fades, real timers and calls from other threads.
 * An answer first hides the dialog and then calls the callback, whereas dismissing it or letting a
 * notice run out hides it without an answer.
 */
#include <gtest/gtest.h>

#include "mainscreen/QelDialogWindow.h"
#include "tests/support/PeerInput.h"
#include "tests/support/TestHelpers.h"

#include <cmath>
#include <optional>
#include <memory>
#include <thread>

namespace
{
using Kind = QelDialogWindow::DialogKind;

// The fill expected of all kinds except error, which has its own red.
constexpr juce::uint32 lookAndFeelBackground = 0xFF263238;

// The names label test traces and also become part of the saved picture file names.
juce::String kindName (Kind kind)
{
    switch (kind)
    {
        case Kind::plain:   return "plain";
        case Kind::notice:  return "notice";
        case Kind::error:   return "error";
        case Kind::confirm: return "confirm";
        case Kind::busy:    return "busy";
    }

    return "unknown";
}

/** Pixels of a region brighter than any fill of the dialog except its text colour. */
int countTextPixels (const juce::Image& image, juce::Rectangle<int> area)
{
    // Brightness is the largest colour channel. The error red gives 192 / 255 = 0.75 and the light
    // countdown bar 208 / 255 = 0.82, so both stay below the threshold.
    return countPixels (image, area, [] (juce::Colour c) { return c.getBrightness() > 0.85f; });
}

/** A thread that runs one function; stopping it signals the function to give up. */
struct FunctionThread final : juce::Thread
{
    explicit FunctionThread (std::function<void()> f) : juce::Thread ("dialog test"), function (std::move (f)) {}
    // Waits here, while the function member still exists, because the running thread is using it.
    // What the function captures by reference must likewise be declared before the thread object,
    // so that it outlives the wait.
    ~FunctionThread() override { stopThread (5000); }
    void run() override { function(); }
    std::function<void()> function;
};

/** The dialog as the main screen holds it: a hidden child, drawn 10 % larger, of a 1024 x 640 screen on the desktop. */
struct DialogFixture : ::testing::Test
{
    DialogFixture()
    {
        screen.setSize (1024, 640);
        // Puts the component in a native window, without which there is no peer and no keyboard
        // focus for the tests to use.
        screen.addToDesktop (0);
        screen.setVisible (true);

        dialog.setTransform (juce::AffineTransform::scale (1.1f));
        // Adds the dialog without making it visible, so showing it is left to showDialog.
        screen.addChildComponent (dialog);
    }

    ~DialogFixture() override
    {
        // Stops fades still running at the end of a test, without moving components to their final
        // state, so that no animation carries over into the next test.
        juce::Desktop::getInstance().getAnimator().cancelAllAnimations (false);
    }

    // Declared before the dialog and so destroyed after it, which lets the dialog leave a parent
    // that still exists.
    juce::Component screen;
    QelDialogWindow dialog;
};
}

TEST_F (DialogFixture, StartsHiddenWithStepFromWidth)
{
    EXPECT_FALSE (dialog.isVisible());
    // No kind has been shown yet, which reads as -1 rather than as one of the enum values.
    EXPECT_EQ (dialog.getKind(), -1);
    EXPECT_EQ (dialog.getWidth(), 400);
    EXPECT_EQ (dialog.getHeight(), 200);
    // The 400 pixel width divided by 2 gives a notice 200 ticks, about 6.6 seconds at 33 ms each.
    EXPECT_FLOAT_EQ (dialog.getStep(), 2.0f);
    EXPECT_TRUE (dialog.getWantsKeyboardFocus());
    EXPECT_EQ (dialog.getCancelButton().getBounds(), juce::Rectangle<int> (240, 160, 120, 30));
    EXPECT_FALSE (dialog.getCancelButton().isVisible());
}

TEST_F (DialogFixture, EachKindArrangesButtonsBackgroundAndTimer)
{
    // okBounds is ignored where OK is hidden, and a timerMs of 0 means that no timer may run.
    struct Case
    {
        Kind kind;
        bool okVisible;
        juce::Rectangle<int> okBounds;
        bool cancelVisible;
        juce::uint32 background;
        int timerMs;
    };

    // A lone OK button is centred at (400 - 120) / 2 = 140; beside Cancel it moves to 40. The
    // kinds are shown one after another without dismissing, so each must also undo what the one
    // before set up, such as the timer of a notice before an error.
    const Case cases[] {
        { Kind::plain,   true,  { 140, 160, 120, 30 }, false, lookAndFeelBackground, 0 },
        { Kind::notice,  true,  { 140, 160, 120, 30 }, false, lookAndFeelBackground, 33 },
        { Kind::error,   true,  { 140, 160, 120, 30 }, false, 0xFAC02020, 0 },
        { Kind::confirm, true,  { 40, 160, 120, 30 },  true,  lookAndFeelBackground, 0 },
        { Kind::busy,    false, {},                    false, lookAndFeelBackground, 40 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (kindName (c.kind).toStdString());
        dialog.showDialog (c.kind, "TITLE", "Message.");

        EXPECT_EQ (dialog.getKind(), (int) c.kind);
        EXPECT_TRUE (dialog.isVisible());
        // With true, the dialog must be the foremost modal component, not merely somewhere in the
        // modal stack.
        EXPECT_TRUE (dialog.isCurrentlyModal (true));
        EXPECT_EQ (dialog.getOkButton().isVisible(), c.okVisible);
        if (c.okVisible)
            EXPECT_EQ (dialog.getOkButton().getBounds(), c.okBounds);
        EXPECT_EQ (dialog.getCancelButton().isVisible(), c.cancelVisible);
        EXPECT_EQ (dialog.getBackgroundColour().getARGB(), c.background);
        EXPECT_EQ (dialog.isTimerRunning(), c.timerMs > 0);
        if (c.timerMs > 0)
            EXPECT_EQ (dialog.getTimerInterval(), c.timerMs);
        EXPECT_EQ (dialog.getDescription(), "Alert window: TITLEText: Message.");
    }

    dialog.dismiss();
    EXPECT_FALSE (dialog.isVisible());
    // With false the whole modal stack is searched, so this shows that five shows in a row leave
    // nothing behind after one dismissal.
    EXPECT_FALSE (dialog.isCurrentlyModal (false));
    EXPECT_FALSE (dialog.isTimerRunning());
}

TEST_F (DialogFixture, AnswersReachTheCallback)
{
    enum class Action { ok, cancel, returnKey, escapeKey, shiftReturn, ctrlEscape, altReturn, draggedOk };

    struct Case
    {
        Kind kind;
        Action action;
        std::optional<bool> answer;  // none: no call, and the dialog stays open
    };

    // Escape answers false even for kinds without a Cancel button, and Return answers true for
    // busy, which shows no OK button. Return or Escape with Shift, Ctrl or Alt held must not
    // answer.
    const Case cases[] {
        { Kind::plain,   Action::ok,          true },
        { Kind::notice,  Action::ok,          true },
        { Kind::error,   Action::ok,          true },
        { Kind::confirm, Action::ok,          true },
        { Kind::confirm, Action::cancel,      false },
        { Kind::confirm, Action::returnKey,   true },
        { Kind::confirm, Action::escapeKey,   false },
        { Kind::plain,   Action::escapeKey,   false },
        { Kind::notice,  Action::escapeKey,   false },
        { Kind::error,   Action::escapeKey,   false },
        { Kind::busy,    Action::returnKey,   true },
        { Kind::confirm, Action::shiftReturn, std::nullopt },
        { Kind::confirm, Action::ctrlEscape,  std::nullopt },
        { Kind::confirm, Action::altReturn,   std::nullopt },
        { Kind::confirm, Action::draggedOk,   std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (kindName (c.kind).toStdString() + " action " + std::to_string ((int) c.action));

        // Collects the answers in a list instead of a flag, so that a second call would be noticed
        // as well as a wrong value.
        std::vector<bool> answers;
        dialog.showDialog (c.kind, "QUESTION?", "Are you sure?", [&] (bool ok)
        {
            EXPECT_FALSE (dialog.isVisible()) << "dismissed before the answer";
            answers.push_back (ok);
        });

        const auto press = [this] (int code, juce::ModifierKeys mods)
        {
            // Holds for modified keys too: they are consumed although they do not answer.
            EXPECT_TRUE (dialog.keyPressed (juce::KeyPress (code, mods, 0), &dialog)) << "a shown dialog's keys go no further";
        };

        switch (c.action)
        {
            case Action::ok:          dialog.getOkButton().mouseUp (makeMouseEvent (dialog.getOkButton(), { 10.0f, 10.0f }, juce::ModifierKeys::leftButtonModifier)); break;
            case Action::cancel:      dialog.getCancelButton().mouseUp (makeMouseEvent (dialog.getCancelButton(), { 10.0f, 10.0f }, juce::ModifierKeys::leftButtonModifier)); break;
            case Action::returnKey:   press (juce::KeyPress::returnKey, {}); break;
            case Action::escapeKey:   press (juce::KeyPress::escapeKey, {}); break;
            case Action::shiftReturn: press (juce::KeyPress::returnKey, juce::ModifierKeys::shiftModifier); break;
            case Action::ctrlEscape:  press (juce::KeyPress::escapeKey, juce::ModifierKeys::ctrlModifier); break;
            case Action::altReturn:   press (juce::KeyPress::returnKey, juce::ModifierKeys::altModifier); break;
            // The event is at the same point inside the button as in the plain click, so the drag
            // alone must keep it from answering.
            case Action::draggedOk:   dialog.getOkButton().mouseUp (makeMouseEvent (dialog.getOkButton(), { 10.0f, 10.0f }, juce::ModifierKeys::leftButtonModifier, 1, true, juce::Point<float> (40.0f, 10.0f))); break;
        }

        if (c.answer.has_value())
        {
            EXPECT_EQ (answers, std::vector<bool> { *c.answer });
            EXPECT_FALSE (dialog.isVisible());
            EXPECT_FALSE (dialog.isCurrentlyModal (false));
        }
        else
        {
            EXPECT_TRUE (answers.empty());
            EXPECT_TRUE (dialog.isVisible());
        }

        // After an answer this acts on a hidden dialog, and otherwise it closes an open one.
        // Neither may add a call.
        dialog.dismiss();
        EXPECT_EQ (answers.size(), c.answer.has_value() ? 1u : 0u) << "dismiss never answers";
    }

    // Other keys change nothing and reach nothing behind the dialog; Tab still moves between its buttons.
    dialog.showDialog (Kind::plain, "T", "M");
    EXPECT_TRUE (dialog.keyPressed (juce::KeyPress ('a'), &dialog));
    // Returning false leaves Tab unhandled, so that JUCE's own focus traversal can act on it.
    EXPECT_FALSE (dialog.keyPressed (juce::KeyPress (juce::KeyPress::tabKey), &dialog));
    EXPECT_TRUE (dialog.isVisible());
    dialog.dismiss();
    EXPECT_FALSE (dialog.keyPressed (juce::KeyPress (juce::KeyPress::returnKey), &dialog)) << "a hidden dialog takes no key";
}

TEST_F (DialogFixture, KeysReachTheDialogThroughItsWindowsFocus)
{
    // Starts empty so that no answer at all can be told from the answer false.
    std::optional<bool> answer;
    dialog.showDialog (Kind::confirm, "STOP?", "Are you sure you want to stop processing?",
                       [&] (bool ok) { answer = ok; });
    runMessageLoop (50);

    ASSERT_TRUE (dialog.hasKeyboardFocus (false));
    // The dialog is a child without a window of its own, so keys enter through the screen's peer
    // and reach the dialog because it holds the focus.
    auto* peer = screen.getPeer();
    ASSERT_NE (peer, nullptr);

    peer->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_EQ (answer, std::optional<bool> (false));
    EXPECT_FALSE (dialog.isVisible());
}

namespace
{
// Outside any closure, so the check below can still read them if the running callback was destroyed.
std::weak_ptr<int> runningCallbackState;
bool runningCallbackSurvived = false;
}

TEST_F (DialogFixture, AnswerCallbackMayShowTheNextDialog)
{
    int calls = 0;
    // Serves as a life marker for the closure. Once the local pointer is reset below, copies of
    // the closure are its remaining owners, so the weak pointer expires exactly when the last of
    // them is destroyed.
    auto state = std::make_shared<int> (0);
    runningCallbackState = state;

    dialog.showDialog (Kind::confirm, "CLEAR ALL?", "Are you sure?", [&, state] (bool)
    {
        ++calls;
        // Replaces the dialog's callback while the earlier one is still running, which is the case
        // under test.
        dialog.showDialog (Kind::notice, "DONE", "The list is empty.", [&] (bool) { calls += 10; });
        runningCallbackSurvived = ! runningCallbackState.expired();
    });
    // Must come before the click, or this local reference would keep the marker alive and hide a
    // destroyed closure.
    state.reset();

    dialog.getOkButton().mouseUp (makeMouseEvent (dialog.getOkButton(), { 10.0f, 10.0f }, juce::ModifierKeys::leftButtonModifier));

    EXPECT_EQ (calls, 1);
    EXPECT_TRUE (runningCallbackSurvived) << "the answer ran on a callback that showing the next dialog destroyed";
    EXPECT_TRUE (dialog.isVisible());
    EXPECT_TRUE (dialog.isCurrentlyModal (true));
    EXPECT_EQ (dialog.getTitle(), "DONE");

    dialog.getOkButton().mouseUp (makeMouseEvent (dialog.getOkButton(), { 10.0f, 10.0f }, juce::ModifierKeys::leftButtonModifier));
    // The first callback adds 1 and the second 10, so 11 means that each ran exactly once.
    EXPECT_EQ (calls, 11);
}

TEST_F (DialogFixture, ShowingAgainReplacesContentAndDropsTheEarlierCallback)
{
    bool confirmAnswered = false;
    dialog.showDialog (Kind::confirm, "STOP?", "Are you sure you want to stop processing?",
                       [&] (bool) { confirmAnswered = true; });

    dialog.showDialog (Kind::error, "ERROR", "Some files could not be processed.");
    EXPECT_EQ (dialog.getTitle(), "ERROR");
    EXPECT_EQ (dialog.getMessage(), "Some files could not be processed.");
    EXPECT_FALSE (dialog.getCancelButton().isVisible());
    // OK is centred again after standing at x 40 in the confirm dialog.
    EXPECT_EQ (dialog.getOkButton().getX(), 140);
    EXPECT_EQ (dialog.getBackgroundColour().getARGB(), 0xFAC02020u);
    EXPECT_TRUE (dialog.isCurrentlyModal (true));

    dialog.showDialog (Kind::notice, "SUCCESS", "All files have been converted.");
    EXPECT_EQ (dialog.getBackgroundColour().getARGB(), lookAndFeelBackground);

    // The click answers the notice, and the Escape then meets a hidden dialog. Running the loop
    // gives a late call to the first callback the chance to show up.
    dialog.getOkButton().mouseUp (makeMouseEvent (dialog.getOkButton(), { 10.0f, 10.0f }, juce::ModifierKeys::leftButtonModifier));
    dialog.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey), &dialog);
    runMessageLoop (50);
    EXPECT_FALSE (confirmAnswered);
}

TEST_F (DialogFixture, NoticeCountdownEndsAfterWidthOverStepTicksWithoutAnswering)
{
    bool answered = false;
    dialog.showDialog (Kind::notice, "SUCCESS", "All files have been converted.", [&] (bool) { answered = true; });

    // Makes 199 ticks of 2 pixels, reaching 398, one tick short of the 400 pixel width. The
    // message loop is not run, so the real timer adds no ticks of its own.
    for (int tick = 1; tick < 200; ++tick)
        dialog.timerCallback();

    EXPECT_FLOAT_EQ (dialog.getPhase(), 398.0f);
    EXPECT_TRUE (dialog.isVisible());

    // The 200th tick reaches 400 and closes the notice.
    dialog.timerCallback();
    EXPECT_FALSE (dialog.isVisible());
    EXPECT_FALSE (dialog.isTimerRunning());
    EXPECT_FALSE (dialog.isCurrentlyModal (false));
    EXPECT_FALSE (answered);

    // A new show starts the countdown again from the beginning.
    dialog.showDialog (Kind::notice, "SUCCESS", "Again.");
    EXPECT_EQ (dialog.getPhase(), 0.0f);
}

TEST_F (DialogFixture, NoticeClosesItselfOnTheMessageLoop)
{
    // Shortens the tick from 33 ms to 2 ms before showing, so the 200 ticks need about 0.4 seconds
    // instead of 6.6.
    dialog.setNoticeTickInterval (2);
    bool answered = false;
    dialog.showDialog (Kind::notice, "SUCCESS", "All files have been converted.", [&] (bool) { answered = true; });

    EXPECT_TRUE (runMessageLoopUntil ([this] { return ! dialog.isVisible(); }, 5000, 5));
    // The phase keeps its final value after closing; it starts from 0 again at the next show.
    EXPECT_GE (dialog.getPhase(), 400.0f);
    EXPECT_FALSE (dialog.isCurrentlyModal (false));
    EXPECT_FALSE (answered);
}

TEST_F (DialogFixture, BusyPendulumPhaseWrapsAroundAndOtherKindsIgnoreTicks)
{
    dialog.showDialog (Kind::busy, "WORKING", {});

    // Each tick adds 0.2, so 15 ticks give 3.0, still below pi.
    for (int tick = 0; tick < 15; ++tick)
        dialog.timerCallback();
    EXPECT_NEAR (dialog.getPhase(), 3.0f, 1.0e-4f);

    dialog.timerCallback();
    // The 16th tick gives 3.2, which is beyond pi, so a full turn is taken off and the phase
    // becomes about -3.083.
    EXPECT_NEAR (dialog.getPhase(), 3.2f - 6.2831855f, 1.0e-4f);

    // Showing another kind resets the phase to 0, and a tick then leaves it there because confirm
    // has no animation.
    dialog.showDialog (Kind::confirm, "Q", "M");
    dialog.timerCallback();
    EXPECT_EQ (dialog.getPhase(), 0.0f);
    EXPECT_TRUE (dialog.isVisible());

    struct Case { float phase; float x, y; };
    // At rest the bob hangs at x 200, the middle of the dialog. A quarter turn of phase either way
    // moves it 40 pixels sideways and raises it by 10.
    const Case bobs[] {
        { 0.0f, 200.0f, 180.0f },
        { juce::MathConstants<float>::halfPi, 240.0f, 170.0f },
        { -juce::MathConstants<float>::halfPi, 160.0f, 170.0f },
    };

    for (const auto& b : bobs)
    {
        const auto bob = QelDialogWindow::getPendulumBob (b.phase, 400, 200);
        EXPECT_NEAR (bob.x, b.x, 1.0e-3f) << b.phase;
        EXPECT_NEAR (bob.y, b.y, 1.0e-3f) << b.phase;
    }
}

TEST_F (DialogFixture, CentredOnTheScreenAtItsScaledSize)
{
    dialog.showDialog (Kind::plain, "T", "M");

    // The bounds in the parent include the 1.1 transform: 400 x 200 becomes 440 x 220, centred at
    // half of 1024 x 640. The tolerance of 1 absorbs rounding to whole pixels.
    const auto onScreen = dialog.getBoundsInParent();
    EXPECT_NEAR (onScreen.getWidth(), 440, 1);
    EXPECT_NEAR (onScreen.getHeight(), 220, 1);
    EXPECT_NEAR (onScreen.getCentreX(), 512, 1);
    EXPECT_NEAR (onScreen.getCentreY(), 320, 1);
}

TEST_F (DialogFixture, FadesInAndOutThroughAProxy)
{
    const auto childrenBefore = screen.getNumChildComponents();

    dialog.showDialog (Kind::plain, "T", "M");
    // The fade advances with the message loop, which has not run yet, so the dialog cannot be
    // opaque already.
    EXPECT_LT (dialog.getAlpha(), 1.0f);
    EXPECT_TRUE (runMessageLoopUntil ([this] { return dialog.getAlpha() == 1.0f; }, 2000, 5));

    dialog.dismiss();
    EXPECT_FALSE (dialog.isVisible()) << "hidden at once";
    // The dialog itself is hidden immediately, and a temporary child takes its place on the screen
    // for the fade, then goes away.
    EXPECT_EQ (screen.getNumChildComponents(), childrenBefore + 1) << "the fading image";
    EXPECT_TRUE (runMessageLoopUntil ([&] { return screen.getNumChildComponents() == childrenBefore; }, 2000, 5));

    // Dismissing a hidden dialog changes nothing.
    dialog.dismiss();
    EXPECT_EQ (screen.getNumChildComponents(), childrenBefore);
}

TEST_F (DialogFixture, MouseDownBringsItToTheFrontWithFocus)
{
    dialog.showDialog (Kind::plain, "T", "M");
    runMessageLoop (20);

    juce::Component sibling;
    screen.addAndMakeVisible (sibling);
    sibling.setBounds (0, 0, 10, 10);
    // The last child is the one in front, so this confirms that the sibling covers the dialog
    // before the click.
    ASSERT_EQ (screen.getChildComponent (screen.getNumChildComponents() - 1), &sibling);

    dialog.mouseDown (makeMouseEvent (dialog, { 10.0f, 10.0f }, juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ (screen.getChildComponent (screen.getNumChildComponents() - 1), &dialog);
    EXPECT_TRUE (dialog.hasKeyboardFocus (false));
}

TEST_F (DialogFixture, ShowAndDismissFromAWorkerThread)
{
    // Written by the worker and polled by the message thread, hence atomic.
    std::atomic<bool> shown { false };
    FunctionThread worker ([&]
    {
        dialog.showDialog (Kind::error, "ERROR", "From a worker.");
        shown = true;
    });
    worker.startThread();

    // The worker waits until the message thread reaches a safe point.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return shown.load(); }, 5000, 5));
    EXPECT_TRUE (worker.waitForThreadToExit (5000));
    EXPECT_TRUE (dialog.isVisible());
    EXPECT_TRUE (dialog.isCurrentlyModal (true));
    EXPECT_EQ (dialog.getTitle(), "ERROR");

    std::atomic<bool> dismissed { false };
    // A plain std::thread is not managed by JUCE, so dismissing must not depend on the caller
    // being a juce::Thread.
    std::thread plainThread ([&] { dialog.dismiss(); dismissed = true; });
    EXPECT_TRUE (runMessageLoopUntil ([&] { return dismissed.load(); }, 5000, 5));
    // Joined after the loop has seen the flag. Joining first would block the message thread that
    // dismiss is waiting for.
    plainThread.join();
    EXPECT_FALSE (dialog.isVisible());
    EXPECT_FALSE (dialog.isCurrentlyModal (false));
}

TEST_F (DialogFixture, StoppingAWorkerThatWaitsToShowItDoesNotDeadlock)
{
    std::atomic<bool> returned { false };
    FunctionThread worker ([&]
    {
        dialog.showDialog (Kind::notice, "SUCCESS", "Never shown.");
        returned = true;
    });
    worker.startThread();
    // Gives the worker time to reach its wait inside showDialog. Sleeping does not dispatch
    // messages, so the dialog cannot appear meanwhile.
    juce::Thread::sleep (50);

    // The message thread blocks in stopThread without dispatching, as an owner deleting its workers does.
    EXPECT_TRUE (worker.stopThread (5000));
    EXPECT_TRUE (returned.load());

    // Lets any message still queued by the stopped worker be delivered, to show that the dialog
    // does not appear late.
    runMessageLoop (50);
    EXPECT_FALSE (dialog.isVisible());
    EXPECT_EQ (dialog.getKind(), -1);
}

TEST_F (DialogFixture, PaintsEachKindAsDesigned)
{
    // Long enough to need more than one line, which the row checks below rely on.
    const juce::String message ("Some files could not be processed. Please check output folder and file permissions.");

    for (const auto kind : { Kind::plain, Kind::notice, Kind::error, Kind::confirm, Kind::busy })
    {
        SCOPED_TRACE (kindName (kind).toStdString());
        dialog.showDialog (kind, kindName (kind).toUpperCase(), message);

        // Four ticks swing the pendulum away from its resting position, so the saved picture shows
        // it in motion.
        if (kind == Kind::busy)
            for (int i = 0; i < 4; ++i)
                dialog.timerCallback();

        // Fifty ticks bring the phase to 100 of 400, so the saved picture shows a countdown partly
        // run.
        if (kind == Kind::notice)
            for (int i = 0; i < 50; ++i)
                dialog.timerCallback();

        // The picture for viewing is drawn at the size used on screen, while the pixel checks use
        // an unscaled rendering whose coordinates match the layout.
        saveArtefact (renderComponent (dialog, true, 1.1f), "dialog-" + kindName (kind) + ".png");

        const auto image = renderComponent (dialog);
        const auto body = kind == Kind::error ? 0xFAC02020 : lookAndFeelBackground;
        // Sampled in the right margin, beyond the message area that ends at x 390, so text cannot
        // cover the fill.
        EXPECT_TRUE (coloursNear (image.getPixelAt (395, 120), juce::Colour (body), 2));
        EXPECT_TRUE (coloursNear (image.getPixelAt (200, 34), juce::Colour (body), 2)) << "below the title strip";
        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0) << "rounded corner";

        // The message wraps within 380 pixels, on several lines.
        EXPECT_GT (countTextPixels (image, { 10, 44, 380, 20 }), 0);
        EXPECT_GT (countTextPixels (image, { 10, 64, 380, 20 }), 0);
        // The strip right of the message, above the buttons, must stay free of text, which shows
        // that lines wrap instead of running on.
        EXPECT_EQ (countTextPixels (image, { 391, 36, 9, 120 }), 0);
    }
}

TEST_F (DialogFixture, CountdownBarShrinksToTheLeftAndLongTitlesStayInTheStrip)
{
    // An empty title and message keep glyphs away from the sampled pixels.
    dialog.showDialog (Kind::notice, {}, {});
    auto image = renderComponent (dialog);
    EXPECT_TRUE (coloursNear (image.getPixelAt (100, 17), juce::Colour (0xFFD0D0D0), 2));
    EXPECT_TRUE (coloursNear (image.getPixelAt (300, 17), juce::Colour (0xFFD0D0D0), 2));

    // A hundred ticks of 2 pixels take 200 off the bar, so x 100 is still covered and x 300 is
    // not.
    for (int i = 0; i < 100; ++i)
        dialog.timerCallback();

    image = renderComponent (dialog);
    EXPECT_TRUE (coloursNear (image.getPixelAt (100, 17), juce::Colour (0xFFD0D0D0), 2)) << "bar up to x 202";
    EXPECT_TRUE (coloursNear (image.getPixelAt (300, 17), juce::Colour (0xFFA0A0A0), 2)) << "bare title strip";

    // The title is dark on the light strip.
    const auto titlePixels = [] (const juce::Image& picture, juce::Rectangle<int> area)
    {
        // The limit lies below the dialog's own dark fill, whose largest channel gives 56 / 255 =
        // 0.22, so that fill is not counted as title text.
        return countPixels (picture, area, [] (juce::Colour c) { return c.getBrightness() < 0.15f; });
    };
    // Eight copies make 128 characters, meant to be far wider than the 400 pixel strip.
    dialog.showDialog (Kind::plain, juce::String::repeatedString ("VERY LONG TITLE ", 8), {});
    image = renderComponent (dialog);
    EXPECT_GT (titlePixels (image, { 6, 4, 200, 28 }), 0);
    EXPECT_EQ (titlePixels (image, { 395, 2, 5, 30 }), 0);
}

TEST_F (DialogFixture, BusyPendulumIsDrawnAtTheBob)
{
    // Rendered before any tick, so the phase is 0 and the rod hangs straight down from (200, 100)
    // to the bob at (200, 180).
    dialog.showDialog (Kind::busy, {}, {});
    const auto image = renderComponent (dialog);

    EXPECT_TRUE (coloursNear (image.getPixelAt (200, 180), juce::Colour (0xFFFAFAFA), 2)) << "bob";
    EXPECT_TRUE (coloursNear (image.getPixelAt (200, 130), juce::Colour (0xFFFAFAFA), 2)) << "rod";
    EXPECT_TRUE (coloursNear (image.getPixelAt (100, 180), juce::Colour (lookAndFeelBackground), 2));
    EXPECT_TRUE (coloursNear (image.getPixelAt (200, 80), juce::Colour (lookAndFeelBackground), 2)) << "rod starts at y 100";
}

TEST_F (DialogFixture, LongMessagesMakeItTallerSoTheTextEndsAboveTheButtons)
{
    juce::StringArray lines { "Some images could not be read:" };
    for (int i = 0; i < 6; ++i)
        lines.add ("a rather long photo name " + juce::String (i) + ".jpg (Full HD, Instagram): not a readable image");
    const auto longMessage = lines.joinIntoString ("\n");

    dialog.showDialog (Kind::confirm, "ERROR", "Short.");
    EXPECT_EQ (dialog.getHeight(), QelDialogWindow::dialogHeight);

    dialog.showDialog (Kind::confirm, "ERROR", longMessage);
    const auto h = dialog.getHeight();
    EXPECT_GT (h, QelDialogWindow::dialogHeight);
    EXPECT_LE (h, QelDialogWindow::maxDialogHeight);
    // The buttons are 30 high with a margin of 10 below, so they follow the bottom edge: 160 in a
    // 200 pixel dialog.
    EXPECT_EQ (dialog.getOkButton().getY(), h - 40);
    EXPECT_EQ (dialog.getCancelButton().getY(), h - 40);

    // Drawn: text rows down to just above the buttons, none on the band between text and buttons.
    runMessageLoop (250);
    const auto image = dialog.createComponentSnapshot (dialog.getLocalBounds(), true, 1.0f);
    saveArtefact (image, "dialog-long-message.png");
    // Searches upwards from the row just above the buttons and stops below the title strip. A
    // result of 0 means that no text was found.
    const auto lastTextRow = [&]
    {
        for (int y = h - 41; y > 40; --y)
            if (countTextPixels (image, { 10, y, 380, 1 }) > 0)
                return y;
        return 0;
    }();
    EXPECT_GT (lastTextRow, QelDialogWindow::dialogHeight - 40) << "the text goes on past where a 200 pixel dialog ends";
    EXPECT_LT (lastTextRow, h - 40) << "and ends above the buttons";

    // The height is worked out anew at each show, so a short message brings the dialog back to its
    // normal size.
    dialog.showDialog (Kind::plain, "OK", "Short again.");
    EXPECT_EQ (dialog.getHeight(), QelDialogWindow::dialogHeight);
}

// After every way of answering, the keyboard is back where it was: never on the screen's
// first control ("?"), where the next Return would open the manual.
TEST_F (DialogFixture, FocusGoesBackWhereItWasAfterEveryAnswer)
{
    juce::TextButton help ("?"), start ("START!");
    int helpClicks = 0;
    help.onClick = [&] { ++helpClicks; };
    help.setBounds (0, 0, 40, 40);
    start.setBounds (900, 0, 120, 40);
    screen.addAndMakeVisible (help);
    screen.addAndMakeVisible (start);

    enum class How { returnKey, escapeKey, okClick, cancelClick, actionClick, returnOnAction, replacedThenReturn };
    int actions = 0;

    for (const auto how : { How::returnKey, How::escapeKey, How::okClick, How::cancelClick, How::actionClick, How::returnOnAction, How::replacedThenReturn })
    {
        SCOPED_TRACE ((int) how);
        // Each round starts with the focus on a control that is not the screen's first, so focus
        // falling back to the first one can be told from focus being restored.
        start.grabKeyboardFocus();
        ASSERT_TRUE (start.hasKeyboardFocus (false));

        const auto withAction = how == How::actionClick || how == How::returnOnAction;
        // Passes no callback, so these answers must also work without one. An empty Action means
        // that no action button is offered.
        dialog.showDialog (how == How::cancelClick ? Kind::confirm : Kind::plain, "SUCCESS", "All files have been converted.", nullptr,
                           withAction ? QelDialogWindow::Action { "OPEN FOLDER", [&] { ++actions; } } : QelDialogWindow::Action {});
        runMessageLoop (20);
        // With true, focus on one of the dialog's buttons counts as well.
        EXPECT_TRUE (dialog.hasKeyboardFocus (true));

        if (how == How::replacedThenReturn)
        {
            // The dialog already holds the focus at this second show, yet it must still return it
            // to the control from before the first.
            dialog.showDialog (Kind::error, "ERROR", "Replaced.");
            runMessageLoop (20);
        }

        const auto click = [] (SquareButton& b) { b.mouseUp (makeMouseEvent (b, { 10.0f, 10.0f }, juce::ModifierKeys::leftButtonModifier)); };

        switch (how)
        {
            case How::returnKey:
            case How::replacedThenReturn: pressThroughPeer (screen, juce::KeyPress (juce::KeyPress::returnKey)); break;
            case How::escapeKey:          pressThroughPeer (screen, juce::KeyPress (juce::KeyPress::escapeKey)); break;
            case How::okClick:            click (dialog.getOkButton()); break;
            case How::cancelClick:        click (dialog.getCancelButton()); break;
            case How::actionClick:        click (dialog.getActionButton()); break;
            case How::returnOnAction:
                // With the action button focused, Return must run the action; the count after the
                // loop confirms it.
                dialog.getActionButton().grabKeyboardFocus();
                pressThroughPeer (screen, juce::KeyPress (juce::KeyPress::returnKey));
                break;
        }

        runMessageLoop (20);
        EXPECT_FALSE (dialog.isVisible());
        EXPECT_TRUE (start.hasKeyboardFocus (false));
        EXPECT_EQ (helpClicks, 0);
    }

    // One run each from actionClick and returnOnAction.
    EXPECT_EQ (actions, 2);

    // Where the control has gone meanwhile, the keyboard goes to no other control.
    start.grabKeyboardFocus();
    dialog.showDialog (Kind::plain, "T", "M");
    // Hides the control to which the focus would return, while the dialog is still open.
    start.setVisible (false);
    pressThroughPeer (screen, juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_FALSE (help.hasKeyboardFocus (false));
    // The dialog is closed now, so this second Return would click the help button if the focus had
    // landed there.
    pressThroughPeer (screen, juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_EQ (helpClicks, 0);
}

TEST_F (DialogFixture, AnActionStandsBesideOkAndRunsBeforeTheAnswer)
{
    std::vector<juce::String> events;
    const QelDialogWindow::Action openFolder { "OPEN FOLDER", [&] { events.push_back ("action"); } };

    for (const auto kind : { Kind::plain, Kind::notice, Kind::error, Kind::confirm, Kind::busy })
    {
        SCOPED_TRACE (kindName (kind).toStdString());
        dialog.showDialog (kind, "SUCCESS", "Done.", nullptr, openFolder);
        // Confirm already uses the second place for Cancel, and busy shows no OK, so neither
        // offers the action even though one is passed.
        const auto offered = kind != Kind::confirm && kind != Kind::busy;
        EXPECT_EQ (dialog.getActionButton().isVisible(), offered);

        if (offered)
        {
            // OK moves to the left place and the action takes the spot where Cancel stands in a
            // confirm dialog.
            EXPECT_EQ (dialog.getOkButton().getBounds(), juce::Rectangle<int> (40, 160, 120, 30));
            EXPECT_EQ (dialog.getActionButton().getBounds(), juce::Rectangle<int> (240, 160, 120, 30));
            EXPECT_EQ (dialog.getActionButton().getButtonText(), "OPEN FOLDER");
        }
    }

    // Without an action the button goes, and OK is back in the middle.
    dialog.showDialog (Kind::plain, "SUCCESS", "Done.");
    EXPECT_FALSE (dialog.getActionButton().isVisible());
    EXPECT_EQ (dialog.getOkButton().getBounds(), juce::Rectangle<int> (140, 160, 120, 30));

    dialog.showDialog (Kind::error, "ERROR", "Failed.", [&] (bool ok) { events.push_back (ok ? "ok" : "cancel"); },
                       { "OPEN REPORT", [&] { events.push_back ("action"); } });
    // Waits out the fade with 100 ms to spare, so the saved picture of the screen shows the dialog
    // at full strength.
    runMessageLoop (QelDialogWindow::fadeMilliseconds + 100);
    saveArtefact (renderComponent (screen), "dialog-with-action.png");
    auto& button = dialog.getActionButton();
    button.mouseUp (makeMouseEvent (button, { 10.0f, 10.0f }, juce::ModifierKeys::leftButtonModifier));
    // One click on the action button runs the action and then answers with true, as OK would, in
    // that order.
    EXPECT_EQ (events, (std::vector<juce::String> { "action", "ok" }));
    EXPECT_FALSE (dialog.isVisible());
}
