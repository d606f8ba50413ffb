#pragma once

#include "resize/OutputFormat.h"

/** The ordered list of target formats; an entry's position is its format index. */
class FormatCatalog final
{
public:
    FormatCatalog() = default;

    /** Reads "Formats.xml" from the working directory, or the built-in list when there is
        none. Returns false, leaving the catalog empty, when the text is not a format document. */
    bool load();

    /** Replaces the catalog with the formats of an XML text; false (and empty) if it is not one. */
    bool loadFromText (const juce::String& xmlText);

    int size() const noexcept                              { return formats.size(); }
    bool isEmpty() const noexcept                          { return formats.isEmpty(); }
    const OutputFormat& operator[] (int index) const       { return formats.getReference (index); }
    const juce::Array<OutputFormat>& getFormats() const    { return formats; }

    /** The folder name for a device name: every character the platform allows in a file
        name is kept, so distinct names stay distinct. The result never means the output
        folder's parent or itself, but it may begin with "~": callers join it to a path
        directly, and nothing expands that. An empty or blank name gives an empty string. */
    static juce::String safeFolderName (const juce::String& deviceName);

    /** The text of the built-in format list. */
    static juce::String getBuiltInText();

    static constexpr const char* fileName = "Formats.xml";

private:
    juce::Array<OutputFormat> formats;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FormatCatalog)
};
