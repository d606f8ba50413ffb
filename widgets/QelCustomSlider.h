#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A flat horizontal slider: a dark rounded track and a rounded thumb in one colour.
    In mobile style a press first decides its direction: a drag that starts vertically is left
    to an enclosing viewport, one that starts sideways moves the slider.
*/
class QelCustomSlider final : public juce::Slider
{
public:
    /** The track keeps the given width even when the component is resized later. */
    QelCustomSlider (int width, int height, bool mobileStyle);
    ~QelCustomSlider() override;

    void setSliderColour (juce::Colour colour);
    juce::Colour getSliderColour() const noexcept      { return sliderColour; }
    int getTrackWidth() const noexcept                 { return trackWidth; }
    int getThumbWidth() const noexcept                 { return thumbWidth; }
    bool isMobileStyle() const noexcept                { return mobileStyle; }

    /** The track's colour: the slider colour with red, green and blue halved twice. */
    static juce::Colour trackColourFor (juce::Colour sliderColour) noexcept;

    /** Left edge of the thumb. Positions count from 0, not from the range minimum; a range maximum
        of 0 gives no usable scale, and the thumb then sits at the start of the track.
        The edge is kept within one track length beyond either end of the track.
    */
    static float thumbLeftEdge (int trackWidth, int thumbWidth, double value, double maximum) noexcept;

    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

private:
    enum DragDirection
    {
        undecided = 0,
        vertical = 1,
        horizontal = 2
    };

    int dragThreshold = 2;
    bool mobileStyle = false;
    juce::Colour sliderColour { 0xffa0a0a0 };
    int trackWidth = 0;
    int thumbWidth = 0;
    int dragDirection = undecided;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QelCustomSlider)
};
