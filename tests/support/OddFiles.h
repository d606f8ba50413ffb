#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

/** FIFOs, sockets, links to devices, to themselves or to nothing, and sparse files, for inputs that must never be opened as images.
    Code that wrongly waits in an open of one of its FIFOs is let go after a generous while
    (a writer comes and goes), so a test fails instead of hanging: hadToLetGo() says so. */
class OddFiles
{
public:
    OddFiles()
        : watchdog ([this] { watch(); })
    {
    }

    ~OddFiles()
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            done = true;
        }
        changed.notify_all();
        watchdog.join();
    }

    juce::File fifo (const juce::File& file)
    {
        file.getParentDirectory().createDirectory();
        if (mkfifo (file.getFullPathName().toRawUTF8(), 0600) == 0)
        {
            const std::lock_guard<std::mutex> guard (lock);
            fifos.add (file);
        }
        return file;
    }

    static juce::File socket (const juce::File& file)
    {
        file.getParentDirectory().createDirectory();
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        file.getFullPathName().copyToUTF8 (address.sun_path, sizeof (address.sun_path));
        const auto fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
        ::bind (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address));
        ::close (fd);   // the socket file stays
        return file;
    }

    static juce::File link (const juce::File& file, const char* target = "/dev/zero")
    {
        file.getParentDirectory().createDirectory();
        juce::File (target).createSymbolicLink (file, true);
        return file;
    }

    /** A link to itself, which every open or stat of it finds looping. */
    static juce::File loop (const juce::File& file) { return link (file, file.getFullPathName().toRawUTF8()); }

    /** A link to a path where nothing is. */
    static juce::File dangling (const juce::File& file)
    {
        return link (file, file.getSiblingFile ("nothing-here").getFullPathName().toRawUTF8());
    }

    /** A sparse file of `size` bytes starting with `start`: the rest is a hole, costing no disk. */
    static juce::File sparse (const juce::File& file, const juce::MemoryBlock& start, juce::int64 size)
    {
        file.deleteFile();
        file.create();
        file.appendData (start.getData(), start.getSize());
        if (const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY); fd >= 0)
        {
            [[maybe_unused]] const auto resized = ::ftruncate (fd, (off_t) size);
            ::close (fd);
        }
        return file;
    }

    bool hadToLetGo() const noexcept { return letGo.load(); }

private:
    void watch()
    {
        std::unique_lock<std::mutex> guard (lock);

        if (changed.wait_for (guard, std::chrono::seconds (20), [this] { return done; }))
            return;

        // Something waits on a FIFO: a writer that opens and closes ends its wait, again and again.
        letGo = true;

        while (! changed.wait_for (guard, std::chrono::milliseconds (100), [this] { return done; }))
            for (const auto& file : fifos)
                if (const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK); fd >= 0)
                    ::close (fd);
    }

    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
    juce::Array<juce::File> fifos;
    std::atomic<bool> letGo { false };
    std::thread watchdog;
};
