/*
 * Holds the checks and the memory step that image readers share before they write pixels. A reader
 * calls allocateImage, which has admit judge the size and reserve the bytes, then has allocate
 * make the image; whichever refuses, its reason ends up in the Outcome and the picture is null.
 */
#include "imageio/DecodeOptions.h"

#include "core/ImageMemory.h"

#include <new>

bool DecodeOptions::parsePixelCount (const juce::String& text, juce::int64& pixels)
{
    // Up to 15 digits keeps the product with a side length far from overflowing.
    const auto trimmed = text.trim();

    if (trimmed.isEmpty() || trimmed.length() > 15 || ! trimmed.containsOnly ("0123456789"))
        return false;

    const auto value = trimmed.getLargeIntValue();

    // Text such as "000" passes the digit test but gives no usable limit.
    if (value <= 0)
        return false;

    pixels = value;
    return true;
}

juce::String DecodeOptions::refusalFor (juce::int64 width, juce::int64 height) const
{
    const auto size = juce::String (width) + " x " + juce::String (height);

    if (width <= 0 || height <= 0)
        return "the image has no pixels (" + size + ")";

    if (width * height > maxPixels)
        return "the image is " + size + " pixels, more than the limit of " + juce::String (maxPixels) + " pixels";

    return {};
}

void DecodeOptions::allowWorkFor (juce::int64 width, juce::int64 height) const
{
    // Any picture past the pixel limit is refused, so sides as large as a header can claim need not multiply exactly.
    if (budget != nullptr && width > 0 && height > 0)
        budget->allowFor ((juce::int64) juce::jmin ((double) width * (double) height, 1.0e15));
}

// The order matters: onAdmit can end a read of the size alone before anything is reserved, and
// bytes are asked for last, only for a size within the limit, so a refused picture reserves
// nothing.
bool DecodeOptions::admit (int width, int height, int bytesPerPixel, juce::String& refusal) const
{
    if (onAdmit != nullptr && ! onAdmit (width, height))
    {
        refusal = "stopped";
        return false;
    }

    refusal = refusalFor (width, height);
    allowWorkFor (width, height);

    if (refusal.isEmpty() && ! reserveBytes (bytesFor (width, height, bytesPerPixel)))
        refusal = "stopped";

    return refusal.isEmpty();
}

juce::int64 DecodeOptions::bytesFor (juce::int64 width, juce::int64 height, int bytesPerPixel) noexcept
{
    // Rows round up to a multiple of four: 5 RGB pixels take 15 bytes and count as 16.
    return ((width * bytesPerPixel + 3) & ~(juce::int64) 3) * height;
}

juce::Image DecodeOptions::allocate (bool hasAlpha, int width, int height, juce::String& refusal)
{
    try
    {
        // Not cleared: the reader writes every pixel, and clearing would touch all the memory at once.
        auto image = ImageMemory::make (hasAlpha ? juce::Image::ARGB : juce::Image::RGB, width, height, false);

        // Mapping the image shows whether its memory is really there; if not, control falls
        // through to the same refusal as a failed allocation.
        if (juce::Image::BitmapData (image, juce::Image::BitmapData::readOnly).data != nullptr)
        {
            image.getProperties()->set ("originalImageHadAlpha", hasAlpha);
            return image;
        }
    }
    catch (const std::bad_alloc&)
    {
    }

    refusal = "not enough memory for " + juce::String (width) + " x " + juce::String (height) + " pixels";
    return {};
}

bool DecodeOptions::Outcome::fail (const juce::String& why)
{
    reason = why;
    image = {};
    return false;
}

bool DecodeOptions::Outcome::allocateImage (const DecodeOptions& options, bool hasAlpha, int width, int height)
{
    juce::String refusal;

    if (! options.admit (width, height, hasAlpha ? 4 : 3, refusal))
        return fail (refusal);

    image = allocate (hasAlpha, width, height, refusal);
    // Since fail returns false, the result is true just when the image is valid.
    return image.isValid() || fail (refusal);
}
