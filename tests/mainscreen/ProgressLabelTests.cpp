/*
 * Drives a label with a progress bar through its setter, its painting and its mouse handler, then
 * a button with a click handler of its own. In the label, setProgress() stores a value that can be
 * read back at once, while the text waits for a change message; a test has to run the message loop
 * before it can expect new text. Mouse events are built by hand and passed straight to mouseUp(),
 * and colours are read from rendered images.
 */
#include <gtest/gtest.h>

#include "mainscreen/ClickableLabelWithProgressBar.h"
#include "mainscreen/SquareButton.h"
#include "tests/support/TestHelpers.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace
{
/** Counts the refreshes a label delivers: every listener of its broadcaster is called once per delivery. */
struct RefreshCounter final : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

/** A label set up as the job control sets it up: white text over a black bar background. */
std::unique_ptr<ClickableLabelWithProgressBar> makeJobLabel (int w, int h)
{
    auto label = std::make_unique<ClickableLabelWithProgressBar> ("ProgressBar", juce::String());
    label->setSize (w, h);
    label->setColour (juce::Label::textColourId, juce::Colour (0xFFFFFFFF));
    label->setColour (juce::Label::backgroundWhenEditingColourId, juce::Colour (0xFF000000));
    return label;
}

// Light blue is (0xAD, 0xD8, 0xE6); half of each channel over black gives about (0x57, 0x6C,
// 0x73). The tolerance of 2 takes up rounding in the blend.
bool isBarColour (juce::Colour c)
{
    // light blue at half opacity over black
    return coloursNear (c, juce::Colour (0x57, 0x6C, 0x73), 2);
}

bool isBlack (juce::Colour c)
{
    return c.getRed() == 0 && c.getGreen() == 0 && c.getBlue() == 0;
}

int brightestChannel (const juce::Image& image)
{
    int best = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            best = juce::jmax (best, (int) c.getRed(), (int) c.getGreen(), (int) c.getBlue());
        }

    return best;
}
}

TEST (ProgressLabel, ConstructionSetsIdentifierJustificationAndTransparentBackground)
{
    ClickableLabelWithProgressBar label ("ProgressBar", "ready");

    EXPECT_EQ (label.getName(), "ProgressBar");
    EXPECT_EQ (label.getComponentID(), "ProgressBar");
    EXPECT_EQ (label.getText(), "ready");
    // In JUCE's flags, 36 is 4 for horizontally centred plus 32 for vertically centred.
    EXPECT_EQ (label.getJustificationType().getFlags(), 36);
    EXPECT_EQ (label.findColour (juce::Label::backgroundColourId).getARGB(), 0x00FFFFFFu);
    EXPECT_EQ (label.getProgress(), 0.0);
}

TEST (ProgressLabel, ValueIsClampedAndFillWidthTruncated)
{
    struct Case { double value; double stored; int fillOf1004; };
    // NaN has its own case because it compares false with both bounds, so a plain clamp would let
    // it through; it must be stored as 0. For 0.3337 the fill is 0.3337 * 1004 = 335.03, cut to
    // 335.
    const Case cases[] {
        { 0.5, 0.5, 502 },  { 1.7, 1.0, 1004 }, { -0.2, 0.0, 0 }, { 1.0, 1.0, 1004 },
        { 0.0, 0.0, 0 },    { 0.3337, 0.3337, 335 },
        { std::numeric_limits<double>::quiet_NaN(), 0.0, 0 },
        { std::numeric_limits<double>::infinity(), 1.0, 1004 },
    };

    ClickableLabelWithProgressBar label ("ProgressBar", {});

    for (const auto& c : cases)
    {
        label.setProgress (c.value, "x");
        EXPECT_EQ (label.getProgress(), c.stored) << c.value;
        EXPECT_EQ (ClickableLabelWithProgressBar::getFillWidth (1004, label.getProgress()), c.fillOf1004) << c.value;
    }
}

TEST (ProgressLabel, BarFillOnRenderedPixels)
{
    auto label = makeJobLabel (1004, 30);

    struct Case { double value; int firstUnfilledX; };
    // Filled columns end one short of the fill width: 0.25 * 1004 = 251 makes column 250 the last
    // blue one and 251 the first black one.
    const Case cases[] { { 0.5, 502 }, { 1.7, 1004 }, { -0.2, 0 }, { 0.25, 251 } };

    for (const auto& c : cases)
    {
        label->setProgress (c.value, {});
        const auto image = renderComponent (*label);

        // Rows 1 and 28 lie above and below the centred text.
        for (const int y : { 1, 28 })
        {
            // An empty bar has no filled column and a full one no unfilled column; these
            // conditions keep the samples off x = -1 and x = 1004.
            if (c.firstUnfilledX > 0)
            {
                EXPECT_TRUE (isBarColour (image.getPixelAt (0, y))) << c.value;
                EXPECT_TRUE (isBarColour (image.getPixelAt (c.firstUnfilledX - 1, y))) << c.value;
            }

            if (c.firstUnfilledX < 1004)
            {
                EXPECT_TRUE (isBlack (image.getPixelAt (c.firstUnfilledX, y))) << c.value;
                EXPECT_TRUE (isBlack (image.getPixelAt (1003, y))) << c.value;
            }
        }
    }

    label->setProgress (0.5, "photo.png 5/10");
    runMessageLoop (50);
    // The bar's brightest channel is about 0x73, or 115, so a value above 200 in the middle has to
    // come from the text.
    auto shown = renderComponent (*label);
    saveArtefact (shown, "progress-label.png");

    // The text sits over the middle of the bar, in white.
    EXPECT_GT (brightestChannel (shown.getClippedImage ({ 400, 5, 204, 20 })), 200);
}

TEST (ProgressLabel, TextArrivesAtTheAsynchronousRefreshAndEmptyTextKeepsIt)
{
    ClickableLabelWithProgressBar label ("ProgressBar", {});

    label.setProgress (0.1, "a.png 1/10");
    EXPECT_EQ (label.getText(), "") << "the label is refreshed asynchronously";
    runMessageLoop (50);
    EXPECT_EQ (label.getText(), "a.png 1/10");

    label.setProgress (0.2, {});
    runMessageLoop (50);
    EXPECT_EQ (label.getText(), "a.png 1/10");
    EXPECT_EQ (label.getProgress(), 0.2);
}

TEST (ProgressLabel, QuickSuccessiveCallsCoalesceAndTheLastTextWins)
{
    ClickableLabelWithProgressBar label ("ProgressBar", {});
    RefreshCounter counter;
    label.addChangeListener (&counter);

    for (int i = 1; i <= 10; ++i)
        label.setProgress (i / 10.0, "file " + juce::String (i) + "/10");

    // All ten calls are made before the loop gets to run, so their change messages merge; ten
    // separate refreshes would break the upper limit of 2.
    runMessageLoop (100);
    // The counter is declared after the label and destroyed before it, so it is removed first to
    // leave no dangling listener.
    label.removeChangeListener (&counter);

    EXPECT_GE (counter.count, 1);
    EXPECT_LE (counter.count, 2);
    EXPECT_EQ (label.getText(), "file 10/10");
    EXPECT_EQ (label.getProgress(), 1.0);
}

TEST (ProgressLabel, HandOverFromSeveralThreadsKeepsValueAndTextTogether)
{
    ClickableLabelWithProgressBar label ("ProgressBar", {});
    constexpr int numThreads = 4;
    constexpr int callsPerThread = 2000;
    std::atomic<int> finished { 0 };
    std::vector<std::thread> threads;

    for (int t = 0; t < numThreads; ++t)
        threads.emplace_back ([&label, &finished, t]
        {
            for (int i = 0; i < callsPerThread; ++i)
            {
                // Each call has a value of its own: t = 1 and i = 500 give 2500 / 8000 = 0.3125.
                // The values stay below 1, so clamping does not alter them, and need at most six
                // decimals, so the text with ten reads back as the same number.
                const auto value = (t * callsPerThread + i) / (double) (numThreads * callsPerThread);
                label.setProgress (value, juce::String (value, 10));
            }

            ++finished;
        });

    // The message thread keeps refreshing (and painting) while the workers write.
    auto image = juce::Image (juce::Image::ARGB, 200, 30, true);
    label.setSize (200, 30);

    while (finished.load() < numThreads)
    {
        runMessageLoop (1);
        juce::Graphics g (image);
        label.paint (g);
    }

    // The checks need the last write to be done, and a std::thread destroyed while still joinable
    // ends the program.
    for (auto& t : threads)
        t.join();

    // The final call may have left a refresh pending; without this run the label could still show
    // an older text than the stored value.
    runMessageLoop (50);

    // Whichever call came last, its value and its text were stored together.
    EXPECT_EQ (label.getText().getDoubleValue(), label.getProgress());
    EXPECT_EQ (label.getText(), label.getPendingText());
}

TEST (ProgressLabel, ClickReachesHandlerUnlessDragged)
{
    ClickableLabelWithProgressBar label ("ProgressBar", {});
    label.setSize (100, 30);

    EXPECT_NO_THROW (label.mouseUp (makeMouseEvent (label, { 5.0f, 5.0f }, juce::ModifierKeys::leftButtonModifier))) << "no handler set";

    int clicks = 0;
    label.onMouseClick = [&] (const juce::MouseEvent& e)
    {
        EXPECT_EQ (e.eventComponent, &label);
        ++clicks;
    };

    label.mouseUp (makeMouseEvent (label, { 5.0f, 5.0f }, juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ (clicks, 1);

    // The same release again, now marked as a drag with 40 pixels between the two points, must
    // leave the count at 1.
    label.mouseUp (makeMouseEvent (label, { 5.0f, 5.0f }, juce::ModifierKeys::leftButtonModifier, 1, true, juce::Point<float> (45.0f, 5.0f)));
    EXPECT_EQ (clicks, 1);
}

TEST (SquareButton, FontHeightFollowsButtonHeight)
{
    struct Case { int height; float fontHeight; };
    // The cases fit 0.6 of the height with a ceiling of 14: 20 gives 12, while 30 would give 18
    // and is held at 14.
    const Case cases[] { { 30, 14.0f }, { 20, 12.0f }, { 10, 6.0f }, { 100, 14.0f }, { 0, 0.0f } };

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (SquareButton::getFontHeightFor (c.height), c.fontHeight) << c.height;
}

TEST (SquareButton, ConstructionAndLook)
{
    juce::Component parent;
    parent.setSize (200, 100);
    SquareButton button ("OK");
    parent.addAndMakeVisible (button);
    button.setBounds (0, 0, 120, 30);

    EXPECT_EQ (button.getName(), "OK");
    EXPECT_EQ (button.getButtonText(), "OK");
    EXPECT_EQ (button.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));

    const auto normal = renderComponent (button);
    EXPECT_EQ (normal.getPixelAt (60, 2).getARGB(), 0xFF404244u);
    EXPECT_EQ (normal.getPixelAt (5, 15).getARGB(), 0xFF404244u);
    EXPECT_EQ (brightestChannel (normal), 0xFF) << "white text";

    button.setState (juce::Button::buttonDown);
    EXPECT_EQ (renderComponent (button).getPixelAt (60, 2).getARGB(), 0xFF404244u) << "no pressed look";

    // The button's own flag stays on; JUCE treats a component as disabled when its parent is. The
    // background's brightest channel is 0x44, so 0x80 has to come from the text.
    parent.setEnabled (false);
    EXPECT_EQ (brightestChannel (renderComponent (button)), 0x80) << "grey text under a disabled parent";
}

TEST (SquareButton, ReleaseClicksOnlyWhenEnabledAndNotDragged)
{
    juce::Component parent;
    SquareButton button ("OK");
    parent.addAndMakeVisible (button);
    button.setBounds (0, 0, 120, 30);

    int clicks = 0;
    int frameworkClicks = 0;
    button.onMouseClick = [&] (const juce::MouseEvent&) { ++clicks; };
    // onClick belongs to juce::Button and is counted apart from onMouseClick: the direct mouseUp()
    // calls must leave it at 0 to the end.
    button.onClick = [&] { ++frameworkClicks; };

    button.mouseUp (makeMouseEvent (button, { 5.0f, 5.0f }, juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ (clicks, 1);

    button.mouseUp (makeMouseEvent (button, { 5.0f, 5.0f }, juce::ModifierKeys::leftButtonModifier, 1, true, juce::Point<float> (45.0f, 5.0f)));
    EXPECT_EQ (clicks, 1);

    button.setEnabled (false);
    button.mouseUp (makeMouseEvent (button, { 5.0f, 5.0f }, juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ (clicks, 1);

    // The button is enabled again so that only the disabled parent can hold back the next click.
    button.setEnabled (true);
    parent.setEnabled (false);
    button.mouseUp (makeMouseEvent (button, { 5.0f, 5.0f }, juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ (clicks, 1);

    EXPECT_EQ (frameworkClicks, 0);
}
