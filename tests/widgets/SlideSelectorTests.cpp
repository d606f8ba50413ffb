/*
 * Drives a horizontally scrolling strip of slides with direct calls, synthetic mouse events and
 * real window input, and checks which slide is current, what is reported and where the view comes
 * to rest. Tests that need a settled selector build a Fixture; its Mouse moves the view and then
 * tells the selector, and settlesAt runs the message loop until the glide is over. The test strips
 * are drawn in sections 200 wide, so with matching frame counts slide n rests at view position 200
 * * n. Glides and snaps progress only while the message loop runs, so a check made straight after
 * a call sees the state before them.
 */
#include <gtest/gtest.h>

#include "tests/support/TestHelpers.h"
#include "widgets/QelImageSlideSelector.h"

#include <limits>

namespace
{
// Neighbouring entries differ clearly, so a single pixel of a snapshot tells which slide is in
// view.
const juce::Colour slideColours[] = { juce::Colours::red, juce::Colours::lime, juce::Colours::blue,
                                      juce::Colours::yellow, juce::Colours::magenta };

/** A strip of slides 200 x 100, each filled with its entry of slideColours. */
juce::Image slideStrip (int slides)
{
    juce::Image image (juce::Image::RGB, 200 * slides, 100, true);
    juce::Graphics g (image);

    for (int i = 0; i < slides; ++i)
    {
        g.setColour (slideColours[i % 5]);
        // Slide i covers x from i * 200 up to, but not including, (i + 1) * 200: slide 2 fills 400
        // to 599.
        g.fillRect (i * 200, 0, 200, 100);
    }

    return image;
}

bool isGliding (QelImageSlideSelector& selector)
{
    // The animator is asked about the strip, not the selector, because scrolling a viewport moves
    // its content component.
    return juce::Desktop::getInstance().getAnimator().isAnimating (selector.getViewedComponent());
}

/** Waits for the glide to end at the given view position; false if it never gets there. */
bool settlesAt (QelImageSlideSelector& selector, int viewX)
{
    // Both parts are needed: a glide can pass through viewX on its way elsewhere, and before a
    // delayed snap starts nothing is gliding although the view is not yet in place.
    const auto there = [&] { return selector.getViewPositionX() == viewX && ! isGliding (selector); };

    if (! runMessageLoopUntil (there, 3000))
        return false;

    runMessageLoop (2 * QelImageSlideSelector::snapDelayMs + 100);   // nothing moves it away again
    // Tested afresh, because the first match may have been only a pause before another snap.
    return there();
}

/** Mouse events on the strip, as the selector receives them through its listener registration. */
struct Mouse
{
    explicit Mouse (QelImageSlideSelector& s) : selector (s) {}

    juce::MouseEvent event (bool dragged) const
    {
        // A selector without a picture has no strip, so the selector itself then serves as the
        // event's component.
        auto* strip = selector.getViewedComponent() != nullptr ? selector.getViewedComponent() : &selector;
        // The pointer position never changes; dragTo expresses movement through the view position,
        // and the dragged flag alone separates a drag from a click.
        return makeMouseEvent (*strip, { 50.0f, 50.0f }, juce::ModifierKeys::leftButtonModifier, 1, dragged);
    }

    void press()                  { selector.mouseDown (event (false)); }
    void release (bool dragged)   { selector.mouseUp (event (dragged)); }

    // The viewport's drag-to-scroll moves the view before the selector hears of the drag.
    void dragTo (int viewX)
    {
        selector.setViewPosition (viewX, 0);
        selector.mouseDrag (event (true));
    }

    QelImageSlideSelector& selector;
};

/** A selector that has finished the settling glide it starts when it is made. */
struct Fixture
{
    explicit Fixture (int slides) : selector (slideStrip (slides), slides)
    {
        // Installed before the wait, so a report made while the selector settles would also land
        // in changes and upset the expected lists.
        selector.onSlideChanged = [this] (int i) { changes.push_back (i); };
        runMessageLoop (2 * QelImageSlideSelector::snapDelayMs + 100);
    }

    // Declared before mouse, whose initialiser binds a reference to it. Members die in reverse
    // order, so changes is already gone when the selector is destroyed, and the selector must not
    // report a slide from its destructor.
    QelImageSlideSelector selector;
    std::vector<int> changes;
    Mouse mouse { selector };
};
} // namespace

//==============================================================================
TEST (QelImageSlideSelectorRules, ValueAndSlideMapping)
{
    // The expected slides match value * (slides - 1), truncated and held within the strip: 0.99 *
    // 2 = 1.98 gives slide 1, 0.75 * 4 = 3 gives slide 3, and 1.5 * 2 = 3 is held at slide 2.
    struct Case
    {
        double value;
        int slides;
        int expectedSlide;
    };

    const Case cases[] = {
        { 0.5, 3, 1 },
        { 0.0, 3, 0 },
        { 1.0, 3, 2 },
        { 0.99, 3, 1 },    // truncated
        { 0.75, 5, 3 },
        { 1.5, 3, 2 },     // out of range: the nearest end
        { -0.5, 3, 0 },
        { std::numeric_limits<double>::quiet_NaN(), 3, 0 },
        { 0.7, 1, 0 },     // fewer than two slides: always slide 0
        { 1.0, 0, 0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (QelImageSlideSelector::slideForValue (c.value, c.slides), c.expectedSlide) << c.value << " of " << c.slides;

    // The way back is slide / (slides - 1), so slide 3 of 5 gives 3 / 4 = 0.75. One slide would
    // make the divisor 0, hence the separate expectation of 0.0 there and for no slides.
    struct Report
    {
        int slide, slides;
        double expectedValue;
    };

    for (const auto& r : { Report { 1, 3, 0.5 }, Report { 2, 3, 1.0 }, Report { 0, 3, 0.0 }, Report { 3, 5, 0.75 },
                           Report { 0, 1, 0.0 }, Report { 0, 0, 0.0 } })
        EXPECT_DOUBLE_EQ (QelImageSlideSelector::valueForSlide (r.slide, r.slides), r.expectedValue) << r.slide << " of " << r.slides;

    // The nearest slide wins: 99 / 200 is just under a half and stays at 0, 101 / 200 goes to 1,
    // and 450 / 200 = 2.25 goes to 2. A width of 0 must give slide 0 instead of a division by
    // zero.
    for (const auto [viewX, width, slide] : { std::tuple { 0, 200, 0 }, std::tuple { 99, 200, 0 }, std::tuple { 101, 200, 1 },
                                              std::tuple { 299, 200, 1 }, std::tuple { 450, 200, 2 }, std::tuple { 80, 0, 0 } })
        EXPECT_EQ (QelImageSlideSelector::slideAtViewPosition (viewX, width), slide) << viewX << " / " << width;
}

TEST (QelImageSlideSelectorSetup, SlideSizeComesFromTheStrip)
{
    struct Case
    {
        int frames;
        int expectedSlides, expectedWidth;
    };

    // A 600 x 100 strip; a frame count below 1 makes the whole strip one slide.
    for (const auto& c : { Case { 3, 3, 200 }, Case { 1, 1, 600 }, Case { 0, 1, 600 }, Case { -2, 1, 600 } })
    {
        SCOPED_TRACE (c.frames);
        // The strip stays 600 wide while the frame count varies, so the slide width is 600 / 3 =
        // 200 or the full 600.
        QelImageSlideSelector selector (slideStrip (3), c.frames);
        EXPECT_EQ (selector.getNumSlides(), c.expectedSlides);
        EXPECT_EQ (selector.getSlideWidth(), c.expectedWidth);
        EXPECT_EQ (selector.getSlideHeight(), 100);
        // The selector takes the size of one slide, while the strip inside it keeps its full
        // width.
        EXPECT_EQ (selector.getBounds(), juce::Rectangle<int> (0, 0, c.expectedWidth, 100));
        ASSERT_NE (selector.getViewedComponent(), nullptr);
        EXPECT_EQ (selector.getViewedComponent()->getBounds(), juce::Rectangle<int> (0, 0, 600, 100));
        EXPECT_FALSE (selector.isHorizontalScrollBarShown());
        // Mode all lets an ordinary mouse drag scroll the view, which
        // RealDragThroughTheWindowSystem depends on.
        EXPECT_EQ (selector.getScrollOnDragMode(), juce::Viewport::ScrollOnDragMode::all);
    }

    // Without a picture the selector is empty but usable.
    QelImageSlideSelector empty ({}, 3);
    EXPECT_EQ (empty.getViewedComponent(), nullptr);
    EXPECT_EQ (empty.getSlideWidth(), 0);
    // Resizing, selecting, releasing and a full snap delay each have to cope with a null strip and
    // a slide width of 0.
    empty.setBounds (0, 0, 200, 100);
    empty.setCurrentSlide (2);
    Mouse (empty).release (false);
    runMessageLoop (2 * QelImageSlideSelector::snapDelayMs + 100);
    // The request is remembered although there is nothing to scroll; 2 lies within the three
    // frames asked for.
    EXPECT_EQ (empty.getCurrentSlide(), 2);
}

//==============================================================================
TEST (QelImageSlideSelectorMouse, ShortDragGlidesBackWithoutReport)
{
    Fixture f (3);
    int clicks = 0;
    f.selector.onSlideClicked = [&] (int) { ++clicks; };

    f.mouse.press();
    // 40 and 80 both fall short of 100, the middle of a slide, so slide 0 stays nearest and the
    // release leads back to 0.
    f.mouse.dragTo (40);
    f.mouse.dragTo (80);
    f.mouse.release (true);

    EXPECT_TRUE (settlesAt (f.selector, 0)) << f.selector.getViewPositionX();
    EXPECT_EQ (f.selector.getCurrentSlide(), 0);
    EXPECT_TRUE (f.changes.empty());
    EXPECT_EQ (clicks, 0);
}

TEST (QelImageSlideSelectorMouse, EachSlideMiddlePassedDuringADragIsReportedOnce)
{
    Fixture f (5);

    f.mouse.press();
    f.mouse.dragTo (60);
    f.mouse.dragTo (120);   // past the middle: slide 1
    EXPECT_EQ (f.changes, std::vector<int> { 1 });
    f.mouse.dragTo (150);
    f.mouse.release (true);

    // Let go at 150, the view is nearer to 200 than to 0. The last 50 of the glide must not report
    // slide 1 a second time.
    EXPECT_TRUE (settlesAt (f.selector, 200)) << f.selector.getViewPositionX();
    EXPECT_EQ (f.changes, std::vector<int> { 1 });

    f.mouse.press();
    // Starting from 200, the middles lie at 300 and 500: 260 is still slide 1, 310 and 420 are
    // slide 2, 520 and 540 are slide 3, which rests at 600.
    f.mouse.dragTo (260);
    f.mouse.dragTo (310);   // slide 2
    f.mouse.dragTo (420);
    f.mouse.dragTo (520);   // slide 3
    f.mouse.dragTo (540);
    f.mouse.release (true);

    EXPECT_TRUE (settlesAt (f.selector, 600)) << f.selector.getViewPositionX();
    EXPECT_EQ (f.changes, (std::vector<int> { 1, 2, 3 }));
    EXPECT_EQ (f.selector.getCurrentSlide(), 3);
}

TEST (QelImageSlideSelectorMouse, RealDragThroughTheWindowSystem)
{
    // The whole chain: the viewport's own drag-to-scroll moves the strip, and the selector
    // hears the drag through its listener registration, not through direct calls.
    Fixture f (3);
    f.selector.setTopLeftPosition (0, 0);
    f.selector.addToDesktop (0);
    f.selector.setVisible (true);
    auto* peer = f.selector.getPeer();
    ASSERT_NE (peer, nullptr);
    runMessageLoop (100);

    const auto send = [peer] (float x, juce::ModifierKeys mods)
    {
        // Real time stamps, with the loop running between events, give the drag a true duration
        // from which the viewport can work out its speed.
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, { x, 50.0f }, mods,
                                juce::MouseInputSource::defaultPressure, 0.0f, juce::Time::currentTimeMillis());
        runMessageLoop (5);
    };

    const auto left = juce::ModifierKeys::leftButtonModifier;
    // The pointer first arrives with no button down, so the next event at the same place is a
    // press and not a move.
    send (150.0f, {});
    send (150.0f, left);

    // Moving the pointer left from 150 to 20 scrolls the view right by about 130: past the middle
    // at 100, far short of the one at 300.
    for (float x = 145.0f; x >= 20.0f; x -= 5.0f)
        send (x, left);

    EXPECT_EQ (f.changes, std::vector<int> { 1 });

    // Nearly still before letting go, so the viewport adds no momentum.
    runMessageLoop (100);
    send (19.0f, left);
    send (19.0f, {});

    EXPECT_TRUE (settlesAt (f.selector, 200)) << f.selector.getViewPositionX();
    EXPECT_EQ (f.changes, std::vector<int> { 1 });
    f.selector.removeFromDesktop();
}

TEST (QelImageSlideSelectorMouse, ClickReportsTheSlideAndStartsNoGlide)
{
    Fixture f (3);
    f.selector.setViewPosition (200, 0);
    ASSERT_TRUE (settlesAt (f.selector, 200));
    // Placing the view at 200 is itself a reported change, so the list is emptied before the
    // click.
    f.changes.clear();

    std::vector<int> clicks;
    f.selector.onSlideClicked = [&] (int i) { clicks.push_back (i); };

    f.mouse.press();
    f.mouse.release (false);
    EXPECT_EQ (clicks, std::vector<int> { 1 });

    bool glided = false;
    // The condition returns false every time so that the whole period is watched, and glided keeps
    // a glide seen at any check, even one that has ended since.
    runMessageLoopUntil ([&] { glided = glided || isGliding (f.selector); return false; }, 3 * QelImageSlideSelector::snapDelayMs);
    EXPECT_FALSE (glided);

    // Without a click callback the release is the end of a gesture: it glides (into place).
    f.selector.onSlideClicked = nullptr;
    f.mouse.press();
    f.mouse.release (false);
    // The view already stands at 200, so this glide covers no distance and only the animator can
    // show it.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return isGliding (f.selector); }, 3000));
    EXPECT_TRUE (f.changes.empty());
}

TEST (QelImageSlideSelectorMouse, PressStopsAGlideWhereItStands)
{
    Fixture f (3);
    f.selector.setCurrentSlide (2);
    // Waiting until the view is past 20 makes sure that the press interrupts a glide in motion.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return isGliding (f.selector) && f.selector.getViewPositionX() > 20; }, 3000));

    f.mouse.press();
    EXPECT_FALSE (isGliding (f.selector));
    // How far the glide has come depends on timing, so the position is taken as found and only
    // held between the start at 0 and the target at 400.
    const auto stoppedAt = f.selector.getViewPositionX();
    EXPECT_GT (stoppedAt, 0);
    EXPECT_LT (stoppedAt, 400);

    // Still held: nothing moves it on.
    runMessageLoop (100);
    EXPECT_EQ (f.selector.getViewPositionX(), stoppedAt);
}

//==============================================================================
TEST (QelImageSlideSelectorValue, SetCurrentSlideGlidesWithoutReport)
{
    struct Case
    {
        int requested;
        int expectedSlide;
    };

    // Requests outside the strip go to its nearest end.
    for (const auto& c : { Case { 1, 1 }, Case { 2, 2 }, Case { 7, 2 }, Case { -1, 0 } })
    {
        SCOPED_TRACE (c.requested);
        Fixture f (3);
        f.selector.setCurrentSlide (c.requested);
        // The requested slide is current at once, before the view has begun to move.
        EXPECT_EQ (f.selector.getCurrentSlide(), c.expectedSlide);
        EXPECT_TRUE (settlesAt (f.selector, 200 * c.expectedSlide)) << f.selector.getViewPositionX();
        // On the way to slide 2 the view crosses the middle of slide 1 and then that of slide 2,
        // yet neither may be reported.
        EXPECT_TRUE (f.changes.empty());
    }

    // The container's value of 0.5 on three slides selects the middle one.
    Fixture f (3);
    f.selector.setCurrentSlide (QelImageSlideSelector::slideForValue (0.5, f.selector.getNumSlides()));
    EXPECT_TRUE (settlesAt (f.selector, 200));

    // Once the glide is over, the user's next drag is reported again.
    f.mouse.press();
    // 210 is still slide 1 and 310 is past the middle at 300, so the drag adds one report, slide
    // 2.
    f.mouse.dragTo (210);
    f.mouse.dragTo (310);
    EXPECT_EQ (f.changes, std::vector<int> { 2 });
    f.mouse.release (true);
    EXPECT_TRUE (settlesAt (f.selector, 400));
}

TEST (QelImageSlideSelectorValue, SingleSlideStaysOnSlideZero)
{
    Fixture f (1);
    // With one slide, even the value 1.0 maps to slide 0, and the request for slide 3 below is
    // held there too.
    f.selector.setCurrentSlide (QelImageSlideSelector::slideForValue (1.0, f.selector.getNumSlides()));
    f.selector.setCurrentSlide (3);
    EXPECT_EQ (f.selector.getCurrentSlide(), 0);
    EXPECT_DOUBLE_EQ (QelImageSlideSelector::valueForSlide (f.selector.getCurrentSlide(), f.selector.getNumSlides()), 0.0);
    EXPECT_TRUE (settlesAt (f.selector, 0));
}

TEST (QelImageSlideSelectorLifetime, DeletingMidGlideIsSafe)
{
    auto selector = std::make_unique<QelImageSlideSelector> (slideStrip (3), 3);
    selector->setCurrentSlide (2);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return isGliding (*selector); }, 3000));
    selector.reset();
    // Outlasts the glide, so an animation step still aimed at the deleted strip would run here and
    // show as a crash.
    runMessageLoop (3 * QelImageSlideSelector::glideMs);

    // And with the snap still waiting.
    selector = std::make_unique<QelImageSlideSelector> (slideStrip (3), 3);
    selector->setCurrentSlide (1);
    // Deleted without running the loop, so the snap that setCurrentSlide asked for has not yet had
    // a chance to fire.
    selector.reset();
    runMessageLoop (3 * QelImageSlideSelector::snapDelayMs);
}

TEST (QelImageSlideSelectorLifetime, TeardownAwayFromSlideZeroReportsNothing)
{
    int reports = 0;
    auto selector = std::make_unique<QelImageSlideSelector> (slideStrip (3), 3);
    selector->onSlideChanged = [&] (int) { ++reports; };
    selector->setViewPosition (400, 0);
    // The jump from 0 to 400 reports once, for where it lands, and does so without the message
    // loop.
    ASSERT_EQ (reports, 1);

    // The strip goes away while slide 2 is current; that must not count as a return to slide 0.
    selector.reset();
    EXPECT_EQ (reports, 1);
}

//==============================================================================
TEST (QelImageSlideSelectorDrawing, ShowsOneSlideAndArrowsTowardsTheOthers)
{
    struct Case
    {
        int slide;
        bool left, right;
    };

    // An arrow appears only where there is a neighbour: none on the left of the first slide, none
    // on the right of the last.
    for (const auto& c : { Case { 0, false, true }, Case { 1, true, true }, Case { 2, true, false } })
    {
        SCOPED_TRACE (c.slide);
        QelImageSlideSelector selector (slideStrip (3), 3);
        selector.setArrowColour (juce::Colours::white);
        EXPECT_TRUE (selector.areArrowsShown());
        // The view is placed directly, so the snapshot need not wait for a glide.
        selector.setViewPosition (200 * c.slide, 0);
        ASSERT_EQ (selector.getCurrentSlide(), c.slide);

        const auto image = selector.createComponentSnapshot (selector.getLocalBounds(), false);
        saveArtefact (image, "image_slide_selector_" + juce::String (c.slide) + ".png");

        EXPECT_TRUE (coloursNear (image.getPixelAt (100, 50), slideColours[c.slide], 3));
        EXPECT_TRUE (coloursNear (image.getPixelAt (100, 10), slideColours[c.slide], 3));

        // Arrowheads 10 long, h/4 wide, at the middle of the edges.
        EXPECT_EQ (coloursNear (image.getPixelAt (4, 50), juce::Colours::white, 40), c.left);
        // At a height of 100 an arrowhead is 25 wide, from about y 37 to 62, and reaches 10 in
        // from its edge. The points at y 50 fall inside it, those at y 20 and 80 outside.
        EXPECT_EQ (coloursNear (image.getPixelAt (195, 50), juce::Colours::white, 40), c.right);
        EXPECT_TRUE (coloursNear (image.getPixelAt (4, 20), slideColours[c.slide], 3));
        EXPECT_TRUE (coloursNear (image.getPixelAt (195, 80), slideColours[c.slide], 3));
    }

    // Arrows are off unless a colour is given.
    QelImageSlideSelector plain (slideStrip (3), 3);
    // The middle slide has neighbours on both sides, so both arrows would show here if they were
    // on.
    plain.setViewPosition (200, 0);
    const auto image = plain.createComponentSnapshot (plain.getLocalBounds(), false);
    EXPECT_TRUE (coloursNear (image.getPixelAt (4, 50), slideColours[1], 3));
    EXPECT_TRUE (coloursNear (image.getPixelAt (195, 50), slideColours[1], 3));
}
