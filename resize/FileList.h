#pragma once

#include <juce_core/juce_core.h>

#include "resize/PathList.h"

#include <functional>
#include <string>

/** The paths of a --files-from list, taken in pieces as they are read, so that a long list is
    never held whole as text. Entries are bytes, each turned into a path by NativePath: one per
    line (a trailing CR dropped, empty lines skipped, a UTF-8 byte order mark at the start
    dropped) or NUL-separated. Refused, with the reason, are NUL bytes in a line list, a list in
    UTF-16, an entry longer than any path can be and a list larger than maxBytes. */
class FileList final
{
public:
    static constexpr juce::int64 defaultMaxBytes = (juce::int64) 4 << 30;

    /** Far more than any system takes for one path (Linux: 4096 bytes, Windows: 32767 UTF-16
        characters), so that no line that could name a file is refused. */
    static constexpr size_t maxEntryBytes = (size_t) 64 << 10;

    explicit FileList (bool nulSeparated, juce::int64 maxBytes = defaultMaxBytes);

    /** Takes the next piece of the list, adding the entries it ends to `paths`. The reason
        once the list is refused, and the same reason from then on. */
    juce::String add (const void* bytes, size_t size, juce::StringArray& paths);

    /** Ends the list, adding its last entry when no separator followed it. */
    juce::String finish (juce::StringArray& paths);

    /** The same into a compact list, for lists of millions of paths. */
    juce::String add (const void* bytes, size_t size, PathList& paths);
    juce::String finish (PathList& paths);

private:
    using Sink = std::function<void (const juce::String&)>;

    juce::String addTo (const void* bytes, size_t size, const Sink& sink);
    juce::String finishTo (const Sink& sink);
    juce::String begin (const Sink& sink);
    juce::String split (const char* bytes, size_t size, const Sink& sink);
    juce::String endEntry (const Sink& sink);
    juce::String refuse (const juce::String& reason);
    juce::String tooLong() const;

    const bool nulSeparated;
    const juce::int64 maxBytes;
    juce::int64 total = 0;
    std::string head, current;   // the list's first bytes until its encoding is known; the entry being read
    bool started = false;
    int entryNumber = 1;
    juce::String error;

    JUCE_DECLARE_NON_COPYABLE (FileList)
};
