/*
 * Shows a small subset of HTML as styled text in a read-only juce::TextEditor, with clickable
 * links and embedded pictures. loadPage fetches a page and hands it to appendHtml, which reads it
 * character by character, gathers plain text into runs and passes each complete tag to handleTag.
 * Tags change the current font and colour, which apply to text inserted afterwards, so waiting
 * text must be flushed before a tag acts. textPosition counts the characters typed so far and has
 * to agree with the editor, because links are stored as character ranges that the mouse handlers
 * look up.
 */
#include "widgets/QelHtmlTextEdit.h"

#include "resources/EmbeddedFonts.h"
#include "resources/EmbeddedResources.h"

#include <cmath>

namespace
{
juce::String toString (const juce::Array<juce::juce_wchar>& chars)
{
    // An empty array may have no storage to point at. The characters carry no terminating zero
    // either, so the count passed below is what ends the read.
    if (chars.isEmpty())
        return {};

    return juce::String (juce::CharPointer_UTF32 (chars.begin()), (size_t) chars.size());
}

bool isUnicodeCharacter (juce::int64 code) noexcept
{
    // Zero would end a string early, and D800 to DFFF are surrogate halves, not characters of
    // their own.
    return code > 0 && code <= 0x10FFFF && ! (code >= 0xD800 && code <= 0xDFFF);
}
} // namespace

//==============================================================================
QelHtmlTextEdit::TagAction QelHtmlTextEdit::classifyTag (const juce::String& t)
{
    // The text is what stood between the angle brackets, and the first match wins. Tags that may
    // carry attributes are compared with a trailing space, so "b" and "br " or "p " and "pre" do
    // not get mixed up.
    if (t.startsWith ("br ") || t == "br")              return TagAction::newLine;
    if (t == "i" || t == "em")                          return TagAction::italicOn;
    if (t == "/i" || t == "/em")                        return TagAction::italicToggle;
    if (t == "b" || t == "strong")                      return TagAction::boldOn;
    if (t == "/b" || t == "/strong")                    return TagAction::boldToggle;
    if (t == "u")                                       return TagAction::underlineOn;
    if (t == "/u")                                      return TagAction::underlineToggle;
    if (t.startsWith ("a "))                            return TagAction::linkOpen;
    if (t == "/a")                                      return TagAction::linkClose;
    if (t.startsWith ("font "))                         return TagAction::font;
    if (t == "/font")                                   return TagAction::fontClose;
    if (t == "small")                                   return TagAction::smaller;
    if (t == "big")                                     return TagAction::bigger;
    if (t == "/small" || t == "/big")                   return TagAction::sizeClose;
    if (t.startsWith ("li"))                            return TagAction::listItem;
    // Only the end of a list breaks the line here; the opening tag falls through to none, since
    // each item starts its own line.
    if (t.startsWith ("/ul") || t.startsWith ("/ol"))   return TagAction::newLine;
    // The digit test keeps "html", "head" and "hr" from counting as headings.
    if (t.startsWith ("h") && t.containsAnyOf ("1234"))  return TagAction::heading;
    if (t.startsWith ("/h") && t.containsAnyOf ("1234")) return TagAction::headingClose;
    // Both ends of a paragraph break the line, so two adjoining paragraphs are separated by two
    // newlines.
    if (t.startsWith ("p ") || t == "p" || t == "/p")   return TagAction::newLine;
    if (t.startsWith ("span "))                         return TagAction::span;
    if (t.startsWith ("/span"))                         return TagAction::spanClose;
    if (t == "pre")                                     return TagAction::pre;
    if (t == "/pre")                                    return TagAction::preClose;
    if (t.startsWith ("img "))                          return TagAction::image;

    return TagAction::none;
}

// Takes the name without "&" and ";". An empty result means the entity is unknown, and appendHtml
// then types nothing for it.
juce::String QelHtmlTextEdit::decodeEntity (const juce::String& name)
{
    if (name == "nbsp")   return " ";
    if (name == "amp")    return "&";
    if (name == "quot")   return "\"";
    if (name == "lt")     return "<";
    if (name == "rt")     return ">";
    if (name == "laquo")  return juce::String::charToString ((juce::juce_wchar) 0x00AB);
    if (name == "raquo")  return juce::String::charToString ((juce::juce_wchar) 0x00BB);

    if (name.startsWithChar ('#'))
    {
        // A code outside Unicode would put broken UTF-8 into the editor, so it types nothing.
        const auto code = name.substring (1).getLargeIntValue();

        // Numeric references are read as decimal: "#65" gives "A". The 64-bit value lets the range
        // check see numbers that would not fit an int.
        if (isUnicodeCharacter (code))
            return juce::String::charToString ((juce::juce_wchar) code);
    }

    return {};
}

juce::juce_wchar QelHtmlTextEdit::foldWhitespace (juce::juce_wchar c, juce::juce_wchar lastChar) noexcept
{
    // A newline is a space like any other, so a line ending in a space does not give two.
    if (c != '\n' && c != ' ')
        return c;

    // Zero tells the caller to drop the character. For "a", space, newline, space, "b", the first
    // space is kept and the other two give 0, so "a b" remains. After an inserted line break,
    // indentation in the source vanishes the same way.
    return (lastChar == '\n' || lastChar == ' ') ? (juce::juce_wchar) 0 : (juce::juce_wchar) ' ';
}

juce::String QelHtmlTextEdit::quotedAttribute (const juce::String& tagText, const juce::String& name)
{
    // The quote is part of the search text, so only double-quoted values are found: in font
    // size="14" the result is 14.
    const auto opening = name + "=\"";

    if (! tagText.contains (opening))
        return {};

    return tagText.fromFirstOccurrenceOf (opening, false, false).upToFirstOccurrenceOf ("\"", false, false);
}

juce::String QelHtmlTextEdit::linkTarget (const juce::String& tagText)
{
    // Takes all of the tag after href= and strips the quotes, so quoted and unquoted targets both
    // work.
    return tagText.fromFirstOccurrenceOf ("href=", false, false).removeCharacters ("\"");
}

juce::Colour QelHtmlTextEdit::colourFromHex (const juce::String& text) noexcept
{
    // The text holds red, green and blue only; the sum makes the colour opaque. "ff8000" becomes
    // 0xffff8000, and an empty text gives black.
    return juce::Colour ((juce::uint32) text.getHexValue32() + 0xFF000000u);
}

float QelHtmlTextEdit::headingSize (const juce::String& tagText)
{
    const auto last = tagText.getLastCharacter();
    const auto level = juce::CharacterFunctions::isDigit (last) ? (int) (last - '0') : 0;
    // "h1" gives (10 - 1) * 4 = 36 and "h4" gives 24. A tag that does not end in a digit counts as
    // level 0 and gives 40.
    return (float) ((10 - level) * 4);
}

QelHtmlTextEdit::StyleDeclarations QelHtmlTextEdit::parseInlineStyle (const juce::String& style)
{
    StyleDeclarations result;
    juce::StringArray parts;
    // The apostrophe is the quote character, so a semicolon or colon inside a quoted font name
    // does not split it.
    parts.addTokens (style, ";", "'");

    for (const auto& part : parts)
    {
        juce::StringArray items;
        items.addTokens (part, ":", "'");

        // A part without exactly one separating colon is dropped, as is the empty one after a
        // final semicolon. "font-size: 14px; color: #ff0000;" gives two pairs, in the order
        // written.
        if (items.size() == 2)
            result.emplace_back (items[0].trim(), items[1].trim());
    }

    return result;
}

juce::Point<int> QelHtmlTextEdit::pictureSize (int imageWidth, int imageHeight, int widthAttribute) noexcept
{
    if (imageWidth <= 0 || imageHeight <= 0)
        return {};

    // Sizes are worked out in double, so a huge width attribute cannot overflow before the limit
    // is applied.
    double w = imageWidth, h = imageHeight;

    if (widthAttribute > 0)
    {
        w = widthAttribute;
        // The height follows the picture's proportions: 400 by 200 with a width attribute of 100
        // becomes 100 by 50.
        h = std::trunc (w * ((double) imageHeight / (double) imageWidth));
    }

    const auto limit = (double) maxPictureSide;

    if (w > limit || h > limit)
    {
        // Both sides shrink by the same factor, which brings the longer one down to the limit and
        // keeps the proportions.
        const auto scale = limit / juce::jmax (w, h);
        w = std::trunc (w * scale);
        h = std::trunc (h * scale);
    }

    return { (int) w, (int) h };
}

// Works out the new scroll position without touching a component. No value means the key is not a
// scroll key and should stay available to others; keyPressed turns that into false.
std::optional<int> QelHtmlTextEdit::scrolledTop (const juce::KeyPress& key, int top, int contentHeight, int viewHeight, int lineHeight)
{
    const auto mods = key.getModifiers();
    const auto shift = mods.isShiftDown();
    const auto ctrl = mods.isCtrlDown() || mods.isCommandDown();
    // A page step leaves one line of overlap, so the reader keeps their place, and is never
    // shorter than one line.
    const auto page = juce::jmax (lineHeight, viewHeight - lineHeight);
    // Content shorter than the view gives 0, which pins the page to its top.
    const auto bottom = juce::jmax (0, contentHeight - viewHeight);

    if (mods.isAltDown())
        return std::nullopt;

    // The key codes are not constants a switch could use.
    const auto code = key.getKeyCode();
    const auto target = [&]() -> std::optional<int>
    {
        if (code == juce::KeyPress::homeKey)   return shift ? std::nullopt : std::optional<int> (0);
        if (code == juce::KeyPress::endKey)    return shift ? std::nullopt : std::optional<int> (bottom);
        if (code == juce::KeyPress::spaceKey)  return ctrl ? std::nullopt : std::optional<int> (shift ? top - page : top + page);

        // The keys below scroll only when pressed without modifiers; Home, End and the space bar
        // have their own rules above.
        if (shift || ctrl)
            return std::nullopt;

        if (code == juce::KeyPress::upKey)       return top - lineHeight;
        if (code == juce::KeyPress::downKey)     return top + lineHeight;
        if (code == juce::KeyPress::pageUpKey)   return top - page;
        if (code == juce::KeyPress::pageDownKey) return top + page;
        return std::nullopt;
    }();

    if (! target.has_value())
        return std::nullopt;

    return juce::jlimit (0, bottom, *target);
}

//==============================================================================
QelHtmlTextEdit::QelHtmlTextEdit()
{
    editor = std::make_unique<juce::TextEditor> (juce::String(), (juce::juce_wchar) 0);
    editor->setScrollbarsShown (false);
    editor->setMultiLine (true, true);
    editor->setReadOnly (true);
    editor->setPopupMenuEnabled (false);
    // keyPressed uses the same factor for its line step; change both together.
    editor->setLineSpacing (1.1f);
    // addPicture reads the left indent back, so pictures line up with the text.
    editor->setIndents (5, 20);
    editor->setColour (juce::TextEditor::outlineColourId, juce::Colour (0x00000000));
    editor->setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0x00000000));
    // Read-only text has nothing to type at; the focus ring shows where the keys go instead.
    editor->setCaretVisible (false);
    editor->setHasFocusOutline (true);

    editor->setColour (juce::TextEditor::highlightColourId,
                       findColour (juce::TextEditor::backgroundColourId).contrasting (1.0f));
    editor->setColour (juce::TextEditor::highlightedTextColourId,
                       findColour (juce::TextEditor::highlightColourId).contrasting (1.0f));

    addAndMakeVisible (*editor);
    // Needs the editor to exist, as it sets the first font and colours on it.
    reset (true);
    resized();
    // Listening to nested children as well brings in the events of the editor, the touch cover and
    // the pictures, which cover this component.
    addMouseListener (this, true);
}

QelHtmlTextEdit::~QelHtmlTextEdit()
{
    removeMouseListener (this);
}

// Positions, links and pictures all refer to the old text, so they go together with it. Without
// resetStyle the next page continues in the font and colours the last one ended with.
void QelHtmlTextEdit::reset (bool resetStyle)
{
    textPosition = 0;
    linkIsOpen = false;
    links.clear();
    images.clear();
    editor->clear();
    editor->setCaretPosition (0);

    if (resetStyle)
    {
        // Saved and current values start out equal, so a closing tag that comes before any opening
        // one restores the defaults.
        currentFace = savedFace = "Verdana";
        currentSize = savedSize = 18.0f;
        currentColour = savedColour = juce::Colour (0xFFFFFFFF);
        styleFlags = 0;
        applyFont();
        editor->setColour (juce::TextEditor::textColourId, juce::Colours::white);
        editor->setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xFF000000));
    }
}

bool QelHtmlTextEdit::loadPage (const juce::String& fileName, bool resetStyle)
{
    const auto text = EmbeddedResources::loadText (fileName);

    // The check comes before the reset, so when no text is found the page now on show stays.
    if (text.isEmpty())
        return false;

    reset (resetStyle);
    // The filter sees the raw HTML before any of it is parsed.
    appendHtml (pageFilter != nullptr ? pageFilter (text) : text);
    editor->moveCaretToTop (false);

    // Keeping the caret in sight can leave the page a little way down; a page starts at its top.
    if (auto* viewport = getPageViewport())
        viewport->setViewPosition (viewport->getViewPositionX(), 0);

    return true;
}

void QelHtmlTextEdit::setBackgroundColour (juce::Colour colour)
{
    // Lasts until the next reset with resetStyle, which puts black back.
    editor->setColour (juce::TextEditor::backgroundColourId, colour);
}

void QelHtmlTextEdit::setMobileStyle (bool shouldUseMobileStyle)
{
    mobileStyle = shouldUseMobileStyle;

    if (mobileStyle)
    {
        // The cover lies on top of the editor and takes the presses in its place. It is added
        // behind the editor's own viewport in the child list, so that viewport stays child 0,
        // where getPageViewport and getTextHolder look for it.
        touchCover = std::make_unique<juce::Component>();
        // The cover shows the editor's cursor, so the pointing hand over links still appears.
        touchCover->setMouseCursor (juce::MouseCursor::ParentCursor);
        editor->addAndMakeVisible (*touchCover);

        // False leaves ownership with the editor's unique_ptr; the viewport must not delete it.
        pageViewport.setViewedComponent (editor.get(), false);
        // Both scroll bars stay hidden, while vertical scrolling remains allowed without a bar and
        // horizontal does not.
        pageViewport.setScrollBarsShown (false, false, true, false);
        pageViewport.setScrollOnDragMode (juce::Viewport::ScrollOnDragMode::all);
        addAndMakeVisible (pageViewport);
    }

    resized();
}

const QelHtmlTextEdit::HtmlLink* QelHtmlTextEdit::findLinkAt (int characterIndex) const noexcept
{
    // The pointer returned leads into the links array and is good only until that array changes.
    for (const auto& link : links)
        if (link.contains (characterIndex))
            return &link;

    return nullptr;
}

//==============================================================================
juce::Font QelHtmlTextEdit::embeddedFont (const juce::String& face, float height, int styleFlags)
{
    // The face name merely selects between the monospaced and the other embedded family. Bold and
    // italic pick a typeface, whereas underlining is a property of the font and is set separately.
    const auto typeface = EmbeddedFonts::get (EmbeddedFonts::isMonospacedName (face),
                                              (styleFlags & juce::Font::bold) != 0,
                                              (styleFlags & juce::Font::italic) != 0);
    auto font = juce::Font (typeface).withHeight (height);
    font.setUnderline ((styleFlags & juce::Font::underlined) != 0);
    return font;
}

void QelHtmlTextEdit::applyFont()
{
    // Affects only text inserted from now on, so it must follow each change of face, size or style
    // flags.
    editor->setFont (embeddedFont (currentFace, currentSize, styleFlags));
}

void QelHtmlTextEdit::setEditorTextColour (juce::Colour colour)
{
    editor->setColour (juce::TextEditor::textColourId, colour);
}

void QelHtmlTextEdit::flushRun (ReadState& state)
{
    // textPosition already counts the waiting run, so it can lie beyond the editor's text, and the
    // editor limits the caret to its end. With 10 characters shown and 5 waiting, 15 becomes 10,
    // and the insertion then brings the text to 15. The caret is set even for an empty run,
    // because direct insertions rely on it.
    editor->setCaretPosition (textPosition);

    if (! state.run.isEmpty())
    {
        editor->insertTextAtCaret (toString (state.run));
        state.run.clearQuick();
    }
}

// Types text that does not come from the run. The run must have been flushed first, or this text
// would land ahead of it; endsLine makes foldWhitespace drop the blanks that follow in the source.
void QelHtmlTextEdit::insertDirect (const juce::String& text, ReadState& state, bool endsLine)
{
    editor->insertTextAtCaret (text);
    textPosition += text.length();

    if (endsLine)
        state.lastChar = '\n';
}

void QelHtmlTextEdit::appendHtml (const juce::String& html)
{
    // Every line end becomes one "\n" at once: removing CR LF pairs alone can join a lone CR
    // to the next pair's LF, which the editor would count as one character and we as two.
    const auto text = html.replace ("\r\n", "\n").replace ("\r", "\n");
    // The reading state lasts for one call, so an unfinished tag or entity is dropped at the end.
    // Styles and an open link are members and carry over to the next call.
    ReadState state;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (c == '<')
        {
            // Text before the tag has to be inserted while its own font and colour are still set.
            flushRun (state);
            state.inTag = true;
            state.tagClosed = false;
            continue;
        }

        if (state.inTag && c == '>')
        {
            // There is no continue here: the closing bracket runs on to the tag check below, which
            // handles the collected text at once.
            state.inTag = false;
            state.tagClosed = true;
        }
        else if (state.inTag)
        {
            state.tag.add (c);
            continue;
        }
        else if (c == '&')
        {
            // A decoded entity is inserted straight into the editor, so the text before it has to
            // be there already.
            flushRun (state);
            state.inEntity = true;
            continue;
        }

        if (state.inEntity)
        {
            if (c != ';')
            {
                state.entity.add (c);
                continue;
            }

            state.inEntity = false;

            if (! state.entity.isEmpty())
            {
                const auto entityName = toString (state.entity);
                const auto decoded = decodeEntity (entityName);

                if (decoded.isNotEmpty())
                {
                    editor->insertTextAtCaret (decoded);
                    textPosition += decoded.length();
                    // The typed character counts for folding, so "a &amp; b" keeps its second space;
                    // a non-breaking space never swallows a following one.
                    state.lastChar = entityName == "nbsp" ? (juce::juce_wchar) 0xA0 : decoded.getLastCharacter();
                }

                state.entity.clearQuick();
                continue;
            }
        }

        if (state.tagClosed && ! state.tag.isEmpty())
        {
            const auto tagText = toString (state.tag);
            state.tag.clearQuick();
            handleTag (tagText, state);
            continue;
        }

        // Preformatted text keeps its spaces and line ends as written.
        const auto typed = state.pre ? c : foldWhitespace (c, state.lastChar);

        if (typed != 0)
        {
            state.run.add (typed);
            state.lastChar = typed;
            // Counted when the character joins the run, not when the run is inserted; flushRun
            // therefore leaves the count alone.
            ++textPosition;
        }
    }

    flushRun (state);
    // Measured after the last insertion, since in mobile style this becomes the editor's height.
    textHeight = editor->getTextHeight();

    if (mobileStyle)
        resized();
}

// Runs after the text before the tag has been flushed. Each saved value is a single slot, not a
// stack: an opening tag overwrites it and the matching closing tag reads it back.
void QelHtmlTextEdit::handleTag (const juce::String& tagText, ReadState& state)
{
    switch (classifyTag (tagText))
    {
        case TagAction::none:
            break;

        case TagAction::newLine:
            insertDirect ("\n", state, true);
            break;

        case TagAction::italicOn:         styleFlags |= juce::Font::italic;      applyFont(); break;
        case TagAction::italicToggle:     styleFlags ^= juce::Font::italic;      applyFont(); break;
        case TagAction::boldOn:           styleFlags |= juce::Font::bold;        applyFont(); break;
        case TagAction::boldToggle:       styleFlags ^= juce::Font::bold;        applyFont(); break;
        case TagAction::underlineOn:      styleFlags |= juce::Font::underlined;  applyFont(); break;
        case TagAction::underlineToggle:  styleFlags ^= juce::Font::underlined;  applyFont(); break;

        case TagAction::linkOpen:
        {
            // An anchor without a target (a name, say) is plain text.
            const auto target = tagText.contains ("href=") ? linkTarget (tagText) : juce::String();

            if (target.isEmpty())
                break;

            // Anchors do not nest: a new one ends the open one where it starts.
            if (linkIsOpen)
                finishLink();
            else
                savedColour = currentColour;

            styleFlags = juce::Font::underlined;
            applyFont();
            // The link colour goes to the editor alone; currentColour still holds the colour of
            // the surrounding text.
            setEditorTextColour (linkColour);
            currentHref = target;
            linkStart = textPosition;
            linkIsOpen = true;
            break;
        }

        case TagAction::linkClose:
            // Without an open link there is no valid start or target, so a stray closing tag adds
            // nothing.
            if (! linkIsOpen)
                break;

            styleFlags &= ~juce::Font::underlined;
            applyFont();
            setEditorTextColour (savedColour);
            finishLink();
            break;

        case TagAction::font:
            // The three attributes are independent, and each one saves its old value just before
            // replacing it.
            if (tagText.contains ("size="))
            {
                savedSize = currentSize;
                currentSize = quotedAttribute (tagText, "size").getFloatValue();
                applyFont();
            }

            if (tagText.contains ("color="))
            {
                savedColour = currentColour;
                currentColour = colourFromHex (quotedAttribute (tagText, "color"));
                setEditorTextColour (currentColour);
            }

            if (tagText.contains ("face="))
            {
                savedFace = currentFace;
                currentFace = quotedAttribute (tagText, "face");
                applyFont();
            }
            break;

        case TagAction::fontClose:
            currentFace = savedFace;
            currentSize = savedSize;
            applyFont();
            currentColour = savedColour;
            setEditorTextColour (currentColour);
            break;

        case TagAction::smaller:
            savedSize = currentSize;
            // From 18, small gives 13.5 and big gives 22.5. The closing tags restore the saved
            // size rather than reversing the factor.
            currentSize *= 0.75f;
            applyFont();
            break;

        case TagAction::bigger:
            savedSize = currentSize;
            currentSize *= 1.25f;
            applyFont();
            break;

        case TagAction::sizeClose:
            currentSize = savedSize;
            applyFont();
            break;

        case TagAction::listItem:
            // Five characters, all counted in textPosition. The item's text continues on this
            // line, so it is not marked as ended.
            insertDirect ("\n  - ", state, false);
            break;

        case TagAction::heading:
            savedSize = currentSize;
            currentSize = headingSize (tagText);
            applyFont();
            break;

        case TagAction::headingClose:
            currentSize = savedSize;
            // The normal size returns first, so the two newlines are not typed in heading size.
            applyFont();
            insertDirect ("\n\n", state, true);
            break;

        case TagAction::span:
            if (tagText.contains ("style"))
                applyInlineStyle (quotedAttribute (tagText, "style"));
            break;

        case TagAction::spanClose:
            currentSize = savedSize;
            currentColour = savedColour;
            currentFace = savedFace;
            styleFlags = 0;
            applyFont();
            setEditorTextColour (currentColour);
            break;

        case TagAction::pre:
            state.pre = true;
            styleFlags = 0;
            // Face and size must be saved before the next two assignments replace them, since the
            // closing tag restores both.
            savedFace = currentFace;
            savedSize = currentSize;
            currentFace = juce::Font::getDefaultMonospacedFontName();
            currentSize = 12.0f;
            applyFont();
            break;

        case TagAction::preClose:
            state.pre = false;
            currentSize = savedSize;
            currentFace = savedFace;
            applyFont();
            break;

        case TagAction::image:
            addPicture (tagText, state);
            break;
    }
}

void QelHtmlTextEdit::finishLink()
{
    // For "See " followed by a link on "this", the start is 4 and the position now is 8, one past
    // the last character. A link that is never closed does not get here and stays unclickable.
    links.add ({ currentHref, linkStart, textPosition });
    linkIsOpen = false;
}

void QelHtmlTextEdit::applyInlineStyle (const juce::String& style)
{
    // All three are saved whether or not the style changes them, because the closing span restores
    // all three.
    savedSize = currentSize;
    savedColour = currentColour;
    savedFace = currentFace;

    for (const auto& [name, value] : parseInlineStyle (style))
    {
        if (name == "text-decoration")
        {
            if (value.contains ("underline"))
                styleFlags |= juce::Font::underlined;
        }
        else if (name == "font-weight")
        {
            if (value.contains ("bold"))
                styleFlags |= juce::Font::bold;
        }
        else if (name == "font-size")
        {
            // Only pixel sizes are understood: "14px" gives 14, and other units leave the size
            // unchanged.
            if (value.contains ("px"))
                currentSize = (float) value.replace ("px", "").getIntValue();
        }
        else if (name == "font-family")
        {
            currentFace = value.removeCharacters ("'");
        }
        else if (name == "color")
        {
            currentColour = colourFromHex (value.removeCharacters ("#"));
            setEditorTextColour (currentColour);
        }
    }

    // Applied once after the loop, so the order of the font declarations does not matter.
    applyFont();
}

juce::Component* QelHtmlTextEdit::getTextHolder() const
{
    // The editor's viewport, its content holder, then the component that draws the text.
    juce::Component* c = editor.get();

    // Depends on the order of children inside juce::TextEditor. A missing child gives null, which
    // ends the walk and makes addPicture skip the picture.
    for (int depth = 0; depth < 3 && c != nullptr; ++depth)
        c = c->getChildComponent (0);

    return c;
}

// A picture is a component laid over the text, not part of it; newlines typed afterwards reserve
// the room it covers.
void QelHtmlTextEdit::addPicture (const juce::String& tagText, ReadState& state)
{
    const auto src = quotedAttribute (tagText, "src");

    // A resource that is not a picture has no size to scale by; it is skipped like a missing one.
    const auto image = EmbeddedResources::loadImage (src);

    if (! image.isValid())
        return;

    auto* holder = getTextHolder();

    if (holder == nullptr)
        return;

    const auto widthAttribute = tagText.contains ("width") ? quotedAttribute (tagText, "width").getIntValue() : 0;
    const auto shownSize = pictureSize (image.getWidth(), image.getHeight(), widthAttribute);

    // The caret rectangle is relative to the scrolled editor; the picture lives in the scrolling text.
    const auto caret = editor->getCaretRectangle();
    // Converting into the text component's coordinates makes the picture scroll along with the
    // text.
    const auto top = holder->getLocalPoint (editor.get(), caret.getBottomLeft()).y;

    // The images array owns the picture, while the holder only shows it; reset deletes it by
    // clearing the array.
    auto* picture = images.add (std::make_unique<juce::ImageComponent> (src));
    picture->setImage (image);
    picture->setBounds (editor->getLeftIndent(), top, shownSize.x, shownSize.y);
    holder->addAndMakeVisible (picture);

    // The first newline ends the line the picture hangs below; the rest must cover its whole height.
    const auto lines = 1 + (int) std::ceil ((double) shownSize.y / (double) juce::jmax (1, caret.getHeight()));
    // A picture 100 high with a caret height of 21 takes 1 + 5 = 6 newlines. They count in
    // textPosition, so links after the picture keep their right places.
    insertDirect (juce::String::repeatedString ("\n", lines), state, true);
}

//==============================================================================
void QelHtmlTextEdit::resized()
{
    // Narrower than a few words, every character would wrap onto a line of its own, and laying
    // out a page that way takes seconds; a narrower view shows the left of the text instead.
    editor->setBounds (0, 0, juce::jmax (getWidth(), minimumTextWidth), mobileStyle ? textHeight : getHeight());

    if (touchCover != nullptr)
    {
        // The editor's bounds must be set first, because the cover copies them. The viewport takes
        // the visible area, and the editor inside it may be much taller.
        touchCover->setBounds (editor->getLocalBounds());
        pageViewport.setBounds (getLocalBounds());
    }
}

void QelHtmlTextEdit::paintOverChildren (juce::Graphics& g)
{
    if (! tooltipVisible)
        return;

    constexpr int tooltipHeight = 25;
    // Keeps the tooltip inside the view: at x 350, 120 wide in a view of 400, it moves to 280.
    tooltipX = tooltipX < 0 ? 0 : juce::jmin (tooltipX, getWidth() - tooltipWidth);
    tooltipY = tooltipY < 0 ? 0 : juce::jmin (tooltipY, getHeight() - tooltipHeight);

    const juce::Rectangle<int> area (tooltipX, tooltipY, tooltipWidth, tooltipHeight);
    g.setColour (juce::Colour (0xFFF5F5DC));
    g.fillRoundedRectangle (area.toFloat(), 5.0f);
    g.setColour (juce::Colours::black);
    g.setFont (tooltipFont);
    g.drawText (tooltipText, area, juce::Justification::centred, true);
}

int QelHtmlTextEdit::textIndexFor (const juce::MouseEvent& e) const
{
    // Events come from the editor, its cover, a picture or the view itself; all are measured in the editor.
    const auto pos = e.getEventRelativeTo (editor.get()).getPosition();
    return editor->getTextIndexAt (pos.x, pos.y);
}

void QelHtmlTextEdit::mouseMove (const juce::MouseEvent& e)
{
    // Undoes the last link hover before looking again. The cursor serves as the flag, so moves
    // over plain text do not cause a repaint each time.
    if (! (editor->getMouseCursor() == juce::MouseCursor::NormalCursor))
    {
        editor->setMouseCursor (juce::MouseCursor::NormalCursor);
        tooltipVisible = false;
        repaint();
    }

    const auto* link = findLinkAt (textIndexFor (e));

    if (link == nullptr)
        return;

    editor->setMouseCursor (juce::MouseCursor::PointingHandCursor);

    // The "http" prefix separates web addresses from links within the program, here and in
    // mouseUp. Other links get the hand cursor but no tooltip.
    if (link->href.startsWith ("http") && showLinkTooltips)
    {
        const auto pos = e.getEventRelativeTo (this).getPosition();
        tooltipVisible = true;
        tooltipText = link->href;
        // The extra 10 pixels leave about 5 on either side of the centred text.
        tooltipWidth = (int) std::ceil (tooltipFont.getStringWidthFloat (tooltipText)) + 10;
        tooltipX = pos.x + 15;
        tooltipY = pos.y + 15;
        repaint();
    }
}

void QelHtmlTextEdit::mouseUp (const juce::MouseEvent& e)
{
    // The release that ends a drag-scroll is no click, wherever it lands.
    if (e.mouseWasDraggedSinceMouseDown())
        return;

    const auto* link = findLinkAt (textIndexFor (e));

    if (link == nullptr)
        return;

    // Copied because the callback may load another page, which clears the links array and would
    // leave the pointer dangling.
    const auto href = link->href;

    if (! href.startsWith ("http"))
    {
        // Calling an empty std::function would throw, so without a handler the click does nothing.
        if (onLinkClicked != nullptr)
            onLinkClicked (href);
    }
    else
    {
        openWebLink (href);
    }
}

juce::Viewport* QelHtmlTextEdit::getPageViewport() const
{
    // In mobile style the outer viewport scrolls the full-height editor; otherwise the editor's
    // inner viewport does the scrolling. The const_cast is needed because callers move the
    // viewport they get from this const method.
    if (mobileStyle)
        return const_cast<juce::Viewport*> (&pageViewport);

    return dynamic_cast<juce::Viewport*> (editor->getChildComponent (0));
}

bool QelHtmlTextEdit::keyPressed (const juce::KeyPress& key)
{
    auto* viewport = getPageViewport();

    if (viewport == nullptr || viewport->getViewedComponent() == nullptr)
        return false;

    // One line as the editor spaces it: a font height of 18 gives 19.8, rounded to 20.
    const auto line = juce::roundToInt (editor->getFont().getHeight() * 1.1f);
    const auto top = scrolledTop (key, viewport->getViewPositionY(), viewport->getViewedComponent()->getHeight(),
                                  viewport->getViewHeight(), juce::jmax (1, line));

    if (! top.has_value())
        return false;

    viewport->setViewPosition (viewport->getViewPositionX(), *top);
    // The key counts as used even when the page was already at its end and did not move.
    return true;
}

void QelHtmlTextEdit::openWebLink (const juce::String& url)
{
    // A handler, when set, replaces the system browser entirely.
    if (onWebLink != nullptr)
        return onWebLink (url);

    juce::URL (url).launchInDefaultBrowser();
}
