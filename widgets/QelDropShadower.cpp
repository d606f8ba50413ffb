#include "widgets/QelDropShadower.h"

QelDropShadower::QelDropShadower (juce::Component* targetComponent, juce::Colour colour, int radius,
                                  juce::Point<int> offset, juce::Path outline)
    : target (targetComponent)
{
    // Set the fields directly: DropShadow's constructor asserts on the radius 0 that a colour-only shadow has.
    shadow.colour = colour;
    shadow.radius = juce::jmax (0, radius);
    shadow.offset = offset;

    if (targetComponent == nullptr)
        return;

    setBounds (boundsForTarget (targetComponent->getBounds(), shadow.radius, offset));
    setVisible (true);

    if (auto* parent = targetComponent->getParentComponent())
        parent->addAndMakeVisible (this);

    const auto shift = outlineShift (shadow.radius, offset);

    if (outline.isEmpty())
    {
        shadowPath.addRectangle ((float) shift.x, (float) shift.y,
                                 (float) targetComponent->getWidth(), (float) targetComponent->getHeight());
    }
    else
    {
        shadowPath.swapWithPath (outline);
        shadowPath.applyTransform (juce::AffineTransform::translation ((float) shift.x, (float) shift.y));
    }

    targetComponent->toFront (false);
}

QelDropShadower::~QelDropShadower() = default;

juce::Rectangle<int> QelDropShadower::boundsForTarget (juce::Rectangle<int> targetBounds, int radius, juce::Point<int> offset)
{
    return { targetBounds.getX() - radius + offset.x,
             targetBounds.getY() - radius + offset.y,
             juce::jmax (targetBounds.getWidth() + 2 * radius, 0),
             juce::jmax (targetBounds.getHeight() + 2 * radius, 0) };
}

juce::Point<int> QelDropShadower::outlineShift (int radius, juce::Point<int> offset)
{
    return { radius - offset.x, radius - offset.y };
}

void QelDropShadower::paint (juce::Graphics& g)
{
    if (target == nullptr || ! target->isVisible() || shadowPath.isEmpty())
        return;

    if (shadow.radius > 0 && (juce::int64) getWidth() * getHeight() > maxCachedMaskPixels)
    {
        // Far larger than a screen: blur only the painted part, each time, instead of keeping
        // a mask of pixels that are never seen.
        blurredMask = {};
        shadow.drawForPath (g, shadowPath);
    }
    else if (shadow.radius > 0)
    {
        if (blurredMask.getWidth() != getWidth() || blurredMask.getHeight() != getHeight())
        {
            blurredMask = {};

            if (getWidth() > 0 && getHeight() > 0)
            {
                // Blurred in white onto an empty mask, the mask holds exactly the blur's coverage.
                auto maskShadow = shadow;
                maskShadow.colour = juce::Colours::white;

                blurredMask = juce::Image (juce::Image::SingleChannel, getWidth(), getHeight(), true);
                juce::Graphics mg (blurredMask);
                maskShadow.drawForPath (mg, shadowPath);
            }
        }

        if (blurredMask.isValid())
        {
            g.setColour (shadow.colour);
            g.drawImageAt (blurredMask, 0, 0, true);
        }
    }
    else
    {
        // Nothing to blur: the shadow is the outline itself, displaced by the offset.
        g.setColour (shadow.colour);
        g.fillPath (shadowPath, juce::AffineTransform::translation ((float) shadow.offset.x, (float) shadow.offset.y));
    }
}
