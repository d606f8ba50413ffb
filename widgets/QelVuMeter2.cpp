/*
 * Converts a value to a fraction of a bar and draws that fraction as coloured segments. setLevel
 * stores the fraction already converted and repaints, so a new scale or decibel range counts from
 * the next setLevel on. paint draws the full segments, one faded segment for the remainder and
 * then the peak marker. The peak state advances inside paint, so its hold time is counted in
 * paints, not in clock time.
 */
#include "widgets/QelVuMeter2.h"

QelVuMeter2::QelVuMeter2()
{
    setSegments (7, 2, 1);
}

QelVuMeter2::~QelVuMeter2() = default;

juce::Array<juce::Colour> QelVuMeter2::makeSegmentColours (int green, int yellow, int red)
{
    juce::Array<juce::Colour> colours;

    // Keeps the hue and saturation of the base colour and replaces its brightness. The order of
    // the calls below sets the indexes: counts of 7, 2 and 1 give green 0 to 6, yellow 7 and 8,
    // red 9.
    const auto add = [&colours] (int count, juce::Colour base, float brightness)
    {
        // The HSB constructor limits the red's 1.1 to full brightness.
        for (int i = 0; i < count; ++i)
            colours.add (juce::Colour (base.getHue(), base.getSaturation(), brightness, base.getAlpha()));
    };

    add (green, juce::Colours::green, 0.7f);
    add (yellow, juce::Colours::yellow, 0.8f);
    add (red, juce::Colours::red, 1.1f);
    return colours;
}

void QelVuMeter2::setSegments (int green, int yellow, int red)
{
    segmentColours = makeSegmentColours (green, yellow, red);
    repaint();
}

// These four setters do not repaint; the change shows at the next paint.
void QelVuMeter2::setBackgroundColour (juce::Colour colour)   { backgroundColour = colour; }
void QelVuMeter2::setLinearScale (bool shouldBeLinear)        { linearScale = shouldBeLinear; }
void QelVuMeter2::setReversed (bool shouldGrowDownwards)      { reversed = shouldGrowDownwards; }
void QelVuMeter2::setHoldPeak (bool shouldHoldPeak)           { holdPeak = shouldHoldPeak; }

int QelVuMeter2::holdFramesForTime (int time) noexcept
{
    // A time of 3 gives 75 paints and 12 gives 250. Limiting before multiplying also keeps huge
    // times from overflowing.
    return time > 0 ? 25 * juce::jmin (time, 10) : 25;
}

void QelVuMeter2::setHoldTime (int time)
{
    holdFrames = holdFramesForTime (time);
}

void QelVuMeter2::setDbRange (float minimumDb, float maximumDb)
{
    minDb = minimumDb;
    maxDb = maximumDb;
}

float QelVuMeter2::levelForValue (double value, bool linear, float minimumDb, float maximumDb) noexcept
{
    const auto limited = (float) juce::jlimit (0.0, 1.0, value);

    if (linear)
        return limited;

    // log10 (0) is minus infinity, which the limits below turn into the bottom of the scale.
    const auto db = 20.0f * std::log10 (limited);

    // The usual formula divides by the width of the range; without a width it is a plain switch.
    if (maximumDb <= minimumDb)
        return db >= maximumDb ? 1.0f : 0.0f;

    // On a range of -60 to 0, a value of 0.1 is -20 dB and gives 40 / 60, about 0.67 of the bar.
    return (juce::jlimit (minimumDb, maximumDb, db) - minimumDb) / (maximumDb - minimumDb);
}

void QelVuMeter2::setLevel (double value)
{
    level = levelForValue (value, linearScale, minDb, maxDb);
    repaint();
}

juce::Colour QelVuMeter2::segmentColour (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, segmentColours.size()) ? segmentColours.getUnchecked (index)
                                                                   : juce::Colours::transparentBlack;
}

void QelVuMeter2::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto numSegments = segmentColours.size();

    g.fillAll (backgroundColour);

    if (numSegments > 0)
    {
        const auto s = h / (float) numSegments;
        // With 10 segments and a level of 0.75 the product is 7.5: segments 0 to 6 are drawn fully
        // and segment 7 at half opacity.
        const auto lit = (int) ((float) numSegments * level);
        const auto frac = (float) numSegments * level - (float) lit;

        const auto drawSegment = [&] (float y, juce::Colour colour, float opacity)
        {
            // Opacity goes into the colours: Graphics::setColour would reset a separate setOpacity.
            g.setColour (colour.withMultipliedAlpha (opacity));
            g.fillRect (0.0f, y, w, s);
            // A line in the background colour along the top edge separates the segment from its
            // neighbour.
            g.setColour (backgroundColour.withMultipliedAlpha (opacity));
            g.drawLine (1.0f, y, w - 1.0f, y, 2.0f);
        };

        // Starts one step before the first segment, so that the step after the loop lands on
        // segment 0 when none is fully lit.
        auto y = reversed ? -s : h;

        for (int i = 0; i < lit; ++i)
        {
            y = reversed ? (float) i * s : h - (float) (i + 1) * s;
            drawSegment (y, segmentColour (i), 1.0f);
        }

        auto topIndex = numSegments - 1;

        // At full level there is no segment left to fade, and y stays at the last one drawn.
        if (lit < numSegments)
        {
            y = reversed ? y + s : y - s;
            drawSegment (y, segmentColour (lit), frac);
            topIndex = lit;
        }

        if (holdPeak)
        {
            // Position and colour are stored with the peak, so the marker stays put while the
            // level falls.
            if (peakLevel < level)
            {
                holdCounter = 0;
                peakLevel = level;
                peakY = y;
                peakColour = segmentColour (topIndex);
            }

            // A cleared peak is 0 and draws no marker.
            if (peakLevel > 0.0001f)
                drawSegment (peakY, peakColour, 1.0f);

            // With holdFrames at 25 the peak is cleared at the end of the 26th paint, counting the
            // one that set it. The next paint takes the current level as the new peak.
            if (++holdCounter > holdFrames)
            {
                holdCounter = 0;
                peakLevel = 0.0f;
            }
        }
    }

    g.setColour (backgroundColour.brighter (0.4f));
    g.drawRect (0.0f, 0.0f, w, h, 1.0f);
}
