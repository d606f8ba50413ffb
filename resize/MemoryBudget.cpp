#include "resize/MemoryBudget.h"

MemoryBudget::MemoryBudget (int numFiles, juce::int64 bytes)
    : budget (bytes),
      awaitingFile ((size_t) juce::jmax (0, numFiles), 0),
      awaitingPicture ((size_t) juce::jmax (0, numFiles), 0)
{
}

void MemoryBudget::beginDecode (int index)
{
    awaitingFile[(size_t) index] = 1;
    awaitingPicture[(size_t) index] = 1;
}

void MemoryBudget::endDecode (int index, juce::int64 reserved)
{
    inUse -= reserved;
    awaitingFile[(size_t) index] = 0;
    awaitingPicture[(size_t) index] = 0;
}

bool MemoryBudget::mustWaitForMemory (int index, juce::int64 bytes, juce::int64 ownBytes, bool forFile, int lowWater) const
{
    // Every worker waits for the slowest one's file, and nothing before it is held: it goes now.
    if (index == lowWater)
        return false;

    // Memory goes in list order, or a later file could take what an earlier one is waiting for.
    const auto& awaiting = forFile ? awaitingFile : awaitingPicture;

    for (auto earlier = lowWater; earlier < index; ++earlier)
        if (awaiting[(size_t) earlier] != 0)
            return true;

    // Nothing held but this decode's own means nothing will be freed by waiting: it goes alone.
    return inUse > ownBytes && inUse + bytes > budget;
}

void MemoryBudget::take (int index, juce::int64 bytes, bool forFile, bool fileComplete)
{
    if (! forFile)
        awaitingPicture[(size_t) index] = 0;
    else if (fileComplete)
        awaitingFile[(size_t) index] = 0;

    inUse += bytes;
    notePeak();
}

void MemoryBudget::hold (juce::int64 bytes)
{
    inUse += bytes;
    notePeak();
}

void MemoryBudget::notePeak() noexcept
{
    peak.store (juce::jmax (peak.load(), inUse));
}
