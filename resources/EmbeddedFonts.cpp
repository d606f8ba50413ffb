/*
 * Supplies the program's typefaces from eight font files embedded in it, picked by three flags:
 * monospaced, bold and italic. A font or a file name is first reduced to these flags, and indexOf
 * turns them into a place in the tables. get shares one set of faces for the whole process, while
 * make builds a new face around the caller's own fallback.
 */
#include "resources/EmbeddedFonts.h"

#include "resources/EmbeddedResources.h"
#include "resources/FallbackTypeface.h"

namespace EmbeddedFonts
{
// Judged by the name alone, without regard to case: "Courier New" and "Consolas" match on a part
// of the name.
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
// Indexed by monospaced * 4 + bold * 2 + italic.
const char* const fileNames[] = {
    "DejaVuSans.ttf",     "DejaVuSans-Oblique.ttf",     "DejaVuSans-Bold.ttf",     "DejaVuSans-BoldOblique.ttf",
    "DejaVuSansMono.ttf", "DejaVuSansMono-Oblique.ttf", "DejaVuSansMono-Bold.ttf", "DejaVuSansMono-BoldOblique.ttf",
};

// Monospaced and bold without italic is 4 + 2 = 6, "DejaVuSansMono-Bold.ttf".
int indexOf (bool monospaced, bool bold, bool italic)
{
    return (monospaced ? 4 : 0) + (bold ? 2 : 0) + (italic ? 1 : 0);
}

juce::Typeface::Ptr load (bool monospaced, bool bold, bool italic, std::shared_ptr<FontFallback> fallback)
{
    int size = 0;
    const auto* data = EmbeddedResources::find (fileNames[indexOf (monospaced, bold, italic)], size);

    // The build embeds every file above; a missing one is a broken build, not bad input.
    jassert (data != nullptr);

    if (data == nullptr)
        return nullptr;

    return FallbackTypeface::create (juce::Typeface::createSystemTypefaceFor (data, (size_t) size),
                                     data, (size_t) size, std::move (fallback), monospaced);
}
} // namespace

juce::Typeface::Ptr make (bool monospaced, bool bold, bool italic, std::shared_ptr<FontFallback> fallback)
{
    return load (monospaced, bold, italic, std::move (fallback));
}

// The first call loads all eight faces, whichever is asked for, and later ones only look them up.
// A face that failed to load stays null.
juce::Typeface::Ptr get (bool monospaced, bool bold, bool italic)
{
    // Made on first use, thread-safe; one fallback for all, so each system face loads once.
    static const auto fallback = FontFallback::forSystem();
    // Must keep the order of indexOf, with italic changing fastest, then bold, then monospaced.
    static const juce::Typeface::Ptr faces[] = {
        load (false, false, false, fallback), load (false, false, true, fallback),
        load (false, true, false, fallback),  load (false, true, true, fallback),
        load (true, false, false, fallback),  load (true, false, true, fallback),
        load (true, true, false, fallback),   load (true, true, true, fallback),
    };

    return faces[indexOf (monospaced, bold, italic)];
}

// The font's family decides only between the two sets, so any name not taken for monospaced gets
// the proportional face.
juce::Typeface::Ptr typefaceFor (const juce::Font& font)
{
    return get (isMonospacedName (font.getTypefaceName()), font.isBold(), font.isItalic());
}

juce::Typeface::Ptr forFileName (const juce::String& fileName)
{
    // Undoes indexOf: place 5 is 4 + 1, monospaced and italic. The name must match exactly, case
    // included; any other gives null.
    for (int i = 0; i < (int) std::size (fileNames); ++i)
        if (fileName == fileNames[i])
            return get ((i & 4) != 0, (i & 2) != 0, (i & 1) != 0);

    return nullptr;
}
} // namespace EmbeddedFonts
