#pragma once

#include <juce_core/juce_core.h>

/** Small pieces of the program's messages, shared by every floor that writes them. */
class TextHelpers final
{
public:
    TextHelpers() = delete;

    /** The text between double quotes, as it is. String::quoted() skips quotes already there,
        which would misquote a text like 5". */
    static juce::String inQuotes (const juce::String& text);

    /** A message of the system (FormatMessage's "Access denied.\r\n") as a reason that follows
        a file name and a colon, as on Linux: no line break, no full stop at the end. */
    static juce::String asReason (const juce::String& systemMessage);
};
