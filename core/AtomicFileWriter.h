#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Puts a file in place whole or not at all: the bytes go to a hidden temporary file beside
    the target, every write is checked, the data reaches the disk, and only then does the
    temporary file replace the target. On any failure the old target stays as it was and
    no temporary file is left; the failure carries the system's own reason. Only a plain
    file is ever replaced: a folder, a link or a device at the target's name is a failure
    and is left alone. */
class AtomicFileWriter final
{
public:
    AtomicFileWriter() = delete;

    /** shouldStop is asked between pieces of the write and after the data reaches the disk;
        when it says yes the write ends with stoppedReason and leaves the target as it was. */
    static juce::Result write (const juce::File& target, const void* data, size_t size,
                               const std::function<bool()>& shouldStop = nullptr);

    static constexpr const char* stoppedReason = "stopped";

    /** How much is written (and sent on to the disk) between two looks at shouldStop, so a
        stop waits for at most about two pieces to reach the disk, however large the file. */
    static constexpr size_t pieceSize = (size_t) 4 << 20;

    /** Why nothing may be written at this name, or nothing when it is free or a plain file. */
    static juce::String obstacleAt (const juce::File& target);

    /** The temporary files' names end in this; no image pattern matches it, so a later run
        never takes a leftover of an interrupted one as an input. */
    static constexpr const char* temporarySuffix = ".pixolune-part";

    static bool isTemporaryName (const juce::String& fileName);

    /** Removes the temporary files in `folder` that no running writer owns, and says how many.
        A writer holds a lock on its temporary file (on Windows an open handle) that a kill lets
        go; a file whose lock can be taken is a leftover. One made within leftoverMargin of
        jobStart or later is kept whatever its lock says: a writer may not have locked it yet, or
        the file system may not share locks. Links, folders and devices are never opened. */
    static int removeLeftovers (const juce::File& folder, juce::Time jobStart);

    /** Room for coarse file times and clocks that differ a little between the machines of a share. */
    static inline const juce::RelativeTime leftoverMargin = juce::RelativeTime::seconds (2.0);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AtomicFileWriter)
};
