#pragma once

#include <juce_core/juce_core.h>

/** Reads a file that may be long or still being written, in pieces: a regular file, or a FIFO
    or pipe (a named one, or /dev/fd/N that a shell's <(...) gives). Devices, sockets and
    folders are refused unopened. Opening never waits. A FIFO that no program has open for
    writing is waited for at most writerWaitMs and then given up with the reason; once a
    program holds it open it is read until that program closes it, however long that takes. */
class StreamedFile final
{
public:
    static constexpr int defaultWriterWaitMs = 10000;

    explicit StreamedFile (const juce::File& file, int writerWaitMs = defaultWriterWaitMs);
    ~StreamedFile();

    /** Empty while the file can be read; else why not ("a device, not a regular file or a pipe"). */
    const juce::String& getError() const noexcept { return error; }

    /** Reads up to size bytes: the number read, 0 at the end, or -1 with getError() set. */
    juce::int64 read (void* buffer, size_t size);

private:
   #if JUCE_WINDOWS
    std::unique_ptr<juce::FileInputStream> stream;
   #else
    bool waitForInput();

    int descriptor = -1;
    bool isPipe = false;
    bool writerSeen = false;
    int writerWaitMs = 0;
    juce::uint32 openedAt = 0;
   #endif
    juce::String error;

    JUCE_DECLARE_NON_COPYABLE (StreamedFile)
};
