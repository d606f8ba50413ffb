#pragma once

#include <juce_core/juce_core.h>

/** Puts a file in place whole or not at all: the bytes go to a hidden temporary file beside
    the target, every write is checked, the data reaches the disk, and only then does the
    temporary file replace the target. On any failure the old target stays as it was and
    no temporary file is left; the failure carries the system's own reason. */
class AtomicFileWriter final
{
public:
    AtomicFileWriter() = delete;

    static juce::Result write (const juce::File& target, const void* data, size_t size);

    /** The temporary files' names end in this; no image pattern matches it, so a later run
        never takes a leftover of an interrupted one as an input. */
    static constexpr const char* temporarySuffix = ".pixolune-part";

    static bool isTemporaryName (const juce::String& fileName);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AtomicFileWriter)
};
