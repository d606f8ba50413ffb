#pragma once

#include "imageio/MetadataCopy.h"
#include "resample/CanvasFit.h"

#include <juce_graphics/juce_graphics.h>

/** One target format: the canvas every input is fitted onto, how it is filled and written,
    and the folder it goes to. The defaults are what every format was before they could be
    chosen: a JPEG at quality 85, the picture fitted inside on black. */
struct OutputFormat
{
    enum class Type
    {
        jpeg,
        png,
        webp
    };

    using Fit = CanvasFit;

    juce::String deviceName;
    int width = 0;
    int height = 0;

    /** Why the entry cannot be used (a bad size, no name, a bad attribute); empty when it can. */
    juce::String problem;

    Type type = Type::jpeg;
    int quality = 85;

    /** Opaque, or fully transparent for a clear canvas (PNG and WebP only). */
    juce::Colour background { juce::Colours::black };

    /** Enlarge="no" is kept here too, as the fit's form that never scales up. */
    Fit fit = Fit::contain;

    /** What of the source's EXIF, IPTC and XMP goes into the output; by default none. */
    MetadataCopy::Mode metadata = MetadataCopy::Mode::none;
    /** The output name without its extension: {name} (the input's), {device}, {width} and
        {height} stand for their values. */
    juce::String fileName { defaultFileName };
    static constexpr const char* defaultFileName = "{name}";
    /** The largest file the format may write, in bytes; 0 for no limit. */
    juce::int64 maxBytes = 0;

    bool isUsable() const noexcept    { return problem.isEmpty(); }

    bool hasTransparentBackground() const noexcept    { return background.isTransparent(); }

    /** The output file extension with its dot: ".jpg", ".png" or ".webp". */
    juce::String extension() const;

    /** What sets the format apart from a plain JPEG at quality 85 fitted on black, as a
        short phrase ("PNG, transparent, cover"); empty for such a plain one. */
    juce::String describeOutput() const;

    bool operator== (const OutputFormat& other) const noexcept
    {
        return deviceName == other.deviceName && width == other.width && height == other.height && problem == other.problem
               && type == other.type && quality == other.quality && background == other.background && fit == other.fit
               && metadata == other.metadata
               && fileName == other.fileName
               && maxBytes == other.maxBytes;
    }
};
