#pragma once

#include "resize/OutputFormat.h"

#include <limits>
#include <optional>

/** The ordered list of target formats; an entry's position is its format index.

    Entries that cannot be used stay in place with their problem set, so that the
    indices of the others do not shift.
*/
class FormatCatalog final
{
public:
    FormatCatalog() = default;

    /** Reads the first "Formats.xml" of the places searchedFiles() names, or the built-in list
        when there is none. Returns false, leaving the catalog empty, when the text is not a
        format document. */
    bool load();

    /** As load(), from the first of these files that is there (something at the path, a
        link to nothing too), else the built-in list. */
    bool load (const juce::Array<juce::File>& candidates);

    /** Where "Formats.xml" is looked for, in order: the settings folder, which is the same
        wherever the program is started from, then the working directory. */
    static juce::Array<juce::File> searchedFiles();

    /** Reads the formats of a given file; false (and empty) if it cannot be read or is not
        a format document. Only a regular file of at most maxFileBytes is read (links followed),
        as UTF-8 or, after its byte order mark, UTF-16; anything else is refused with its reason. */
    bool loadFromFile (const juce::File& file);

    /** Replaces the catalog with the formats of an XML text; false (and empty) if it is not one. */
    bool loadFromText (const juce::String& xmlText);

    int size() const noexcept                              { return formats.size(); }
    bool isEmpty() const noexcept                          { return formats.isEmpty(); }
    const OutputFormat& operator[] (int index) const       { return formats.getReference (index); }
    const juce::Array<OutputFormat>& getFormats() const    { return formats; }

    /** Why the last load failed, naming the source; empty after a successful load. */
    juce::String getLoadError() const                      { return loadError; }

    /** The full path of the file last loaded, or a phrase for text that came from elsewhere. */
    juce::String getSourceName() const                     { return sourceName; }

    /** One line per unusable entry among the first `firstEntries`, e.g.
        `Format 3 "Foo": width "300px" is not a whole number`. */
    juce::StringArray getProblems (int firstEntries = std::numeric_limits<int>::max()) const;

    /** Checks the text of a Width or Height attribute (nullopt when it is absent) and returns
        the problem, or an empty string. value receives the number when the text is one
        that fits an int, else 0. */
    static juce::String checkDimension (const std::optional<juce::String>& text, const char* what, int& value);

    /** The problems of a Device attribute's text, joined by "; ", or an empty string: blank,
        longer than maxDeviceNameBytes (blanks around it not counted), holding a control
        character (C0, DEL or C1) or a surrogate code point. */
    static juce::String checkDeviceName (const juce::String& deviceName);

    /** "Device is given twice" and the like for each attribute the catalog reads that an
        entry gives more than once, joined by "; "; an empty string when none is. */
    static juce::String checkRepeatedAttributes (const juce::XmlElement& entry);

    /** Reads the optional attributes Type, Quality, Background and Fit of an entry (values in
        any case, blanks around them ignored) into `format`, which keeps its defaults for those
        that are absent. Returns the problems, joined by "; ", or an empty string; the size must
        be read already, since WebP limits it. */
    static juce::String readOutputAttributes (const juce::XmlElement& entry, OutputFormat& format);

    /** Reads the optional Metadata attribute of an entry into `format`; returns the problem or
        an empty string. A build without metadata support refuses every value but "none". */
    static juce::String readMetadataAttribute (const juce::XmlElement& entry, OutputFormat& format);
    /** Reads the optional attributes FileName (a NameTemplate) and Enlarge (yes or no, in any
        case) into `format`; the fit must be read already, since Enlarge="no" keeps its shape.
        Returns the problems, joined by "; ", or an empty string. */
    static juce::String readNameAttributes (const juce::XmlElement& entry, OutputFormat& format);

    /** Reads the optional MaxSize attribute of an entry into `format`: a whole number of bytes,
        or a number with a unit (B, KB, MB, GB in thousands; KiB, MiB, GiB in 1024s; in any
        case, blanks allowed), such as "300KB" or "1.5 MB". Returns the problem or an empty string. */
    static juce::String readMaxSize (const juce::XmlElement& entry, OutputFormat& format);

    /** The bytes a MaxSize text stands for, or the problem (and 0). */
    static juce::String parseByteSize (const juce::String& text, juce::int64& bytes);

    /** The smallest MaxSize accepted: no image file of any of the types is smaller. */
    static constexpr juce::int64 minMaxBytes = 100;

    /** The folder name for a device name: every character the platform allows in a file
        name is kept, so distinct names stay distinct. The result never means the output
        folder's parent or itself, but it may begin with "~": callers join it to a path
        directly, and nothing expands that. An empty or blank name gives an empty string. */
    static juce::String safeFolderName (const juce::String& deviceName);

    /** A format document holding these FORMAT elements as they are, attributes in their order,
        so that attributes this version does not read pass through unchanged. */
    static juce::String writeText (const juce::OwnedArray<juce::XmlElement>& entries);

    /** The text of the built-in format list. */
    static juce::String getBuiltInText();

    static constexpr const char* fileName = "Formats.xml";
    static constexpr const char* builtInSourceName = "the built-in format list";
    static constexpr const char* textSourceName = "the format text";

    /** Large enough for any real screen or print canvas, and well within what the JPEG
        encoder (65500) and the resampler handle. */
    static constexpr int maxDimension = 16384;

    /** libwebp's limit on either side. */
    static constexpr int maxWebpDimension = 16383;

    /** The longest device name, in bytes as its folder name takes them on disk: what a file
        name may hold on common systems. */
    static constexpr size_t maxDeviceNameBytes = 255;

    /** The largest Formats.xml read; real lists are a few kilobytes. */
    static constexpr size_t maxFileBytes = (size_t) 1 << 20;

private:
    bool loadFrom (const juce::String& xmlText, const juce::String& source);

    juce::Array<OutputFormat> formats;
    juce::String sourceName, loadError;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FormatCatalog)
};
