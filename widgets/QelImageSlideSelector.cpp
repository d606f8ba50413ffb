/*
 * Shows a wide picture through a window one slide across and settles it on whole slides. Changes
 * of the view, whether from a drag or a glide, arrive in visibleAreaChanged, which works out
 * currentSlide from the offset and, unless a drag is under way, restarts a short timer. Once the
 * view has been still for that time, timerCallback glides the strip to the current slide. The flag
 * userMoved separates moves by the user, which are reported, from those begun by setCurrentSlide.
 */
#include "widgets/QelImageSlideSelector.h"

#include "widgets/FilmStrip.h"

namespace
{
juce::ComponentAnimator& animator()
{
    return juce::Desktop::getInstance().getAnimator();
}
} // namespace

QelImageSlideSelector::QelImageSlideSelector (const juce::Image& image, int slideCount)
    : juce::Viewport (juce::String()),
      numSlides (juce::jmax (1, slideCount))
{
    strip.setImagePlacement (juce::RectanglePlacement::centred);

    if (! image.isValid())
        return;

    // Whole-number division: 400 pixels in 3 slides give 133 each, and the last pixel column
    // belongs to no slide. The limit on numSlides keeps the divisor above zero.
    slideWidth = image.getWidth() / numSlides;
    slideHeight = image.getHeight();
    setSize (slideWidth, slideHeight);

    strip.setImage (image);
    strip.setSize (image.getWidth(), image.getHeight());
    setViewedComponent (&strip, false);

    setScrollBarsShown (false, false, true, true);
    setScrollOnDragMode (juce::Viewport::ScrollOnDragMode::all);

    // The viewport itself never takes clicks, so this reaches us once per event on the strip.
    addMouseListener (this, true);
}

QelImageSlideSelector::~QelImageSlideSelector()
{
    // Letting go of the strip moves the view back to 0; that must not reach an owner mid-teardown.
    onSlideChanged = nullptr;
    onSlideClicked = nullptr;

    animator().cancelAnimation (&strip, false);
    removeMouseListener (this);
    // Detaching can run visibleAreaChanged, which may start the timer, so stopTimer has to follow.
    setViewedComponent (nullptr, false);
    stopTimer();
}

double QelImageSlideSelector::valueForSlide (int slideIndex, int slideCount) noexcept
{
    if (slideCount < 2)
        return 0.0;

    return (double) slideIndex / (double) (slideCount - 1);
}

int QelImageSlideSelector::slideForValue (double value, int slideCount) noexcept
{
    return frameForProportion (slideCount, value);
}

int QelImageSlideSelector::slideAtViewPosition (int viewX, int selectorWidth) noexcept
{
    if (selectorWidth <= 0)
        return 0;

    // With a width of 100, a view at 149 gives slide 1 and one at 151 gives slide 2.
    return juce::roundToInt ((double) viewX / (double) selectorWidth);
}

void QelImageSlideSelector::setArrowColour (juce::Colour colour)
{
    showArrows = true;
    arrowColour = colour;
    repaint();
}

void QelImageSlideSelector::setCurrentSlide (int index)
{
    index = juce::jlimit (0, numSlides - 1, index);

    if (index == currentSlide)
        return;

    currentSlide = index;
    // The coming glide also runs through visibleAreaChanged; the lowered flag keeps it from being
    // reported.
    userMoved = false;
    startTimer (snapDelayMs);
    repaint();
}

void QelImageSlideSelector::visibleAreaChanged (const juce::Rectangle<int>& newVisibleArea)
{
    const auto index = slideAtViewPosition (newVisibleArea.getX(), getWidth());

    if (index != currentSlide)
    {
        currentSlide = index;
        repaint();

        if (userMoved && onSlideChanged != nullptr)
        {
            // Stays down until the next mouseDrag or mouseUp raises it again.
            userMoved = false;
            onSlideChanged (index);
        }
    }

    stopTimer();

    if (! isCurrentlyScrollingOnDrag())
        startTimer (snapDelayMs);
}

void QelImageSlideSelector::timerCallback()
{
    stopTimer();

    if (animator().isAnimating (&strip))
        return;

    // Slide 3 at a width of 100 puts the strip at x = -300. The target is fixed here because the
    // glide itself rewrites currentSlide as it passes other slides.
    animator().animateComponent (&strip,
                                 { -(getWidth() * currentSlide), 0, strip.getWidth(), strip.getHeight() },
                                 1.0f, glideMs, false, 0.0, 0.0);
}

void QelImageSlideSelector::mouseDown (const juce::MouseEvent&)
{
    // A new drag starts from wherever the glide has got to.
    if (animator().isAnimating (&strip))
        animator().cancelAnimation (&strip, false);
}

void QelImageSlideSelector::mouseDrag (const juce::MouseEvent&)
{
    userMoved = true;
}

void QelImageSlideSelector::mouseUp (const juce::MouseEvent& e)
{
    if (! e.mouseWasDraggedSinceMouseDown() && onSlideClicked != nullptr)
    {
        onSlideClicked (currentSlide);
        return;
    }

    // A slide reached after the release still counts as the user's move.
    userMoved = true;
    startTimer (snapDelayMs);
}

void QelImageSlideSelector::paintOverChildren (juce::Graphics& g)
{
    if (! showArrows)
        return;

    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto middle = h / 2.0f;

    g.setColour (arrowColour);

    if (currentSlide < numSlides - 1)
        g.drawArrow ({ w - 10.0f, middle, w, middle }, 0.0f, h / 4.0f, 10.0f);

    if (currentSlide >= 1)
        g.drawArrow ({ 10.0f, middle, 0.0f, middle }, 0.0f, h / 4.0f, 10.0f);
}
