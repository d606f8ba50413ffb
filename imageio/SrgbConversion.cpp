#include "imageio/SrgbConversion.h"

#include <cmath>
#include <cstdlib>
#include <new>

#include <lcms2.h>
#include <lcms2_plugin.h>

namespace
{
constexpr bool blueFirst = juce::PixelRGB::indexB == 0;
constexpr cmsUInt32Number rgbType = blueFirst ? TYPE_BGR_8 : TYPE_RGB_8;
constexpr cmsUInt32Number argbType = blueFirst ? TYPE_BGRA_8_PREMUL : TYPE_ARGB_8_PREMUL;

static_assert (juce::PixelARGB::indexA == (blueFirst ? 3 : 0), "unexpected PixelARGB layout");

constexpr int rowsPerPoll = 64;

// Damaged profiles are common in the wild; they are ignored quietly, not printed.
void ignoreLcmsError (cmsContext, cmsUInt32Number, const char*) {}

/** Little CMS's allocations through malloc, noting a refusal in the context's flag: a null
    transform alone does not tell a damaged profile from a machine out of memory, and only the
    damaged profile may be passed over. Sizes Little CMS itself refuses never reach here. */
void* noteFailedMalloc (cmsContext context, void* block)
{
    if (block == nullptr)
        if (auto* failed = static_cast<bool*> (cmsGetContextUserData (context)))
            *failed = true;

    return block;
}

void* lcmsMalloc (cmsContext context, cmsUInt32Number size)
{
    return noteFailedMalloc (context, std::malloc (size));
}

void lcmsFree (cmsContext, void* block)
{
    std::free (block);
}

void* lcmsRealloc (cmsContext context, void* block, cmsUInt32Number size)
{
    return noteFailedMalloc (context, std::realloc (block, size));
}

cmsPluginMemHandler memoryHandler { { cmsPluginMagicNumber, 2000, cmsPluginMemHandlerSig, nullptr },
                                    lcmsMalloc, lcmsFree, lcmsRealloc, nullptr, nullptr, nullptr };

cmsUInt32Number signatureFor (SrgbConversion::Samples samples)
{
    return samples == SrgbConversion::Samples::rgb ? cmsSigRgbData : cmsSigCmykData;
}

/** Whether a matrix profile is sRGB under another name (as most cameras and editors tag their
    pictures): its primaries and tone curves within what no 8-bit sample can show. Converting
    such a picture would cost time and could only move colours by rounding. */
bool matchesSrgb (cmsHPROFILE profile, cmsHPROFILE srgb)
{
    if (! cmsIsMatrixShaper (profile))
        return false;

    for (const auto tag : { cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag })
    {
        const auto* ours = static_cast<const cmsCIEXYZ*> (cmsReadTag (profile, tag));
        const auto* reference = static_cast<const cmsCIEXYZ*> (cmsReadTag (srgb, tag));

        if (ours == nullptr || reference == nullptr || std::abs (ours->X - reference->X) > 0.002
            || std::abs (ours->Y - reference->Y) > 0.002 || std::abs (ours->Z - reference->Z) > 0.002)
            return false;
    }

    for (const auto tag : { cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag })
    {
        const auto* ours = static_cast<const cmsToneCurve*> (cmsReadTag (profile, tag));
        const auto* reference = static_cast<const cmsToneCurve*> (cmsReadTag (srgb, tag));

        if (ours == nullptr || reference == nullptr)
            return false;

        for (int v = 0; v <= 255; ++v)
            if (std::abs (cmsEvalToneCurveFloat (ours, (float) v / 255.0f) - cmsEvalToneCurveFloat (reference, (float) v / 255.0f))
                > 0.5f / 255.0f)
                return false;
    }

    return true;
}
} // namespace

/** One Little CMS context per conversion: its error handler and memory are not shared between
    the threads that decode at once. */
struct SrgbConversion::Lcms
{
    ~Lcms()
    {
        for (auto* t : transforms)
            if (t != nullptr)
                cmsDeleteTransform (t);

        if (source != nullptr)
            cmsCloseProfile (source);

        if (srgb != nullptr)
            cmsCloseProfile (srgb);

        if (context != nullptr)
            cmsDeleteContext (context);
    }

    cmsContext context = nullptr;
    cmsHPROFILE source = nullptr;
    cmsHPROFILE srgb = nullptr;
    cmsHTRANSFORM transforms[2]{};
    bool allocationFailed = false;
};

SrgbConversion::SrgbConversion (const void* profile, size_t profileSize, Samples s)
    : samples (s)
{
    if (profile == nullptr || profileSize < 132 || profileSize > (size_t) std::numeric_limits<cmsUInt32Number>::max())
        return;

    // Without memory for the conversion the picture would keep the wrong colours without a
    // word: std::bad_alloc instead, which fails the file as any other allocation does.
    lcms = std::make_unique<Lcms>();
    auto& l = *lcms;
    l.context = cmsCreateContext (&memoryHandler, &l.allocationFailed);

    if (l.context == nullptr)
        throw std::bad_alloc();

    setUp (profile, profileSize);

    if (l.allocationFailed)
        throw std::bad_alloc();
}

void SrgbConversion::setUp (const void* profile, size_t profileSize)
{
    auto& l = *lcms;

    cmsSetLogErrorHandlerTHR (l.context, ignoreLcmsError);
    l.source = cmsOpenProfileFromMemTHR (l.context, profile, (cmsUInt32Number) profileSize);

    if (l.source == nullptr || cmsGetColorSpace (l.source) != signatureFor (samples))
        return;

    l.srgb = cmsCreate_sRGBProfileTHR (l.context);

    if (l.srgb == nullptr || (samples == Samples::rgb && matchesSrgb (l.source, l.srgb)))
        return;

    // Perceptual keeps the gradations of colours outside sRGB; matrix profiles map colorimetrically anyway.
    const auto inputType = samples == Samples::rgb ? rgbType : (samples == Samples::cmyk ? TYPE_CMYK_8 : TYPE_CMYK_8_REV);
    l.transforms[0] = cmsCreateTransformTHR (l.context, l.source, inputType, l.srgb, rgbType, INTENT_PERCEPTUAL, 0);

    if (samples == Samples::rgb)
        l.transforms[1] = cmsCreateTransformTHR (l.context, l.source, argbType, l.srgb, argbType, INTENT_PERCEPTUAL,
                                                 cmsFLAGS_COPY_ALPHA);

    transform = l.transforms[0];
    alphaTransform = l.transforms[1];
}

SrgbConversion::~SrgbConversion() = default;

void SrgbConversion::cmykRowToRgb (const juce::uint8* in, juce::uint8* out, int width) const noexcept
{
    jassert (samples != Samples::rgb);

    if (transform != nullptr)
    {
        cmsDoTransform (static_cast<cmsHTRANSFORM> (transform), in, out, (cmsUInt32Number) width);
        return;
    }

    const auto inverted = samples == Samples::invertedCmyk;

    for (int x = 0; x < width; ++x, in += 4, out += 3)
    {
        // Amounts of paper left uncovered, 255 meaning none of that ink.
        const auto c = inverted ? in[0] : 255 - in[0];
        const auto m = inverted ? in[1] : 255 - in[1];
        const auto y = inverted ? in[2] : 255 - in[2];
        const auto k = inverted ? in[3] : 255 - in[3];
        out[juce::PixelRGB::indexR] = (juce::uint8) ((c * k + 127) / 255);
        out[juce::PixelRGB::indexG] = (juce::uint8) ((m * k + 127) / 255);
        out[juce::PixelRGB::indexB] = (juce::uint8) ((y * k + 127) / 255);
    }
}

bool SrgbConversion::convertImage (juce::Image& image, const DecodeOptions& options) const
{
    jassert (samples == Samples::rgb);

    if (transform == nullptr || !image.isValid())
        return true;

    const auto hasAlpha = image.getFormat() == juce::Image::ARGB;
    auto* chosen = static_cast<cmsHTRANSFORM> (hasAlpha ? alphaTransform : transform);

    if (chosen == nullptr)
        return true;

    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);

    for (int y = 0; y < pixels.height; ++y)
    {
        if (y % rowsPerPoll == 0 && options.stopRequested())
            return false;

        auto* row = pixels.getLinePointer (y);
        cmsDoTransform (chosen, row, row, (cmsUInt32Number) pixels.width);
    }

    return true;
}

bool SrgbConversion::toSrgb (juce::Image& image, const void* profile, size_t profileSize, const DecodeOptions& options)
{
    if (profile == nullptr || profileSize == 0)
        return true;

    const SrgbConversion conversion (profile, profileSize, Samples::rgb);
    return conversion.convertImage (image, options);
}
