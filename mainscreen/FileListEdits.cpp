/*
 * Adds files to and removes rows from a list of paths that the caller owns, and words the notice
 * for files left out. addOnce compares identities rather than path text and returns what it
 * skipped, which alreadyListedText turns into a sentence.
 */
#include "mainscreen/FileListEdits.h"

#include "core/NativePath.h"
#include "resize/OutputPaths.h"

#include <set>

juce::StringArray FileListEdits::addOnce (juce::StringArray& list, const juce::Array<juce::File>& files)
{
    std::set<juce::String> listed;
    for (const auto& path : list)
        listed.insert (OutputPaths::identityOf (juce::File (path)));

    juce::StringArray skipped;

    for (const auto& file : files)
    {
        // The set grows with each file added, so a repeat within `files` is skipped as well.
        if (listed.insert (OutputPaths::identityOf (file)).second)
            list.add (file.getFullPathName());
        else
            skipped.add (file.getFullPathName());
    }

    return skipped;
}

int FileListEdits::removeRows (juce::StringArray& list, juce::Array<int> rows)
{
    rows.sort();

    int removed = 0;

    // From the end, so that the rows still to go keep their positions.
    for (int i = rows.size(); --i >= 0;)
    {
        const auto row = rows.getUnchecked (i);

        // A repeat is recognised by its right-hand neighbour in the sorted rows. For 2, 5, 2 the
        // order is 2, 2, 5: row 5 goes, then one 2, and the other is passed over.
        if (! juce::isPositiveAndBelow (row, list.size()) || (i + 1 < rows.size() && rows.getUnchecked (i + 1) == row))
            continue;

        list.remove (row);
        ++removed;
    }

    return removed;
}

juce::String FileListEdits::alreadyListedText (const juce::StringArray& skipped)
{
    const auto nameOf = [] (const juce::String& path) { return NativePath::forDisplay (juce::File (path).getFileName()); };

    if (skipped.size() == 1)
        return nameOf (skipped[0]) + " is already on the list.";

    juce::StringArray names;
    for (int i = 0; i < juce::jmin (3, skipped.size()); ++i)
        names.add (nameOf (skipped[i]));

    return juce::String (skipped.size()) + " files are already on the list: " + names.joinIntoString (", ")
         + (skipped.size() > 3 ? ", ..." : ".");
}
