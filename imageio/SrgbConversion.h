#pragma once

#include "imageio/DecodeOptions.h"

#include <memory>

/** Turns decoded samples into sRGB through Little CMS: the colours the picture's embedded ICC
    profile describes, so a tagged photo keeps its colours once written as sRGB. A picture
    without a profile is taken as sRGB. A profile that Little CMS cannot read, or one made for
    another colour space than the samples', is ignored, as browsers do. CMYK without a usable
    profile uses the naive formula R = (1 - C)(1 - K) and so on. */
class SrgbConversion final
{
public:
    enum class Samples
    {
        rgb,         // three bytes a pixel in juce::PixelRGB's order, or premultiplied juce::PixelARGB
        cmyk,        // four bytes a pixel, 255 meaning full ink
        invertedCmyk // four bytes a pixel, 0 meaning full ink, as Adobe's JPEGs store them
    };

    /** std::bad_alloc when there is no memory to read the profile or to make the transform. */
    SrgbConversion (const void* profile, size_t profileSize, Samples samples);
    ~SrgbConversion();

    SrgbConversion (const SrgbConversion&) = delete;
    SrgbConversion& operator= (const SrgbConversion&) = delete;

    /** True when the embedded profile is used; false when the samples are taken as they are
        (RGB) or by the naive formula (CMYK). */
    bool usesProfile() const noexcept { return transform != nullptr; }

    /** Converts `width` CMYK pixels (four bytes each) into juce::PixelRGB bytes. */
    void cmykRowToRgb (const juce::uint8* in, juce::uint8* out, int width) const noexcept;

    /** Converts an RGB or ARGB image in place, a slice of rows at a time; nothing to do without
        a profile. False when `options` say stop before it is done. */
    bool convertImage (juce::Image& image, const DecodeOptions& options) const;

    /** Converts an RGB or ARGB image in place from the embedded profile (may be null or
        unusable: then nothing changes). False only when stopped; std::bad_alloc as the
        constructor. */
    static bool toSrgb (juce::Image& image, const void* profile, size_t profileSize, const DecodeOptions& options);

private:
    void setUp (const void* profile, size_t profileSize);

    struct Lcms;
    Samples samples;
    std::unique_ptr<Lcms> lcms;
    void* transform = nullptr;
    void* alphaTransform = nullptr;
};
