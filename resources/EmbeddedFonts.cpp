#include "resources/EmbeddedFonts.h"

#include "resources/EmbeddedResources.h"

namespace EmbeddedFonts
{
bool isMonospacedName (const juce::String& typefaceName)
{
    const auto name = typefaceName.trim().toLowerCase();

    if (name == juce::Font::getDefaultMonospacedFontName().toLowerCase())
        return true;

    static const char* const fixedWidthWords[] = { "mono", "courier", "consol", "typewriter", "fixed" };

    for (const auto* word : fixedWidthWords)
        if (name.contains (word))
            return true;

    return false;
}

namespace
{
juce::Typeface::Ptr load (const char* fileName)
{
    int size = 0;
    const auto* data = EmbeddedResources::find (fileName, size);

    // The build embeds every file below; a missing one is a broken build, not bad input.
    jassert (data != nullptr);
    return data != nullptr ? juce::Typeface::createSystemTypefaceFor (data, (size_t) size) : nullptr;
}
} // namespace

juce::Typeface::Ptr get (bool monospaced, bool bold, bool italic)
{
    // Indexed by monospaced * 4 + bold * 2 + italic. Made on first use, thread-safe.
    static const juce::Typeface::Ptr faces[] = {
        load ("DejaVuSans.ttf"),     load ("DejaVuSans-Oblique.ttf"),
        load ("DejaVuSans-Bold.ttf"), load ("DejaVuSans-BoldOblique.ttf"),
        load ("DejaVuSansMono.ttf"), load ("DejaVuSansMono-Oblique.ttf"),
        load ("DejaVuSansMono-Bold.ttf"), load ("DejaVuSansMono-BoldOblique.ttf"),
    };

    return faces[(monospaced ? 4 : 0) + (bold ? 2 : 0) + (italic ? 1 : 0)];
}

juce::Typeface::Ptr typefaceFor (const juce::Font& font)
{
    return get (isMonospacedName (font.getTypefaceName()), font.isBold(), font.isItalic());
}
} // namespace EmbeddedFonts
