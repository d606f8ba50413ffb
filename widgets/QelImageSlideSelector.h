#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Shows one frame (slide) of a horizontal picture strip at a time; the user swipes between
    slides and, shortly after letting go, the strip glides to the nearest whole slide.
    The strip component is a member viewed by the viewport, not owned by it.
*/
class QelImageSlideSelector final : public juce::Viewport,
                                    private juce::Timer
{
public:
    /** A slide count below 1 counts as 1. An invalid image leaves an empty selector. */
    QelImageSlideSelector (const juce::Image& strip, int numSlides);
    ~QelImageSlideSelector() override;

    /** The user moved to another slide; called once per change during a drag. */
    std::function<void (int slideIndex)> onSlideChanged;

    /** The user clicked without dragging. */
    std::function<void (int slideIndex)> onSlideClicked;

    /** Switches the edge arrows on, in this colour. */
    void setArrowColour (juce::Colour colour);

    /** Glides to a slide (limited to the existing ones) without calling onSlideChanged. */
    void setCurrentSlide (int index);

    int getCurrentSlide() const noexcept     { return currentSlide; }
    int getNumSlides() const noexcept        { return numSlides; }
    int getSlideWidth() const noexcept       { return slideWidth; }
    int getSlideHeight() const noexcept      { return slideHeight; }
    bool areArrowsShown() const noexcept     { return showArrows; }

    /** The parameter value a slide stands for, 0 to 1; 0 when there are fewer than two slides. */
    static double valueForSlide (int slideIndex, int numSlides) noexcept;

    /** The slide a parameter value selects, within 0 ... numSlides - 1; 0 with fewer than two slides. */
    static int slideForValue (double value, int numSlides) noexcept;

    /** The slide nearest to a view position; 0 for a selector without width. */
    static int slideAtViewPosition (int viewX, int selectorWidth) noexcept;

    static constexpr int snapDelayMs = 200;
    static constexpr int glideMs = 200;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paintOverChildren (juce::Graphics& g) override;
    void visibleAreaChanged (const juce::Rectangle<int>& newVisibleArea) override;

private:
    void timerCallback() override;

    int currentSlide = 0;
    int numSlides = 1;
    int slideWidth = 0;
    int slideHeight = 0;
    bool userMoved = true;
    bool showArrows = false;
    juce::Colour arrowColour { 0xffffffff };
    juce::ImageComponent strip { juce::String() };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QelImageSlideSelector)
};
