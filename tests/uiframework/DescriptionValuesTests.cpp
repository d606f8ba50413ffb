/*
 * Checks how attribute text from a user-interface description becomes typed values: numbers,
 * booleans, colours, token lists, shadows, fonts, label text and the rule that hides a widget on
 * some platforms. The parsers answer bad text with a fall-back value such as 0 or false, so the
 * tables hold malformed rows beside good ones. Range-limited readers build on that: the text is
 * parsed first, fall-back included, and the result is then moved into its range. The table loops
 * add the input text to the failure message, because the line number is the same for each row. The
 * tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "resources/EmbeddedFonts.h"
#include "uiframework/DescriptionValues.h"

using namespace DescriptionValues;

TEST (DescriptionValues, Integers)
{
    // Reading stops at the first character that cannot continue the number: "12px" gives 12, "1.9"
    // gives 1, and "0x10" gives the 0 before the x. A leading plus is not accepted. Values too
    // large for an int stop at its ends instead of wrapping round.
    const std::pair<const char*, int> cases[] = {
        { "12", 12 }, { "12px", 12 }, { "1.9", 1 }, { "  -7", -7 }, { "-", 0 }, { "", 0 }, { "abc", 0 },
        { "+5", 0 }, { "0x10", 0 }, { "99999999999999", std::numeric_limits<int>::max() },
        { "-99999999999999", std::numeric_limits<int>::min() },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ (parseInteger (text), expected) << text;
}

TEST (DescriptionValues, Reals)
{
    // "1e999" is too large for a double and must come out as 0, not as infinity.
    const std::pair<const char*, double> cases[] = {
        { "1.5", 1.5 }, { "-0.25", -0.25 }, { "2e2", 200.0 }, { "3.5kg", 3.5 }, { "", 0.0 }, { "x", 0.0 }, { "1e999", 0.0 },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_DOUBLE_EQ (parseReal (text), expected) << text;
}

TEST (DescriptionValues, Booleans)
{
    // After leading blanks, the true rows begin with t, y or 1 in either case. "on" does not, so
    // it counts as false.
    const std::pair<const char*, bool> cases[] = {
        { "True", true }, { "true", true }, { "yes", true }, { "Y", true }, { "1", true }, { "  t", true },
        { "False", false }, { "0", false }, { "", false }, { "no", false }, { "on", false },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ (parseBoolean (text), expected) << text;
}

TEST (DescriptionValues, Colours)
{
    // Characters that are not hex digits are passed over, so "ff-20 20 20" reads as FF202020. Six
    // digits leave the alpha byte at 0: "#FF0000" is a fully transparent red, not an opaque one.
    const std::pair<const char*, juce::uint32> cases[] = {
        { "0xFF202020", 0xFF202020 }, { "FF202020", 0xFF202020 }, { "#FF0000", 0x00FF0000 },
        { "FF00FF00", 0xFF00FF00 }, { "", 0x00000000 }, { "0x1FF202020", 0xFF202020 },   // the last 32 bits count
        { "ff-20 20 20", 0xFF202020 }, { "zz", 0x00000000 },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ (parseColour (text).getARGB(), expected) << text;
}

TEST (DescriptionValues, Tokens)
{
    // A run of blanks or tabs separates like a single one, the trailing blank adds no empty token,
    // and quotes hold a token with a space together without becoming part of it.
    EXPECT_EQ (parseTokenList ("Mac  Windows\t\"Standalone Linux\" "), juce::StringArray ({ "Mac", "Windows", "Standalone Linux" }));
    EXPECT_TRUE (parseTokenList ("   ").isEmpty());
}

TEST (DescriptionValues, Shadows)
{
    // The fields are colour, radius, x offset and y offset, so the 3 moves the shadow down.
    const auto full = parseShadow ("0xA0000000,6,0,3");
    EXPECT_TRUE (full.present);
    EXPECT_EQ (full.colour.getARGB(), 0xA0000000u);
    EXPECT_EQ (full.radius, 6);
    EXPECT_EQ (full.offset, juce::Point<int> (0, 3));

    // Fields left out count as 0, and the shadow is still present.
    const auto colourOnly = parseShadow ("0xFF112233");
    EXPECT_TRUE (colourOnly.present);
    EXPECT_EQ (colourOnly.colour.getARGB(), 0xFF112233u);
    EXPECT_EQ (colourOnly.radius, 0);
    EXPECT_EQ (colourOnly.offset, juce::Point<int>());

    // Empty text means no shadow at all, whereas an empty colour field before a comma reads as
    // colour 0.
    EXPECT_FALSE (parseShadow ("").present);
    EXPECT_EQ (parseShadow (",4").colour.getARGB(), 0u);
}

TEST (DescriptionValues, NumbersAreLimitedToTheirRanges)
{
    // Two limits act in turn. "99999999999" first stops at the largest int and is then lowered to
    // 32768 for a position. Ranges that start at 1, such as frameCount and columnWidth, turn a 0
    // into 1.
    const struct { const char* text; Limits<int> range; int expected; } integers[] = {
        { "-2147483648", Ranges::position, -32768 },     { "99999999999", Ranges::position, 32768 },
        { "-5", Ranges::size, 0 },                       { "2147483647", Ranges::size, 32768 },
        { "0", Ranges::columnWidth, 1 },                 { "99999", Ranges::rowHeight, 512 },
        { "2000", Ranges::shadowRadius, 64 },            { "-99999", Ranges::shadowOffset, -128 },
        { "0", Ranges::frameCount, 1 },                  { "2000000000", Ranges::frameCount, 1024 },
        { "2000000000", Ranges::segmentCount, 1024 },    { "-1", Ranges::segmentCount, 0 },
        { "-99999999999", Ranges::decibels, -200 },      { "99999", Ranges::holdTime, 10 },
        { "-250", Ranges::animationTime, 0 },            { "2147483647", Ranges::animationTime, 10000 },
        { "75", Ranges::spacingPercent, 50 },            { "-3", Ranges::midiNote, 0 },
        { "200", Ranges::midiNote, 127 },                { "0", Ranges::midiChannel, 1 },
        { "17", Ranges::midiChannel, 16 },               { "0", Ranges::visibleNotes, 1 },
        { "99999999999", Ranges::identifier, std::numeric_limits<int>::max() },
        { "24", Ranges::size, 24 },                      { "-12", Ranges::position, -12 },
    };

    for (const auto& c : integers)
        EXPECT_EQ (readInteger (c.text, c.range), c.expected) << c.text << " in " << c.range.lowest << "..." << c.range.highest;

    // A huge but finite number goes to the end of its range, as "1e30" does to 512, while "1e999"
    // is not finite and becomes 0 before the range is applied.
    const struct { const char* text; Limits<double> range; double expected; } reals[] = {
        { "1e11", Ranges::sliderValue, 1.0e9 },      { "-1e300", Ranges::sliderValue, -1.0e9 },
        { "1e999", Ranges::sliderValue, 0.0 },       { "0.25", Ranges::sliderValue, 0.25 },
        { "-4", Ranges::sliderStep, 0.0 },           { "1e300", Ranges::sliderStep, 1.0e9 },
        { "1e30", Ranges::fontHeight, 512.0 },       { "0", Ranges::fontHeight, 1.0 },
        { "15", Ranges::fontHeight, 15.0 },          { "2.5", Ranges::opacity, 1.0 },
        { "-1", Ranges::opacity, 0.0 },
    };

    for (const auto& c : reals)
        EXPECT_DOUBLE_EQ (readReal (c.text, c.range), c.expected) << c.text;

    // Not finite counts as 0, which the range then limits.
    EXPECT_DOUBLE_EQ (limit (std::numeric_limits<double>::quiet_NaN(), Ranges::sliderValue), 0.0);
    // Infinity ends at the lowest font height, not the highest: it becomes 0 first, and the range
    // raises that to 1.
    EXPECT_DOUBLE_EQ (limit (std::numeric_limits<double>::infinity(), Ranges::fontHeight), 1.0);

    // Each shadow field is limited separately: the radius to 0...64, and here the offsets to -128
    // and 128.
    const auto shadow = parseShadow ("0xFF000000,2000,-99999999999,2147483647");
    EXPECT_EQ (shadow.radius, 64);
    EXPECT_EQ (shadow.offset, juce::Point<int> (-128, 128));
    EXPECT_EQ (parseShadow ("0xFF000000,-9").radius, 0);

    // The limits hold for the finished height, which is not the number asked for: the Fonts test
    // below gets 26 from 30. Both ends of int must pass through that calculation and still land on
    // 512 and 8.
    EXPECT_FLOAT_EQ (loadFont ({}, std::numeric_limits<int>::max()).getHeight(), 512.0f);
    EXPECT_FLOAT_EQ (loadFont ({}, std::numeric_limits<int>::min()).getHeight(), 8.0f);
}

TEST (DescriptionValues, LabelTextIsGatheredTrimmedWithoutTabs)
{
    // Text inside nested elements is joined in document order, so "Desk" and "top" form one word.
    // The line breaks and tabs around the label disappear, and the braces stay.
    const auto xml = juce::parseXML ("<Parameter>\n\t <Label Color=\"0\">\t{Desk<b>top</b>}\t</Label>\n</Parameter>");
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (gatherText (*xml), "{Desktop}");
}

TEST (DescriptionValues, RestrictionRule)
{
    // One row: the restriction element as XML, or null for a widget that has none, and the
    // platform text it is judged against.
    struct Case
    {
        const char* restriction;
        const char* platform;
        bool hidden;
    };

    // To be shown, a widget needs a ShowIf token found in the platform text and no HideIf token
    // found there. On "Standalone Mac " the ShowIf "Standalone" matches, but the HideIf "Mac"
    // matches too and wins.
    const Case cases[] = {
        { nullptr, "Standalone Linux ", false },
        { "<Restriction ShowIf=\"Standalone\"/>", "Standalone Linux ", false },
        { "<Restriction HideIf=\"Mac\"/>", "Standalone Windows ", true },            // no ShowIf: hidden everywhere
        { "<Restriction ShowIf=\"Standalone\" HideIf=\"Mac\"/>", "Standalone Windows ", false },
        { "<Restriction ShowIf=\"Standalone\" HideIf=\"Mac\"/>", "Standalone Mac ", true },
        { "<Restriction ShowIf=\"Win\"/>", "Standalone Windows ", false },             // substring test
        { "<Restriction ShowIf=\"windows\"/>", "Standalone Windows ", true },          // case-sensitive
        { "<Restriction ShowIf='\"\"'/>", "Standalone Linux ", false },               // an empty token matches all
        { "<Restriction/>", "Standalone Linux ", true },
        { "<Restriction ShowIf=\"iOS Android\"/>", "Standalone Linux ", true },
        { "<Restriction ShowIf=\"Linux\"/>", "Standalone Linux ", false },
    };

    for (const auto& c : cases)
    {
        // The null pointer reaches the function on purpose: no restriction must mean not hidden.
        // parseXML also returns null for malformed text, so a mistyped row would be judged like
        // the row without a restriction.
        const auto xml = c.restriction != nullptr ? juce::parseXML (c.restriction) : nullptr;
        EXPECT_EQ (isHiddenByRestriction (xml.get(), c.platform), c.hidden) << (c.restriction ? c.restriction : "none") << " on " << c.platform;
    }

    // The trailing blank belongs to the text, and the rows above use the same form.
    EXPECT_TRUE (getPlatformText().startsWith ("Standalone "));
   #if JUCE_LINUX
    EXPECT_EQ (getPlatformText(), "Standalone Linux ");
   #endif
}

TEST (DescriptionValues, Fonts)
{
    EXPECT_EQ (loadFont ("DejaVuSans-Bold.ttf", 20).getTypefacePtr()->getStyle(), "Bold");   // an embedded face by file name
    // Compares pointers, so the font must hold the very typeface object that EmbeddedFonts hands
    // out, not an equal copy.
    EXPECT_EQ (loadFont ("DejaVuSansMono-Oblique.ttf", 20).getTypefacePtr().get(), EmbeddedFonts::get (true, false, true).get());
    // 30 gives 26, four less than asked. 5 would fall below the floor of 8 and is raised to it,
    // even though the named file does not exist.
    EXPECT_FLOAT_EQ (loadFont ({}, 30).getHeight(), 26.0f);
    EXPECT_FLOAT_EQ (loadFont ("no-such-font.ttf", 5).getHeight(), 8.0f);
}
