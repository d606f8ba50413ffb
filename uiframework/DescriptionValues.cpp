/*
 * Turns the text of a UI description into numbers, colours, shadows, token lists and fonts,
 * without keeping state between calls. The parse functions only read text, while the read
 * functions pass what was parsed through limit, so callers get a value inside the given range.
 * Visibility works on plain text: the platform tags form one string, and a Restriction's tokens
 * are searched for in it.
 */
#include "uiframework/DescriptionValues.h"

#include "resources/EmbeddedFonts.h"
#include "resources/EmbeddedResources.h"

namespace DescriptionValues
{
int limit (int value, Limits<int> range) noexcept
{
    return juce::jlimit (range.lowest, range.highest, value);
}

double limit (double value, Limits<double> range) noexcept
{
    // NaN and both infinities become 0 before limiting, because NaN compares false with both ends
    // and would pass through. With fontHeight the result is then 1.0, the lowest value, even for
    // infinity.
    return juce::jlimit (range.lowest, range.highest, std::isfinite (value) ? value : 0.0);
}

int parseInteger (const juce::String& text)
{
    auto p = text.getCharPointer();

    while (p.isWhitespace())
        ++p;

    const bool negative = (*p == '-');
    if (negative)
        ++p;

    juce::int64 value = 0;
    // One more than the largest int, so that the magnitude of the smallest int fits: "-2147483648"
    // reaches 2147483648 and is negated exactly, while the same digits without the sign end as
    // 2147483647. Capping at every digit also keeps value * 10 far inside 64 bits, however long
    // the text is.
    constexpr juce::int64 limit = (juce::int64) std::numeric_limits<int>::max() + 1;

    while (p.isDigit())
    {
        value = juce::jmin (limit, value * 10 + (juce::int64) (*p - '0'));
        ++p;
    }

    value = negative ? -value : value;
    return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(),
                               (juce::int64) std::numeric_limits<int>::max(),
                               value);
}

double parseReal (const juce::String& text)
{
    const auto value = text.getDoubleValue();
    return std::isfinite (value) ? value : 0.0;
}

int readInteger (const juce::String& text, Limits<int> range)
{
    // Text beyond the int range is clamped twice: "99999999999" becomes 2147483647 and then, with
    // Ranges::size, 32768.
    return limit (parseInteger (text), range);
}

double readReal (const juce::String& text, Limits<double> range)
{
    return limit (parseReal (text), range);
}

bool parseBoolean (const juce::String& text)
{
    // Indexing an empty string gives the null character, so empty or blank text is false.
    const auto first = text.trimStart()[0];
    return first == '1' || first == 't' || first == 'T' || first == 'y' || first == 'Y';
}

juce::Colour parseColour (const juce::String& text)
{
    juce::uint32 argb = 0;

    // Characters that are no hex digits are skipped, so in "0xFF2D0F02" the x drops out and the
    // leading 0 is shifted out at the top. Six digits such as "2D0F02" leave alpha at 0, which is
    // fully transparent.
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto digit = juce::CharacterFunctions::getHexDigitValue (*p);
        if (digit >= 0)
            argb = (argb << 4) | (juce::uint32) digit;
    }

    return juce::Colour (argb);
}

Shadow parseShadow (const juce::String& text)
{
    Shadow shadow;

    if (text.isEmpty())
        return shadow;

    juce::StringArray fields;
    // Empty fields keep their place, and an index past the end gives an empty string:
    // "80000000,100,2" yields radius 64 and offset (2, 0).
    fields.addTokens (text, ",", {});

    shadow.present = true;
    shadow.colour = parseColour (fields[0]);
    shadow.radius = readInteger (fields[1], Ranges::shadowRadius);
    shadow.offset = { readInteger (fields[2], Ranges::shadowOffset), readInteger (fields[3], Ranges::shadowOffset) };
    return shadow;
}

juce::StringArray parseTokenList (const juce::String& text)
{
    juce::StringArray raw, tokens;
    raw.addTokens (text, " \t\r\n", "\"");

    // Runs of whitespace leave empty pieces, which are no tokens; a quoted "" is one, and it
    // matches every platform.
    for (const auto& piece : raw)
        if (piece.isNotEmpty())
            tokens.add (piece.trim().unquoted().trim());

    return tokens;
}

juce::String gatherText (const juce::XmlElement& element)
{
    return element.getAllSubText().trim().removeCharacters ("\t");
}

juce::String getPlatformText()
{
    juce::String text ("Standalone ");

   #if JUCE_ANDROID
    text << "Android ";
   #elif JUCE_IOS
    text << "iOS ";
   #else
    #if JUCE_MAC
     text << "Mac ";
    #endif
    #if JUCE_WINDOWS
     text << "Windows ";
    #endif
    #if JUCE_LINUX || JUCE_BSD
     text << "Linux ";
    #endif
   #endif

    return text;
}

bool isHiddenByRestriction (const juce::XmlElement* restriction, const juce::String& platformText)
{
    if (restriction == nullptr)
        return false;

    // Hidden until a ShowIf token matches; HideIf is read second and therefore wins. On
    // "Standalone Windows ", ShowIf="Mac Windows" shows the widget, and adding HideIf="Windows"
    // hides it again. Matching is a case-sensitive substring search.
    bool hidden = true;

    for (const auto& token : parseTokenList (restriction->getStringAttribute ("ShowIf")))
        if (platformText.contains (token))
            hidden = false;

    for (const auto& token : parseTokenList (restriction->getStringAttribute ("HideIf")))
        if (platformText.contains (token))
            hidden = true;

    return hidden;
}

juce::Font loadFont (const juce::String& face, int widgetHeight)
{
    // Stays the default font when no face is named or the named one can't be loaded; only the
    // height is then applied.
    juce::Font font;

    if (face.isNotEmpty())
    {
        int size = 0;

        // An embedded face is the program's shared one, which draws what it lacks with the
        // machine's fonts; a second copy would not, yet JUCE's glyph cache takes it for the same.
        if (auto embedded = EmbeddedFonts::forFileName (face))
            font = juce::Font (embedded);
        else if (const auto* data = EmbeddedResources::find (face, size))
            if (auto typeface = juce::Typeface::createSystemTypefaceFor (data, (size_t) size))
                font = juce::Font (typeface);
    }

    // Computed in double: a height near the integer limits must not overflow.
    const auto height = juce::jlimit (8.0, Ranges::fontHeight.highest, (double) widgetHeight - 4.0);
    return font.withHeight ((float) height);
}
} // namespace DescriptionValues
