#include "resize/PathList.h"

#include <cstring>

PathList PathList::of (const juce::StringArray& paths)
{
    PathList list;
    list.addArray (paths);
    return list;
}

void PathList::add (const juce::String& path)
{
    const auto* text = path.toRawUTF8();
    const auto bytes = std::strlen (text) + 1;

    if (blocks.empty() || usedInLast + bytes > blockSizes.back())
    {
        // A path longer than a block (a list entry never is) gets a block of its own size.
        const auto size = juce::jmax (blockBytes, bytes);
        blocks.push_back (std::make_unique<char[]> (size));
        blockSizes.push_back (size);
        usedInLast = 0;
    }

    std::memcpy (blocks.back().get() + usedInLast, text, bytes);
    starts.push_back (((juce::uint64) (blocks.size() - 1) << 32) | (juce::uint64) usedInLast);
    usedInLast += bytes;
}

void PathList::addArray (const juce::StringArray& paths)
{
    for (const auto& path : paths)
        add (path);
}

const char* PathList::rawText (int index) const noexcept
{
    const auto start = starts[(size_t) index];
    return blocks[(size_t) (start >> 32)].get() + (size_t) (start & 0xffffffffu);
}

juce::String PathList::operator[] (int index) const
{
    if (! juce::isPositiveAndBelow (index, size()))
        return {};

    return juce::String (juce::CharPointer_UTF8 (rawText (index)));
}

juce::StringArray PathList::toStringArray() const
{
    juce::StringArray paths;
    paths.ensureStorageAllocated (size());

    for (int i = 0; i < size(); ++i)
        paths.add ((*this)[i]);

    return paths;
}

size_t PathList::bytesUsed() const noexcept
{
    size_t bytes = starts.size() * sizeof (juce::uint64);

    for (const auto size : blockSizes)
        bytes += size;

    return bytes;
}
