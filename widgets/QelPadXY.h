#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A pad that sets two values at once: a thumb picture dragged over a background picture.
    The thumb's place inside the pad, less the margins, gives X (left 0, right 1) and
    Y (top 0, bottom 1); every press, drag and release reports both.
*/
class QelPadXY final : public juce::Component
{
public:
    /** Either picture may be null: the pad then draws without it. */
    QelPadXY (const juce::Image& backgroundImage, const juce::Image& thumbImage, int marginX, int marginY);
    ~QelPadXY() override;

    /** Called with (x, y) after a press, drag or release moved the thumb. */
    std::function<void (float, float)> onValueChange;

    /** Called after a press or a release, following onValueChange. */
    std::function<void (const juce::MouseEvent&)> onMouseUpDown;

    /** Places the thumb for the given values and repaints; reports nothing. */
    void setValues (float x, float y);

    float getXValue() const noexcept                     { return xValue; }
    float getYValue() const noexcept                     { return yValue; }
    juce::Point<int> getThumbPosition() const noexcept   { return { thumbX, thumbY }; }

    /** Last thumb position along one axis: size - 2 * margin - thumbSize / 2 - thumbOffset. */
    static int travelEnd (int size, int margin, int thumbSize, int thumbOffset) noexcept;

    /** Thumb position for a pointer position along one axis, kept within margin ... travelEnd. */
    static int thumbPositionForPointer (int pointer, int margin, int end, int thumbSize, int thumbOffset) noexcept;

    /** Value for a thumb position along one axis. An empty travel (end equal to margin) has no
        scale, so it gives the minimum.
    */
    static float valueForThumb (int position, int margin, int end, float minValue, float maxValue) noexcept;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

private:
    void moveThumbTo (juce::Point<int> pointer);

    juce::Image backgroundImage;
    juce::Image thumbImage;
    int thumbX = 0;
    int thumbY = 0;
    float minValue = 0.0f;
    float maxValue = 1.0f;
    juce::Rectangle<int> thumbBounds;
    float xValue = 0.0f;
    float yValue = 0.0f;
    int marginX = 0;
    int marginY = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QelPadXY)
};
