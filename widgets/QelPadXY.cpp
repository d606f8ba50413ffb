/*
 * Turns pointer positions into a pair of values and back. Mouse events go through moveThumbTo,
 * which limits the thumb to its travel, derives both values from the resulting pixel and reports
 * them. The opposite way, setValues stores the values as given and computes the pixel, without a
 * report. Both use the component's present size, so setValues has to be called again after a size
 * change to put the thumb in its new place.
 */
#include "widgets/QelPadXY.h"

QelPadXY::QelPadXY (const juce::Image& background, const juce::Image& thumb, int horizontalMargin, int verticalMargin)
    : backgroundImage (background),
      thumbImage (thumb),
      marginX (horizontalMargin),
      marginY (verticalMargin)
{
    setValues (0.0f, 0.0f);
    thumbBounds = thumbImage.isValid() ? thumbImage.getBounds() : juce::Rectangle<int>();
}

QelPadXY::~QelPadXY() = default;

int QelPadXY::travelEnd (int size, int margin, int thumbSize, int thumbOffset) noexcept
{
    // A size of 200, a margin of 10 and a thumb of 20 without offset give 200 - 20 - 10 = 170.
    return size - 2 * margin - thumbSize / 2 - thumbOffset;
}

int QelPadXY::thumbPositionForPointer (int pointer, int margin, int end, int thumbSize, int thumbOffset) noexcept
{
    // Centres the thumb on the pointer: with a thumb of 20, pointer 100 gives 90, while pointer 5
    // gives -5 and is raised to the margin.
    const auto position = pointer - thumbSize / 2 - thumbOffset;

    if (position < margin)
        return margin;

    return position > end ? end : position;
}

float QelPadXY::valueForThumb (int position, int margin, int end, float minimum, float maximum) noexcept
{
    if (end == margin)
        return minimum;

    // With margin 10 and end 170, position 90 gives 80 / 160 = 0.5 on a 0 to 1 scale.
    return (float) (position - margin) * (maximum - minimum) / (float) (end - margin) + minimum;
}

void QelPadXY::setValues (float x, float y)
{
    xValue = x;
    yValue = y;

    const auto range = maxValue - minValue;
    const auto hiX = travelEnd (getWidth(), marginX, thumbBounds.getWidth(), thumbBounds.getX());
    const auto hiY = travelEnd (getHeight(), marginY, thumbBounds.getHeight(), thumbBounds.getY());

    // The cast drops the fraction: 0.33 over a travel from 10 to 170 gives 62.8 and so pixel 62,
    // while xValue keeps 0.33. Values are not limited here.
    thumbX = (int) ((float) (hiX - marginX) * (x - minValue) / range + (float) marginX);
    thumbY = (int) ((float) (hiY - marginY) * (y - minValue) / range + (float) marginY);
    repaint();
}

void QelPadXY::moveThumbTo (juce::Point<int> pointer)
{
    const auto hiX = travelEnd (getWidth(), marginX, thumbBounds.getWidth(), thumbBounds.getX());
    const auto hiY = travelEnd (getHeight(), marginY, thumbBounds.getHeight(), thumbBounds.getY());

    thumbX = thumbPositionForPointer (pointer.x, marginX, hiX, thumbBounds.getWidth(), thumbBounds.getX());
    thumbY = thumbPositionForPointer (pointer.y, marginY, hiY, thumbBounds.getHeight(), thumbBounds.getY());
    repaint();

    xValue = valueForThumb (thumbX, marginX, hiX, minValue, maxValue);
    yValue = valueForThumb (thumbY, marginY, hiY, minValue, maxValue);

    // Comes last so that a handler reading the getters finds the new state; it may call setValues
    // without causing another report.
    if (onValueChange != nullptr)
        onValueChange (xValue, yValue);
}

void QelPadXY::mouseDown (const juce::MouseEvent& e)
{
    moveThumbTo (e.getPosition());

    if (onMouseUpDown != nullptr)
        onMouseUpDown (e);
}

void QelPadXY::mouseDrag (const juce::MouseEvent& e)
{
    moveThumbTo (e.getPosition());
}

void QelPadXY::mouseUp (const juce::MouseEvent& e)
{
    moveThumbTo (e.getPosition());

    if (onMouseUpDown != nullptr)
        onMouseUpDown (e);
}

void QelPadXY::paint (juce::Graphics& g)
{
    if (backgroundImage.isValid())
        g.drawImageAt (backgroundImage, 0, 0);

    if (thumbImage.isValid())
        g.drawImageAt (thumbImage, thumbX, thumbY);
}
