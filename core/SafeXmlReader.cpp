/*
 * Checks XML text for faults before JUCE parses it, so a refusal carries a line number and a
 * reason. One cursor walks the text once: the main loop hands each '<' to the markup scan, which
 * passes on tags and a DOCTYPE, and each '&' in element text or attribute values goes to the
 * reference scan. The scans share the cursor, the line count and the stack of open elements. An
 * empty string means the part was accepted and the cursor is past it; the first reason ends the
 * scan, and JUCE then never sees the text.
 */
#include "core/SafeXmlReader.h"

#include <cstring>

namespace
{
// The same tests JUCE's reader applies, so the scan splits the text exactly where it does.
bool isNameCharacter (juce::juce_wchar c)
{
    if (c < 160)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
               || c == '_' || c == '-' || c == ':' || c == '.';

    return juce::CharacterFunctions::isLetterOrDigit (c);
}

bool isBlank (juce::juce_wchar c)
{
    return juce::CharacterFunctions::isWhitespace (c);
}

// Zero is excluded so that a reference cut off by the end of the text stops there instead of
// running past it.
bool isReferenceNameCharacter (juce::juce_wchar c)
{
    return c != 0 && c != '<' && c != '>' && c != '&' && c != '"' && c != '\'' && c != ';' && ! isBlank (c);
}

juce::String atLine (int lineNumber, const juce::String& reason)
{
    return "line " + juce::String (lineNumber) + ": " + reason;
}
} // namespace

std::unique_ptr<juce::XmlElement> SafeXmlReader::parse (const juce::String& text, juce::String& error)
{
    error = SafeXmlReader (text).scan();

    if (error.isNotEmpty())
        return {};

    juce::XmlDocument document (text);
    auto root = document.getDocumentElement();

    // A null result comes with a non-empty reason even when JUCE gives none, so callers can show
    // the error without a check of their own.
    if (root == nullptr)
    {
        error = document.getLastParseError();

        if (error.isEmpty())
            error = "no XML element found";
    }

    return root;
}

// Keeps only a pointer into the text, so the string must outlive the reader and stay unchanged
// during the scan.
SafeXmlReader::SafeXmlReader (const juce::String& text)
    : input (text.getCharPointer())
{
}

juce::String SafeXmlReader::scan()
{
    while (! input.isEmpty())
    {
        const auto c = *input;

        if (c == '<')
        {
            const auto problem = scanMarkup();

            if (problem.isNotEmpty())
                return problem;

            continue;
        }

        // Outside the root JUCE reads no text at all, so only text inside elements matters.
        if (! openElements.empty() && ! isBlank (c))
        {
            // JUCE skips the instruction, sees text, steps back to the instruction and
            // stops its text at the '<', over and over.
            if (instructionLine > 0)
                return atLine (instructionLine, "processing instruction followed by text inside an element");

            if (c == '&')
            {
                const auto problem = scanReference();

                if (problem.isNotEmpty())
                    return problem;

                continue;
            }
        }

        advance();
    }

    // Elements still on the stack were never closed; the innermost is named with the line of its
    // opening tag, while the message itself bears the line where the text ends.
    if (! openElements.empty())
    {
        const auto& innermost = openElements.back();
        return atLine (line, "end of input inside <" + innermost.name + ">, opened on line " + juce::String (innermost.line));
    }

    return {};
}

juce::String SafeXmlReader::scanMarkup()
{
    const auto startLine = line;

    if (startsWith ("<!--"))
    {
        // The opening is stepped over first so that its own dashes cannot close the comment:
        // "<!-->" is unterminated.
        input += 4;
        return skipPast ("-->") ? juce::String() : atLine (startLine, "unterminated comment");
    }

    if (startsWith ("<?"))
    {
        input += 2;

        if (! skipPast ("?>"))
            return atLine (startLine, "unterminated processing instruction");

        // Keeps the first of several instructions in a row, as that is the line reported if text
        // follows.
        if (! openElements.empty() && instructionLine == 0)
            instructionLine = startLine;

        return {};
    }

    // Any markup other than a comment or another instruction ends the wait for text. Comments
    // return earlier, so text after an instruction and a comment is still refused.
    instructionLine = 0;

    if (startsWith ("<![CDATA["))
    {
        input += 9;
        return skipPast ("]]>") ? juce::String() : atLine (startLine, "unterminated CDATA section");
    }

    if (startsWith ("<!DOCTYPE") && openElements.empty())
        return scanDoctype (startLine);

    // Must follow the three tests above. A DOCTYPE inside an element also ends here.
    if (startsWith ("<!"))
        return atLine (startLine, "'<!' starts no comment, CDATA section or DOCTYPE");

    if (startsWith ("</"))
    {
        // JUCE takes everything up to the next '>' as the closing tag, whatever its name.
        input += 2;

        if (! skipPast (">"))
            return atLine (startLine, "end of input inside a closing tag");

        // Popping an empty vector is undefined, and a closing tag may come when nothing is open.
        if (! openElements.empty())
            openElements.pop_back();

        return {};
    }

    return scanTag (startLine);
}

juce::String SafeXmlReader::scanTag (int startLine)
{
    ++input;
    const auto name = readName();

    if (name.isEmpty())
        return atLine (startLine, "'<' is not followed by a tag name");

    const auto tag = "<" + name + ">";

    for (;;)
    {
        skipWhitespace();
        const auto c = *input;

        if (c == 0)
            return atLine (startLine, "end of input inside the tag " + tag);

        const auto selfClosing = c == '/' && input[1] == '>';

        if (selfClosing || c == '>')
        {
            // Checked before the push, so the stack never exceeds the limit; with that many
            // elements open, even a self-closing one is refused.
            if ((int) openElements.size() >= maxDepth)
                return atLine (startLine, "nesting deeper than " + juce::String (maxDepth) + " levels");

            input += selfClosing ? 2 : 1;

            if (! selfClosing)
                openElements.push_back ({ name, startLine });

            return {};
        }

        // A '/' without '>' right after it also arrives here, gives an empty name and is reported
        // as unexpected.
        const auto attribute = readName();

        if (attribute.isEmpty())
            return atLine (line, "unexpected character '" + juce::String::charToString (c) + "' in the tag " + tag);

        skipWhitespace();

        if (*input != '=')
            return atLine (line, "attribute " + attribute + " in the tag " + tag + " has no value");

        ++input;
        skipWhitespace();
        const auto quote = *input;

        if (quote != '"' && quote != '\'')
            return atLine (line, "the value of attribute " + attribute + " in the tag " + tag + " is not in quotes");

        // A value may span lines, so an unterminated one is reported where its quote opened, not
        // at the end of the text.
        const auto valueLine = line;
        ++input;

        while (*input != quote)
        {
            if (*input == 0)
                return atLine (valueLine, "unterminated value of attribute " + attribute + " in the tag " + tag);

            if (*input == '&')
            {
                const auto problem = scanReference();

                if (problem.isNotEmpty())
                    return problem;
            }
            else
            {
                advance();
            }
        }

        ++input;
    }
}

juce::String SafeXmlReader::scanReference()
{
    // JUCE reads a reference up to its ';' whatever lies between, and after a broken
    // numeric one it skips a character more, which may be a quote or the end of the text.
    const auto startLine = line;
    ++input;

    if (*input == '#')
    {
        ++input;
        const auto hex = *input == 'x' || *input == 'X';

        if (hex)
            ++input;

        int digits = 0;

        for (; hex ? juce::CharacterFunctions::getHexDigitValue (*input) >= 0 : (*input >= '0' && *input <= '9'); ++input)
            ++digits;

        // "&#x41;" counts two digits and passes; "&#x;" counts none and is refused.
        if (digits == 0 || *input != ';')
            return atLine (startLine, "malformed character reference");
    }
    else
    {
        int length = 0;

        for (; isReferenceNameCharacter (*input); ++input)
            ++length;

        // Only the form is checked, not whether the name is known. In "a & b" the blank gives
        // length 0, so it is refused.
        if (length == 0 || *input != ';')
            return atLine (startLine, "'&' that starts no reference (write &amp;)");
    }

    ++input;
    return {};
}

juce::String SafeXmlReader::scanDoctype (int startLine)
{
    // Brackets are counted like JUCE does, blind to quotes, so both end it at the same '>'.
    input += 9;

    // Depth starts at 1 for the DOCTYPE's own '<', already passed. "<!DOCTYPE a [<!ELEMENT b
    // ANY>]>" goes 1, 2, 1, 0 and ends at the last '>'.
    for (int depth = 1; depth > 0;)
    {
        if (input.isEmpty())
            return atLine (startLine, "unterminated DOCTYPE");

        if (*input == '<')
        {
            if (juce::CharacterFunctions::compareIgnoreCaseUpTo (input, juce::CharPointer_ASCII ("<!ENTITY"), 8) == 0)
                return atLine (line, "entity declarations are not supported");

            ++depth;
        }
        else if (*input == '>')
        {
            --depth;
        }

        advance();
    }

    return {};
}

bool SafeXmlReader::startsWith (const char* markup) const
{
    const auto length = (int) std::strlen (markup);
    return juce::CharacterFunctions::compareUpTo (input, juce::CharPointer_ASCII (markup), length) == 0;
}

// Steps that may cross a line break must come through here; direct increments are only for
// characters known not to be one. Callers first make sure the text has not ended.
void SafeXmlReader::advance()
{
    const auto c = input.getAndAdvance();

    // "\r\n" counts once, at its '\n'; a lone '\r' counts by itself.
    if (c == '\n' || (c == '\r' && *input != '\n'))
        ++line;
}

// Leaves the cursor just after the terminator, or at the end of the text when there is none,
// counting lines on the way.
bool SafeXmlReader::skipPast (const char* terminator)
{
    const auto length = (int) std::strlen (terminator);

    while (! input.isEmpty())
    {
        if (startsWith (terminator))
        {
            input += length;
            return true;
        }

        advance();
    }

    return false;
}

void SafeXmlReader::skipWhitespace()
{
    while (isBlank (*input))
        advance();
}

// Empty when the cursor is not on a name character, which callers treat as an error. Names hold no
// line breaks, so plain increments keep the line count right.
juce::String SafeXmlReader::readName()
{
    const auto start = input;

    while (isNameCharacter (*input))
        ++input;

    return juce::String (start, input);
}
