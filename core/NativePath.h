#pragma once

#include <juce_core/juce_core.h>

#include <string>

/** Paths as the system knows them. On Linux a file name is bytes, not always UTF-8: a byte
    that is not part of valid UTF-8 is carried in a juce::String as the code point U+DC00 + byte
    (never valid text of its own), so a name read from the system reaches every open, rename
    and output name unchanged. Every path handed to the system goes through bytesOf; every
    name read from it (a folder listing, the command line, a list file) through fromBytes. */
class NativePath final
{
public:
    NativePath() = delete;

    /** The bytes of a path read from the system, losslessly as a String. */
    static juce::String fromBytes (const char* bytes, size_t size);
    static juce::String fromBytes (const std::string& bytes) { return fromBytes (bytes.data(), bytes.size()); }

    /** The bytes the system knows this path by (UTF-8 with escaped bytes given back). */
    static std::string bytesOf (const juce::String& path);
    static std::string bytesOf (const juce::File& file) { return bytesOf (file.getFullPathName()); }

    /** A path JUCE made from the system's bytes without checking them (the command line, a
        drop, a file chooser): JUCE keeps such bytes as they came, so they are read again as
        fromBytes would. Only for such strings: text already lossless would be escaped twice. */
    static juce::String fromJuce (const juce::String& unchecked);

    /** Whether something is at this path, and whether it is a folder (links followed), asked
        with its bytes: JUCE's own File calls pass the escaped form. */
    static bool exists (const juce::File& file);
    static bool isFolder (const juce::File& file);

    /** The size in bytes of what is at this path (links followed), 0 when nothing is. */
    static juce::int64 sizeOf (const juce::File& file);

    /** Makes the folder and those above it that are missing, as File::createDirectory does,
        by the path's bytes; the system's reason when it cannot. */
    static juce::Result createFolders (const juce::File& folder);

    /** The working folder, read as bytes: relative paths are taken from it. */
    static juce::File workingFolder();

    /** True for the code points that carry a byte that is not part of valid UTF-8. */
    static constexpr bool isEscapedByte (juce::juce_wchar c) noexcept { return c >= 0xdc80 && c <= 0xdcff; }

    /** The bytes a text takes as a name on disk: UTF-8, an escaped byte one. */
    static size_t bytesOnDisk (const juce::String& text);

    /** The longest start of a text that takes at most maxBytes on disk; never splits a character. */
    static juce::String cutToBytesOnDisk (const juce::String& text, size_t maxBytes);

    /** The last part of a path. Only the platform's separator splits: a backslash is a legal
        name character on Linux. */
    static juce::String fileNameOf (const juce::String& path);

    /** An absolute Windows path in the form the system's wide calls take past MAX_PATH: `\\?\`
        before a drive path, `\\?\UNC\` in place of a server path's `\\`, with the separators
        and the . and .. parts made what the system would have made them, since the prefix
        turns that off. Paths the calls take as they are (up to 247 characters, where
        CreateDirectoryW stops), relative ones and those in a device form are given back unchanged. For the calls made with Windows' own functions; JUCE's own
        File calls take no such path. */
    static juce::String withLongPathPrefix (const juce::String& path);
    static juce::String withLongPathPrefix (const juce::File& file) { return withLongPathPrefix (file.getFullPathName()); }

    /** For people: escaped bytes shown as U+FFFD, control characters never passed raw (C0
        controls and DEL in caret form such as ^[ and ^I, C1 controls as U+FFFD). */
    static juce::String forDisplay (const juce::String& text);
};
