#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The value syntaxes of UI descriptions, as small pure functions. */
namespace DescriptionValues
{
/** The closed range of sane values for one kind of number. */
template <typename Type>
struct Limits
{
    Type lowest, highest;
};

/** Every number a description gives is limited to one of these ranges before anything is
    computed with it, so no description can overflow a calculation, ask for a huge picture or
    keep a paint busy for minutes. Values outside a range become its nearest end.
*/
namespace Ranges
{
constexpr Limits<int> position { -32768, 32768 };       // PosX, PosY
constexpr Limits<int> size { 0, 32768 };                // Width and Height (the Product's too), LabelWidth, ItemWidth, MarginX, MarginY
constexpr Limits<int> columnWidth { 1, 32768 };         // Width of a TableList Column
constexpr Limits<int> rowHeight { 0, 512 };             // ItemHeight, RowHeight, HeaderHeight
constexpr Limits<double> fontHeight { 1.0, 512.0 };     // LabelSize, and the fonts that follow a Label's or CustomComboBox's Height
constexpr Limits<int> shadowRadius { 0, 64 };           // Shadow's radius: the blur's work grows with its cube
constexpr Limits<int> shadowOffset { -128, 128 };       // Shadow's dx and dy
constexpr Limits<int> frameCount { 1, 1024 };           // Frames of film strips and slide pictures
constexpr Limits<int> segmentCount { 0, 1024 };         // a vuMeter's Green, Yellow and Red, each
constexpr int maxListEntries = 1024;                    // Items of a list or menu, Columns of a table; later ones are left out
constexpr Limits<double> sliderValue { -1.0e9, 1.0e9 }; // Min, Max, Default
constexpr Limits<double> sliderStep { 0.0, 1.0e9 };     // Step
constexpr Limits<int> decibels { -200, 200 };           // dbMin, dbMax
constexpr Limits<int> holdTime { 0, 10 };               // HoldTime, in seconds
constexpr Limits<int> animationTime { 0, 10000 };       // AnimationTime, in milliseconds
constexpr Limits<int> spacingPercent { 0, 50 };         // ItemSpacing, in percent of the item height
constexpr Limits<int> midiNote { 0, 127 };              // StartNote, EndNote
constexpr Limits<int> midiChannel { 1, 16 };            // Channel
constexpr Limits<int> visibleNotes { 1, 128 };          // VisibleNotes
constexpr Limits<double> opacity { 0.0, 1.0 };          // Opacity
constexpr Limits<int> identifier { std::numeric_limits<int>::min(), std::numeric_limits<int>::max() };   // item IDs and GroupID: only compared
} // namespace Ranges

/** The value limited to the range. */
int limit (int value, Limits<int> range) noexcept;

/** The value limited to the range; a value that is not finite counts as 0. */
double limit (double value, Limits<double> range) noexcept;

/** Leading whitespace, optional "-", then digits up to the first non-digit; no digits give 0.
    Values beyond the integer range are clamped. */
int parseInteger (const juce::String& text);

/** A decimal number with optional sign, fraction and exponent; nothing readable gives 0. */
double parseReal (const juce::String& text);

/** parseInteger, then limit. */
int readInteger (const juce::String& text, Limits<int> range);

/** parseReal, then limit. */
double readReal (const juce::String& text, Limits<double> range);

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

/** "colour,radius,dx,dy"; missing fields read as 0, an empty text means no shadow.
    Radius and offsets are limited to Ranges::shadowRadius and Ranges::shadowOffset. */
Shadow parseShadow (const juce::String& text);

/** Whitespace-separated tokens, a double-quoted token may hold spaces; each trimmed. */
juce::StringArray parseTokenList (const juce::String& text);

/** All character data of an element and its descendants, trimmed, tabs removed. */
juce::String gatherText (const juce::XmlElement& element);

/** The tags of the running program, each followed by a space: "Standalone Linux " here. */
juce::String getPlatformText();

/** Whether a Restriction element hides its widget on a platform (null: never hidden). */
bool isHiddenByRestriction (const juce::XmlElement* restriction, const juce::String& platformText);

/** A font from an embedded font file (or the default font), height widgetHeight - 4, at least 8
    and at most the top of Ranges::fontHeight. */
juce::Font loadFont (const juce::String& face, int widgetHeight);
} // namespace DescriptionValues
