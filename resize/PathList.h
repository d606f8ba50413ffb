#pragma once

#include <juce_core/juce_core.h>

#include <deque>
#include <memory>
#include <vector>

/** A long list of paths held compactly: their text end to end in large blocks, and where each
    starts. A juce::StringArray spends a heap block and a pointer on every path, about twice
    the text itself; a catalogue of millions of paths is planned in every shard. */
class PathList final
{
public:
    PathList() = default;
    static PathList of (const juce::StringArray& paths);

    PathList (PathList&&) noexcept = default;
    PathList& operator= (PathList&&) noexcept = default;

    void add (const juce::String& path);
    void addArray (const juce::StringArray& paths);

    int size() const noexcept             { return (int) starts.size(); }
    bool isEmpty() const noexcept         { return starts.empty(); }

    juce::String operator[] (int index) const;

    /** The text of one path (UTF-8 as juce::String holds it, NUL-terminated), without a copy. */
    const char* rawText (int index) const noexcept;

    juce::StringArray toStringArray() const;

    /** The bytes the list holds, for measurements. */
    size_t bytesUsed() const noexcept;

private:
    static constexpr size_t blockBytes = (size_t) 1 << 20;

    // Blocks never move once made, so what is held never has to be copied as the list grows.
    std::vector<std::unique_ptr<char[]>> blocks;
    std::vector<size_t> blockSizes;
    size_t usedInLast = 0;
    std::deque<juce::uint64> starts;   // block number << 32 | offset in it

    JUCE_DECLARE_NON_COPYABLE (PathList)
};
