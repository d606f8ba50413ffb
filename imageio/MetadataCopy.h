#pragma once

#include <juce_core/juce_core.h>

/** Carries a source file's EXIF, IPTC and XMP into an encoded output (JPEG, PNG or WebP
    bytes), rewritten for the output: orientation 1, since the pixels are drawn upright,
    the new pixel size, and no thumbnail or maker note, whose embedded previews would show
    the old picture. How much is kept is the format's choice. */
class MetadataCopy final
{
public:
    enum class Mode
    {
        none,       // nothing leaves (the colour is converted into the output's own space)
        copyright,  // author, copyright and rights fields only
        noLocation, // everything but GPS and other places
        all
    };

    /** Reads a Metadata attribute's value ("none", "copyright", "no-location", "all", in any
        case, blanks around it ignored). */
    static bool parseMode (const juce::String& text, Mode& mode);

    static juce::String nameOf (Mode mode);

    /** Whether this build can keep metadata at all; where it cannot, every mode but none is refused. */
    static bool isAvailable() noexcept;

    /** Sets the library up for use from several threads at once. copyInto does it; any other
        use of Exiv2 in the process (the tests read outputs back) must do it first. */
    static void prepare();

    /** Puts what `mode` keeps of `source`'s metadata into `encoded`, an image of width x height
        pixels, in place. Returns an empty string when the metadata went in or there was none to
        keep; otherwise why it did not, and `encoded` is left as it was. Never throws. */
    static juce::String copyInto (const juce::File& source, Mode mode, int width, int height, juce::MemoryBlock& encoded);
};
