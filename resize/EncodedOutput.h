#pragma once

#include "resize/OutputFormat.h"

#include <functional>

/** The worker's last step for one output: the fitted picture encoded as the format says, the
    source's metadata the format keeps put into those bytes, and the whole written in place
    of what stood at the target. */
struct EncodedOutput final
{
    /** Fails with the encoder's or the writer's reason. Metadata that cannot be carried over
        does not fail the output (it goes out without it, the safe side for a shared photo);
        metadataNote, when given, receives why, or an empty string. */
    static juce::Result write (const juce::Image& canvas, const OutputFormat& format, const juce::File& source,
                               const juce::File& target, const std::function<bool()>& shouldStop,
                               juce::String* metadataNote = nullptr);
};
