#pragma once

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <cstring>
#include <functional>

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
