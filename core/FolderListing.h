#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** What is directly in a folder, read as the system's bytes: JUCE's own listing takes every
    name for UTF-8 and can read past the end of one that is not. */
class FolderListing final
{
public:
    FolderListing() = delete;

    struct Entry
    {
        juce::File file;
        bool isFolder = false;   // links followed
    };

    /** Every entry but "." and "..", in no particular order; none when the folder cannot be read. */
    static std::vector<Entry> entriesOf (const juce::File& folder);
};
