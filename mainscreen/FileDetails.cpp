/*
 * Reads file sizes and picture dimensions on a background thread and collects them for the message
 * thread. request enters each new path in `known` as pending and queues it; the thread reads it,
 * puts the result in `done` and triggers an async update, which moves the batch into `known` and
 * calls onChanged. The thread's lock covers the queue, `done` and the generation, but not `known`,
 * so request, get and clear belong on the message thread, where the update runs.
 */
#include "mainscreen/FileDetails.h"

#include "core/RegularFile.h"
#include "imageio/ImageDecoders.h"

#include <deque>
#include <utility>
#include <vector>

/** Reads queued paths one after the other and hands the details back in batches. */
class FileDetails::ReadingThread final : public juce::Thread
{
public:
    explicit ReadingThread (FileDetails& ownerToTell) : juce::Thread ("file details"), owner (ownerToTell) {}

    // The exit flag is set before the event is signalled, or the thread could wake, see no reason
    // to leave and wait again without a timeout. stopThread then gives a read under way up to ten
    // seconds to finish, while the members it uses still exist.
    ~ReadingThread() override
    {
        signalThreadShouldExit();
        wake.signal();
        stopThread (10000);
    }

    void add (const juce::StringArray& paths)
    {
        {
            const juce::ScopedLock sl (lock);
            for (const auto& path : paths)
                queue.push_back (path);
        }
        // The event stays signalled until a wait consumes it, so a path added between the thread's
        // look at the queue and its wait still wakes it.
        wake.signal();
    }

    void dropQueued()
    {
        const juce::ScopedLock sl (lock);
        queue.clear();
        done.clear();
        // Marks a read under way as outdated. If it began in generation 0 and this makes it 1, run
        // discards its result, even when the same path has been requested again since.
        ++generation;
    }

    /** The details read since the last call, of reads begun after the last dropQueued. */
    std::vector<std::pair<juce::String, Details>> takeDone()
    {
        const juce::ScopedLock sl (lock);
        return std::exchange (done, {});
    }

    void run() override
    {
        auto lastTold = juce::Time::getMillisecondCounter();

        while (! threadShouldExit())
        {
            juce::String path;
            int startedIn = 0;
            bool more = false;
            {
                const juce::ScopedLock sl (lock);
                if (! queue.empty())
                {
                    path = queue.front();
                    queue.pop_front();
                    startedIn = generation;
                }
            }

            if (path.isEmpty())
            {
                wake.wait (-1);
                continue;
            }

            // Read without the lock, so that add, dropQueued and takeDone don't hold up the
            // message thread for the length of a disk access.
            auto details = read (juce::File (path));
            {
                const juce::ScopedLock sl (lock);
                if (startedIn == generation)
                    done.emplace_back (path, std::move (details));
                more = ! queue.empty();
            }

            // A long list fills in a few dozen times a second, not once a file.
            const auto now = juce::Time::getMillisecondCounter();
            // The last file of a queue is announced at once, so no result is left waiting in
            // `done`. Before that, one finished less than 40 ms after the last notice stays there
            // and goes out with a later one.
            if (! more || now - lastTold >= 40)
            {
                lastTold = now;
                owner.triggerAsyncUpdate();
            }
        }
    }

private:
    FileDetails& owner;
    juce::CriticalSection lock;
    juce::WaitableEvent wake;
    std::deque<juce::String> queue;
    std::vector<std::pair<juce::String, Details>> done;
    int generation = 0;
};

FileDetails::FileDetails() : thread (std::make_unique<ReadingThread> (*this))
{
    thread->startThread();
}

FileDetails::~FileDetails()
{
    // The thread goes first: while it runs it could trigger another update after the cancel, which
    // would then reach a destroyed object.
    thread.reset();
    cancelPendingUpdate();
}

void FileDetails::request (const juce::StringArray& paths)
{
    juce::StringArray toRead;

    // emplace succeeds just for a path not yet in the map, so a path repeated within `paths` is
    // queued once too.
    for (const auto& path : paths)
        if (known.emplace (path, Details {}).second)
            toRead.add (path);

    if (! toRead.isEmpty())
        thread->add (toRead);
}

FileDetails::Details FileDetails::get (const juce::String& path) const
{
    const auto found = known.find (path);
    return found != known.end() ? found->second : Details {};
}

void FileDetails::clear()
{
    thread->dropQueued();
    known.clear();
}

int FileDetails::countUnreadable (const juce::StringArray& paths) const
{
    int count = 0;

    for (const auto& path : paths)
        if (get (path).state == Details::State::unreadable)
            ++count;

    return count;
}

void FileDetails::handleAsyncUpdate()
{
    auto arrived = thread->takeDone();

    // Happens when clear emptied `done` after the update was triggered, or when an earlier update
    // already took the results.
    if (arrived.empty())
        return;

    // A path taken off the list meanwhile is not brought back.
    for (auto& [path, details] : arrived)
        if (auto found = known.find (path); found != known.end())
            found->second = std::move (details);

    if (onChanged != nullptr)
        onChanged();
}

FileDetails::Details FileDetails::read (const juce::File& file)
{
    Details details;
    // Keeps whatever `details` holds so far: a refusal before the size is read leaves bytes at -1,
    // while a later failure still shows the file's size.
    const auto unreadable = [&details] (const juce::String& reason)
    {
        details.state = Details::State::unreadable;
        details.reason = reason;
        return details;
    };

    // Judged before opening, as opening some of these waits forever.
    if (const auto refusal = RegularFile::refusalAsFile (file); refusal.isNotEmpty())
        return unreadable (refusal);

    details.bytes = file.getSize();
    juce::String reason;

    // Each pass reads from the start of the file. A 50 KB file with a bad header fails in the
    // first pass, as 51200 is less than 65536. A header 300 KB into a large file is found in the
    // second. A file of exactly 65536 bytes fills the first buffer, so it takes the second pass to
    // show that nothing follows.
    for (const auto wanted : { startBytes, moreBytes })
    {
        juce::HeapBlock<char> start ((size_t) wanted);
        const auto count = RegularFile::readStart (file, start.get(), wanted, &reason);

        if (count < 0)
            return unreadable (reason);

        if (count == 0)
            return unreadable ("the file is empty");

        if (ImageDecoders::find (start.get(), (size_t) count) == nullptr)
            return unreadable ("not an image Pixolune reads");

        if (const auto size = ImageDecoders::readSize (start.get(), (size_t) count, &reason))
        {
            details.state = Details::State::known;
            details.pixels = *size;
            return details;
        }

        // All of it was read, so the header is really broken.
        if (count < wanted)
            return unreadable (reason);
    }

    details.state = Details::State::unknown;
    details.reason = "its header lies past the first " + RegularFile::describeLimit (moreBytes);
    return details;
}

juce::String FileDetails::pixelText (const Details& details)
{
    switch (details.state)
    {
        case Details::State::known:      return juce::String (details.pixels.x) + " x " + juce::String (details.pixels.y);
        case Details::State::unknown:    return "?";
        case Details::State::unreadable: return "unreadable";
        case Details::State::pending:    break;
    }

    return juce::String::charToString (0x2026);
}

juce::String FileDetails::sizeText (const Details& details)
{
    return details.bytes >= 0 ? juce::File::descriptionOfSizeInBytes (details.bytes) : juce::String();
}
