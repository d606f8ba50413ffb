#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A segmented bar meter (green, yellow, red) on a linear or decibel scale, with an optional
    peak marker that is held for a number of paints. Display only.
*/
class QelVuMeter2 final : public juce::Component
{
public:
    /** Ten segments (7 green, 2 yellow, 1 red), decibel scale from -60 to 0, no peak marker. */
    QelVuMeter2();
    ~QelVuMeter2() override;

    /** Replaces the segments, the first lit one first; negative counts add none. */
    void setSegments (int green, int yellow, int red);
    void setBackgroundColour (juce::Colour colour);
    void setLinearScale (bool shouldBeLinear);
    void setReversed (bool shouldGrowDownwards);
    void setHoldPeak (bool shouldHoldPeak);

    /** Roughly seconds at 25 paints a second, at most 10; 0 or less means 1. */
    void setHoldTime (int time);
    void setDbRange (float minimumDb, float maximumDb);

    /** Takes a value from 0 to 1 (out-of-range values are limited) and shows it. */
    void setLevel (double value);

    /** The number of paints a peak is held for a hold time. */
    static int holdFramesForTime (int time) noexcept;

    /** The shown fraction of the bar for a value, on the given scale.
        An empty or inverted decibel range lights all or nothing, switching at maximumDb.
    */
    static float levelForValue (double value, bool linear, float minimumDb, float maximumDb) noexcept;

    /** Segment colours for the given counts, as setSegments makes them. */
    static juce::Array<juce::Colour> makeSegmentColours (int green, int yellow, int red);

    float getLevel() const noexcept                                  { return level; }
    float getPeakLevel() const noexcept                              { return peakLevel; }
    int getHoldFrames() const noexcept                               { return holdFrames; }
    const juce::Array<juce::Colour>& getSegmentColours() const noexcept   { return segmentColours; }

    void paint (juce::Graphics& g) override;

private:
    juce::Colour segmentColour (int index) const noexcept;

    juce::Array<juce::Colour> segmentColours;
    bool linearScale = false;
    bool reversed = false;
    bool holdPeak = false;
    float peakLevel = 0.0f;
    float peakY = 0.0f;
    float level = 0.0f;
    float minDb = -60.0f;
    float maxDb = 0.0f;
    juce::Colour backgroundColour { 0xff000000 };
    juce::Colour peakColour;
    int holdCounter = 0;
    int holdFrames = 25;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QelVuMeter2)
};
