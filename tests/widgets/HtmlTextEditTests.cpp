/*
 * Feeds HTML snippets and the embedded help page to QelHtmlTextEdit and checks the text typed into
 * its juce::TextEditor, along with the fonts, links and pictures that result. Static parsing rules
 * are first checked alone, then together through appendHtml, and lastly the layout and mobile
 * style of the whole view. render() resets the view before each snippet, so one view serves many
 * cases, and link and picture positions refer to the text typed since that reset. Mouse input is
 * imitated by handing events straight to the view's mouseMove and mouseUp.
 */
#include <gtest/gtest.h>

#include "resources/EmbeddedFonts.h"
#include "resources/EmbeddedResources.h"
#include "tests/support/TestHelpers.h"
#include "widgets/QelHtmlTextEdit.h"

namespace
{
using TagAction = QelHtmlTextEdit::TagAction;

/** Records web links instead of starting a browser. */
struct TestHtmlView final : public QelHtmlTextEdit
{
    // The size is set before any text arrives because line breaks, caret positions and picture
    // places depend on the width.
    TestHtmlView (int w = 600, int h = 400)    { setSize (w, h); }

    void openWebLink (const juce::String& url) override    { openedUrls.add (url); }

    juce::StringArray openedUrls;
};

// reset (true) clears text, links and pictures and restores the default style, so nothing left
// open by one snippet, such as an unclosed bold tag, reaches the next.
juce::String render (TestHtmlView& view, const juce::String& html)
{
    view.reset (true);
    view.appendHtml (html);
    return view.getTextEditor()->getText();
}

/** A point inside the character at index (a quarter into it), in the editor's coordinates. */
juce::Point<int> pointInCharacter (const QelHtmlTextEdit& view, int index)
{
    const auto* ed = view.getTextEditor();
    const auto left = ed->getCaretRectangleForCharIndex (index);
    const auto right = ed->getCaretRectangleForCharIndex (index + 1);
    const auto width = right.getY() == left.getY() ? right.getX() - left.getX() : 4;
    return { left.getX() + juce::jmax (1, width / 4), left.getCentreY() };
}

// Sends only the release, since that is the event on which the view follows links. The event names
// the text editor as its source, so the point has to be in the editor's coordinates.
void clickCharacter (QelHtmlTextEdit& view, int index)
{
    view.mouseUp (makeMouseEvent (*view.getTextEditor(), pointInCharacter (view, index).toFloat()));
}

// The distance in pixels between two caret positions. Both must be on one line, so the callers use
// a wide view in which their short texts do not wrap.
int advance (const QelHtmlTextEdit& view, int from, int to)
{
    const auto* ed = view.getTextEditor();
    return ed->getCaretRectangleForCharIndex (to).getX() - ed->getCaretRectangleForCharIndex (from).getX();
}

// Walks from the editor to its viewport, then to the viewport's content holder and on to the
// component that carries the text. This relies on the order in which JUCE nests its children and
// fails if another child comes first.
juce::Component* textHolderOf (const QelHtmlTextEdit& view)
{
    return view.getTextEditor()->getChildComponent (0)->getChildComponent (0)->getChildComponent (0);
}

// The exact background colour of the link tooltip, which nothing else in these views uses, so
// counting such pixels tells whether a tooltip is showing.
bool isBeige (juce::Colour c)    { return c.getRed() == 0xF5 && c.getGreen() == 0xF5 && c.getBlue() == 0xDC; }

} // namespace

//==============================================================================
TEST (HtmlTextEditRules, TagTableFirstMatchingRuleWins)
{
    // Names are compared with upper and lower case kept apart. Some rules want the whole tag, so
    // "b" matches but "b class=..." does not, while others accept attributes, as "li class=..."
    // and "p align=..." show. "a name=..." counts as linkOpen although it leads nowhere; whether a
    // link results is decided later from its target.
    const struct { const char* tag; TagAction action; } cases[] = {
        { "br", TagAction::newLine },            { "br /", TagAction::newLine },
        { "br/", TagAction::none },              { "BR", TagAction::none },
        { "b", TagAction::boldOn },              { "strong", TagAction::boldOn },
        { "/b", TagAction::boldToggle },         { "/strong", TagAction::boldToggle },
        { "B", TagAction::none },                { "b class=\"x\"", TagAction::none },
        { "i", TagAction::italicOn },            { "em", TagAction::italicOn },
        { "/i", TagAction::italicToggle },       { "/em", TagAction::italicToggle },
        { "u", TagAction::underlineOn },         { "/u", TagAction::underlineToggle },
        { "a href=\"x\"", TagAction::linkOpen }, { "a name=\"top\"", TagAction::linkOpen },
        { "a", TagAction::none },                { "/a", TagAction::linkClose },
        { "A HREF=\"x\"", TagAction::none },
        { "font size=\"3\"", TagAction::font },  { "/font", TagAction::fontClose },
        { "small", TagAction::smaller },         { "big", TagAction::bigger },
        { "/small", TagAction::sizeClose },      { "/big", TagAction::sizeClose },
        { "li", TagAction::listItem },           { "li class=\"x\"", TagAction::listItem },
        { "/ul", TagAction::newLine },           { "/ol", TagAction::newLine },
        { "ul", TagAction::none },               { "ol", TagAction::none },
        { "h1", TagAction::heading },            { "h4", TagAction::heading },
        { "h5", TagAction::none },               { "hr", TagAction::none },
        { "/h2", TagAction::headingClose },      { "H2", TagAction::none },
        { "p", TagAction::newLine },             { "p align=\"left\"", TagAction::newLine },
        { "/p", TagAction::newLine },            { "P", TagAction::none },
        { "span style=\"x\"", TagAction::span }, { "/span", TagAction::spanClose },
        { "pre", TagAction::pre },               { "/pre", TagAction::preClose },
        { "PRE", TagAction::none },              { "img src=\"a.png\"", TagAction::image },
        { "img", TagAction::none },              { "!-- comment --", TagAction::none },
    };

    for (const auto& c : cases)
        EXPECT_EQ (QelHtmlTextEdit::classifyTag (c.tag), c.action) << c.tag;
}

TEST (HtmlTextEditRules, EntitiesAndWhitespace)
{
    // A number that stands for no character gives an empty string: 55296 is 0xD800, the first
    // surrogate, 1114112 is 0x110000, one past the last Unicode value, and 99999999999 does not
    // fit in 32 bits. The hexadecimal form "#x41" is not read either.
    const struct { const char* name; juce::String text; } entities[] = {
        { "nbsp", " " },   { "amp", "&" },   { "quot", "\"" }, { "lt", "<" },  { "rt", ">" },
        { "gt", "" },      { "AMP", "" },    { "", "" },       { "#65", "A" }, { "#8364", juce::String::charToString (0x20AC) },
        { "laquo", juce::String::charToString (0xAB) },        { "raquo", juce::String::charToString (0xBB) },
        { "#0", "" },      { "#-1", "" },    { "#x41", "" },   { "#55296", "" }, { "#1114112", "" },
        { "#99999999999", "" },
    };

    for (const auto& e : entities)
        EXPECT_EQ (QelHtmlTextEdit::decodeEntity (e.name), e.text) << e.name;

    // Each row gives the incoming character, the one before it and the character to type, where 0
    // means type nothing. A line break turns into a space, and a space or break following either
    // of them is dropped. Tabs pass through unchanged, whatever came before.
    const struct { juce::juce_wchar c, last, typed; } folds[] = {
        { 'x', 0, 'x' },     { '\n', 0, ' ' },     { ' ', 0, ' ' },
        { '\n', '\n', 0 },   { ' ', '\n', 0 },     { 'x', '\n', 'x' },
        { ' ', ' ', 0 },     { '\n', ' ', 0 },     { '\t', ' ', '\t' },  { '\t', '\n', '\t' },
    };

    for (const auto& f : folds)
        EXPECT_EQ (QelHtmlTextEdit::foldWhitespace (f.c, f.last), f.typed) << (int) f.c << " after " << (int) f.last;
}

TEST (HtmlTextEditRules, AttributesColoursSizesAndNames)
{
    // Values count only in double quotes, so an unquoted one reads as empty, just like a missing
    // attribute. Without a closing quote the value runs to the end of the tag.
    const struct { const char* tag; const char* name; const char* value; } attributes[] = {
        { "img src=\"cancel_w128.png\" width=\"64\"", "src", "cancel_w128.png" },
        { "img src=\"cancel_w128.png\" width=\"64\"", "width", "64" },
        { "img src=cancel.png", "src", "" },
        { "img src=\"unterminated", "src", "unterminated" },
        { "font size=\"5\"", "color", "" },
    };

    for (const auto& a : attributes)
        EXPECT_EQ (QelHtmlTextEdit::quotedAttribute (a.tag, a.name), juce::String (a.value)) << a.tag;

    EXPECT_EQ (QelHtmlTextEdit::linkTarget ("a href=\"page.htm\""), "page.htm");
    EXPECT_EQ (QelHtmlTextEdit::linkTarget ("a href=\"x.htm\" target=\"_blank\""), "x.htm target=_blank");
    // An anchor without href gives an empty target, which is how the reader later tells a plain
    // anchor from a link.
    EXPECT_EQ (QelHtmlTextEdit::linkTarget ("a name=\"top\""), "");

    // The leading # is optional and characters that are not hex digits are skipped. The results
    // match adding 0xFF000000 in 32 bits: six digits become opaque, while 0x80112233 + 0xFF000000
    // wraps round to 0x7F112233.
    const struct { const char* text; juce::uint32 argb; } colours[] = {
        { "#ff0000", 0xFFFF0000 }, { "00ff00", 0xFF00FF00 }, { "#zz0000ff", 0xFF0000FF },
        { "", 0xFF000000 },        { "80112233", 0x7F112233 },
    };

    for (const auto& c : colours)
        EXPECT_EQ (QelHtmlTextEdit::colourFromHex (c.text).getARGB(), c.argb) << c.text;

    // The size is 40 less 4 for each level, so h3 gives 40 - 12 = 28. The row with an attribute
    // expects 40, the value of that sum for level 0.
    const struct { const char* tag; float size; } headings[] = {
        { "h1", 36.0f }, { "h2", 32.0f }, { "h3", 28.0f }, { "h4", 24.0f }, { "h2 class=\"t\"", 40.0f },
    };

    for (const auto& h : headings)
        EXPECT_EQ (QelHtmlTextEdit::headingSize (h.tag), h.size) << h.tag;

    // Every face of the page is an embedded one in the asked weight and slant, whether or not the
    // machine has a font of that name.
    const struct { const char* face; bool monospaced; } faces[] = {
        { "Verdana", false }, { "DejaVu Sans", false }, { "No Such Face 123", false }, { "", false },
        { "<Sans-Serif>", false }, { "<Serif>", false }, { "Times New Roman", false },
        { "<Monospaced>", true }, { "Courier", true }, { "courier new", true }, { "DejaVu Sans Mono", true },
        { "monospace", true }, { " Consolas ", true }, { "Fixedsys", true },
    };

    for (const auto& f : faces)
    {
        // The style is a set of bits: 1 is bold, 2 italic and 4 underlined, so 3 is bold italic
        // and 7 is all three. Underlining has no typeface of its own and is checked on the font
        // alone.
        for (const int style : { 0, 1, 2, 3, 4, 7 })
        {
            const auto font = QelHtmlTextEdit::embeddedFont (f.face, 17.0f, style);
            const auto bold = (style & juce::Font::bold) != 0, italic = (style & juce::Font::italic) != 0;
            // Compares pointers, not names: the font has to use the very typeface object that
            // EmbeddedFonts hands out, so a system font of the same name would not pass.
            EXPECT_EQ (font.getTypefacePtr().get(), EmbeddedFonts::get (f.monospaced, bold, italic).get()) << f.face << " " << style;
            EXPECT_EQ (font.isBold(), bold) << f.face << " " << style;
            EXPECT_EQ (font.isItalic(), italic) << f.face << " " << style;
            EXPECT_EQ (font.isUnderlined(), (style & juce::Font::underlined) != 0) << f.face << " " << style;
            EXPECT_FLOAT_EQ (font.getHeight(), 17.0f) << f.face << " " << style;
        }
    }

    // A width of 0 or less keeps the natural size; otherwise the height follows in proportion and
    // is cut to a whole number, so 300 x 200 at width 100 gives 200 * 100 / 300 = 66. When a side
    // gets too long both shrink: 1 x 1000 at width 100 would be 100000 high, is held at 8192 and
    // so becomes 8 wide. An empty picture stays 0 x 0.
    const struct { int w, h, widthAttr; juce::Point<int> size; } pictures[] = {
        { 128, 128, 0, { 128, 128 } },      { 128, 128, -5, { 128, 128 } },
        { 128, 256, 64, { 64, 128 } },      { 300, 200, 100, { 100, 66 } },
        { 128, 128, 2000000000, { QelHtmlTextEdit::maxPictureSide, QelHtmlTextEdit::maxPictureSide } },
        { 1, 1000, 100, { 8, 8192 } },      { 0, 0, 64, { 0, 0 } },
    };

    for (const auto& p : pictures)
        EXPECT_EQ (QelHtmlTextEdit::pictureSize (p.w, p.h, p.widthAttr), p.size) << p.w << "x" << p.h << " width " << p.widthAttr;
}

TEST (HtmlTextEditRules, InlineStyleDeclarations)
{
    using Decls = QelHtmlTextEdit::StyleDeclarations;
    EXPECT_EQ (QelHtmlTextEdit::parseInlineStyle ("color: #ff0000; font-weight:bold"),
               (Decls { { "color", "#ff0000" }, { "font-weight", "bold" } }));
    // Quotes protect the colon and semicolon inside them and stay part of the value. A piece
    // without a colon, or with two of them outside quotes, is dropped, and the pieces around it
    // still count.
    EXPECT_EQ (QelHtmlTextEdit::parseInlineStyle ("font-family: 'A;B:C'; broken; a:b:c;"),
               (Decls { { "font-family", "'A;B:C'" } }));
    EXPECT_TRUE (QelHtmlTextEdit::parseInlineStyle ("").empty());
}

//==============================================================================
TEST (HtmlTextEditReading, TypedTextOfExamples)
{
    // An opening and a closing p each type a line break, hence the empty line between two
    // paragraphs. An entity does not count as the character before the next one: in "a&nbsp; b"
    // the space after it is typed as well, and in "a &b c; d" the unknown entity types nothing and
    // the following space folds into the earlier one. In pre text spaces and breaks are kept, but
    // a space after it folds into its last one.
    const struct { const char* html; juce::String text; } cases[] = {
        { "a<br />b", "a\nb" },
        { "one\n  two", "one two" },
        { "one\r\ntwo", "one two" },
        { "a\tb", "a\tb" },
        { "\n\nlead", " lead" },
        { "&lt;tag&rt;", "<tag>" },
        { "x &amp; y &quot;q&quot;", "x & y \"q\"" },
        { "a &lt; b", "a < b" },
        { "a&nbsp; b &nbsp;&nbsp;c", "a  b   c" },
        { "ends with space \nnext", "ends with space next" },
        { "a&gt;b", "ab" },
        { "&laquo;q&raquo;&nbsp;&#65;", juce::String::charToString (0xAB) + "q" + juce::String::charToString (0xBB) + " A" },
        { "<p>first</p><p>second</p>", "\nfirst\n\nsecond\n" },
        { "<ul><li>one<li>two</ul>", "\n  - one\n  - two\n" },
        { "<ol><li>a<li>b</ol>", "\n  - a\n  - b\n" },
        { "<h2>Title</h2>Text", "Title\n\nText" },
        { "Intro <h2>Head</h2>", "Intro Head\n\n" },
        { "<B>x</B><BR>y<P>z", "xyz" },
        { "<pre>  a\n\n   b  </pre> c", "  a\n\n   b  c" },
        { "<b>bold</b> <i>it</i> <u>u</u>", "bold it u" },
        { "<a href=\"p.htm\">link</a>.", "link." },
        { "<font size=\"24\" color=\"#00ff00\" face=\"Courier\">g</font>h", "gh" },
        { "<span style=\"color: #ff0000\">r</span>", "r" },
        { "x > y", "x > y" },
        { "<>x", ">x" },
        { "a<b", "a" },
        { "a<b>c<br", "ac" },
        { "a &b c; d", "a d" },
        { "a & b", "a " },
        { "<img src=\"missing.png\">x", "x" },
        { "<img src=\"help.htm\">x", "x" },
        { "", "" },
    };

    // One view serves all rows, so these cases also show that text from an earlier row does not
    // leak into the next.
    TestHtmlView view;

    for (const auto& c : cases)
        EXPECT_EQ (render (view, c.html), c.text) << c.html;
}

TEST (HtmlTextEditReading, FormattingFollowsTags)
{
    struct Look
    {
        const char* html;        // appended after the previous row's html, without a reset
        bool bold, italic, underlined;
        float height;
        bool monospaced;
        juce::uint32 colour;
    };

    // The rows build on each other and cannot be reordered: each first closes what the row before
    // it opened. The third row closes a bold that is not open, which switches bold on, and the
    // fourth row's </strong> switches it off again. The default height is 18, so small gives 18 *
    // 0.75 = 13.5 and big 18 * 1.25 = 22.5.
    const Look steps[] = {
        { "<b>", true, false, false, 18.0f, false, 0xFFFFFFFF },
        { "</b>", false, false, false, 18.0f, false, 0xFFFFFFFF },
        { "</b>", true, false, false, 18.0f, false, 0xFFFFFFFF },   // a lone closing tag toggles
        { "</strong><em>", false, true, false, 18.0f, false, 0xFFFFFFFF },
        { "</i><u>", false, false, true, 18.0f, false, 0xFFFFFFFF },
        { "</u><h2>", false, false, false, 32.0f, false, 0xFFFFFFFF },
        { "</h2><h1>", false, false, false, 36.0f, false, 0xFFFFFFFF },
        { "</h1><small>", false, false, false, 13.5f, false, 0xFFFFFFFF },
        { "</small><big>", false, false, false, 22.5f, false, 0xFFFFFFFF },
        { "</big><pre>", false, false, false, 12.0f, true, 0xFFFFFFFF },
        { "</pre>", false, false, false, 18.0f, false, 0xFFFFFFFF },
        { "<font size=\"24\" color=\"#00ff00\" face=\"Courier\">", false, false, false, 24.0f, true, 0xFF00FF00 },
        { "</font>", false, false, false, 18.0f, false, 0xFFFFFFFF },
        { "<a href=\"x.htm\">", false, false, true, 18.0f, false, 0xFFFFFF00 },
        { "</a>", false, false, false, 18.0f, false, 0xFFFFFFFF },
        { "<a name=\"top\">", false, false, false, 18.0f, false, 0xFFFFFFFF },   // no target: no link look
        { "</a>", false, false, false, 18.0f, false, 0xFFFFFFFF },
        { "<span style=\"font-weight: bold; text-decoration: underline; color: #ff0000; font-size: 30px; font-family: 'Mono Face'\">",
          true, false, true, 30.0f, true, 0xFFFF0000 },
        { "</span>", false, false, false, 18.0f, false, 0xFFFFFFFF },
    };

    TestHtmlView view;
    view.reset (true);

    for (const auto& step : steps)
    {
        view.appendHtml (step.html);
        // This is the font for the next characters to be typed, so a tag can be checked without
        // typing any text after it.
        const auto font = view.getTextEditor()->getFont();
        EXPECT_EQ (font.isBold(), step.bold) << step.html;
        EXPECT_EQ (font.isItalic(), step.italic) << step.html;
        EXPECT_EQ (font.isUnderlined(), step.underlined) << step.html;
        EXPECT_FLOAT_EQ (font.getHeight(), step.height) << step.html;
        EXPECT_EQ (font.getTypefacePtr().get(), EmbeddedFonts::get (step.monospaced, step.bold, step.italic).get()) << step.html;
        EXPECT_EQ (view.getTextEditor()->findColour (juce::TextEditor::textColourId).getARGB(), step.colour) << step.html;
    }

    // reset (false) keeps the style, reset (true) restores the defaults.
    view.appendHtml ("<b><font color=\"#0000ff\">");
    // Bold and the blue colour are deliberately left open here, so that the two kinds of reset
    // give different results.
    view.reset (false);
    EXPECT_TRUE (view.getTextEditor()->getFont().isBold());
    view.reset (true);
    EXPECT_FALSE (view.getTextEditor()->getFont().isBold());
    EXPECT_EQ (view.getTextEditor()->findColour (juce::TextEditor::textColourId), juce::Colours::white);
    EXPECT_EQ (view.getTextEditor()->findColour (juce::TextEditor::backgroundColourId), juce::Colour (0xFF000000));
}

TEST (HtmlTextEditReading, TypedCharactersKeepTheFontOfTheirPlace)
{
    // Wide enough to keep each run of letters on one line, since advance() compares x positions
    // only.
    TestHtmlView view (1000, 300);

    // Bold glyphs are wider, so the caret advance tells which font each word was typed with.
    ASSERT_EQ (render (view, "<b>MMMMMMMM</b>MMMMMMMM"), "MMMMMMMMMMMMMMMM");
    EXPECT_GT (advance (view, 0, 8), advance (view, 8, 16));

    // The heading's characters are 8 to 15 and the two line breaks after it are 16 and 17, so the
    // last word starts at 18 and ends before 26. The heading is 32 high against 18, a ratio of
    // about 1.8, which leaves room above the factor of 1.5 asked for below.
    ASSERT_EQ (render (view, "MMMMMMMM<h2>MMMMMMMM</h2>MMMMMMMM"), "MMMMMMMMMMMMMMMM\n\nMMMMMMMM");
    EXPECT_GT (advance (view, 8, 16), advance (view, 0, 8) * 3 / 2);
    // The words before and after the heading must be equally wide, which shows that the closing
    // tag brought the old font back and that the first word was not restyled.
    EXPECT_EQ (advance (view, 0, 8), advance (view, 18, 26));
    const auto* ed = view.getTextEditor();
    // Character 17 is the break on the empty line. The next word has to start below the bottom of
    // that line, not just below the heading.
    EXPECT_GT (ed->getCaretRectangleForCharIndex (18).getY(),
               ed->getCaretRectangleForCharIndex (17).getBottom()) << "an empty line follows the heading";

    ASSERT_EQ (render (view, "<pre>iiiiMMMM</pre>"), "iiiiMMMM");
    // Narrow and wide letters advance equally only in a monospaced font; the tolerance of 1 allows
    // for caret positions rounded to whole pixels.
    EXPECT_NEAR (advance (view, 0, 4), advance (view, 4, 8), 1) << "pre text is monospaced";
}

TEST (HtmlTextEditReading, LinksAreCharacterRanges)
{
    TestHtmlView view (1000, 300);
    juce::StringArray clicked;
    view.onLinkClicked = [&] (const juce::String& href) { clicked.add (href); };

    // In "Next and web" the links cover characters 0 to 3 and 9 to 11. A link's end is one past
    // its last character, so the expected ranges are 0 to 4 and 9 to 12.
    ASSERT_EQ (render (view, "<a href=\"page2.htm\">Next</a> and <a href=\"https://example.com/\">web</a>"), "Next and web");
    ASSERT_EQ (view.getLinks().size(), 2);
    EXPECT_EQ (view.getLinks()[0].href, "page2.htm");
    EXPECT_EQ (view.getLinks()[0].start, 0);
    EXPECT_EQ (view.getLinks()[0].end, 4);
    EXPECT_EQ (view.getLinks()[1].href, "https://example.com/");
    EXPECT_EQ (view.getLinks()[1].start, 9);
    EXPECT_EQ (view.getLinks()[1].end, 12);

    // Clicking every character in turn also checks the borders: four clicks reach the page
    // handler, three open the web link, and the five characters between them do nothing. A range
    // off by one would change these counts.
    for (int i = 0; i < 12; ++i)
        clickCharacter (view, i);

    EXPECT_EQ (clicked, juce::StringArray ({ "page2.htm", "page2.htm", "page2.htm", "page2.htm" }));
    EXPECT_EQ (view.openedUrls, juce::StringArray ({ "https://example.com/", "https://example.com/", "https://example.com/" }));

    // Links and the typed position belong to the text, so they are cleared even by the reset that
    // keeps the style.
    view.reset (false);
    EXPECT_TRUE (view.getLinks().isEmpty());
    EXPECT_EQ (view.getTextPosition(), 0);
}

TEST (HtmlTextEditReading, LinksCoverTheTextTypedAfterAnyEntity)
{
    const auto smiley = juce::String::charToString (0x1F600);
    // Link ranges have to count the characters that arrive in the editor, not those in the source.
    // In the third row the ampersand and the smiley are one character each, so the link starts at
    // 2; entities that type nothing must not move it at all.
    const struct { const char* html; juce::String text; } cases[] = {
        { "&gt;<a href=\"p.htm\">xy</a> z", "xy z" },                                  // unknown name
        { "&#0;&#x41;&#99999999999;&bogus;<a href=\"p.htm\">xy</a> z", "xy z" },       // no character
        { "&amp;&#128512;<a href=\"p.htm\">xy</a> z", "&" + smiley + "xy z" },          // one beyond 16 bits
        { "&gt;&gt;&gt;<b>b</b>&lt;<a href=\"p.htm\">xy</a> z", "b<xy z" },
    };

    TestHtmlView view (1000, 300);
    juce::StringArray clicked;
    view.onLinkClicked = [&] (const juce::String& href) { clicked.add (href); };

    for (const auto& c : cases)
    {
        const auto text = render (view, c.html);
        ASSERT_EQ (text, c.text) << c.html;
        // If the view's own count drifted from the editor's text, each later link would be shifted
        // by the difference.
        EXPECT_EQ (view.getTextPosition(), text.length()) << c.html;
        ASSERT_EQ (view.getLinks().size(), 1) << c.html;
        EXPECT_EQ (text.substring (view.getLinks()[0].start, view.getLinks()[0].end), "xy") << c.html;

        clicked.clear();
        for (int i = 0; i < text.length(); ++i)
            clickCharacter (view, i);
        // Exactly two hits, one for x and one for y; a shifted range would also react to a
        // neighbour or miss a letter.
        EXPECT_EQ (clicked, juce::StringArray ({ "p.htm", "p.htm" })) << c.html;
    }
}

TEST (HtmlTextEditReading, AnAnchorWithoutTargetIsNoLink)
{
    TestHtmlView view (1000, 300);
    juce::StringArray clicked;
    view.onLinkClicked = [&] (const juce::String& href) { clicked.add (href); };

    // The three anchors in the middle have no href, no attributes and an empty href. Their text is
    // typed like any other, but they add no range and must not disturb the range of the link that
    // follows.
    const auto text = render (view, "<a href=\"a.htm\">A</a> <a name=\"top\">named</a> <a>bare</a> <a href=\"\">empty</a> "
                                    "<a href=\"b.htm\">B</a>");
    ASSERT_EQ (text, "A named bare empty B");
    ASSERT_EQ (view.getLinks().size(), 2);
    EXPECT_EQ (text.substring (view.getLinks()[0].start, view.getLinks()[0].end), "A");
    EXPECT_EQ (text.substring (view.getLinks()[1].start, view.getLinks()[1].end), "B");

    for (int i = 0; i < text.length(); ++i)
        clickCharacter (view, i);
    EXPECT_EQ (clicked, juce::StringArray ({ "a.htm", "b.htm" }));

    // Anchors do not nest: the second one ends the first where it starts.
    const auto nested = render (view, "<a href=\"1.htm\">one <a href=\"2.htm\">two</a> after</a>");
    ASSERT_EQ (view.getLinks().size(), 2);
    EXPECT_EQ (view.getLinks()[0].href, "1.htm");
    EXPECT_EQ (nested.substring (view.getLinks()[0].start, view.getLinks()[0].end), "one ");
    EXPECT_EQ (view.getLinks()[1].href, "2.htm");
    EXPECT_EQ (nested.substring (view.getLinks()[1].start, view.getLinks()[1].end), "two");
    EXPECT_FALSE (view.getTextEditor()->getFont().isUnderlined());
}

TEST (HtmlTextEditView, ReleaseAfterDragScrollOpensNoLink)
{
    TestHtmlView view (400, 100);
    view.setMobileStyle (true);
    juce::StringArray clicked;
    view.onLinkClicked = [&] (const juce::String& href) { clicked.add (href); };
    render (view, "<a href=\"https://example.com/\">web</a> <a href=\"page.htm\">page</a>");

    auto* ed = view.getTextEditor();
    // In the mobile style the last child of the editor is a cover lying over the text, so real
    // mouse events would name it as their source.
    auto* cover = ed->getChildComponent (ed->getNumChildComponents() - 1);

    // In "web page" character 1 belongs to the web link and character 5 to the page link, so both
    // ways of following a link are tried.
    for (const int index : { 1, 5 })
    {
        const auto onLink = pointInCharacter (view, index).toFloat();
        // The release lands exactly on the link while the press was 60 pixels lower. Only the drag
        // sets this apart from a click, so the release point alone must not decide.
        view.mouseUp (makeMouseEvent (*cover, onLink, {}, 1, true, onLink + juce::Point<float> (0.0f, 60.0f)));
    }

    EXPECT_TRUE (view.openedUrls.isEmpty());
    EXPECT_TRUE (clicked.isEmpty());

    // Without the drag the same releases are clicks.
    for (const int index : { 1, 5 })
        view.mouseUp (makeMouseEvent (*cover, pointInCharacter (view, index).toFloat()));

    EXPECT_EQ (view.openedUrls, juce::StringArray ({ "https://example.com/" }));
    EXPECT_EQ (clicked, juce::StringArray ({ "page.htm" }));
}

TEST (HtmlTextEditReading, HoverOverWebLinkShowsPointerAndTooltip)
{
    TestHtmlView view (600, 200);
    render (view, "plain <a href=\"https://example.com/very/long/address\">web</a> <a href=\"page.htm\">page</a>");
    auto* ed = view.getTextEditor();

    // Renders the view afresh on each call, so it reports the state after the latest mouse move.
    // Zero means that no tooltip is visible.
    const auto tooltipPixels = [&] { const auto image = renderComponent (view); return countPixels (image, image.getBounds(), isBeige); };

    // In "plain web page" character 7 is in the web link, 1 in plain text and 12 in the page link.
    // Both links show the pointing hand, but only the web link shows its address.
    view.mouseMove (makeMouseEvent (*ed, pointInCharacter (view, 7).toFloat()));
    EXPECT_TRUE (ed->getMouseCursor() == juce::MouseCursor::PointingHandCursor);
    EXPECT_GT (tooltipPixels(), 1000);

    view.mouseMove (makeMouseEvent (*ed, pointInCharacter (view, 1).toFloat()));
    EXPECT_TRUE (ed->getMouseCursor() == juce::MouseCursor::NormalCursor);
    EXPECT_EQ (tooltipPixels(), 0);

    view.mouseMove (makeMouseEvent (*ed, pointInCharacter (view, 12).toFloat()));
    EXPECT_TRUE (ed->getMouseCursor() == juce::MouseCursor::PointingHandCursor);
    EXPECT_EQ (tooltipPixels(), 0) << "page links have no tooltip";

    // Near the bottom right corner the tooltip is pulled back inside the view.
    view.setSize (120, 60);
    // The first move puts the mouse in the bottom right corner and the second one enters the link,
    // with the view now much smaller than the address is wide.
    view.mouseMove (makeMouseEvent (view, { 118.0f, 58.0f }));
    view.mouseMove (makeMouseEvent (*ed, pointInCharacter (view, 7).toFloat()));
    const auto snapshot = view.createComponentSnapshot (view.getLocalBounds());
    EXPECT_TRUE (isBeige (snapshot.getPixelAt (2, 59 - 12))) << "wide tooltip clamped to the left, 25 px from the bottom";

    view.setShowLinkTooltips (false);
    view.setSize (600, 200);
    // Leaves the link before entering it again, so that the second move is a fresh entry and would
    // bring up a tooltip if they were still on.
    view.mouseMove (makeMouseEvent (*ed, pointInCharacter (view, 1).toFloat()));
    view.mouseMove (makeMouseEvent (*ed, pointInCharacter (view, 7).toFloat()));
    EXPECT_EQ (tooltipPixels(), 0);
}

TEST (HtmlTextEditReading, PicturesMakeRoomInTheText)
{
    TestHtmlView view (600, 400);
    auto* ed = view.getTextEditor();
    render (view, "top<br />");
    // The caret has to be noted before the picture is added, because the line breaks typed for the
    // picture move it down.
    const auto caret = ed->getCaretRectangle();
    view.appendHtml ("<img src=\"cancel_w128.png\" width=\"64\">after");
    const auto text = ed->getText();

    ASSERT_EQ (view.getImages().size(), 1);
    auto* picture = view.getImages()[0];
    // As a child of the component that carries the text, the picture scrolls along with it. Its
    // position is in that component's coordinates, so it is converted before being compared with
    // the editor's caret.
    EXPECT_EQ (picture->getParentComponent(), textHolderOf (view));
    EXPECT_EQ (picture->getName(), "cancel_w128.png");
    EXPECT_EQ (picture->getX(), 5);
    EXPECT_EQ (picture->getWidth(), 64);
    EXPECT_EQ (picture->getHeight(), 64);
    EXPECT_EQ (ed->getLocalPoint (picture, juce::Point<int>()).y, caret.getBottom()) << "hangs below the caret's line";

    ASSERT_TRUE (text.startsWith ("top\n\n"));
    ASSERT_TRUE (text.endsWith ("after"));
    // Between "top" with its own break and the five letters of "after" there may be nothing but
    // line breaks. They make the room for the picture and count towards the text position like
    // typed characters.
    EXPECT_TRUE (text.substring (4, text.length() - 5).containsOnly ("\n"));
    EXPECT_EQ (view.getTextPosition(), text.length());
    EXPECT_GE (ed->getCaretRectangleForCharIndex (text.length() - 5).getY(), picture->getBottom())
        << "the text after a picture starts below it";

    // A width of 0 falls back to the natural 128 pixels. Rendering again empties the picture list,
    // so the pointer taken above is not used from here on.
    render (view, "<img src=\"cancel_w128.png\" width=\"0\">");
    ASSERT_EQ (view.getImages().size(), 1);
    EXPECT_EQ (view.getImages()[0]->getBounds().getWidth(), 128);

    // The number is too large for 32 bits; whatever is read from it, both sides of the picture
    // have to stay within the limit.
    render (view, "<img src=\"cancel_w128.png\" width=\"99999999999\">x");
    ASSERT_EQ (view.getImages().size(), 1);
    EXPECT_LE (view.getImages()[0]->getWidth(), QelHtmlTextEdit::maxPictureSide);
    EXPECT_LE (view.getImages()[0]->getHeight(), QelHtmlTextEdit::maxPictureSide);

    // An unknown file, an empty name, a file that is not a picture and a missing src all leave
    // nothing behind, not even the line breaks that would have made room.
    for (auto* html : { "<img src=\"nothing.png\" width=\"64\">", "<img src=\"\">", "<img src=\"help.htm\" width=\"64\">",
                        "<img width=\"64\">" })
    {
        EXPECT_EQ (render (view, html), "") << html;
        EXPECT_TRUE (view.getImages().isEmpty()) << html;
    }

    view.reset (false);
    EXPECT_TRUE (view.getImages().isEmpty());
}

TEST (HtmlTextEditReading, PictureBelowScrolledTextSitsUnderItsLine)
{
    // A short editor scrolls while typing; the picture must still land under the text line before it.
    TestHtmlView view (300, 80);
    juce::String html;
    // Thirty lines are far more than 80 pixels can show, so the editor has already scrolled by the
    // time the picture is placed.
    for (int i = 0; i < 30; ++i)
        html << "line " << i << "<br />";
    render (view, html + "<img src=\"add_w64.png\">end");

    ASSERT_EQ (view.getImages().size(), 1);
    auto* ed = view.getTextEditor();
    // Both positions are read after this jump, at the same scroll offset, so they can be compared
    // directly.
    ed->moveCaretToTop (false);
    const auto lastLineChar = ed->getText().indexOf ("line 29");
    const auto pictureTopInEditor = ed->getLocalPoint (view.getImages()[0], juce::Point<int>()).y;
    EXPECT_NEAR (pictureTopInEditor, ed->getCaretRectangleForCharIndex (lastLineChar + 8).getBottom(), 1);
}

TEST (HtmlTextEditReading, BadInputNeverStopsTheReader)
{
    TestHtmlView view (500, 300);

    // What has to hold after any input: the view's count of typed characters agrees with the
    // editor, and no link ends before it starts. Empty links are allowed, which is why equality
    // passes.
    const auto checkInvariants = [&] (const juce::String& what)
    {
        EXPECT_EQ (view.getTextEditor()->getTotalNumChars(), view.getTextPosition()) << what;
        for (const auto& link : view.getLinks())
            EXPECT_LE (link.start, link.end) << what;
    };

    // Random bytes, read as 8-bit characters like an embedded page, and random HTML-ish pieces.
    juce::Random random (20260101);
    const char* pieces[] = { "<", ">", "&", ";", "/", " ", "\n", "\r\n", "\t", "b", "a href=\"", "\"", "#", "lt", "rt",
                             "img src=\"cancel_w128.png\" width=\"", "pre", "li", "h2", "font size=\"", "font color=\"",
                             "font face=\"", "span style=\"", "color:#", "font-size:", "px", "'", "small", "big", "9" };

    for (int round = 0; round < 60; ++round)
    {
        juce::String html;

        for (int i = 0; i < 400; ++i)
        {
            if (round % 2 == 0)
                html += juce::String::charToString ((juce::juce_wchar) random.nextInt ({ 1, 256 }));
            else
                html += pieces[random.nextInt ((int) std::size (pieces))];
        }

        // Only every third round restores the default style. The others start with whatever the
        // previous random input left open, which tries the reader in states that well-formed pages
        // rarely produce.
        view.reset (round % 3 == 0);
        view.appendHtml (html);
        checkInvariants ("round " + juce::String (round));
    }

    EXPECT_TRUE (view.createComponentSnapshot (view.getLocalBounds()).isValid());

    juce::String longText;
    for (int i = 0; i < 20000; ++i)
        longText << (i % 1000 == 0 ? "<b>" : "") << "word" << (i % 1000 == 999 ? "</b>" : "") << "\n ";
    // Each word is followed by a break and a space, which fold into one space, so a round adds 4 +
    // 1 = 5 characters. The tags switch bold on and off every 1000 words and type nothing.
    EXPECT_EQ (render (view, longText).length(), 20000 * 5);
    checkInvariants ("long text");

    const auto swallowed = juce::String::repeatedString ("all of this is swallowed ", 4000);
    // What follows the unclosed mark is about 100000 characters long, and it has to vanish without
    // a trace while the text before it stays.
    EXPECT_EQ (render (view, "kept<" + swallowed), "kept") << "an unclosed tag swallows the rest";
    EXPECT_EQ (render (view, "kept&" + swallowed), "kept") << "an & without ; swallows the rest";

    const juce::String open = "<b><i><u><big><small><font size=\"20\" color=\"#00ff00\" face=\"Courier\"><span style=\"color:#ff0000\"><a href=\"x\">";
    const juce::String close = "</a></span></font></small></big></u></i></b>";
    EXPECT_EQ (render (view, juce::String::repeatedString (open, 3000) + "x" + juce::String::repeatedString (close, 3000)), "x");
    // Each new anchor ends the one before it, so 3000 openings give 3000 links. All but the last
    // are empty ranges at position 0, and the last one covers the x.
    EXPECT_EQ (view.getLinks().size(), 3000);

    // A picture under a tiny font needs many blank lines, but a bounded number.
    const auto tiny = render (view, "<font size=\"0\">tiny <img src=\"cancel_w128.png\" width=\"99999\"></font>x");
    EXPECT_TRUE (tiny.startsWith ("tiny ") && tiny.endsWith ("\nx")) << tiny.substring (0, 20);
    // "tiny " and "x" take six characters, which leaves at most maxPictureSide + 1 line breaks:
    // about one for each pixel of the tallest picture, however small the font.
    EXPECT_LE (tiny.length(), QelHtmlTextEdit::maxPictureSide + 7);
    checkInvariants ("tiny font picture");
}

TEST (HtmlTextEditReading, LoadPageShowsAnEmbeddedFileOrNothing)
{
    TestHtmlView view;
    EXPECT_EQ (EmbeddedResources::loadText ("nothing.htm"), "");
    EXPECT_EQ (EmbeddedResources::loadText (""), "");

    render (view, "before");
    EXPECT_FALSE (view.loadPage ("nothing.htm", true));
    EXPECT_FALSE (view.loadPage ("", true));
    // A page that cannot be found leaves the view untouched; clearing the old text before the
    // lookup would fail here.
    EXPECT_EQ (view.getTextEditor()->getText(), "before");

    EXPECT_TRUE (view.loadPage ("help.htm", false));
    EXPECT_TRUE (view.getTextEditor()->getText().startsWith ("Pixolune - batch image resizer\n"));
    // Typing the page moves the caret to its end, so it has to be put back for the page to open at
    // its top.
    EXPECT_EQ (view.getTextEditor()->getCaretPosition(), 0);
}

TEST (HtmlTextEditView, AViewTooNarrowForTextLaysItOutAtTheMinimumWidth)
{
    // At a pixel wide every character was a line: the manual took seconds to load.
    for (const auto width : { 0, 1, 99, 100, 380 })
    {
        TestHtmlView view (width, 300);
        ASSERT_TRUE (view.loadPage ("help.htm", false));
        // The editor takes the larger of the view's width and the minimum, so it may be wider than
        // the view around it. Even a view of width 0 therefore gets the complete text.
        EXPECT_EQ (view.getTextEditor()->getWidth(), juce::jmax (width, QelHtmlTextEdit::minimumTextWidth)) << width;
        EXPECT_TRUE (view.getTextEditor()->getText().startsWith ("Pixolune - batch image resizer\n"));
    }
}

TEST (HtmlTextEditView, ShippedManualRendersInMobileHelpView)
{
    // Set up as the description's help view and the main screen do.
    TestHtmlView view (1014, 576);
    // These settings are made before the page is loaded, so the load runs with the mobile style
    // and its layout already in place.
    view.setBackgroundColour (juce::Colour (0x00000000));
    view.setShowLinkTooltips (false);
    view.getTextEditor()->setScrollbarsShown (false);
    view.setMobileStyle (true);
    juce::StringArray clicked;
    view.onLinkClicked = [&] (const juce::String& href) { clicked.add (href); };
    ASSERT_TRUE (view.loadPage ("help.htm", true));
    auto* ed = view.getTextEditor();
    ed->setColour (juce::TextEditor::highlightColourId, juce::Colour (0xFFFFFF00));
    ed->setColour (juce::TextEditor::highlightedTextColourId, juce::Colour (0xFF000000));

    const auto text = ed->getText();
    EXPECT_TRUE (text.startsWith ("Pixolune - batch image resizer\nMade by Talvorin, 2026\nwww.gnu.org/licenses/gpl-3.0.html\n\n"
                                  "Pixolune is free software under the GNU General Public License"));
    // The example file in the manual is preformatted, so its line breaks, its indentation and the
    // runs of spaces between attributes have to arrive unchanged.
    EXPECT_TRUE (text.contains ("own file:\n\n<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FORMATS>\n"
                                "  <FORMAT Device=\"iPhone 6.5\"      Width=\"2688\"  Height=\"1242\" />\n"));
    EXPECT_TRUE (text.contains ("</FORMATS>\nEach FORMAT line"));
    EXPECT_FALSE (text.contains ("&")) << "every entity of the manual is known";
    EXPECT_FALSE (text.contains ("  \n")) << "no doubled spaces at line ends";

    ASSERT_EQ (view.getLinks().size(), 1);
    EXPECT_EQ (view.getLinks()[0].href, "https://www.gnu.org/licenses/gpl-3.0.html");
    EXPECT_EQ (text.substring (view.getLinks()[0].start, view.getLinks()[0].end), "www.gnu.org/licenses/gpl-3.0.html");

    // Mobile style: the editor is as tall as its text inside a drag-scrolled viewport, under a cover.
    auto* viewport = dynamic_cast<juce::Viewport*> (view.getChildComponent (view.getNumChildComponents() - 1));
    ASSERT_NE (viewport, nullptr);
    EXPECT_EQ (viewport->getViewedComponent(), ed);
    EXPECT_EQ (viewport->getBounds(), view.getLocalBounds());
    // The height follows the text, with some tolerance for margins. It must also exceed the view's
    // 576 pixels, or there would be nothing to scroll.
    EXPECT_NEAR (ed->getHeight(), ed->getTextHeight(), 30) << "the editor is as tall as its text";
    EXPECT_GT (ed->getHeight(), 576);
    // The cover has to be the last child, and so on top, and as large as the whole editor. Text
    // outside it would receive the mouse itself and drags there would not scroll.
    auto* cover = ed->getChildComponent (ed->getNumChildComponents() - 1);
    EXPECT_EQ (cover->getBounds(), ed->getLocalBounds());

    // Clicks reach the view through the cover.
    const auto linkPoint = pointInCharacter (view, view.getLinks()[0].start + 2);
    view.mouseUp (makeMouseEvent (*cover, linkPoint.toFloat()));
    // A web address goes to openWebLink alone; the page handler must stay silent, or one click
    // would be acted on twice.
    EXPECT_EQ (view.openedUrls, juce::StringArray ({ "https://www.gnu.org/licenses/gpl-3.0.html" }));
    EXPECT_TRUE (clicked.isEmpty());

    const auto snapshot = view.createComponentSnapshot (view.getLocalBounds());
    saveArtefact (snapshot, "help-view.png");
    // The editor is as tall as its text, so a picture of it shows the whole manual and not just
    // the part visible in the viewport.
    saveArtefact (ed->createComponentSnapshot (ed->getLocalBounds()), "help-view-full-page.png");

    // Near-white pixels have high brightness and little saturation, which keeps the yellow link
    // out of this count; yellow is counted on its own by its strong red and green and weak blue.
    const auto bright = countPixels (snapshot, snapshot.getBounds(), [] (juce::Colour c) { return c.getBrightness() > 0.6f && c.getSaturation() < 0.2f; });
    const auto yellow = countPixels (snapshot, snapshot.getBounds(), [] (juce::Colour c) { return c.getRed() > 200 && c.getGreen() > 200 && c.getBlue() < 80; });
    EXPECT_GT (bright, 20000) << "text pixels drawn";
    EXPECT_GT (yellow, 100) << "the link is drawn in yellow";
    // The bottom right pixel of the view holds no text, so it shows the bare background.
    EXPECT_EQ (snapshot.getPixelAt (1013, 575), juce::Colour (0xFF000000)) << "black page background";
}
