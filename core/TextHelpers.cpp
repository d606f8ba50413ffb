#include "core/TextHelpers.h"

juce::String TextHelpers::inQuotes (const juce::String& text)
{
    return "\"" + text + "\"";
}
