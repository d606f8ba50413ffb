#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <vector>

/** The bytes of input files and decoded pictures a job holds and has reserved, and whose
    decode may take more now. It does no locking: its owner keeps it under the lock its waits
    for memory use. */
class MemoryBudget final
{
public:
    MemoryBudget (int numFiles, juce::int64 budget);

    void setBudget (juce::int64 bytes) noexcept     { budget = bytes; }
    juce::int64 getBudget() const noexcept           { return budget; }

    /** A decode of file `index` begins: it has asked for neither its file's bytes nor its picture's yet. */
    void beginDecode (int index);

    /** That decode ended: what it reserved is given back and it asks for nothing more. */
    void endDecode (int index, juce::int64 reserved);

    /** Whether `bytes` more for the decode of file `index`, which holds `ownBytes` already, must
        wait, while `lowWater` is the first file some worker has not passed. The slowest
        worker's file never waits; otherwise memory goes in list order (a file's bytes after
        the earlier files' bytes, a picture's after the earlier pictures', so that reading a
        file never waits for another's header), and then only within the budget, unless
        nothing but this decode's own is held. */
    bool mustWaitForMemory (int index, juce::int64 bytes, juce::int64 ownBytes, bool forFile, int lowWater) const;

    /** Gives the decode of file `index` its `bytes`: its picture's, or its file's, which it has
        all once `fileComplete`, so that later files' bytes no longer wait for it. */
    void take (int index, juce::int64 bytes, bool forFile, bool fileComplete);

    /** A decoded picture kept, or let go. */
    void hold (juce::int64 bytes);
    void free (juce::int64 bytes) noexcept          { inUse -= bytes; }

    juce::int64 getBytesInUse() const noexcept       { return inUse; }

    /** The most bytes held and reserved at once; readable from any thread. */
    juce::int64 getPeakBytes() const noexcept        { return peak.load(); }

private:
    void notePeak() noexcept;

    juce::int64 budget;
    juce::int64 inUse = 0;
    std::atomic<juce::int64> peak { 0 };
    std::vector<char> awaitingFile, awaitingPicture;   // decoding and not yet given them

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MemoryBudget)
};
