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
};
