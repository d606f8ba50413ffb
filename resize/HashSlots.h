#pragma once

#include <juce_core/juce_core.h>

/** The sizing and placing rules shared by the planning's open-addressed tables: as many slots
    as keep them 70 % full, not the next power of two, which can nearly double a table of
    millions of paths; a hash's slot from its high bits, its next slots in turn. */
class HashSlots final
{
public:
    HashSlots() = delete;

    static size_t capacityFor (size_t count) noexcept
    {
        return juce::jmax ((size_t) 16, count + count * 3 / 7 + 1);
    }

    static bool isTooFull (size_t used, size_t capacity) noexcept
    {
        return used * 10 >= capacity * 7;
    }

    static size_t slotOf (juce::uint64 hash, size_t capacity) noexcept
    {
        if ((juce::uint64) capacity <= 0xffffffffu)
            return (size_t) (((hash >> 32) * (juce::uint64) capacity) >> 32);

        return (size_t) (hash % (juce::uint64) capacity);
    }

    static size_t next (size_t slot, size_t capacity) noexcept
    {
        return slot + 1 == capacity ? 0 : slot + 1;
    }
};
