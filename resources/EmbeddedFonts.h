#pragma once

#include "resources/FontFallback.h"

/** The typefaces embedded with the program, DejaVu Sans and DejaVu Sans Mono from Debian's
    fonts-dejavu-core and fonts-dejavu-extra, so that text looks the same whatever fonts a machine
    has installed. Characters they lack are drawn with a face of the machine (see FontFallback). */
namespace EmbeddedFonts
{
/** True for names that ask for a fixed-width face: the monospaced placeholder, and family
    names such as "DejaVu Sans Mono", "Courier New" or "monospace". */
bool isMonospacedName (const juce::String& typefaceName);

/** The embedded face for a font of any name: monospaced names get the mono family, all other
    names the sans family, in the font's weight and slant. Never null. */
juce::Typeface::Ptr typefaceFor (const juce::Font& font);

/** One embedded face; created once, the same object for every caller, with the machine's
    fonts as fallback. */
juce::Typeface::Ptr get (bool monospaced, bool bold, bool italic);

/** The same embedded face as a new object whose fallback is the one given (or none, for null). */
juce::Typeface::Ptr make (bool monospaced, bool bold, bool italic, std::shared_ptr<FontFallback> fallback);

/** The shared face embedded under this file name ("DejaVuSans-Bold.ttf"), or null. */
juce::Typeface::Ptr forFileName (const juce::String& fileName);
} // namespace EmbeddedFonts
