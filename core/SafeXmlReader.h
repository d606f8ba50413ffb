#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** Reads XML text into the same elements as juce::parseXML, but refuses text that
    would make JUCE's reader spin forever, run out of stack or read past the end.

    A linear scan runs first and refuses, with the 1-based line where the trouble starts:
    - a processing instruction inside an element that is followed by text (JUCE's reader
      loops forever on it);
    - elements nested more than maxDepth levels deep, the root being level 1;
    - unterminated comments, CDATA sections, processing instructions, DOCTYPEs, tags,
      closing tags and attribute values, and elements still open at the end;
    - markup JUCE would read differently from a plain reading, so that the scan and the
      reader cannot disagree on where content is: a '<' not directly followed by a tag
      name, an attribute without a quoted value, a '&' that is not a complete reference,
      and entity declarations (JUCE parses entity values as markup the scan never sees).

    Any well-formed document JUCE read before reads the same, unless it declares entities
    or nests deeper than maxDepth. Closing tag names are not compared, as JUCE never did.
*/
class SafeXmlReader final
{
public:
    /** Deep enough for any real document, shallow enough for JUCE's recursive reader
        and XmlElement's recursive destructor on the smallest thread stacks. */
    static constexpr int maxDepth = 256;

    /** The document element, or null with error set to e.g. "line 3: unterminated comment".
        JUCE's own complaints have no line, as its reader does not tell the position.
        The error is cleared on success. */
    static std::unique_ptr<juce::XmlElement> parse (const juce::String& text, juce::String& error);

private:
    struct OpenElement
    {
        juce::String name;
        int line;
    };

    explicit SafeXmlReader (const juce::String& text);

    juce::String scan();
    juce::String scanMarkup();
    juce::String scanTag (int startLine);
    juce::String scanReference();
    juce::String scanDoctype (int startLine);

    bool startsWith (const char* markup) const;
    void advance();
    bool skipPast (const char* terminator);
    void skipWhitespace();
    juce::String readName();

    juce::String::CharPointerType input;
    int line = 1;
    int instructionLine = 0;   // of an instruction inside an element, until a tag or CDATA follows
    std::vector<OpenElement> openElements;

    JUCE_DECLARE_NON_COPYABLE (SafeXmlReader)
};
