#pragma once

#include <juce_core/juce_core.h>

/** The formats panel's list while it is edited: FORMAT elements as they will be written, each
    checked by the catalog itself, and what has changed since the list was last loaded or saved.
    Attributes the panel has no field for are kept as they are. */
class FormatsDraft final
{
public:
    /** An empty list, with nothing to save. */
    FormatsDraft() : savedText (toText()) {}

    /** The attributes the panel has a field for, in the order they are written. */
    static const juce::StringArray& fieldNames();

    /** Takes a format document's entries; false (and the list unchanged) with the reason when
        the text is not one. The loaded list is what counts as unchanged, unless `asEdit` is set
        (an import, a catalogue or the built-in list taken as a starting point). */
    bool loadText (const juce::String& xmlText, juce::String& reason, bool asEdit = false);

    int size() const noexcept { return entries.size(); }
    const juce::XmlElement& entry (int index) const { return *entries[index]; }

    /** An attribute's text, empty when it is absent. */
    juce::String value (int index, const juce::String& attribute) const;

    /** Sets an attribute; an empty text takes an optional attribute away. Device, Width and
        Height stay, so the catalog names them when they are empty. */
    void setValue (int index, const juce::String& attribute, const juce::String& text);

    /** Adds an entry after `index` (at the end when it is out of range); returns its index, or
        -1 when the list already has maxEntries. */
    int add (int index);
    int duplicate (int index);
    void remove (int index);

    /** Moves an entry one place up (-1) or down (+1); returns its new index. */
    int move (int index, int step);

    /** Why the catalog would not use this entry, exactly as the catalog says it; empty when it would. */
    juce::String problem (int index) const;

    /** The parts of problem() that concern each field, joined by "; "; a part that names no
        field goes under the empty key. */
    juce::StringPairArray fieldProblems (int index) const;

    /** One line per unusable entry, as the main screen lists them. */
    juce::StringArray problems() const;

    juce::String toText() const;
    bool hasChanges() const { return toText() != savedText; }

    /** The list as it is now becomes the unchanged one; returns the device names (trimmed) that
        entries had when loaded and no longer have, with their new names. */
    juce::StringPairArray markSaved();

    static constexpr int maxEntries = 12;

private:
    juce::OwnedArray<juce::XmlElement> entries;
    juce::StringArray loadedNames;   // per entry, its name when the list was loaded; empty for new ones
    juce::String savedText;

    juce::String unusedName (const juce::String& base) const;
};
