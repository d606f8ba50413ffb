#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A soft shadow under another widget: a sibling placed behind it, just large enough for the blur.
    The shadow is laid out once, when it is made; it does not own or follow its target.
*/
class QelDropShadower final : public juce::Component
{
public:
    /** Joins the target's parent and puts the target on top of it. An empty outline means the
        target's rectangle; otherwise the outline is in the target's own coordinates.
        A negative radius counts as 0; a null target gives an empty shadower that paints nothing.
    */
    QelDropShadower (juce::Component* targetComponent, juce::Colour colour, int radius,
                     juce::Point<int> offset, juce::Path outline);
    ~QelDropShadower() override;

    /** Where a shadower for a target with the given bounds sits within the target's parent. */
    static juce::Rectangle<int> boundsForTarget (juce::Rectangle<int> targetBounds, int radius, juce::Point<int> offset);

    /** Where the outline ends up in the shadower's own coordinates, before the shadow's offset is applied. */
    static juce::Point<int> outlineShift (int radius, juce::Point<int> offset);

    /** Above this many pixels the blurred outline is not kept between paints. */
    static constexpr juce::int64 maxCachedMaskPixels = 2048 * 2048;

    juce::Component* getTarget() const noexcept                { return target.getComponent(); }
    const juce::DropShadow& getShadow() const noexcept         { return shadow; }
    const juce::Path& getShadowPath() const noexcept           { return shadowPath; }

    void paint (juce::Graphics& g) override;

private:
    // The target usually dies together with its shadower, but not always first or last.
    juce::Component::SafePointer<juce::Component> target;
    juce::DropShadow shadow;
    juce::Path shadowPath;

    // The blurred outline as a mask over the local bounds: path, colour and blur never change,
    // so it is made on the first paint and again only when the size changes.
    juce::Image blurredMask;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QelDropShadower)
};
