/*
 * Builds message pieces; trimming twice also drops spaces left before the full stops.
 */
#include "core/TextHelpers.h"

juce::String TextHelpers::inQuotes (const juce::String& text)
{
    return "\"" + text + "\"";
}

juce::String TextHelpers::asReason (const juce::String& systemMessage)
{
    return systemMessage.trim().trimCharactersAtEnd (".").trimEnd();
}
