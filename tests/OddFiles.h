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

/** FIFOs, sockets and links to devices, for inputs that must never be opened as images.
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
