/*
 * Draws the keyboard focus ring and the button backgrounds for components that use this
 * look-and-feel. For the ring, JUCE gets a FocusOutline that owns a RingInside, which supplies its
 * place and its drawing. For a button, drawButtonBackground looks up the caption colour and lets
 * buttonFill choose a fill that suits it, then fills and outlines the shape.
 */
#include "widgets/ScreenLookAndFeel.h"

#include "widgets/ColourContrast.h"

namespace
{
struct RingInside final : public juce::FocusOutline::OutlineWindowProperties
{
    juce::Rectangle<int> getOutlineBounds (juce::Component& focused) override
    {
        // The bounds are not enlarged, so the ring covers the control's own edge.
        return focused.getScreenBounds();
    }

    void drawOutline (juce::Graphics& g, int width, int height) override
    {
        // A stroke is centred on its path, so half the thickness is taken off each side: the 2 px
        // ring on a 100 by 30 control follows a 98 by 28 rectangle and fills the outer 2 px.
        const auto inset = ScreenLookAndFeel::focusRingThickness / 2.0f;
        g.setColour (juce::Colour (ScreenLookAndFeel::focusRingArgb));
        g.drawRoundedRectangle (juce::Rectangle<float> ((float) width, (float) height).reduced (inset), 3.0f,
                                ScreenLookAndFeel::focusRingThickness);
    }
};
} // namespace

std::unique_ptr<juce::FocusOutline> ScreenLookAndFeel::createFocusOutlineForComponent (juce::Component&)
{
    return std::make_unique<juce::FocusOutline> (std::make_unique<RingInside>());
}

juce::Colour ScreenLookAndFeel::buttonFill (juce::Colour background, juce::Colour caption, bool highlighted, bool down)
{
    // The colour as given: JUCE's slight fading of it took the red START! below 4.5:1.
    const auto base = background;

    if (! (highlighted || down))
        return base;

    // Pressed wins over highlighted when both are set.
    const auto amount = down ? 0.2f : 0.05f;
    const auto towardsWhite = base.getPerceivedBrightness() < 0.5f;
    const auto usual = base.overlaidWith ((towardsWhite ? juce::Colours::white : juce::Colours::black).withAlpha (amount));

    if (ColourContrast::ratio (caption, usual) >= ColourContrast::minimumForText)
        return usual;

    // Moves the fill the other way by the same amount. A pressed grey of 112 would usually become
    // about 141; if that is too close to the caption, about 90 is returned.
    return base.overlaidWith ((towardsWhite ? juce::Colours::black : juce::Colours::white).withAlpha (amount));
}

void ScreenLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    constexpr auto cornerSize = 6.0f;
    // Half a pixel of inset keeps the 1 px outline, centred on the path, inside the button.
    const auto bounds = button.getLocalBounds().toFloat().reduced (0.5f, 0.5f);
    const auto caption = button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId
                                                                    : juce::TextButton::textColourOffId);

    g.setColour (buttonFill (backgroundColour, caption, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown)
                     .withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f));

    const auto flatOnLeft = button.isConnectedOnLeft();
    const auto flatOnRight = button.isConnectedOnRight();
    const auto flatOnTop = button.isConnectedOnTop();
    const auto flatOnBottom = button.isConnectedOnBottom();

    juce::Path path;
    // A corner is rounded only if neither of its two edges is connected: a button connected on the
    // right keeps round corners on the left and gets square ones on the right.
    path.addRoundedRectangle (bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight(), cornerSize, cornerSize,
                              ! (flatOnLeft || flatOnTop), ! (flatOnRight || flatOnTop),
                              ! (flatOnLeft || flatOnBottom), ! (flatOnRight || flatOnBottom));
    g.fillPath (path);

    g.setColour (button.findColour (juce::ComboBox::outlineColourId));
    g.strokePath (path, juce::PathStrokeType (1.0f));
}
