/*
 * Tests how an XML list of output formats is found, read and checked, and what is reported when
 * something is wrong with it. The text may come from the settings folder, the working folder, a
 * named file, a string or the built-in list. A source that is no format list makes the load fail
 * with one error, while a faulty entry does not: it stays in its place with its problem text set
 * and adds a line to getProblems. Many tests run a table of cases, loading each into a fresh
 * catalog and comparing whole entries. Tests that call load switch to a temporary working folder
 * before they do, because load looks there.
 */
#include <gtest/gtest.h>

#include "batch/BatchCommand.h"
#include "resize/FormatCatalog.h"
#include "tests/support/OddFiles.h"
#include "tests/support/TestHelpers.h"

#include <functional>
#include <sstream>

#include <BinaryData.h>

// Readable failures; found by argument-dependent lookup, hence outside the namespace.
static void PrintTo (const OutputFormat& format, std::ostream* out)
{
    *out << "{ \"" << format.deviceName << "\", " << format.width << ", " << format.height << ", \"" << format.problem << "\", type "
         << (int) format.type << ", quality " << format.quality << ", background #" << format.background.toDisplayString (true)
         << ", fit " << (int) format.fit << " }";
}

namespace
{
// The expected built-in list, in catalog order. It is compared as a whole vector, so adding,
// removing or moving a built-in format means changing this list too. Only name and size are given;
// the other members must come out of the catalog at their defaults.
const std::vector<OutputFormat> builtInFormats {
    { "iPhone 6.5", 2688, 1242 },   { "iPhone 5.5", 2208, 1242 }, { "iPad Pro 12.9", 2732, 2048 },
    { "macOS App", 1280, 800 },     { "iOS Icon", 1024, 1024 },   { "Android Icon", 512, 512 },
    { "Play Store", 1024, 500 },    { "Instagram", 1080, 1080 },  { "Facebook Cover", 851, 315 },
    { "Full HD", 1920, 1080 },      { "VGA", 800, 600 },          { "Qel Home", 1000, 500 },
};

// Copies the entries into a vector so that one EXPECT_EQ covers count, order and content, and a
// failure prints each entry through PrintTo.
std::vector<OutputFormat> formatsOf (const FormatCatalog& catalog)
{
    return { catalog.getFormats().begin(), catalog.getFormats().end() };
}
}

TEST (FormatCatalog, BuiltInListWhenWorkingDirectoryHasNoFile)
{
    ScopedTempWorkingDirectory cwd;
    FormatCatalog catalog;

    ASSERT_TRUE (catalog.load());
    EXPECT_EQ (formatsOf (catalog), builtInFormats);
    EXPECT_EQ (catalog.getSourceName(), FormatCatalog::builtInSourceName);
    EXPECT_EQ (catalog.getLoadError(), "");
    EXPECT_TRUE (catalog.getProblems().isEmpty());
}

TEST (FormatCatalog, BuiltInTextIsCrLfUtf8WithDeclaration)
{
    const auto text = FormatCatalog::getBuiltInText();
    EXPECT_TRUE (text.startsWith ("<?xml"));
    EXPECT_TRUE (text.contains ("\r\n"));
    // With every CR LF pair taken out, a line feed that is left over would be a bare one, so this
    // proves that the line ends are not mixed.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));
}

TEST (FormatCatalog, WorkingDirectoryFileWinsWithAllEntriesInOrder)
{
    ScopedTempWorkingDirectory cwd;
    // Fifteen entries, more than the twelve built in, each with its own name and size: entry 3 is
    // D3, 103 by 53. A list that was cut short, reordered or merged with the built-in one would
    // fail below.
    juce::String xml ("<?xml version=\"1.0\"?>\n<FORMATS>\n");
    for (int i = 0; i < 15; ++i)
        xml << "  <FORMAT Device=\"D" << i << "\" Width=\"" << (100 + i) << "\" Height=\"" << (50 + i) << "\"/>\n";
    xml << "</FORMATS>\n";
    cwd.dir.getChildFile ("Formats.xml").replaceWithText (xml);

    FormatCatalog catalog;
    ASSERT_TRUE (catalog.load());
    EXPECT_EQ (catalog.getSourceName(), cwd.dir.getChildFile ("Formats.xml").getFullPathName());
    ASSERT_EQ (catalog.size(), 15);
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ (catalog[i], (OutputFormat { "D" + juce::String (i), 100 + i, 50 + i }));
}

TEST (FormatCatalog, Utf16FileWithByteOrderMarkLoadsLikeUtf8)
{
    ScopedTempWorkingDirectory cwd;
    // The accented letter lies outside ASCII, so a loader that merely dropped the zero bytes of
    // UTF-16 would be caught only by a wrong decoding of it; the expected entry holds the same
    // letter.
    const juce::String xml (juce::CharPointer_UTF8 ("<FORMATS><FORMAT Device=\"Caf\xc3\xa9\" Width=\"640\" Height=\"480\"/></FORMATS>"));

    for (const bool bigEndian : { false, true })
    {
        // The byte order mark is written by hand, FF FE for little endian and FE FF for big
        // endian. The code units follow in the same order, as writeShort puts the low byte first.
        // The loop stops at the terminating zero, which does not go into the file.
        juce::MemoryOutputStream out;
        out.writeByte (bigEndian ? (char) 0xfe : (char) 0xff);
        out.writeByte (bigEndian ? (char) 0xff : (char) 0xfe);
        for (auto* p = xml.toUTF16().getAddress(); *p != 0; ++p)
            bigEndian ? out.writeShortBigEndian ((short) *p) : out.writeShort ((short) *p);
        ASSERT_TRUE (cwd.dir.getChildFile ("Formats.xml").replaceWithData (out.getData(), out.getDataSize()));

        FormatCatalog catalog;
        ASSERT_TRUE (catalog.load()) << "big endian: " << bigEndian;
        ASSERT_EQ (catalog.size(), 1);
        EXPECT_EQ (catalog[0], (OutputFormat { juce::CharPointer_UTF8 ("Caf\xc3\xa9"), 640, 480 }));
    }
}

TEST (FormatCatalog, DimensionTexts)
{
    struct Case
    {
        // An empty optional stands for an attribute that is not there, which is reported as
        // missing; an empty string is one that is there but holds no number.
        std::optional<juce::String> text;
        const char* problem;
        int value;
    };

    // Blanks around the digits and leading zeros are accepted, but signs other than a minus,
    // fractions, exponents and units are not. Text that is no number gives 0. A number out of
    // range is still handed back if it fits an int, as 16385 does, and becomes 0 if it does not,
    // as with 2147483648. The longest ones guard against wrapping: 4294967297 is 2^32 + 1 and
    // 18446744073709551617 is 2^64 + 1, and both would turn into a valid 1 if the high bits were
    // lost.
    const Case cases[] = {
        { "1", "", 1 },
        { " 300 ", "", 300 },
        { "\t0640\n", "", 640 },
        { "16384", "", 16384 },
        { "300px", "width \"300px\" is not a whole number", 0 },
        { " 12px", "width \"12px\" is not a whole number", 0 },
        { "1e3", "width \"1e3\" is not a whole number", 0 },
        { "200.9", "width \"200.9\" is not a whole number", 0 },
        { "+5", "width \"+5\" is not a whole number", 0 },
        { "0x10", "width \"0x10\" is not a whole number", 0 },
        { "1 2", "width \"1 2\" is not a whole number", 0 },
        { "abc", "width \"abc\" is not a whole number", 0 },
        { "-", "width \"-\" is not a whole number", 0 },
        { "", "width \"\" is not a whole number", 0 },
        { "  ", "width \"\" is not a whole number", 0 },
        { juce::CharPointer_UTF8 ("\xef\xbc\x91\xef\xbc\x92"), "width \"\xef\xbc\x91\xef\xbc\x92\" is not a whole number", 0 },
        { std::nullopt, "width is missing", 0 },
        { "0", "width 0 is out of range (1 to 16384)", 0 },
        { "-5", "width -5 is out of range (1 to 16384)", -5 },
        { "16385", "width 16385 is out of range (1 to 16384)", 16385 },
        { "2147483647", "width 2147483647 is out of range (1 to 16384)", 2147483647 },
        { "2147483648", "width 2147483648 is out of range (1 to 16384)", 0 },
        { "4294967297", "width 4294967297 is out of range (1 to 16384)", 0 },
        { "18446744073709551617", "width 18446744073709551617 is out of range (1 to 16384)", 0 },
        { "99999999999999999999", "width 99999999999999999999 is out of range (1 to 16384)", 0 },
    };

    for (const auto& c : cases)
    {
        // None of the cases expects 12345, so a call that returned without setting the value would
        // be noticed, also where the result should be 0.
        int value = 12345;
        // The expected text is decoded as UTF-8 because one case quotes full-width digits, which
        // must be refused although they are digits in Unicode.
        EXPECT_EQ (FormatCatalog::checkDimension (c.text, "width", value), juce::String (juce::CharPointer_UTF8 (c.problem))) << c.text.value_or ("(missing)");
        EXPECT_EQ (value, c.value) << c.text.value_or ("(missing)");
    }
}

TEST (FormatCatalog, ReadingRules)
{
    struct Case
    {
        const char* name;
        const char* xml;
        bool loads;
        std::vector<OutputFormat> expected;
    };

    // Problems are joined with semicolons in a fixed order, width, height and then name, so the
    // whole text can be compared.
    const juce::String bothMissing ("width is missing; height is missing; has no device name");

    // Tag names match in any case, attribute names only as written. An unusable entry still counts
    // as loaded, with 0 for a side that could not be read, and a list without entries is a good
    // load too. Only a wrong root or broken XML makes loadFromText return false. Entries nested
    // inside another entry are not picked up.
    const Case cases[] = {
        { "usable entry", "<FORMATS><FORMAT Device=\"a\" Width=\"1\" Height=\"2\"/></FORMATS>", true, { { "a", 1, 2, "" } } },
        { "lower-case tags", "<formats><format Device=\"a\" Width=\"1\" Height=\"2\"/></formats>", true, { { "a", 1, 2, "" } } },
        { "mixed-case tags", "<Formats><Format Device=\"a\" Width=\"1\" Height=\"2\"/></Formats>", true, { { "a", 1, 2, "" } } },
        { "attribute names are exact", "<FORMATS><FORMAT device=\"a\" width=\"1\" HEIGHT=\"2\"/></FORMATS>", true, { { "", 0, 0, bothMissing } } },
        { "missing attributes", "<FORMATS><FORMAT/></FORMATS>", true, { { "", 0, 0, bothMissing } } },
        { "blanks around numbers", "<FORMATS><FORMAT Device=\"a\" Width=\" 640 \" Height=\"480 \"/></FORMATS>", true, { { "a", 640, 480, "" } } },
        { "no lax numbers", "<FORMATS><FORMAT Device=\"x\" Width=\" 12px\" Height=\"abc\"/></FORMATS>", true, { { "x", 0, 0, "width \"12px\" is not a whole number; height \"abc\" is not a whole number" } } },
        { "out of range", "<FORMATS><FORMAT Device=\"x\" Width=\"20000\" Height=\"0\"/></FORMATS>", true, { { "x", 20000, 0, "width 20000 is out of range (1 to 16384); height 0 is out of range (1 to 16384)" } } },
        { "blank device", "<FORMATS><FORMAT Device=\" \" Width=\"1\" Height=\"1\"/></FORMATS>", true, { { " ", 1, 1, "has no device name" } } },
        { "unusable entries keep their place",
          "<FORMATS><FORMAT Device=\"a\" Width=\"1\" Height=\"1\"/><FORMAT Device=\"b\" Width=\"1.5\" Height=\"1\"/><FORMAT Device=\"c\" Width=\"3\" Height=\"3\"/></FORMATS>",
          true,
          { { "a", 1, 1, "" }, { "b", 0, 1, "width \"1.5\" is not a whole number" }, { "c", 3, 3, "" } } },
        { "other children and nesting ignored", "<FORMATS><OTHER/><FORMAT Device=\"a\" Width=\"1\" Height=\"1\"><FORMAT Device=\"inner\"/></FORMAT></FORMATS>", true, { { "a", 1, 1, "" } } },
        { "no entries", "<FORMATS></FORMATS>", true, {} },
        { "wrong root", "<FORMAT_LIST><FORMAT Device=\"a\" Width=\"1\" Height=\"1\"/></FORMAT_LIST>", false, {} },
        { "not XML", "Device=a Width=1", false, {} },
        { "empty text", "", false, {} },
        { "unterminated", "<FORMATS><FORMAT Device=\"a\"", false, {} },
    };

    for (const auto& c : cases)
    {
        FormatCatalog catalog;
        // The catalog holds an entry before each case. The cases that fail expect an empty list,
        // so a failed load must drop what an earlier one left behind. This entry has no size,
        // which does not keep the load from succeeding.
        ASSERT_TRUE (catalog.loadFromText ("<FORMATS><FORMAT Device=\"stale\"/></FORMATS>"));
        EXPECT_EQ (catalog.loadFromText (c.xml), c.loads) << c.name;
        EXPECT_EQ (formatsOf (catalog), c.expected) << c.name;
    }
}

// Names reach folder names, switches and terminals: too long, control characters and
// attributes given twice make the entry unusable, with the reason.
TEST (FormatCatalog, DeviceNameRules)
{
    // The attributes go into the XML as they are, so a case can hold character references or give
    // an attribute twice.
    const auto entry = [] (const juce::String& attributes) { return "<FORMATS><FORMAT " + attributes + "/></FORMATS>"; };
    const auto sized = [] (const juce::String& device) { return "Device=\"" + device + "\" Width=\"10\" Height=\"20\""; };
    const auto x = [] (int n) { return juce::String::repeatedString ("x", n); };
    const auto e = juce::String (juce::CharPointer_UTF8 ("\xc3\xa9"));   // two bytes
    // A name that is too long is kept as its first 255 bytes at most, followed by an ellipsis
    // character. The ellipsis comes on top of the limit, which is harmless to the comparison but
    // means that the stored name may be longer than 255 bytes.
    const juce::String cut = x (255) + juce::String::charToString (0x2026);
    const juce::String tooLong ("the device name is longer than 255 bytes");
    const juce::String control ("the device name holds a control character");

    // The limit counts UTF-8 bytes after the blanks around the name are set aside. So 253 letters
    // and a two-byte one make 255 and fit, while 254 and the same letter make 256: the cut then
    // falls before that letter, not through it, and leaves 254. Control characters count only
    // inside the name, and include the two-byte ones above 0x7F. An attribute given twice keeps
    // its first value. The literal before "2J" is split because the 2 would otherwise be read as
    // part of the hex escape.
    const struct
    {
        juce::String attributes;
        OutputFormat expected;
    } cases[] = {
        { sized (x (255)), { x (255), 10, 20, "" } },
        { sized (x (253) + e), { x (253) + e, 10, 20, "" } },
        { sized (" \t" + x (255) + "\n "), { " \t" + x (255) + "\n ", 10, 20, "" } },      // blanks around it do not count
        { sized (" " + x (256) + " "), { cut, 10, 20, tooLong } },
        { sized ("&#10; VGA&#13;&#10;"), { "\n VGA\r\n", 10, 20, "" } },                      // nor line ends there
        { sized (x (256)), { cut, 10, 20, tooLong } },
        { sized (x (254) + e), { x (254) + juce::String::charToString (0x2026), 10, 20, tooLong } },
        { sized (x (300000)), { cut, 10, 20, tooLong } },
        { sized ("a\x1b[31mred"), { "a\x1b[31mred", 10, 20, control } },
        { sized ("tab\tbed"), { "tab\tbed", 10, 20, control } },
        { sized ("line&#10;end"), { "line\nend", 10, 20, control } },
        { sized ("del\x7f"), { "del\x7f", 10, 20, control } },
        { sized (juce::CharPointer_UTF8 ("c1\xc2\x9b" "2J")), { juce::CharPointer_UTF8 ("c1\xc2\x9b" "2J"), 10, 20, control } },
        { sized (juce::CharPointer_UTF8 ("nbsp\xc2\xa0ok")), { juce::CharPointer_UTF8 ("nbsp\xc2\xa0ok"), 10, 20, "" } },
        { sized ("half&#xD800;"), { "half" + juce::String::charToString (0xd800), 10, 20, "the device name holds a surrogate code point, which is no character" } },
        // A raw byte's code point is one byte on disk, so 100 of them are no longer than the limit.
        { sized (juce::String::repeatedString ("&#xDC80;", 100)), { juce::String::repeatedString (juce::String::charToString (0xdc80), 100), 10, 20, "the device name holds a surrogate code point, which is no character" } },
        { sized (x (256) + "\x01"), { cut, 10, 20, tooLong + "; " + control } },
        { "Device=\"a\" Device=\"b\" Width=\"10\" Height=\"20\"", { "a", 10, 20, "Device is given twice" } },
        { "Device=\"a\" Width=\"10\" Width=\"11\" Width=\"12\" Height=\"20\" Background=\"black\" Background=\"white\"", { "a", 10, 20, "Width is given 3 times; Background is given twice" } },
        { "Device=\"a\" Width=\"10\" Height=\"20\" Extra=\"1\" Extra=\"2\"", { "a", 10, 20, "" } },       // what is not read does not matter
        { "Device=\"a\" device=\"b\" Width=\"10\" Height=\"20\"", { "a", 10, 20, "" } },                  // names are exact
    };

    for (const auto& c : cases)
    {
        // Only the start of the attributes is shown on failure, since one case is 300000
        // characters long.
        SCOPED_TRACE (c.attributes.substring (0, 80).toStdString());
        FormatCatalog catalog;
        ASSERT_TRUE (catalog.loadFromText (entry (c.attributes)));
        ASSERT_EQ (catalog.size(), 1);
        EXPECT_EQ (catalog[0], c.expected);
        // An entry gives one problem line at most, even when it has several problems, because they
        // are joined into one text.
        EXPECT_EQ (catalog.getProblems().size(), c.expected.problem.isEmpty() ? 0 : 1);
    }

    // The message names the entry by its shortened name, not by 300000 characters.
    FormatCatalog catalog;
    ASSERT_TRUE (catalog.loadFromText (entry (sized (x (300000)))));
    EXPECT_EQ (catalog.getProblems(), juce::StringArray ("Format 1 \"" + cut + "\": " + tooLong));
}

TEST (FormatCatalog, ProblemLinesNumberEntriesFromOne)
{
    FormatCatalog catalog;
    ASSERT_TRUE (catalog.loadFromText ("<FORMATS>"
                                       "<FORMAT Device=\"ok\" Width=\"1\" Height=\"1\"/>"
                                       "<FORMAT Device=\"Foo\" Width=\"300px\" Height=\"1\"/>"
                                       "<FORMAT Width=\"1\" Height=\"1\"/>"
                                       "<FORMAT Device=\"12&quot;\" Width=\"1\"/>"
                                       "</FORMATS>"));

    // The number is the entry's position in the file, so the good first entry is counted though it
    // has no line of its own. The quotes in the last line are not doubled by mistake: the name is
    // 12" once its entity is decoded, and the message puts quotes around it.
    EXPECT_EQ (catalog.getProblems(), juce::StringArray ({ "Format 2 \"Foo\": width \"300px\" is not a whole number",
                                                           "Format 3 (no name): has no device name",
                                                           "Format 4 \"12\"\": height is missing" }));
}

TEST (FormatCatalog, LoadErrorsNameTheSourceAndTheReason)
{
    const std::pair<const char*, const char*> cases[] = {
        { "not xml at all", "the format text: not a format list: no XML element found" },
        { "", "the format text: not a format list: not enough input" },
        { "<FORMATS><FORMAT></FORMATS>", "the format text: not a format list: line 1: end of input inside <FORMATS>, opened on line 1" },
        { "<?\?><S><?\?>/", "the format text: not a format list: line 1: processing instruction followed by text inside an element" },
        { "<FORMATS>\n<FORMAT Device=\"a\" Width=\"1\" Height=\"1\"/>\n<?p?>x</FORMATS>", "the format text: not a format list: line 3: processing instruction followed by text inside an element" },
        { "<FORMATS>\n<!-- <FORMAT/>", "the format text: not a format list: line 2: unterminated comment" },
        { "<foo><FORMAT/></foo>", "the format text: the root element is <foo>, not <FORMATS>" },
    };

    for (const auto& [xml, error] : cases)
    {
        FormatCatalog catalog;
        EXPECT_FALSE (catalog.loadFromText (xml)) << xml;
        EXPECT_EQ (catalog.getLoadError(), error) << xml;
        EXPECT_EQ (catalog.getSourceName(), FormatCatalog::textSourceName) << xml;

        // The same catalog is used again on purpose: its error text must go with the next good
        // load, or callers would show a stale message.
        ASSERT_TRUE (catalog.loadFromText ("<FORMATS/>"));
        EXPECT_EQ (catalog.getLoadError(), "") << "a good load clears the error";
    }
}

TEST (FormatCatalog, FileErrorsGiveTheFullPathAndNoFallback)
{
    ScopedTempWorkingDirectory cwd;
    const auto file = cwd.dir.getChildFile ("Formats.xml");
    const auto path = file.getFullPathName();
    // One catalog serves all the steps, so each error must replace the one before. The source name
    // is set on failure too, as the path of the file that was tried.
    FormatCatalog catalog;

    ASSERT_TRUE (file.replaceWithText ("<foo/>"));
    EXPECT_FALSE (catalog.load());
    EXPECT_EQ (catalog.getLoadError(), path + ": the root element is <foo>, not <FORMATS>");
    EXPECT_EQ (catalog.getSourceName(), path);

    // An empty file has a message of its own, unlike empty text given to loadFromText, which is
    // reported as too little input.
    ASSERT_TRUE (file.replaceWithText (""));
    EXPECT_FALSE (catalog.load());
    EXPECT_EQ (catalog.getLoadError(), path + ": the file is empty");

    // A folder named like the file exists but cannot be read as text.
    ASSERT_TRUE (file.deleteFile());
    ASSERT_TRUE (file.createDirectory());
    EXPECT_FALSE (catalog.load());
    // A broken file must not lead to the built-in list: the catalog stays empty, and the caller
    // learns which path is at fault.
    EXPECT_TRUE (catalog.isEmpty());
    EXPECT_EQ (catalog.getLoadError(), path + ": a folder, not a file");

    const auto absent = cwd.dir.getChildFile ("absent.xml");
    EXPECT_FALSE (catalog.loadFromFile (absent));
    EXPECT_EQ (catalog.getLoadError(), absent.getFullPathName() + ": the file does not exist");
}

// Each ends at once, in the working folder as named directly: never a wait on a FIFO, a read
// of a device or of a file too large to be a format list, nor garbage from bytes that are not UTF-8.
TEST (FormatCatalog, OnlyARegularTextFileOfAtMostOneMegabyteIsRead)
{
    ScopedTempWorkingDirectory cwd;
    OddFiles odd;
    const auto file = cwd.dir.getChildFile ("Formats.xml");
    const auto path = file.getFullPathName();
    const auto entryOf = [] (int size) { return "<FORMATS><FORMAT Device=\"" + juce::String::repeatedString ("x", size) + "\" Width=\"1\" Height=\"1\"/></FORMATS>"; };
    // The length of the whole text around an empty name. A name of maxFileBytes - frame characters
    // therefore gives a file of exactly maxFileBytes, which is still read, and one character more
    // gives the smallest file that is refused. All of it is ASCII, so characters and bytes are the
    // same number.
    const auto frame = entryOf (0).length();

    const struct
    {
        // Each case builds its file only when its turn comes, since they all use the same path.
        // The function returns void because ASSERT_EQ, used in one of them, needs that; a failed
        // ASSERT there leaves only the lambda, not the test.
        std::function<void()> make;
        const char* error;   // after the path; empty when it loads
    } cases[] = {
        { [&] { odd.fifo (file); }, ": a FIFO, not a regular file" },
        { [&] { OddFiles::link (file); }, ": a device, not a regular file" },
        { [&] { OddFiles::link (file, "/dev/null"); }, ": a device, not a regular file" },
        { [&] { OddFiles::link (file, "/nowhere/Formats.xml"); }, ": a link to nothing" },
        { [&] { file.createDirectory(); }, ": a folder, not a file" },
        { [&] { file.create(); ASSERT_EQ (truncate (path.toRawUTF8(), (off_t) 2 << 30), 0); }, ": larger than 1 MB, the most a formats file may be" },
        { [&] { file.replaceWithText (entryOf ((int) FormatCatalog::maxFileBytes - frame + 1)); }, ": larger than 1 MB, the most a formats file may be" },
        { [&] { file.replaceWithText (entryOf ((int) FormatCatalog::maxFileBytes - frame)); }, "" },
        { [&] { file.replaceWithData ("<FORMATS>\n<FORMAT Device=\"Caf\xe9\"/>", 33); }, ": line 2: not UTF-8 text (byte 0xE9)" },
        { [&] { file.replaceWithData ("<FORMATS/>\0", 11); }, ": line 1: a NUL byte, which text does not hold (UTF-16 needs its byte order mark)" },
    };

    for (const auto& c : cases)
    {
        // Clears the path of whatever the previous case put there, be it a FIFO, a link, a folder
        // or a file, so that the next one can be made.
        file.deleteRecursively();
        c.make();
        SCOPED_TRACE (c.error);

        FormatCatalog catalog;
        // An empty error text marks the cases that load. The exact-size file is among them
        // although its device name is far too long, because that is a problem of the entry and not
        // of the file.
        EXPECT_EQ (catalog.load(), *c.error == 0);
        EXPECT_EQ (catalog.getLoadError(), *c.error == 0 ? juce::String() : path + c.error);
        EXPECT_EQ (catalog.getSourceName(), path);

        std::ostringstream out, err;
        // The same file goes through the command line, where it is named relative to the working
        // folder. The command must end with 2 and print the catalog's own message with the full
        // path, or end with 0 and print nothing to the error stream.
        EXPECT_EQ (BatchCommand::run ({ "--formats-file", "Formats.xml", "--list" }, out, err, false), *c.error == 0 ? 0 : 2);
        EXPECT_EQ (err.str(), *c.error == 0 ? std::string() : ("pixolune-batch: the format definitions could not be read: " + path + c.error + "\n").toStdString());
    }

    EXPECT_FALSE (odd.hadToLetGo());
}

TEST (FormatCatalog, FolderNamesKeepEveryLegalCharacter)
{
    // Folder names are limited to 255 bytes. This one is well past that; the next is one byte
    // short of it, so that a two-byte letter added to it crosses the limit.
    const std::string longName (300, 'x');
    const std::string fits (254, 'x');
    const auto e = std::string (juce::CharPointer_UTF8 ("\xc3\xa9").getAddress());

    // Only the slash is replaced, along with the dots of a name that is just "." or "..", which
    // would mean the folder itself or its parent. Blanks are trimmed again after the cut: 253
    // letters, two blanks and a y are 256 bytes, and cutting the y leaves blanks that go as well.
    // The last case shows the order: cutting and trimming leave a lone dot, which must still
    // become an underscore, so the check for dots has to come after both.
    const std::pair<std::string, std::string> cases[] = {
        { "Full HD", "Full HD" },
        { "iPad Pro 12.9", "iPad Pro 12.9" },
        { "A:B", "A:B" },
        { "AB", "AB" },
        { "A#B", "A#B" },
        { "A@B", "A@B" },
        { "a,b;c", "a,b;c" },
        { "x*?<>|\"'", "x*?<>|\"'" },
        { "C:\\Windows", "C:\\Windows" },
        { "Caf" + e, "Caf" + e },
        { "a/b", "a_b" },
        { "/etc", "_etc" },
        { "../x", ".._x" },
        { ".", "_" },
        { "..", "__" },
        { "...", "..." },
        { ".hidden", ".hidden" },
        { "~", "~" },
        { "~root", "~root" },
        { "  Full HD \t", "Full HD" },
        { "", "" },
        { " \t ", "" },
        { longName, std::string (255, 'x') },
        { fits + e, fits },
        { std::string (253, 'x') + e, std::string (253, 'x') + e },
        { std::string (253, 'x') + "  y", std::string (253, 'x') },
        { ". " + std::string (300, ' ') + "x", "_" },
    };

    // The names are wrapped as UTF-8 explicitly, as a plain char pointer would not be read that
    // way for the accented letters.
    for (const auto& [device, folder] : cases)
        EXPECT_EQ (FormatCatalog::safeFolderName (juce::CharPointer_UTF8 (device.c_str())), juce::String (juce::CharPointer_UTF8 (folder.c_str()))) << device;
}

TEST (FormatCatalog, OutputAttributes)
{
    using Type = OutputFormat::Type;
    using Fit = OutputFormat::Fit;

    struct Case
    {
        const char* attributes;
        Type type;
        int quality;
        juce::Colour background;
        Fit fit;
        const char* problem;
    };

    const auto black = juce::Colours::black, white = juce::Colours::white, clear = juce::Colours::transparentBlack;

    // Values are matched without regard to case and to blanks around them. One that cannot be used
    // leaves the default in place: jpeg, 85, black or contain. A transparent background is
    // different, since it is understood but does not suit jpeg: the entry keeps it and is marked
    // as unusable. Quality with png is refused even when the number is valid, and the entry then
    // shows 85, not 90.
    const Case cases[] = {
        { "", Type::jpeg, 85, black, Fit::contain, "" },
        { "Type=\"jpeg\" Quality=\"85\" Background=\"black\" Fit=\"contain\"", Type::jpeg, 85, black, Fit::contain, "" },
        { "Type=\"PNG\" Background=\"Transparent\" Fit=\"COVER\"", Type::png, 85, clear, Fit::cover, "" },
        { "Type=\" WebP \" Quality=\" 1 \" Background=\"WHITE\" Fit=\"Exact\"", Type::webp, 1, white, Fit::exact, "" },
        { "Type=\"webp\" Background=\"transparent\" Quality=\"100\"", Type::webp, 100, clear, Fit::contain, "" },
        { "Quality=\"40\" Background=\"#1e90FF\"", Type::jpeg, 40, juce::Colour (0xff1e90ff), Fit::contain, "" },
        { "Type=\"png\" Background=\"#000000\"", Type::png, 85, black, Fit::contain, "" },

        { "Type=\"jpg\"", Type::jpeg, 85, black, Fit::contain, "type \"jpg\" is not one of jpeg, png, webp" },
        { "Type=\"\"", Type::jpeg, 85, black, Fit::contain, "type \"\" is not one of jpeg, png, webp" },
        { "Quality=\"0\"", Type::jpeg, 85, black, Fit::contain, "quality 0 is out of range (1 to 100)" },
        { "Quality=\"101\"", Type::jpeg, 85, black, Fit::contain, "quality 101 is out of range (1 to 100)" },
        { "Quality=\"0.9\"", Type::jpeg, 85, black, Fit::contain, "quality \"0.9\" is not a whole number" },
        { "Quality=\"90%\"", Type::jpeg, 85, black, Fit::contain, "quality \"90%\" is not a whole number" },
        { "Type=\"png\" Quality=\"90\"", Type::png, 85, black, Fit::contain, "quality is for jpeg and webp only; PNG is lossless" },
        { "Background=\"red\"", Type::jpeg, 85, black, Fit::contain, "background \"red\" is not black, white, #RRGGBB or transparent" },
        { "Background=\"#fff\"", Type::jpeg, 85, black, Fit::contain, "background \"#fff\" is not black, white, #RRGGBB or transparent" },
        { "Background=\"#12345G\"", Type::jpeg, 85, black, Fit::contain, "background \"#12345G\" is not black, white, #RRGGBB or transparent" },
        { "Background=\"1E90FF\"", Type::jpeg, 85, black, Fit::contain, "background \"1E90FF\" is not black, white, #RRGGBB or transparent" },
        { "Background=\"transparent\"", Type::jpeg, 85, clear, Fit::contain, "a transparent background needs type png or webp" },
        { "Type=\"jpeg\" Background=\"transparent\"", Type::jpeg, 85, clear, Fit::contain, "a transparent background needs type png or webp" },
        { "Fit=\"fill\"", Type::jpeg, 85, black, Fit::contain, "fit \"fill\" is not one of contain, cover, exact" },
        { "Fit=\"\"", Type::jpeg, 85, black, Fit::contain, "fit \"\" is not one of contain, cover, exact" },
        // A wrong type is named alone, not again through the rules that depend on it.
        { "Type=\"gif\" Quality=\"50\" Background=\"transparent\" Fit=\"cover\"", Type::jpeg, 50, clear, Fit::cover, "type \"gif\" is not one of jpeg, png, webp" },
        { "Type=\"tiff\" Quality=\"x\" Background=\"blue\" Fit=\"crop\"", Type::jpeg, 85, black, Fit::contain,
          "type \"tiff\" is not one of jpeg, png, webp; quality \"x\" is not a whole number; "
          "background \"blue\" is not black, white, #RRGGBB or transparent; fit \"crop\" is not one of contain, cover, exact" },
        // Names are exact, like Width and Height: other spellings are not these attributes.
        { "type=\"png\" QUALITY=\"5\" background=\"white\" fit=\"cover\"", Type::jpeg, 85, black, Fit::contain, "" },
    };

    for (const auto& c : cases)
    {
        FormatCatalog catalog;
        ASSERT_TRUE (catalog.loadFromText (juce::String ("<FORMATS><FORMAT Device=\"D\" Width=\"64\" Height=\"48\" ") + c.attributes + "/></FORMATS>"));
        ASSERT_EQ (catalog.size(), 1);

        // The name, size and problem are set here and the rest below, so the comparison also
        // covers members that a case does not mention, which must stay at their defaults.
        OutputFormat expected { "D", 64, 48, c.problem };
        expected.type = c.type;
        expected.quality = c.quality;
        expected.background = c.background;
        expected.fit = c.fit;
        EXPECT_EQ (catalog[0], expected) << c.attributes;
    }

    // WebP's own limit is below the general one, and said only when the size is otherwise fine.
    FormatCatalog catalog;
    // Sides of 16383 pass as WebP and 16384 does not, while PNG takes 16384. The entry of 20000
    // breaks both limits and must get the general message alone.
    ASSERT_TRUE (catalog.loadFromText ("<FORMATS>"
                                       "<FORMAT Device=\"a\" Width=\"16383\" Height=\"16383\" Type=\"webp\"/>"
                                       "<FORMAT Device=\"b\" Width=\"16384\" Height=\"10\" Type=\"webp\"/>"
                                       "<FORMAT Device=\"c\" Width=\"16384\" Height=\"10\" Type=\"png\"/>"
                                       "<FORMAT Device=\"d\" Width=\"20000\" Height=\"10\" Type=\"webp\"/>"
                                       "</FORMATS>"));
    EXPECT_EQ (catalog.getProblems(), juce::StringArray ({ "Format 2 \"b\": WebP sides are limited to 16383 pixels",
                                                           "Format 4 \"d\": width 20000 is out of range (1 to 16384)" }));
}

TEST (FormatCatalog, OutputDescriptionsAndExtensions)
{
    FormatCatalog catalog;
    ASSERT_TRUE (catalog.loadFromText ("<FORMATS>"
                                       "<FORMAT Device=\"a\" Width=\"1\" Height=\"1\"/>"
                                       "<FORMAT Device=\"b\" Width=\"1\" Height=\"1\" Type=\"png\" Background=\"transparent\" Fit=\"cover\"/>"
                                       "<FORMAT Device=\"c\" Width=\"1\" Height=\"1\" Type=\"webp\" Quality=\"70\" Background=\"#1e90ff\"/>"
                                       "<FORMAT Device=\"d\" Width=\"1\" Height=\"1\" Quality=\"85\" Background=\"white\" Fit=\"exact\"/>"
                                       "<FORMAT Device=\"e\" Width=\"1\" Height=\"1\" Enlarge=\"no\" Fit=\"cover\" FileName=\"{name}@2x\"/>"
                                       "</FORMATS>"));
    ASSERT_EQ (catalog.size(), 5);

    // Only what differs from the defaults is described, so a plain jpeg gives an empty text. The
    // fourth entry states quality 85, which is the default, and so it is not mentioned. The colour
    // comes out in upper case although it was written in lower case.
    const std::pair<const char*, const char*> expected[] = {
        { ".jpg", "" }, { ".png", "PNG, transparent, cover" }, { ".webp", "WebP, quality 70, on #1E90FF" }, { ".jpg", "on white, exact" },
        { ".jpg", "cover, not enlarged, named {name}@2x" },
    };

    for (int i = 0; i < catalog.size(); ++i)
    {
        EXPECT_EQ (catalog[i].extension(), expected[i].first) << i;
        EXPECT_EQ (catalog[i].describeOutput(), expected[i].second) << i;
    }
}

TEST (FormatCatalog, TheDocumentedIconFormatsAreReadyToUse)
{
    int size = 0;
    const auto* data = BinaryData::getNamedResource ("help_htm", size);
    ASSERT_NE (data, nullptr);
    const auto help = juce::String::createStringFromData (data, size);
    // Taken as a sibling of the fixture folder and then one level up, the README is looked for two
    // levels above the fixtures.
    const auto readme = juce::File (PIXOLUNE_FIXTURE_DIR).getSiblingFile ("../README.md").loadFileAsString();

    // The help page's example sits in a <pre> block with its own entities, the README's in a code block.
    const auto fromHelp = help.fromFirstOccurrenceOf ("the Play Store icon a PNG with a transparent background", false, false)
                              .fromFirstOccurrenceOf ("<pre>", false, false)
                              .upToFirstOccurrenceOf ("</pre>", false, false)
                              .replace ("&lt;", "<")
                              .replace ("&rt;", ">");
    // The search text includes the start of the XML declaration, to find the right code block, and
    // is dropped from the result with the rest. It is put back in front so that the text is
    // complete again.
    const auto fromReadme = "<?xml" + readme.fromFirstOccurrenceOf ("the Play Store icon a 512", false, false)
                                            .fromFirstOccurrenceOf ("```xml\n<?xml", false, false)
                                            .upToFirstOccurrenceOf ("```", false, false);

    for (const auto& [where, text] : { std::pair ("help page", fromHelp), std::pair ("README", fromReadme) })
    {
        SCOPED_TRACE (where);
        // If the sentence or the block that the searches rely on is reworded, they find nothing.
        // This stops the test with the name of the document at fault before the parser reports
        // something less clear.
        ASSERT_TRUE (text.contains ("Play Store Icon"));

        FormatCatalog catalog;
        ASSERT_TRUE (catalog.loadFromText (text)) << catalog.getLoadError();
        EXPECT_TRUE (catalog.getProblems().isEmpty()) << catalog.getProblems().joinIntoString ("\n");

        // The checks in the loop run only for entries with the right names. Without the count, a
        // document that renamed both icons would pass unchecked.
        int icons = 0;

        for (const auto& format : catalog.getFormats())
        {
            if (format.deviceName == "App Store Icon")
            {
                ++icons;
                EXPECT_EQ (format.type, OutputFormat::Type::png);
                EXPECT_FALSE (format.hasTransparentBackground());
            }
            else if (format.deviceName == "Play Store Icon")
            {
                ++icons;
                EXPECT_EQ (format.type, OutputFormat::Type::png);
                EXPECT_TRUE (format.hasTransparentBackground());
                EXPECT_EQ (format.width, 512);
                EXPECT_EQ (format.height, 512);
            }
        }

        EXPECT_EQ (icons, 2);
    }
}

// The settings folder is the same from a desktop menu and a shell; the working folder comes
// next, the built-in list last, and a file that is there but broken is not passed over.
TEST (FormatCatalog, LooksInTheSettingsFolderThenTheWorkingFolderThenBuiltIn)
{
    // The home folder is replaced as well, so that a formats file in the real settings folder can
    // neither change the result nor be touched.
    ScopedTempHome home;
    ScopedTempWorkingDirectory cwd;
    const auto inSettings = home.dir.getChildFile (".config/Talvorin/Pixolune/Formats.xml");
    const auto inCwd = cwd.dir.getChildFile ("Formats.xml");
    // The order of the list is the order of the search, and the built-in list is not part of it
    // because it is no file.
    ASSERT_EQ (FormatCatalog::searchedFiles(), (juce::Array<juce::File> { inSettings, inCwd }));

    // Loads with a new catalog each time and returns success with the source and the first device
    // name in one text. After a failed load there is no entry, so the text ends with the blank, as
    // the check on the broken file expects.
    const auto loaded = []
    {
        FormatCatalog catalog;
        const auto ok = catalog.load();
        return std::make_pair (ok, catalog.getSourceName() + " " + (catalog.isEmpty() ? juce::String() : catalog[0].deviceName));
    };

    EXPECT_EQ (loaded(), std::make_pair (true, juce::String (FormatCatalog::builtInSourceName) + " iPhone 6.5"));

    // The file in the working folder stays in place for the rest of the test. The later steps
    // therefore also show that the settings folder goes first, and that a broken file there does
    // not lead to this one.
    ASSERT_TRUE (inCwd.replaceWithText ("<FORMATS><FORMAT Device=\"Here\" Width=\"10\" Height=\"10\"/></FORMATS>"));
    EXPECT_EQ (loaded(), std::make_pair (true, inCwd.getFullPathName() + " Here"));

    ASSERT_TRUE (inSettings.getParentDirectory().createDirectory());
    ASSERT_TRUE (inSettings.replaceWithText ("<FORMATS><FORMAT Device=\"Mine\" Width=\"10\" Height=\"10\"/></FORMATS>"));
    EXPECT_EQ (loaded(), std::make_pair (true, inSettings.getFullPathName() + " Mine"));

    ASSERT_TRUE (inSettings.replaceWithText ("not xml"));
    EXPECT_EQ (loaded(), std::make_pair (false, inSettings.getFullPathName() + " ")) << "a broken file of the user's is said, not skipped";

    // A link to nothing is there too.
    ASSERT_TRUE (inSettings.deleteFile());
    // The link is made at the settings path and points to a file that does not exist. An ordinary
    // test for existence follows the link and would say that nothing is there, so the search has
    // to notice the link itself.
    ASSERT_TRUE (home.dir.getChildFile ("nowhere").createSymbolicLink (inSettings, true));
    EXPECT_FALSE (loaded().first);

    // The batch command reads the same place unless it is given a file.
    ASSERT_TRUE (inSettings.deleteFile());
    ASSERT_TRUE (inSettings.replaceWithText ("<FORMATS><FORMAT Device=\"Mine\" Width=\"10\" Height=\"10\"/></FORMATS>"));
    std::ostringstream out, err;
    EXPECT_EQ (BatchCommand::run ({ "--list" }, out, err, false), 0) << err.str();
    EXPECT_NE (out.str().find ("Mine"), std::string::npos) << out.str();
    // New streams, so that the output of the first run cannot satisfy the search for the other
    // name.
    std::ostringstream givenOut, givenErr;
    EXPECT_EQ (BatchCommand::run ({ "--list", "--formats-file", inCwd.getFullPathName() }, givenOut, givenErr, false), 0) << givenErr.str();
    EXPECT_NE (givenOut.str().find ("Here"), std::string::npos) << givenOut.str();
}

TEST (FormatCatalog, MetadataAttribute)
{
    using Mode = MetadataCopy::Mode;

    // A missing attribute means none without a problem, but an empty one is an error. The spelling
    // no-location needs its hyphen, though not its case. When the attribute is given twice, the
    // first value is kept and the entry is marked as unusable.
    const std::tuple<const char*, Mode, const char*> cases[] = {
        { "", Mode::none, "" },
        { "Metadata=\"none\"", Mode::none, "" },
        { "Metadata=\"Copyright\"", Mode::copyright, "" },
        { "Metadata=\" NO-LOCATION \"", Mode::noLocation, "" },
        { "Metadata=\"all\"", Mode::all, "" },
        { "Metadata=\"\"", Mode::none, "metadata \"\" is not one of none, copyright, no-location, all" },
        { "Metadata=\"nolocation\"", Mode::none, "metadata \"nolocation\" is not one of none, copyright, no-location, all" },
        { "Metadata=\"exif\"", Mode::none, "metadata \"exif\" is not one of none, copyright, no-location, all" },
        { "Metadata=\"all\" Metadata=\"none\"", Mode::all, "Metadata is given twice" },
        // The name is exact, like the others.
        { "metadata=\"all\"", Mode::none, "" },
    };

    for (const auto& [attributes, mode, problem] : cases)
    {
        FormatCatalog catalog;
        ASSERT_TRUE (catalog.loadFromText (juce::String ("<FORMATS><FORMAT Device=\"D\" Width=\"64\" Height=\"48\" ") + attributes + "/></FORMATS>"));
        ASSERT_EQ (catalog.size(), 1);
        // Mode and problem are compared one by one because PrintTo does not print the metadata; a
        // failed comparison of whole entries would not show which mode was read.
        EXPECT_EQ (catalog[0].metadata, mode) << attributes;
        EXPECT_EQ (catalog[0].problem, problem) << attributes;
    }
}
