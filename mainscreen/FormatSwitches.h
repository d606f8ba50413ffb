#pragma once

#include "resize/OutputFormat.h"

/** The rules of the format switches apart from the screen: what a switch says, and which
    switches a remembered choice turns on. A choice is remembered by device name, so that it
    means the same formats whatever list they come from. */
class FormatSwitches final
{
public:
    FormatSwitches() = delete;

    /** The device name and size, and the type, background and fit where they are not the
        defaults: "Play Store Icon (512 x 512 · PNG · transparent)". */
    static juce::String label (const OutputFormat& format);

    /** What the label leaves out: "Saved as JPEG at quality 90 in the folder Instagram". */
    static juce::String tooltip (const OutputFormat& format);

    /** The chosen formats' device names (trimmed), one a line, as they are stored. Names hold
        no line ends: the catalog refuses control characters in them. */
    static juce::String namesText (const juce::Array<OutputFormat>& chosen);

    /** The switches (indices below `switches`) a stored text of names turns on, ascending: each
        name the first usable format of that name not turned on by an earlier line, so a name
        listed twice turns on two formats of that name. Names matching nothing are passed over. */
    static juce::Array<int> indicesForNames (const juce::String& namesText, const juce::Array<OutputFormat>& formats, int switches);

    /** What to store after the switches changed: the chosen formats' names, then the stored
        names that no switch of this list has, so that a choice among the formats of another
        list stays for when that list is back. */
    static juce::String namesToStore (const juce::String& storedNames, const juce::Array<OutputFormat>& chosen,
                                      const juce::Array<OutputFormat>& formats, int switches);

    /** The names an old selection of indices ("0,3,", last token dropped) stood for in this
        list: the usable formats below `switches` that it names, in order. */
    static juce::String namesForIndices (const juce::String& selection, const juce::Array<OutputFormat>& formats, int switches);

    /** The indices of a selection string: trimmed, split at commas, last token dropped. */
    static juce::StringArray selectionTokens (const juce::String& selection);
};
