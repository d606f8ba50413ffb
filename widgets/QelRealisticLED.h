#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A round indicator lamp whose brightness and glow follow a level; never fully dark. */
class QelRealisticLED final : public juce::Component
{
public:
    QelRealisticLED();
    ~QelRealisticLED() override;

    void setLedColour (juce::Colour colour);

    /** Sets the brightness, limited to 0.4 ... 1. */
    void setLevel (double value);

    static float levelForValue (double value) noexcept;

    /** The blur radius of the glow around a lamp of that width: a quarter of it at full level,
        at most maxGlowRadius, since the blur's work grows with the radius cubed. */
    static int glowRadiusFor (int width, float level) noexcept;

    static constexpr int maxGlowRadius = 64;

    float getLevel() const noexcept              { return level; }
    juce::Colour getLedColour() const noexcept   { return ledColour; }
    const juce::Path& getBodyPath() const noexcept        { return bodyPath; }
    const juce::Path& getHighlightPath() const noexcept   { return highlightPath; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    float level = 0.4f;
    juce::Colour ledColour { 0xffff0000 };
    juce::Path bodyPath;
    juce::Path highlightPath;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QelRealisticLED)
};
