#pragma once

#include <juce_graphics/juce_graphics.h>

/** The typefaces embedded with the program, DejaVu Sans and DejaVu Sans Mono from Debian's
    fonts-dejavu-core, so that text looks the same whatever fonts a machine has installed. */
namespace EmbeddedFonts
{
/** True for names that ask for a fixed-width face: the monospaced placeholder, and family
    names such as "DejaVu Sans Mono", "Courier New" or "monospace". */
bool isMonospacedName (const juce::String& typefaceName);

/** The embedded face for a font of any name: monospaced names get the mono family, all other
    names the sans family, in the font's weight and slant. Never null. */
juce::Typeface::Ptr typefaceFor (const juce::Font& font);

/** One embedded face; created once, the same object for every caller. */
juce::Typeface::Ptr get (bool monospaced, bool bold, bool italic);
} // namespace EmbeddedFonts
