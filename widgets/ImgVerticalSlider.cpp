#include "widgets/ImgVerticalSlider.h"

ImgVerticalSlider::ImgVerticalSlider()
{
    setSliderStyle (juce::Slider::LinearVertical);
    setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    setRange (0.0, 1.0, 0.0);
    setSliderSnapsToMousePosition (false);
}

ImgVerticalSlider::~ImgVerticalSlider() = default;

void ImgVerticalSlider::setThumbImage (const juce::Image& image)
{
    if (image.isValid())
    {
        thumbImage = image;
        thumbTravel = getHeight() - image.getHeight();

        // A thumb as tall as the slider leaves no travel; a zero drag distance would divide by zero.
        setMouseDragSensitivity (juce::jmax (1, thumbTravel));
        updateBlurredThumb();
    }

    repaint();
}

void ImgVerticalSlider::setBackgroundImage (const juce::Image& image)
{
    if (image.isValid())
        backgroundImage = image;

    repaint();
}

void ImgVerticalSlider::setThumbShadow (const juce::DropShadow& shadow)
{
    hasShadow = true;
    thumbShadow = shadow;
    thumbShadow.colour = shadow.colour.withAlpha ((juce::uint8) 0xff);
    updateBlurredThumb();
}

void ImgVerticalSlider::updateBlurredThumb()
{
    blurredThumb = {};

    if (! hasShadow || ! thumbImage.isValid())
        return;

    // Blurred in white onto an empty mask, the mask holds exactly the blur's coverage.
    auto maskShadow = thumbShadow;
    maskShadow.colour = juce::Colours::white;
    maskShadow.offset = {};
    blurredThumb = juce::Image (juce::Image::SingleChannel, thumbImage.getWidth(), thumbImage.getHeight(), true);
    juce::Graphics g (blurredThumb);
    maskShadow.drawForImage (g, thumbImage);
}

void ImgVerticalSlider::mouseEnter (const juce::MouseEvent& e)
{
    toFront (true);
    juce::Slider::mouseEnter (e);
}

void ImgVerticalSlider::mouseDoubleClick (const juce::MouseEvent&)
{
    if (isDoubleClickReturnEnabled())
        setValue (getDoubleClickReturnValue(), juce::sendNotificationSync);
}

int ImgVerticalSlider::thumbYForValue (int travel, double value)
{
    // A description may give any range; beyond 0...1 the thumb stays at the end of its travel
    // instead of overflowing the conversion to pixels.
    return (int) ((double) travel - (double) travel * juce::jlimit (0.0, 1.0, value));
}

void ImgVerticalSlider::paint (juce::Graphics& g)
{
    if (backgroundImage.isValid())
        g.drawImageAt (backgroundImage, 0, 0);

    if (thumbImage.isValid())
    {
        const auto y = thumbYForValue (thumbTravel, getValue());

        if (blurredThumb.isValid())
        {
            g.setColour (thumbShadow.colour);
            g.drawImageAt (blurredThumb, thumbShadow.offset.x, thumbShadow.offset.y + y, true);
        }

        g.drawImageAt (thumbImage, 0, y);
    }
}

juce::String ImgVerticalSlider::getTextFromValue (double)
{
    return getTextValueSuffix();
}
