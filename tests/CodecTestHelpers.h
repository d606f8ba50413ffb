#pragma once

#include <juce_graphics/juce_graphics.h>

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
