#pragma once

#include "resize/DecodeOptions.h"

#include <vector>

/** The readers of input images, each recognising its format by the first bytes. Only these
    read inputs: JUCE's own loaders are not bounded and some crash on damaged files. */
class ImageDecoders final
{
public:
    ImageDecoders() = delete;

    struct Reader
    {
        const char* name;
        bool (*recognises) (const void* data, size_t size) noexcept;
        juce::Image (*decode) (const void* data, size_t size, const DecodeOptions& options, juce::String* error);
    };

    /** Every reader, in the order they are tried. */
    static const std::vector<Reader>& all();

    /** The reader for these bytes, or nullptr. */
    static const Reader* find (const void* data, size_t size);

    /** The names of all formats, as "PNG, JPEG or GIF". */
    static juce::String describeFormats();

    /** Decodes bytes of any known format and turns the picture upright by its EXIF orientation.
        A picture that must be turned reserves its memory twice, since turning copies it.
        Null with the reason in `error` when nothing recognises the bytes or the reader fails. */
    static juce::Image decode (const void* data, size_t size, const DecodeOptions& options, juce::String* error = nullptr);
};
