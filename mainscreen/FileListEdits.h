#pragma once

#include <juce_core/juce_core.h>

/** The rules for editing the screen's input list, apart from the screen. */
class FileListEdits final
{
public:
    FileListEdits() = delete;

    /** Appends the files that are not listed yet, each once; a file counts as listed when it
        is the same file as an entry, also through another path or a link. Returns the files
        that were left out, as given. */
    static juce::StringArray addOnce (juce::StringArray& list, const juce::Array<juce::File>& files);

    /** Takes the given rows off the list; rows outside it and repeats are ignored. Returns how
        many entries went. */
    static int removeRows (juce::StringArray& list, juce::Array<int> rows);

    /** The short notice for files left out by addOnce: the one file's name, or a count and the
        first names. */
    static juce::String alreadyListedText (const juce::StringArray& skipped);
};
