#pragma once

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

/** The on-screen piano keyboard: a juce::MidiKeyboardComponent with a relief look, coloured
    overlay rectangles on chosen notes, optional note numbers on the white keys and an optional
    bubble showing the velocity a press at the pointer's height would give. Right-button presses
    play nothing; a right-button release reports the note under the pointer.
    The keyboard state belongs to the owner and must outlive the keyboard.
*/
class MidiKeyboardWithOverlays final : public juce::MidiKeyboardComponent
{
public:
    /** A coloured rectangle, in keyboard coordinates, drawn over one note's key.
        A colour of 0 means the default overlay colour for the key's colour.
    */
    struct KeyOverlay
    {
        int note = -1;
        juce::Rectangle<float> area;
        juce::uint32 colour = 0;
    };

    MidiKeyboardWithOverlays (juce::MidiKeyboardState& keyboardState, Orientation keyboardOrientation);
    ~MidiKeyboardWithOverlays() override;

    /** Called on a right-button release with the note under the pointer, -1 when there is none. */
    std::function<void (int)> onRightClickNote;

    void setReliefLook (bool shouldUseReliefLook);
    bool hasReliefLook() const noexcept                 { return reliefLook; }

    void setShowNoteNumbers (bool shouldShow);
    bool isShowingNoteNumbers() const noexcept          { return showNoteNumbers; }

    void setShowVelocityBubble (bool shouldShow);
    bool isShowingVelocityBubble() const noexcept       { return showVelocityBubble; }

    /** Only the first overlay of a note is drawn. */
    void addKeyOverlay (int note, juce::Rectangle<float> area, juce::uint32 colour = 0);
    void removeKeyOverlays (int note);
    void clearKeyOverlays();
    const juce::Array<KeyOverlay>& getKeyOverlays() const noexcept { return keyOverlays; }

    void setDefaultOverlayColours (juce::Colour forWhiteKeys, juce::Colour forBlackKeys);

    /** Plays on one MIDI channel (limited to 1...16) and shows only the notes held on that channel. */
    void setChannel (int channelNumber);

    const juce::BubbleMessageComponent& getVelocityBubble() const noexcept { return velocityBubble; }

    /** The number the velocity bubble shows for a pointer height over a key of the given height. */
    static int bubbleVelocity (int pointerY, float keyHeight);

    /** Font height of the note numbers: never more than 10 pixels. */
    static float noteNumberFontHeight (float keyWidth);

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void drawWhiteNote (int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area,
                        bool isDown, bool isOver, juce::Colour lineColour, juce::Colour textColour) override;
    void drawBlackNote (int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area,
                        bool isDown, bool isOver, juce::Colour noteFillColour) override;

private:
    void drawOverlay (int midiNoteNumber, juce::Graphics& g, juce::Colour defaultColour) const;

    bool reliefLook = true;
    juce::Array<KeyOverlay> keyOverlays;
    juce::Colour whiteOverlayColour { 0x80ff0000 };
    juce::Colour blackOverlayColour { 0x80ffff00 };
    bool showNoteNumbers = false;
    bool showVelocityBubble = false;
    juce::BubbleMessageComponent velocityBubble;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiKeyboardWithOverlays)
};
