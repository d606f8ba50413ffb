#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** The one way inputs are opened: only regular files are read. A FIFO, a socket or a device
    can block an open or a read forever (or never end), and on Windows some names open a
    device in any folder; such files are refused with the reason instead of opened. Opening
    never waits: a file that turns into something else between a check and the open is
    still refused. */
class RegularFile final
{
public:
    RegularFile() = delete;

    /** True for a name Windows gives a device in every folder: CON, PRN, AUX, NUL, CONIN$,
        CONOUT$, COM1 to COM9 and LPT1 to LPT9 (also with the superscript digits ¹ ² ³), in
        any case, with any extension, spaces before it or a stream after a colon. */
    static bool isWindowsDeviceName (const juce::String& fileName);

    /** Why this is not a file to read as an image ("a FIFO, not a regular file", "a Windows
        device name, not a file", "a link that loops", "a link to nothing"), from its name and
        one look at its type (links followed), without opening it; empty for a regular file,
        a folder or a path where nothing is. */
    static juce::String refusal (const juce::File& file);

    /** As refusal, for where only a file will do: a folder is "a folder, not a file". */
    static juce::String refusalAsFile (const juce::File& file);

    /** Reads the whole file. False with the reason in `error` when it cannot be opened, is
        not a regular file or a read fails. */
    static bool readAll (const juce::File& file, juce::MemoryBlock& bytes, juce::String& error);

    /** Judges a file by its first bytes and its size before the rest is read: a reason, or empty to read on. */
    using VetStart = std::function<juce::String (const void* start, size_t size, juce::int64 fileSize)>;

    /** readAll for a file that may be huge: one larger than `mostBytes` is refused unread
        ("larger than 2 GiB, the most an input may be"); one larger than `vetAbove` has its
        first `startBytes` read and given to `vetStart`, and is read whole only when that
        finds nothing to refuse. */
    static bool readBounded (const juce::File& file, juce::MemoryBlock& bytes, juce::String& error, juce::int64 mostBytes,
                             juce::int64 vetAbove = 0, size_t startBytes = 0, const VetStart& vetStart = {});

    /** How a size limit is told: "2 GiB", "64 MiB", "1000 bytes". */
    static juce::String describeLimit (juce::int64 bytes);

    /** Reads up to `size` bytes from the start of the file, for recognising its format:
        the number read, or -1 with the reason in `error` as readAll. */
    static int readStart (const juce::File& file, void* buffer, int size, juce::String* error = nullptr);
};
