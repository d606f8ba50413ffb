#pragma once

#include <juce_core/juce_core.h>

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
        device name, not a file"), from its name and its type (links followed), without
        opening it; empty for a regular file, a folder or a path where nothing is. */
    static juce::String refusal (const juce::File& file);

    /** Reads the whole file. False with the reason in `error` when it cannot be opened, is
        not a regular file or a read fails. */
    static bool readAll (const juce::File& file, juce::MemoryBlock& bytes, juce::String& error);

    /** Reads up to `size` bytes from the start of the file, for recognising its format:
        the number read, or -1 with the reason in `error` as readAll. */
    static int readStart (const juce::File& file, void* buffer, int size, juce::String* error = nullptr);
};
