#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The value syntaxes of UI descriptions, as small pure functions. */
namespace DescriptionValues
{
/** Leading whitespace, optional "-", then digits up to the first non-digit; no digits give 0.
    Values beyond the integer range are clamped. */
int parseInteger (const juce::String& text);

/** A decimal number with optional sign, fraction and exponent; nothing readable gives 0. */
double parseReal (const juce::String& text);

/** True when the first non-space character is one of 1 t T y Y. */
bool parseBoolean (const juce::String& text);

/** Every hexadecimal digit shifted in four bits at a time; the last 32 bits are 0xAARRGGBB. */
juce::Colour parseColour (const juce::String& text);

struct Shadow
{
    bool present = false;
    juce::Colour colour;
    int radius = 0;
    juce::Point<int> offset;
};

/** "colour,radius,dx,dy"; missing fields read as 0, an empty text means no shadow. */
Shadow parseShadow (const juce::String& text);

/** Whitespace-separated tokens, a double-quoted token may hold spaces; each trimmed. */
juce::StringArray parseTokenList (const juce::String& text);

/** All character data of an element and its descendants, trimmed, tabs removed. */
juce::String gatherText (const juce::XmlElement& element);

/** The tags of the running program, each followed by a space: "Standalone Linux " here. */
juce::String getPlatformText();

/** Whether a Restriction element hides its widget on a platform (null: never hidden). */
bool isHiddenByRestriction (const juce::XmlElement* restriction, const juce::String& platformText);

/** A font from an embedded font file (or the default font), height max (8, widgetHeight - 4). */
juce::Font loadFont (const juce::String& face, int widgetHeight);
} // namespace DescriptionValues
