/*
 * Adds drawing and mouse rules around the base keyboard, which still lays out the keys, plays the
 * notes and tracks the pointer. Look settings and overlays are plain members that setters change
 * before asking for a repaint, and the two draw methods read them for the key being drawn.
 * Right-button events are taken out before the base sees them, while pointer moves feed the
 * velocity bubble and then go on to it.
 */
#include "widgets/MidiKeyboardWithOverlays.h"

MidiKeyboardWithOverlays::MidiKeyboardWithOverlays (juce::MidiKeyboardState& keyboardState, Orientation keyboardOrientation)
    : juce::MidiKeyboardComponent (keyboardState, keyboardOrientation)
{
    velocityBubble.setColour (juce::BubbleComponent::backgroundColourId, juce::Colours::white);

    // The bubble sits beside the key it points at; it must not swallow clicks meant for that key.
    velocityBubble.setInterceptsMouseClicks (false, false);
    addChildComponent (velocityBubble);
}

MidiKeyboardWithOverlays::~MidiKeyboardWithOverlays() = default;

//==============================================================================
void MidiKeyboardWithOverlays::setReliefLook (bool shouldUseReliefLook)
{
    reliefLook = shouldUseReliefLook;
    repaint();
}

void MidiKeyboardWithOverlays::setShowNoteNumbers (bool shouldShow)
{
    showNoteNumbers = shouldShow;
    repaint();
}

void MidiKeyboardWithOverlays::setShowVelocityBubble (bool shouldShow)
{
    showVelocityBubble = shouldShow;

    if (! shouldShow)
        velocityBubble.setVisible (false);
}

void MidiKeyboardWithOverlays::addKeyOverlay (int note, juce::Rectangle<float> area, juce::uint32 colour)
{
    // Overlays are appended and drawOverlay stops at a note's first entry, so a new colour or area
    // shows only if removeKeyOverlays ran first.
    keyOverlays.add ({ note, area, colour });
    repaint();
}

void MidiKeyboardWithOverlays::removeKeyOverlays (int note)
{
    keyOverlays.removeIf ([note] (const KeyOverlay& o) { return o.note == note; });
    repaint();
}

void MidiKeyboardWithOverlays::clearKeyOverlays()
{
    keyOverlays.clear();
    repaint();
}

void MidiKeyboardWithOverlays::setDefaultOverlayColours (juce::Colour forWhiteKeys, juce::Colour forBlackKeys)
{
    whiteOverlayColour = forWhiteKeys;
    blackOverlayColour = forBlackKeys;
    repaint();
}

void MidiKeyboardWithOverlays::setChannel (int channelNumber)
{
    // Limiting first keeps the shift below in range: 0 becomes channel 1 with mask 1 instead of
    // shifting by -1. Channel 10 gives mask 512.
    const auto channel = juce::jlimit (1, 16, channelNumber);
    setMidiChannel (channel);

    // The display takes a mask, bit 0 for channel 1, as the keyboard state keeps its notes.
    setMidiChannelsToDisplay (1 << (channel - 1));
}

//==============================================================================
int MidiKeyboardWithOverlays::bubbleVelocity (int pointerY, float keyHeight)
{
    // A key one pixel tall (or less) would make the divisor zero.
    const auto divisor = juce::jmax (1, (int) (keyHeight - 1.0f));
    // For a key 101 pixels tall the divisor is 100, so 50 gives 63 and the last pixel row, 100,
    // gives 127.
    return pointerY * 127 / divisor;
}

float MidiKeyboardWithOverlays::noteNumberFontHeight (float keyWidth)
{
    return juce::jmin (keyWidth * 0.8f, 10.0f);
}

void MidiKeyboardWithOverlays::mouseMove (const juce::MouseEvent& e)
{
    if (showVelocityBubble)
    {
        const auto note = getNoteAndVelocityAtPosition (e.position).note;

        if (note >= 0)
        {
            // The key's own height is used, so on a horizontal keyboard a shorter black key still
            // covers the whole range.
            const auto keyArea = getRectangleForKey (note);
            const juce::AttributedString text (juce::String (bubbleVelocity (e.y, keyArea.getHeight())));
            // Shown for 1000 ms or until a click; the last argument is false because the bubble is
            // a member and must not delete itself.
            velocityBubble.showAt (keyArea.toNearestInt(), text, 1000, true, false);
        }
    }

    juce::MidiKeyboardComponent::mouseMove (e);
}

void MidiKeyboardWithOverlays::mouseDown (const juce::MouseEvent& e)
{
    // Drags come through here too, so a right-button drag is kept from the base as well.
    if (e.mods.isRightButtonDown())
        return;

    // The base's press asks mouseDownOnKey and plays the note under the pointer.
    juce::MidiKeyboardComponent::mouseDown (e);
}

void MidiKeyboardWithOverlays::mouseDrag (const juce::MouseEvent& e)
{
    // A drag is handled as a press, so it asks mouseDownOnKey rather than mouseDraggedToKey.
    mouseDown (e);
}

void MidiKeyboardWithOverlays::mouseUp (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
    {
        if (onRightClickNote != nullptr)
            onRightClickNote (getNoteAndVelocityAtPosition (e.position).note);

        return;
    }

    juce::MidiKeyboardComponent::mouseUp (e);
}

//==============================================================================
void MidiKeyboardWithOverlays::drawOverlay (int midiNoteNumber, juce::Graphics& g, juce::Colour defaultColour) const
{
    for (const auto& overlay : keyOverlays)
    {
        if (overlay.note == midiNoteNumber)
        {
            // The rectangle is filled as stored, whatever the key's current area, so overlays have
            // to be replaced when the keys move or change size.
            g.setColour (overlay.colour == 0 ? defaultColour : juce::Colour (overlay.colour));
            g.fillRect (overlay.area);
            return;
        }
    }
}

void MidiKeyboardWithOverlays::drawWhiteNote (int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area,
                                              bool isDown, bool isOver, juce::Colour lineColour, juce::Colour textColour)
{
    if (reliefLook)
    {
        // The gradient goes down first, since it would cover the pressed and hover tints, the
        // octave label and the separating line that the base draws.
        const auto c = findColour (whiteNoteColourId);
        g.setGradientFill (juce::ColourGradient (c.darker (0.4f), 0.0f, 0.0f, c, 0.0f, area.getHeight(), false));
        g.fillRect (area.getX() + 2.0f, area.getY() + 2.0f,
                    juce::jmax (area.getWidth() - 4.0f, 0.0f), juce::jmax (area.getHeight() - 4.0f, 0.0f));
    }

    juce::MidiKeyboardComponent::drawWhiteNote (midiNoteNumber, g, area, isDown, isOver, lineColour, textColour);

    drawOverlay (midiNoteNumber, g, whiteOverlayColour);

    if (showNoteNumbers)
    {
        g.setColour (textColour);
        g.setFont (juce::Font (noteNumberFontHeight (getKeyWidth()), juce::Font::plain).withHorizontalScale (0.8f));
        // Stopping 16 pixels short of the bottom leaves room for the octave label the base puts at
        // the foot of the C keys.
        g.drawText (juce::String (midiNoteNumber),
                    juce::Rectangle<float> (area.getX() + 1.0f, area.getY(),
                                            juce::jmax (area.getWidth() - 1.0f, 0.0f),
                                            juce::jmax (area.getHeight() - 16.0f, 0.0f)),
                    juce::Justification::centredBottom, false);
    }
}

void MidiKeyboardWithOverlays::drawBlackNote (int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area,
                                              bool isDown, bool isOver, juce::Colour noteFillColour)
{
    // Here the relief look replaces the base drawing instead of lying under it, so the pressed and
    // hover tints have to be mixed in by hand.
    if (reliefLook)
    {
        auto c = noteFillColour;

        if (isDown)  c = c.overlaidWith (findColour (keyDownOverlayColourId));
        if (isOver)  c = c.overlaidWith (findColour (mouseOverKeyOverlayColourId));

        g.setColour (c);
        g.fillRoundedRectangle (area, 4.0f);

        if (isDown)
        {
            g.setColour (noteFillColour);
            g.drawRoundedRectangle (area, 4.0f, 1.0f);
        }
        else
        {
            const auto w = area.getWidth();
            const auto h = area.getHeight();
            juce::Rectangle<float> highlight;

            // The highlight touches the key's rear end and leaves 12.5% free at the tip and 17.5%
            // on each side. A horizontal key of 20 by 80 gets one 13 wide and 70 high, 3.5 in from
            // the left.
            switch (getOrientation())
            {
                case verticalKeyboardFacingLeft:
                    highlight = { area.getX() + 0.125f * w, area.getY() + 0.175f * h, 0.875f * w, 0.65f * h };
                    break;
                case verticalKeyboardFacingRight:
                    highlight = { area.getX(), area.getY() + 0.175f * h, 0.875f * w, 0.65f * h };
                    break;
                case horizontalKeyboard:
                default:
                    highlight = { area.getX() + 0.175f * w, area.getY(), 0.65f * w, 0.875f * h };
                    break;
            }

            g.setGradientFill (juce::ColourGradient (c.brighter (0.4f), 0.0f, 0.0f, c, 0.0f, h, false));
            g.fillRoundedRectangle (highlight, 3.0f);
        }
    }
    else
    {
        juce::MidiKeyboardComponent::drawBlackNote (midiNoteNumber, g, area, isDown, isOver, noteFillColour);
    }

    drawOverlay (midiNoteNumber, g, blackOverlayColour);
}
