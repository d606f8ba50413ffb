#pragma once

#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <memory>
#include <unordered_map>

/** What the file list shows of each input beyond its path: the file's size and its picture's
    pixel size, read on a thread of its own as files are added (a header read, never the
    pixels), so the message thread never waits on a disk. */
class FileDetails final : private juce::AsyncUpdater
{
public:
    struct Details
    {
        enum class State
        {
            pending,      // not read yet
            known,        // size and pixels read
            unknown,      // an image, but its header lies past what is read for it
            unreadable    // cannot be opened, is empty or is no image Pixolune reads
        };

        State state = State::pending;
        juce::int64 bytes = -1;
        juce::Point<int> pixels;
        juce::String reason;
    };

    FileDetails();
    ~FileDetails() override;

    /** Queues paths to be read, in order; paths known or queued already are not read again. */
    void request (const juce::StringArray& paths);

    /** What is known of a path so far. */
    Details get (const juce::String& path) const;

    /** Forgets everything, reads still queued included (the list was emptied). */
    void clear();

    /** Called on the message thread when details have come in, at most a few dozen times a second. */
    std::function<void()> onChanged;

    /** How many of the paths are known to be unreadable. */
    int countUnreadable (const juce::StringArray& paths) const;

    /** Reads one file's details: its size from the file system, its pixels from the header in
        its first startBytes (or, for a header further in, its first moreBytes). */
    static Details read (const juce::File& file);

    static constexpr int startBytes = 64 * 1024;
    static constexpr int moreBytes = 4 << 20;

    /** "4032 x 3024", "…" while pending, "?" when unknown, "unreadable". */
    static juce::String pixelText (const Details& details);

    /** "2.3 MB"; empty while the size is not known. */
    static juce::String sizeText (const Details& details);

private:
    class ReadingThread;

    void handleAsyncUpdate() override;

    struct PathHash
    {
        size_t operator() (const juce::String& s) const noexcept { return (size_t) s.hashCode64(); }
    };

    std::unordered_map<juce::String, Details, PathHash> known;
    std::unique_ptr<ReadingThread> thread;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FileDetails)
};
