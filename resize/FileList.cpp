/*
 * Splits a list of paths that arrives in pieces of arbitrary size. Bytes go from addTo through
 * begin, which settles the byte order mark once, into split, and endEntry hands each complete path
 * to the sink. What a piece leaves unfinished waits in head or current for the next one, so finish
 * must be called after the last piece. The first refusal is kept in error and ends the work.
 */
#include "resize/FileList.h"

#include "core/NativePath.h"
#include "core/TextFile.h"

#include <cstring>

FileList::FileList (bool nul, juce::int64 limit)
    : nulSeparated (nul), maxBytes (limit)
{
}

juce::String FileList::add (const void* data, size_t size, juce::StringArray& paths)
{
    return addTo (data, size, [&paths] (const juce::String& path) { paths.add (path); });
}

juce::String FileList::finish (juce::StringArray& paths)
{
    return finishTo ([&paths] (const juce::String& path) { paths.add (path); });
}

juce::String FileList::add (const void* data, size_t size, PathList& paths)
{
    return addTo (data, size, [&paths] (const juce::String& path) { paths.add (path); });
}

juce::String FileList::finish (PathList& paths)
{
    return finishTo ([&paths] (const juce::String& path) { paths.add (path); });
}

juce::String FileList::addTo (const void* data, size_t size, const Sink& paths)
{
    if (error.isNotEmpty())
        return error;

    // Counts raw bytes, separators and byte order mark included, before anything is parsed.
    total += (juce::int64) size;

    if (total > maxBytes)
        return refuse ("the list is larger than " + TextFile::describeSize (maxBytes) + ", the most a list may be");

    const auto* bytes = static_cast<const char*> (data);

    // A byte order mark may arrive split over pieces; the first three bytes settle it.
    if (! started)
    {
        // With 2 bytes in head and a piece of 10, one byte goes to head and the other 9 go on to
        // split below.
        const auto taken = juce::jmin (size, (size_t) 3 - head.size());
        head.append (bytes, taken);
        bytes += taken;
        size -= taken;

        if (head.size() < 3)
            return {};

        if (const auto problem = begin (paths); problem.isNotEmpty())
            return problem;
    }

    return split (bytes, size, paths);
}

juce::String FileList::finishTo (const Sink& paths)
{
    // A list shorter than three bytes never got past the wait in addTo, so its bytes are still in
    // head and are split here.
    if (error.isEmpty() && ! started)
        begin (paths);

    if (error.isEmpty())
        endEntry (paths);

    return error;
}

juce::String FileList::begin (const Sink& paths)
{
    started = true;
    // The comparison takes at most what head holds, so a head shorter than the mark does not
    // match.
    const auto starts = [this] (const char* mark, size_t length) { return head.compare (0, length, mark, length) == 0; };

    // Such a list is all NUL bytes to a line reader; saying what it is helps more.
    if (starts ("\xff\xfe", 2) || starts ("\xfe\xff", 2))
        return refuse ("it is UTF-16 text (it starts with a UTF-16 byte order mark); give the list as UTF-8, "
                       "for instance through iconv -f UTF-16 -t UTF-8");

    // Editors on Windows put one before UTF-8 text; it is never part of the first path.
    if (! nulSeparated && starts ("\xef\xbb\xbf", 3))
        head.clear();

    const auto bytes = head;
    head.clear();
    return split (bytes.data(), bytes.size(), paths);
}

juce::String FileList::split (const char* bytes, size_t size, const Sink& paths)
{
    const char separator = nulSeparated ? '\0' : '\n';

    while (size > 0)
    {
        const auto* found = static_cast<const char*> (std::memchr (bytes, separator, size));
        const auto length = found != nullptr ? (size_t) (found - bytes) : size;

        if (! nulSeparated && std::memchr (bytes, 0, length) != nullptr)
            return refuse ("it holds NUL bytes; give -0 for a NUL-separated list");

        // A line may end in a CR on top.
        if (current.size() + length > maxEntryBytes + (nulSeparated ? 0 : 1))
            return refuse (tooLong());

        // An entry cut by the end of a piece stays here: "/a/b" then "c\n" gives "/a/bc".
        current.append (bytes, length);

        if (found == nullptr)
            break;

        if (const auto problem = endEntry (paths); problem.isNotEmpty())
            return problem;

        bytes += length + 1;
        size -= length + 1;
    }

    return {};
}

juce::String FileList::endEntry (const Sink& paths)
{
    // Lists written on Windows end their lines with CR LF.
    if (! nulSeparated && ! current.empty() && current.back() == '\r')
        current.pop_back();

    // The length check in split leaves one byte spare for a CR; a line that used it for something
    // else is caught here.
    if (current.size() > maxEntryBytes)
        return refuse (tooLong());

    if (! current.empty())
        paths (NativePath::fromBytes (current));

    current.clear();
    // Empty entries count too, so the number in a message matches the line an editor shows.
    ++entryNumber;
    return {};
}

juce::String FileList::refuse (const juce::String& reason)
{
    error = reason;
    current.clear();
    current.shrink_to_fit();
    return error;
}

juce::String FileList::tooLong() const
{
    return (nulSeparated ? "entry " : "line ") + juce::String (entryNumber) + " is longer than "
         + TextFile::describeSize ((juce::int64) maxEntryBytes) + ", longer than any path can be";
}
