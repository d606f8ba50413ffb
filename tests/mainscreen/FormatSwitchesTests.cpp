/*
 * Checks how output formats are presented as switches and how the chosen ones are remembered.
 * Formats are parsed from small XML entries, then turned into labels and tooltips. A selection is
 * stored as format names, one to a line, and matched against whichever list is loaded; older
 * selections stored as indices are converted to names. Entries that are not usable keep their
 * index in the list but are never switched on, and a limit of 12 switches is passed to the calls
 * that match names or indices.
 */
#include <gtest/gtest.h>

#include "mainscreen/FormatSwitches.h"
#include "resize/FormatCatalog.h"

namespace
{
// Adds the root element, so callers pass only the entries. Unusable entries are returned too,
// which lets tests rely on positions.
juce::Array<OutputFormat> formatsOf (const juce::String& entries)
{
    FormatCatalog catalog;
    EXPECT_TRUE (catalog.loadFromText ("<FORMATS>" + entries + "</FORMATS>"));
    return catalog.getFormats();
}

// The bytes go through fromUTF8 because JUCE's plain constructor from char data expects ASCII.
juce::String dot() { return juce::String::fromUTF8 (" \xc2\xb7 "); }
} // namespace

TEST (FormatSwitches, LabelsShowTheSizeAndWhatIsNotTheDefault)
{
    struct Case
    {
        const char* attributes;
        const char* label;   // " · " written as "|"
    };

    // Type jpeg, background black and fit contain are the defaults, so spelling them out, as
    // "Same" does, adds nothing to the label. Case and outer spaces in the values do not matter: "
    // EXACT " shows as exact, and #12ab3C as #12AB3C.
    const Case cases[] = {
        { "Device=\"Instagram\" Width=\"1080\" Height=\"1080\"", "Instagram (1080 x 1080)" },
        { "Device=\"Same\" Width=\"8\" Height=\"9\" Type=\"jpeg\" Background=\"black\" Fit=\"contain\" Quality=\"85\"", "Same (8 x 9)" },
        { "Device=\"Play Store Icon\" Width=\"512\" Height=\"512\" Type=\"png\" Background=\"transparent\"", "Play Store Icon (512 x 512|PNG|transparent)" },
        { "Device=\"App Store Icon\" Width=\"1024\" Height=\"1024\" Type=\"PNG\" Background=\"white\" Fit=\"cover\"", "App Store Icon (1024 x 1024|PNG|white|cover)" },
        { "Device=\"Web\" Width=\"1600\" Height=\"900\" Type=\"webp\" Quality=\"80\" Background=\"#12ab3C\"", "Web (1600 x 900|WebP|#12AB3C)" },
        { "Device=\"  Stretched  \" Width=\"10\" Height=\"20\" Fit=\" EXACT \"", "Stretched (10 x 20|exact)" },
        { "Device=\"a, b (c)\" Width=\"1\" Height=\"2\" Fit=\"cover\"", "a, b (c) (1 x 2|cover)" },
    };

    for (const auto& c : cases)
    {
        const auto formats = formatsOf ("<FORMAT " + juce::String (c.attributes) + "/>");
        ASSERT_EQ (formats.size(), 1);
        ASSERT_TRUE (formats[0].isUsable()) << formats[0].problem;
        EXPECT_EQ (FormatSwitches::label (formats[0]), juce::String (c.label).replace ("|", dot()));
    }

    // The quality and the folder are for the tooltip.
    const auto web = formatsOf ("<FORMAT Device=\"Web/Mobile\" Width=\"16\" Height=\"9\" Type=\"webp\" Quality=\"80\"/>"
                                "<FORMAT Device=\"Icon\" Width=\"16\" Height=\"16\" Type=\"png\"/><FORMAT Device=\"Plain\" Width=\"1\" Height=\"1\"/>");
    // A slash in the name becomes an underscore in the folder. Quality is mentioned for WebP and
    // JPEG but not for PNG, and an entry without type or quality gets JPEG at 85.
    EXPECT_EQ (FormatSwitches::tooltip (web[0]), "Saved as WebP at quality 80 in the folder Web_Mobile");
    EXPECT_EQ (FormatSwitches::tooltip (web[1]), "Saved as PNG in the folder Icon");
    EXPECT_EQ (FormatSwitches::tooltip (web[2]), "Saved as JPEG at quality 85 in the folder Plain");
}

// A choice made among one list's switches means the same formats in another list, by name.
TEST (FormatSwitches, NamesTurnOnTheirFormatsInAnyList)
{
    const auto custom = formatsOf ("<FORMAT Device=\"Web\" Width=\"10\" Height=\"10\" Type=\"webp\"/>"
                                   "<FORMAT Device=\"Instagram\" Width=\"10\" Height=\"10\"/>"
                                   "<FORMAT Device=\"Icon\" Width=\"10\" Height=\"10\"/>");
    // The built-in text brings its own root element, which is cut off here because formatsOf puts
    // one back.
    const auto builtIn = formatsOf (FormatCatalog::getBuiltInText().fromFirstOccurrenceOf ("<FORMATS>", false, false)
                                        .upToLastOccurrenceOf ("</FORMATS>", false, false));
    // The indices 7 (Instagram) and 10 (VGA) used below depend on this list, and twelve entries
    // just fit the limit, so each has a switch.
    ASSERT_EQ (builtIn.size(), 12);

    const auto chosen = FormatSwitches::namesText ({ custom[0], custom[1] });
    EXPECT_EQ (chosen, "Web\nInstagram");
    EXPECT_EQ (FormatSwitches::indicesForNames (chosen, custom, 12), (juce::Array<int> { 0, 1 }));
    EXPECT_EQ (FormatSwitches::indicesForNames (chosen, builtIn, 12), (juce::Array<int> { 7 })) << "Instagram alone";

    // VGA chosen in the built-in list; Web, which it has no switch for, stays for the custom list.
    const auto stored = FormatSwitches::namesToStore (chosen, { builtIn[7], builtIn[10] }, builtIn, 12);
    EXPECT_EQ (stored, "Instagram\nVGA\nWeb");
    EXPECT_EQ (FormatSwitches::indicesForNames (stored, custom, 12), (juce::Array<int> { 0, 1 }));

    // Instagram switched off in the built-in list is off everywhere.
    EXPECT_EQ (FormatSwitches::namesToStore (stored, { builtIn[10] }, builtIn, 12), "VGA\nWeb");

    struct Case
    {
        const char* what;
        const char* entries;
        const char* names;
        juce::Array<int> on;
    };

    // Each stored name turns on at most one entry, so two formats called A need the name twice. An
    // unusable entry does not use a name up: with a width of 0 at index 0, A goes on to index 1.
    const Case cases[] = {
        { "exact names only", "<FORMAT Device=\"Web\" Width=\"1\" Height=\"1\"/>", "web\nWe\n Web \n", { 0 } },
        { "a name twice turns on two", "<FORMAT Device=\"A\" Width=\"1\" Height=\"1\"/><FORMAT Device=\"A\" Width=\"2\" Height=\"2\"/>", "A\nA", { 0, 1 } },
        { "once turns on the first", "<FORMAT Device=\"A\" Width=\"1\" Height=\"1\"/><FORMAT Device=\"A\" Width=\"2\" Height=\"2\"/>", "A", { 0 } },
        { "unusable passed over", "<FORMAT Device=\"A\" Width=\"0\" Height=\"1\"/><FORMAT Device=\"A\" Width=\"2\" Height=\"2\"/>", "A", { 1 } },
        { "nothing stored", "<FORMAT Device=\"A\" Width=\"1\" Height=\"1\"/>", "", {} },
    };

    for (const auto& c : cases)
        EXPECT_EQ (FormatSwitches::indicesForNames (c.names, formatsOf (c.entries), 12), c.on) << c.what;

    // Past the twelfth entry there is no switch.
    juce::String thirteen;
    // The names run from F0 to F12, so F12 sits at index 12, the first beyond the limit.
    for (int i = 0; i < 13; ++i)
        thirteen << "<FORMAT Device=\"F" << i << "\" Width=\"1\" Height=\"1\"/>";
    EXPECT_TRUE (FormatSwitches::indicesForNames ("F12", formatsOf (thirteen), 12).isEmpty());
}

TEST (FormatSwitches, AnOldIndexSelectionBecomesTheNamesOfItsList)
{
    const auto formats = formatsOf ("<FORMAT Device=\"Good\" Width=\"4\" Height=\"3\"/><FORMAT Device=\"Zero\" Width=\"0\" Height=\"3\"/>"
                                    "<FORMAT Device=\"Other\" Width=\"4\" Height=\"3\"/>");

    struct Case
    {
        const char* selection;
        const char* names;
    };

    // An index counts only when a comma follows it: "0,2" yields Good alone and "0" yields
    // nothing. Names come out in list order without repeats, so "2,0,0," equals "0,2,". In
    // "0,1,5,x,-1,", 1 is the unusable entry, 5 and -1 lie outside the list, and x adds nothing.
    for (const auto& c : { Case { "0,2,", "Good\nOther" }, Case { "2,0,0,", "Good\nOther" }, Case { "0,1,5,x,-1,", "Good" },
                           Case { "0,2", "Good" }, Case { "0", "" }, Case { "", "" } })
        EXPECT_EQ (FormatSwitches::namesForIndices (c.selection, formats, 12), c.names) << c.selection;
}
