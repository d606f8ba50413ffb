/*
 * Holds SafeXmlReader to two promises: text that JUCE's reader cannot cope with is refused with a
 * line and a reason, and all other text gives the same tree as JUCE's reader. The first test lists
 * refused texts and the second compares both readers on accepted ones, so a stricter check has to
 * pass both. The last test sends one such text through BatchCommand, to show that a format file
 * named on the command line goes through the same checks.
 */
#include <gtest/gtest.h>

#include "batch/BatchCommand.h"
#include "core/SafeXmlReader.h"
#include "resources/EmbeddedResources.h"
#include "tests/support/TestHelpers.h"

#include <sstream>

namespace
{
// Puts the innermost text inside the given number of <a> elements: two levels around "x" give
// <a><a>x</a></a>. An element passed as innermost adds one more level.
juce::String nested (int levels, const juce::String& innermost = {})
{
    return juce::String::repeatedString ("<a>", levels) + innermost + juce::String::repeatedString ("</a>", levels);
}
} // namespace

// Unguarded, JUCE's reader spins forever on each instruction followed by text, also when
// reached through a broken reference, a bare attribute value, "< b>" or an entity; it
// overflows the stack on the deep one and reads past the end of "<a>&#x".
TEST (SafeXmlReader, HostileAndMalformedTextIsRefusedWithLineAndReason)
{
    const juce::String instructionThenText ("processing instruction followed by text inside an element");

    const std::pair<juce::String, juce::String> cases[] = {
        { "<?\?><S><?\?>/", "line 1: " + instructionThenText },
        { "<a><?p?>x</a>", "line 1: " + instructionThenText },
        { "<a>text<?p?>more</a>", "line 1: " + instructionThenText },
        { "<a>\n  <?p?>\n  <!-- c --> <?q?>\n  x</a>", "line 2: " + instructionThenText },
        { "<a><b><?p?>&amp;</b></a>", "line 1: " + instructionThenText },
        { nested (50000), "line 1: nesting deeper than 256 levels" },
        { nested (256, "\n<b/>"), "line 2: nesting deeper than 256 levels" },
        { "<?xml version=\"1.0\"", "line 1: unterminated processing instruction" },
        { "<a>\r\n\r\n<!-- x </a>", "line 3: unterminated comment" },
        { "<a>\n<![CDATA[ x ]>\n</a>", "line 2: unterminated CDATA section" },
        { "<!DOCTYPE a [\n<!ELEMENT a ANY>\n", "line 1: unterminated DOCTYPE" },
        { "<a b=\"x>\n</a>", "line 1: unterminated value of attribute b in the tag <a>" },
        { "<a\n b='1'", "line 1: end of input inside the tag <a>" },
        { "<a><b></", "line 1: end of input inside a closing tag" },
        { "<a>\n<b>\n", "line 3: end of input inside <b>, opened on line 2" },
        { "<a>&#x", "line 1: malformed character reference" },
        { "<r a=\"&#x\"/> b=\"><?p?>x</r>", "line 1: malformed character reference" },
        { "<r a='&#1 ;'/>", "line 1: malformed character reference" },
        { "<r a=\"x & y\"/>", "line 1: '&' that starts no reference (write &amp;)" },
        { "<r>&<b><?p?>x;</r>", "line 1: '&' that starts no reference (write &amp;)" },
        { "<r><a b=c d=\"<?p?>x\"></a></r>", "line 1: the value of attribute b in the tag <a> is not in quotes" },
        { "<r><a b/></r>", "line 1: attribute b in the tag <a> has no value" },
        { "<r><a <?p?>></a></r>", "line 1: unexpected character '<' in the tag <a>" },
        { "<r>< b><?p?>x</b></r>", "line 1: '<' is not followed by a tag name" },
        { "<r><!ELEMENT r ANY></r>", "line 1: '<!' starts no comment, CDATA section or DOCTYPE" },
        { "<!DOCTYPE r [\n<!ENTITY e \"<b><?p?>x</b>\">]>\n<r>&e;</r>", "line 2: entity declarations are not supported" },
        // Left to JUCE, whose reader tells no position.
        { "", "not enough input" },
        { "just text", "no XML element found" },
        { "<![CDATA[x]]>", "tag name missing" },
    };

    for (const auto& [text, reason] : cases)
    {
        juce::String error;
        // The message shows just the first 80 characters, since the deepest case is several
        // hundred thousand characters long.
        EXPECT_EQ (SafeXmlReader::parse (text, error), nullptr) << text.substring (0, 80);
        EXPECT_EQ (error, reason) << text.substring (0, 80);
    }
}

TEST (SafeXmlReader, WellFormedTextReadsExactlyAsJuceReadsIt)
{
    const auto fixture = juce::File (PIXOLUNE_FIXTURE_DIR).getChildFile ("GalleryUI.xml");
    // Puts into one document what the checks must let through: instructions before, inside and
    // after the root, comments, CDATA, entities, mixed quotes and CR LF line ends. The
    // instructions inside the element are followed by a tag, a comment or CDATA and not by text,
    // which would be refused. The explicit UTF-8 pointer is needed for the two bytes of the
    // accented letter.
    const auto withEverything = juce::String (juce::CharPointer_UTF8 (
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "<!-- before -->\r\n"
        "<!DOCTYPE r SYSTEM \"r.dtd\">\r\n"
        "<?style href=\"a.css\"?>\r\n"
        "<r a = 'single \"q\" > <' b=\"&amp;&lt;&gt;&quot;&apos;&#65;&#x42;&nbsp;\">\r\n"
        "  caf\xc3\xa9 &amp; text <!-- inside --> more\r\n"
        "  <?p in content?>\r\n"
        "  <![CDATA[ <not> & markup ]]>\r\n"
        "  <?p?><!-- c --><e/>\r\n"
        "</r>\r\n"
        "<!-- after --><?p after?> trailing text"));

    // The last entry is the deepest nesting allowed: 255 levels and <b/> make 256, one less than
    // the refused case in the test above. The entry before it closes its tags in another letter
    // case, which JUCE accepts and this reader must accept too.
    const juce::String cases[] = {
        EmbeddedResources::loadText ("MainUI.xml"),
        EmbeddedResources::loadText ("Formats.xml"),
        fixture.loadFileAsString(),
        withEverything,
        "<!DOCTYPE r [<!ELEMENT r ANY><!ATTLIST r a CDATA #IMPLIED>]><r a=\"1\"/>",
        "<FORMATS><FORMAT Device=\"a\"></format></formats>",
        nested (255, "<b/>"),
    };

    for (const auto& text : cases)
    {
        // This calls JUCE's reader without the checks, so a text that makes it spin or overflow
        // must not be added to the list above.
        const auto expected = juce::parseXML (text);
        ASSERT_NE (expected, nullptr) << text.substring (0, 80);

        // Starts with a leftover text to show that a successful parse clears the error and does
        // not merely leave it untouched.
        juce::String error ("stale");
        const auto actual = SafeXmlReader::parse (text, error);
        ASSERT_NE (actual, nullptr) << error << "\n" << text.substring (0, 80);
        // The false means that the order of the attributes counts as well.
        EXPECT_TRUE (actual->isEquivalentTo (expected.get(), false)) << text.substring (0, 80);
        EXPECT_EQ (error, "");
    }
}

TEST (SafeXmlReader, BatchCommandRefusesTheFuzzersFormatFileAtOnce)
{
    ScopedTempWorkingDirectory cwd;
    const auto file = cwd.dir.getChildFile ("hostile.xml");
    ASSERT_TRUE (file.replaceWithText ("<?\?><S><?\?>/"));

    std::ostringstream out, err;
    // Expects exit code 2 and, further down, an empty normal output: the refusal goes to the error
    // stream, and no part of a list is printed before it.
    EXPECT_EQ (BatchCommand::run ({ "--formats-file", file.getFullPathName(), "--list" }, out, err, false), 2);
    // Compares only as far as the kind of fault, so the rest of the reader's sentence may change
    // without breaking this test.
    EXPECT_NE (err.str().find ((file.getFullPathName() + ": not a format list: line 1: processing instruction").toStdString()), std::string::npos) << err.str();
    EXPECT_EQ (out.str(), "");
}
