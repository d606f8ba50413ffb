/*
 * Searches for an encoding within a byte limit by making real encodings in memory and measuring
 * them. The lossy path bisects over quality through a callback, while the PNG path tries costlier
 * or narrower exact layouts one after another and stops at the first that fits. Both work in a
 * scratch block and swap it into the outcome, so pixel data already encoded is not copied. When
 * nothing fits, the error text is built from sizes put into words here.
 */
#include "imageio/SizeCappedEncoder.h"

#include "imageio/PngCodec.h"

#include <cmath>

namespace
{
bool fits (const juce::MemoryBlock& bytes, juce::int64 maxBytes) noexcept
{
    // A size equal to the limit fits. Without a limit the first encoding is accepted, so no later
    // try is made.
    return maxBytes <= 0 || (juce::int64) bytes.getSize() <= maxBytes;
}
} // namespace

SizeCappedEncoder::Outcome SizeCappedEncoder::fitLossy (const EncodeAt& encodeAt, int quality, juce::int64 maxBytes)
{
    Outcome outcome;
    juce::MemoryBlock tried;

    const auto attempt = [&] (int q)
    {
        // Counted before the call, so an encoding that fails or is stopped counts too.
        ++outcome.encodings;
        return encodeAt (q, tried, outcome.error);
    };

    if (! attempt (quality))
        return outcome;

    if (fits (tried, maxBytes))
    {
        outcome.ok = true;
        outcome.quality = quality;
        outcome.bytes.swapWith (tried);
        return outcome;
    }

    // A requested quality already below the floor becomes its own floor: 20 gives 20, and the
    // search ends with the one try made.
    const auto lowest = juce::jmin (lowestQuality, quality);

    if (lowest == quality)
    {
        outcome.error = overLimit ((juce::int64) tried.getSize(), "at quality " + juce::String (quality), maxBytes);
        return outcome;
    }

    // The floor is tried before the bisection, which needs a fitting lower end; if even this is
    // too big, no quality between can be expected to fit.
    if (! attempt (lowest))
        return outcome;

    if (! fits (tried, maxBytes))
    {
        outcome.error = overLimit ((juce::int64) tried.getSize(), "at quality " + juce::String (lowest), maxBytes);
        return outcome;
    }

    // lo always fits and hi never does, so the answer is lo once they meet.
    auto lo = lowest, hi = quality;
    // From here outcome.bytes holds the encoding made at lo, and the two must change together. The
    // swap leaves older bytes in the scratch block, so encodeAt must replace its contents, not
    // append.
    outcome.bytes.swapWith (tried);

    while (hi - lo > 1)
    {
        // From 90, if 71 is the highest that fits, the tries are 60, 75, 67, 71, 73 and 72: eight
        // encodings with the two ends.
        const auto mid = lo + (hi - lo) / 2;

        if (! attempt (mid))
        {
            // Drops the smaller encoding already found, so a failed outcome carries no bytes, only
            // the encoder's reason.
            outcome.bytes.reset();
            return outcome;
        }

        if (fits (tried, maxBytes))
        {
            lo = mid;
            outcome.bytes.swapWith (tried);
        }
        else
        {
            hi = mid;
        }
    }

    outcome.ok = true;
    outcome.quality = lo;
    outcome.error = {};
    return outcome;
}

bool SizeCappedEncoder::isOpaqueGrey (const juce::Image& image)
{
    if (! image.isValid() || image.getFormat() == juce::Image::SingleChannel)
        return false;

    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
        {
            const auto c = pixels.getPixelColour (x, y);

            // Alpha is checked as well, since a grey level alone could not carry transparency. The
            // first pixel that differs ends the scan.
            if (c.getAlpha() != 255 || c.getRed() != c.getGreen() || c.getGreen() != c.getBlue())
                return false;
        }

    return true;
}

SizeCappedEncoder::Outcome SizeCappedEncoder::fitPng (const juce::Image& image, juce::int64 maxBytes, const ShouldStop& shouldStop)
{
    Outcome outcome;
    juce::MemoryBlock tried;

    ++outcome.encodings;
    if (! PngCodec::encode (image, tried, shouldStop, &outcome.error))
        return outcome;

    if (! fits (tried, maxBytes))
    {
        // Remembered before the block is reused, because the error reports the smallest size
        // reached, whichever try gave it.
        auto smallest = (juce::int64) tried.getSize();
        ++outcome.encodings;

        if (! PngCodec::encode (image, tried, PngCodec::strongestCompression, shouldStop, &outcome.error))
            return outcome;

        smallest = juce::jmin (smallest, (juce::int64) tried.getSize());

        // Only an opaque picture changes layout: one with alpha keeps its 32 bits.
        if (! fits (tried, maxBytes) && isOpaqueGrey (image))
        {
            // Left uncleared, as the loop below writes every pixel.
            juce::Image luminance (juce::Image::SingleChannel, image.getWidth(), image.getHeight(), false);

            {
                // JUCE's own conversion keeps alpha, not the grey level, in a single channel.
                const juce::Image::BitmapData in (image, juce::Image::BitmapData::readOnly);
                juce::Image::BitmapData out (luminance, juce::Image::BitmapData::writeOnly);

                for (int y = 0; y < in.height; ++y)
                    for (int x = 0; x < in.width; ++x)
                        *out.getPixelPointer (x, y) = in.getPixelColour (x, y).getRed();
            }

            // A block of its own, so the 'tried' bytes survive when the grey file is no smaller.
            juce::MemoryBlock greyBytes;
            ++outcome.encodings;

            if (! PngCodec::encode (luminance, greyBytes, PngCodec::strongestCompression, shouldStop, &outcome.error))
                return outcome;

            if (greyBytes.getSize() < tried.getSize())
                tried.swapWith (greyBytes);

            smallest = juce::jmin (smallest, (juce::int64) tried.getSize());
        }

        if (! fits (tried, maxBytes) && image.getFormat() == juce::Image::RGB)
        {
            juce::MemoryBlock paletteBytes;
            // Kept apart from outcome.error, so a refused palette leaves no message on a result
            // that succeeds.
            juce::String paletteError;
            ++outcome.encodings;

            // More than 256 colours is no failure: there is just no palette file to try.
            if (PngCodec::encodeWithPalette (image, paletteBytes, PngCodec::strongestCompression, shouldStop, &paletteError)
                && paletteBytes.getSize() < tried.getSize())
                tried.swapWith (paletteBytes);
            else if (paletteError == "stopped")
            {
                // Only a stop ends the work here; after any other palette failure the best bytes
                // so far are still judged below.
                outcome.error = paletteError;
                return outcome;
            }

            smallest = juce::jmin (smallest, (juce::int64) tried.getSize());
        }

        if (! fits (tried, maxBytes))
        {
            outcome.error = overLimit (smallest, "as a PNG at the strongest compression", maxBytes);
            return outcome;
        }
    }

    outcome.ok = true;
    outcome.bytes.swapWith (tried);
    return outcome;
}

juce::String SizeCappedEncoder::describeBytes (juce::int64 bytes)
{
    if (bytes < 1000)
        return juce::String (bytes) + (bytes == 1 ? " byte" : " bytes");

    using Unit = std::pair<juce::int64, const char*>;
    // Order matters: decimal units come first, so 1500000 is "1.5 MB", while 1048576, not exact to
    // a tenth in those, becomes "1 MiB".
    const Unit units[] = { { (juce::int64) 1000 * 1000 * 1000, "GB" }, { 1000 * 1000, "MB" }, { 1000, "KB" },
                           { (juce::int64) 1 << 30, "GiB" }, { 1 << 20, "MiB" }, { 1 << 10, "KiB" } };

    // A limit given in round units reads as it was given: exact to a tenth, in the largest unit.
    for (const auto& [unit, name] : units)
        if (bytes >= unit && (bytes * 10) % unit == 0)
        {
            const auto tenths = bytes * 10 / unit;
            return juce::String ((double) tenths / 10.0, tenths % 10 == 0 ? 0 : 1) + " " + name;
        }

    for (const auto& [unit, name] : units)
        if (bytes >= unit)
        {
            // Inexact sizes are rounded to a tenth: 1234567 gives 12 tenths, "1.2 MB". The unit is
            // chosen before rounding, so 999999 reads "1000 KB".
            const auto tenths = std::round ((double) bytes * 10.0 / (double) unit);
            return juce::String (tenths / 10.0, std::fmod (tenths, 10.0) == 0.0 ? 0 : 1) + " " + name;
        }

    return juce::String (bytes) + " bytes";
}

juce::String SizeCappedEncoder::overLimit (juce::int64 bytes, const juce::String& how, juce::int64 maxBytes)
{
    // A size just over the limit must not read as the limit itself.
    auto size = describeBytes (bytes);
    const auto limit = describeBytes (maxBytes);

    // With a limit of 1000000, a size of 1000001 also rounds to "1 MB", so it is written as
    // "1000001 bytes".
    if (size == limit)
        size = juce::String (bytes) + " bytes";

    return "would be " + size + " " + how + ", over the " + limit + " limit";
}
