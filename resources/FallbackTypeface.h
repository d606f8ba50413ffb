#pragma once

#include "resources/FontFallback.h"

/** One embedded face that draws the characters it lacks with faces a FontFallback finds, so a
    Chinese file name is not drawn as its extension alone. Glyph numbers are characters, as in
    JUCE's FreeType faces, so each glyph is routed by the character it stands for. Measures,
    name and style are the embedded face's. Linux only: elsewhere create() gives the face itself. */
class FallbackTypeface final : public juce::Typeface
{
public:
    /** `fontData` are the bytes `primary` was made from; they must outlive it. */
    static juce::Typeface::Ptr create (juce::Typeface::Ptr primary, const void* fontData, size_t fontDataSize,
                                       std::shared_ptr<FontFallback> fallback, bool monospaced);

    ~FallbackTypeface() override;

    float getAscent() const override;
    float getDescent() const override;
    float getHeightToPointsFactor() const override;
    float getStringWidth (const juce::String& text) override;
    void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override;
    bool getOutlineForGlyph (int glyphNumber, juce::Path& path) override;
    juce::EdgeTable* getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform, float fontHeight) override;

private:
    struct Coverage;

    FallbackTypeface (juce::Typeface::Ptr primary, std::unique_ptr<Coverage> coverage,
                      std::shared_ptr<FontFallback> fallback, bool monospaced);

    /** The face that draws the character: the embedded one, or a fallback that has it. */
    juce::Typeface::Ptr faceFor (juce::juce_wchar character);

    juce::Typeface::Ptr primary;
    std::unique_ptr<Coverage> coverage;
    std::shared_ptr<FontFallback> fallback;
    const bool monospaced, bold, italic;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FallbackTypeface)
};
