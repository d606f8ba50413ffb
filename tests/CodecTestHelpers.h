#pragma once

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <cstring>
#include <functional>

#include <zlib.h>

/** A stop check that says yes at its n-th call (never when n is 0) and counts its calls. */
struct StopAfter
{
    explicit StopAfter (int n) : limit (n) {}

    std::function<bool()> check()
    {
        return [this] { return ++polls >= limit && limit > 0; };
    }

    int limit;
    int polls = 0;
};

struct DecodeResult
{
    juce::Image image;
    juce::String error;
};

/** Decodes a file's bytes with one of the program's codecs, keeping its error. */
template <typename Codec>
DecodeResult decodeWith (const juce::MemoryBlock& file, const std::function<bool()>& shouldStop = {})
{
    DecodeResult result;
    result.image = Codec::decode (file.getData(), file.getSize(), shouldStop, &result.error);
    return result;
}

/** Every byte of every pixel as stored, so premultiplied values are compared as they are. */
inline ::testing::AssertionResult sameImage (const juce::Image& actual, const juce::Image& expected)
{
    if (! actual.isValid() || ! expected.isValid())
        return ::testing::AssertionFailure() << "null image (actual " << actual.isValid() << ", expected " << expected.isValid() << ")";

    if (actual.getFormat() != expected.getFormat() || actual.getBounds() != expected.getBounds())
        return ::testing::AssertionFailure() << "format " << actual.getFormat() << ", " << actual.getWidth() << " x " << actual.getHeight()
                                             << " instead of " << expected.getFormat() << ", " << expected.getWidth() << " x " << expected.getHeight();

    const juce::Image::BitmapData a (actual, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData e (expected, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < actual.getHeight(); ++y)
        for (int x = 0; x < actual.getWidth(); ++x)
            if (std::memcmp (a.getPixelPointer (x, y), e.getPixelPointer (x, y), (size_t) a.pixelStride) != 0)
                return ::testing::AssertionFailure() << "pixel " << x << ", " << y << " is " << actual.getPixelAt (x, y).toDisplayString (true)
                                                     << " instead of " << expected.getPixelAt (x, y).toDisplayString (true);

    if (actual.getProperties()->getWithDefault ("originalImageHadAlpha", -1) != expected.getProperties()->getWithDefault ("originalImageHadAlpha", -2))
        return ::testing::AssertionFailure() << "originalImageHadAlpha differs";

    return ::testing::AssertionSuccess();
}

inline juce::Image readByJuce (const juce::MemoryBlock& file)
{
    return juce::ImageFileFormat::loadFrom (file.getData(), file.getSize());
}

/** A gradient from clear red to nearly opaque cyan: every alpha level a codec must keep. */
inline juce::Image translucentGradient (int width, int height)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    g.setGradientFill (juce::ColourGradient (juce::Colours::red.withAlpha (0.0f), 0.0f, 0.0f,
                                             juce::Colours::cyan.withAlpha (0.9f), (float) width, (float) height, false));
    g.fillAll();
    return image;
}

/** A 2 x 1 JPEG or PNG ("jpeg", "png") whose header claims another size: a few hundred bytes
    that would ask for gigabytes of a reader that believes them. */
inline juce::MemoryBlock smallFileClaiming (const juce::String& kind, juce::uint16 width, juce::uint16 height)
{
    juce::Image picture (juce::Image::RGB, 2, 1, true);
    juce::MemoryOutputStream out;

    if (kind == "png")
        juce::PNGImageFormat().writeImageToStream (picture, out);
    else
        juce::JPEGImageFormat().writeImageToStream (picture, out);

    auto file = out.getMemoryBlock();
    const auto put16 = [&file] (size_t at, juce::uint16 value)
    {
        file[at] = (char) (value >> 8);
        file[at + 1] = (char) (value & 0xff);
    };

    if (kind == "png")
    {
        // IHDR's width and height are 32 bits from byte 16; its CRC is made right again so libpng reads on.
        put16 (18, width);
        put16 (22, height);
        const auto crc = (juce::uint32) crc32 (0, static_cast<const Bytef*> (file.getData()) + 12, 17);

        for (size_t i = 0; i < 4; ++i)
            file[29 + i] = (char) (crc >> (24 - 8 * i));

        return file;
    }

    // The baseline start-of-frame marker: length, precision, then height and width.
    for (size_t i = 0; i + 8 < file.getSize(); ++i)
    {
        if ((juce::uint8) file[i] == 0xff && (juce::uint8) file[i + 1] == 0xc0)
        {
            put16 (i + 5, height);
            put16 (i + 7, width);
            break;
        }
    }

    return file;
}
