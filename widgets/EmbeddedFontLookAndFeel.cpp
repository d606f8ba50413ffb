/*
 * Routes typeface lookups to the embedded fonts and installs the look-and-feel that does so.
 */
#include "widgets/EmbeddedFontLookAndFeel.h"

#include "resources/EmbeddedFonts.h"

juce::Typeface::Ptr EmbeddedFontLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    return EmbeddedFonts::typefaceFor (font);
}

void EmbeddedFontLookAndFeel::makeDefault (EmbeddedFontLookAndFeel* lookAndFeel)
{
    juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel);
    // Cleared after the switch, so lookups that refill the cache already use the new default.
    juce::Typeface::clearTypefaceCache();
}
