#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

/** Lossy WebP encoding over the system libwebp that can be stopped part-way. Errors never
    crash: they end in `false` with libwebp's reason. */
class WebpEncoder final
{
public:
    using ShouldStop = std::function<bool()>;

    WebpEncoder() = delete;

    /** Encodes at a quality of 1 to 100: an RGB image without alpha, an ARGB image with its
        alpha (libwebp leaves the alpha plane out when every pixel is opaque). On failure or
        a stop returns false with the reason in `error` and leaves `out` empty. */
    static bool encode (const juce::Image& image, juce::MemoryBlock& out, int quality,
                        const ShouldStop& shouldStop = {}, juce::String* error = nullptr);

    /** libwebp's limit on either side. */
    static constexpr int maxDimension = 16383;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WebpEncoder)
};
