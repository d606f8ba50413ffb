/*
 * Draws text with an embedded face and sends the characters it lacks to faces found by a
 * FontFallback. create() reads the embedded face's character set once; faceFor() then picks a face
 * for each character by that set. Width and position calls cut the text into runs of one face and
 * add up the results, while outline and edge table calls route a single glyph. These four calls
 * share a per-thread nesting count that stops them from re-entering each other. Outside Linux,
 * create() returns the embedded face unchanged.
 */
#include "resources/FallbackTypeface.h"

#if JUCE_LINUX
 #include <ft2build.h>
 #include FT_FREETYPE_H
 #include <fontconfig/fontconfig.h>
 #include <fontconfig/fcfreetype.h>

/** The characters the embedded face has, read once from its own bytes. */
struct FallbackTypeface::Coverage
{
    // Gives null when FreeType cannot start, the bytes are no font, or no character set can be
    // built; create() then falls back to the plain embedded face.
    static std::unique_ptr<Coverage> of (const void* data, size_t size)
    {
        FT_Library library = nullptr;

        if (FT_Init_FreeType (&library) != 0)
            return nullptr;

        FT_Face face = nullptr;
        FcCharSet* characters = nullptr;

        if (FT_New_Memory_Face (library, (const FT_Byte*) data, (FT_Long) size, 0, &face) == 0)
        {
            // The set is an object of its own, so the face and the library can be released right
            // after it is built. The face has to go before the library that owns it.
            characters = FcFreeTypeCharSet (face, nullptr);
            FT_Done_Face (face);
        }

        FT_Done_FreeType (library);
        return characters != nullptr ? std::make_unique<Coverage> (characters) : nullptr;
    }

    // Takes over the set; the destructor gives it back to fontconfig.
    explicit Coverage (FcCharSet* c) : characters (c) {}
    ~Coverage() { FcCharSetDestroy (characters); }

    bool has (juce::juce_wchar c) const noexcept { return FcCharSetHasChar (characters, (FcChar32) c) != FcFalse; }

    FcCharSet* characters;
};

namespace
{
// A face that cannot load a glyph asks JUCE's fallback typeface, which is an embedded face
// again: a visit from inside a call of ours answers nothing rather than going round forever.
thread_local int nesting = 0;

// Counts a call in and out by scope, so each return path restores the count. The count is per
// thread, so text measured on one thread does not silence another.
struct NestingGuard
{
    NestingGuard() { ++nesting; }
    ~NestingGuard() { --nesting; }
};

// Looks for the word anywhere in the style name, ignoring case: "Bold Oblique" says both "bold"
// and "oblique".
bool styleSays (const juce::Typeface& face, const char* word)
{
    return face.getStyle().containsIgnoreCase (word);
}
} // namespace

// Wraps the face only when there is a fallback to ask and a readable character set to decide by;
// otherwise the caller gets back the face it passed in, which may be null.
juce::Typeface::Ptr FallbackTypeface::create (juce::Typeface::Ptr primary, const void* fontData, size_t fontDataSize,
                                              std::shared_ptr<FontFallback> fallback, bool monospaced)
{
    if (primary == nullptr || fallback == nullptr)
        return primary;

    auto coverage = Coverage::of (fontData, fontDataSize);

    if (coverage == nullptr)
        return primary;

    return new FallbackTypeface (std::move (primary), std::move (coverage), std::move (fallback), monospaced);
}

// The base class reads name and style from p before p is moved into primary. The bold and italic
// flags read primary, so it has to stay declared ahead of them in the class.
FallbackTypeface::FallbackTypeface (juce::Typeface::Ptr p, std::unique_ptr<Coverage> c,
                                    std::shared_ptr<FontFallback> f, bool mono)
    : juce::Typeface (p->getName(), p->getStyle()),
      primary (std::move (p)),
      coverage (std::move (c)),
      fallback (std::move (f)),
      monospaced (mono),
      bold (styleSays (*primary, "bold")),
      italic (styleSays (*primary, "oblique") || styleSays (*primary, "italic"))
{
}

FallbackTypeface::~FallbackTypeface() = default;

// Never null, since create() refuses a null primary; callers dereference the result without a
// check.
juce::Typeface::Ptr FallbackTypeface::faceFor (juce::juce_wchar c)
{
    // Control characters and what the embedded face has never need a search.
    if (c < 0x20 || coverage->has (c))
        return primary;

    // The fallback is asked in the embedded face's own width, weight and slant, so a bold text
    // looks for a bold substitute. Null means that no font has the character, and the embedded
    // face handles it after all.
    if (auto face = fallback->faceFor (c, monospaced, bold, italic))
        return face;

    return primary;
}

float FallbackTypeface::getAscent() const                { return primary->getAscent(); }
float FallbackTypeface::getDescent() const               { return primary->getDescent(); }
float FallbackTypeface::getHeightToPointsFactor() const  { return primary->getHeightToPointsFactor(); }

namespace
{
/** Calls `run` for each longest stretch of text drawn by one face. */
template <typename FaceFor, typename Run>
void forEachRun (const juce::String& text, FaceFor&& faceFor, Run&& run)
{
    // If only the middle character of "a漢b" needs a fallback, the runs are "a", "漢" and "b".
    juce::Typeface::Ptr runFace;
    auto runStart = text.getCharPointer();

    for (auto t = text.getCharPointer(); ! t.isEmpty();)
    {
        const auto here = t;
        auto face = faceFor (t.getAndAdvance());

        // At the first character runFace is still null and differs from any face; the second test
        // keeps that from calling run with a null face and an empty string.
        if (face != runFace && here != runStart)
        {
            run (*runFace, juce::String (runStart, here));
            runStart = here;
        }

        runFace = face;
    }

    // A run is closed by a change of face, so the last one is still open here. Empty text has no
    // run at all and never reaches the null runFace.
    if (! runStart.isEmpty())
        run (*runFace, juce::String (runStart));
}
} // namespace

// Adds up the width of each run as its own face measures it. A nested call measures 0.
float FallbackTypeface::getStringWidth (const juce::String& text)
{
    float width = 0.0f;

    if (nesting > 0)
        return width;

    NestingGuard guard;
    forEachRun (text, [this] (juce::juce_wchar c) { return faceFor (c); },
                [&width] (juce::Typeface& face, const juce::String& run) { width += face.getStringWidth (run); });
    return width;
}

void FallbackTypeface::getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets)
{
    // Added before the nesting check, so a nested call still leaves one offset and no glyphs: the
    // offsets are one more than the glyphs.
    xOffsets.add (0.0f);
    float x = 0.0f;

    if (nesting > 0)
        return;

    NestingGuard guard;

    forEachRun (text, [this] (juce::juce_wchar c) { return faceFor (c); },
                [&] (juce::Typeface& face, const juce::String& run)
                {
                    juce::Array<int> runGlyphs;
                    juce::Array<float> runOffsets;
                    face.getGlyphPositions (run, runGlyphs, runOffsets);

                    for (int i = 0; i < runGlyphs.size(); ++i)
                    {
                        glyphs.add (runGlyphs.getUnchecked (i));
                        // Each run's offsets start with its own 0, which i + 1 skips, and are
                        // moved right by the runs before it. Runs with offsets 0, 5, 9 and 0, 10
                        // give 0, 5, 9, 19.
                        xOffsets.add (x + runOffsets[i + 1]);
                    }

                    // The last offset is the run's right edge, where the next run begins.
                    x += runOffsets.getLast();
                });
}

bool FallbackTypeface::getOutlineForGlyph (int glyphNumber, juce::Path& path)
{
    if (nesting > 0)
        return false;

    NestingGuard guard;
    // The same number is passed on to whichever face is chosen, which works only because glyph
    // numbers are characters in the fallback faces too.
    return faceFor ((juce::juce_wchar) glyphNumber)->getOutlineForGlyph (glyphNumber, path);
}

juce::EdgeTable* FallbackTypeface::getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform, float fontHeight)
{
    if (nesting > 0)
        return nullptr;

    NestingGuard guard;
    return faceFor ((juce::juce_wchar) glyphNumber)->getEdgeTableForGlyph (glyphNumber, transform, fontHeight);
}

#else

// Empty, but it must be a complete type so that the unique_ptr holding it can be destroyed.
struct FallbackTypeface::Coverage
{
};

// The Windows build loads its faces through the system, whose glyph numbers are not characters.
juce::Typeface::Ptr FallbackTypeface::create (juce::Typeface::Ptr primary, const void*, size_t,
                                              std::shared_ptr<FontFallback>, bool)
{
    return primary;
}

// Coverage and fallback stay null and the three flags are fixed at false; the methods below use
// primary alone.
FallbackTypeface::FallbackTypeface (juce::Typeface::Ptr p, std::unique_ptr<Coverage>, std::shared_ptr<FontFallback>, bool)
    : juce::Typeface (p->getName(), p->getStyle()), primary (std::move (p)), monospaced (false), bold (false), italic (false)
{
}

FallbackTypeface::~FallbackTypeface() = default;
juce::Typeface::Ptr FallbackTypeface::faceFor (juce::juce_wchar)                      { return primary; }
float FallbackTypeface::getAscent() const                                              { return primary->getAscent(); }
float FallbackTypeface::getDescent() const                                             { return primary->getDescent(); }
float FallbackTypeface::getHeightToPointsFactor() const                                { return primary->getHeightToPointsFactor(); }
float FallbackTypeface::getStringWidth (const juce::String& text)                      { return primary->getStringWidth (text); }
void FallbackTypeface::getGlyphPositions (const juce::String& text, juce::Array<int>& g, juce::Array<float>& x) { primary->getGlyphPositions (text, g, x); }
bool FallbackTypeface::getOutlineForGlyph (int glyph, juce::Path& path)               { return primary->getOutlineForGlyph (glyph, path); }
juce::EdgeTable* FallbackTypeface::getEdgeTableForGlyph (int glyph, const juce::AffineTransform& t, float h) { return primary->getEdgeTableForGlyph (glyph, t, h); }

#endif
