#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>

/** Finds a face of the machine for characters the embedded faces lack (CJK file names, say),
    through fontconfig; shared by the embedded faces, which draw such characters with it.
    Without fontconfig (the Windows build) it finds nothing, and those characters stay blank. */
class FontFallback final
{
public:
    /** The machine's fonts as fontconfig sees them; FONTCONFIG_FILE is honoured. fontconfig is
        read on the first character looked up, so text the embedded faces cover costs nothing. */
    static std::shared_ptr<FontFallback> forSystem();

    /** Only the fonts in one folder and its subfolders, whatever else the machine has. */
    static std::shared_ptr<FontFallback> forFolder (const juce::File& folder);

    ~FontFallback();

    /** A face that has a glyph for the character, as near the asked width family, weight and
        slant as the fonts allow; null when no font has it. Each answer is kept, and each face
        file is loaded once. */
    juce::Typeface::Ptr faceFor (juce::juce_wchar character, bool monospaced, bool bold, bool italic);

    /** How many times a font list was searched; every other answer came from what was kept. */
    int getSearchCount() const noexcept;

private:
    struct Impl;

    explicit FontFallback (std::unique_ptr<Impl>);

    std::unique_ptr<Impl> impl;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FontFallback)
};
