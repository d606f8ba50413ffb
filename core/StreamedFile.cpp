/*
 * Opens a regular file or a FIFO and hands out its bytes piece by piece. The constructor settles
 * what the path is and leaves either something to read from or a text in error, after which read()
 * returns -1 at once. Outside Windows, read() tries the descriptor first and calls waitForInput()
 * only when nothing came and the end is not certain, then tries again. Both share writerSeen:
 * until it is set, an empty read from a FIFO means no writer has come yet and the wait is limited;
 * afterwards it means the end, and the wait has no limit.
 */
#include "core/StreamedFile.h"

#include "core/NativePath.h"
#include "core/RegularFile.h"
#include "core/TextHelpers.h"

#include <system_error>

#if ! JUCE_WINDOWS
 #include <cerrno>
 #include <fcntl.h>
 #include <poll.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace
{
juce::String notReadable (const char* what)
{
    return juce::String (what) + ", not a regular file or a pipe";
}
} // namespace

#if JUCE_WINDOWS

StreamedFile::StreamedFile (const juce::File& file, int)
{
    if (file.isDirectory())
        error = notReadable ("a folder");
    else if (const auto refusal = RegularFile::refusal (file); refusal.isNotEmpty())
        error = refusal;
    else if (stream = std::make_unique<juce::FileInputStream> (file); ! stream->openedOk())
        error = "cannot be read: " + TextHelpers::asReason (stream->getStatus().getErrorMessage());
}

StreamedFile::~StreamedFile() = default;

juce::int64 StreamedFile::read (void* buffer, size_t size)
{
    if (error.isNotEmpty())
        return -1;

    // The stream takes an int count, so a larger request is cut to 1 GiB; a short count is
    // therefore not the end, only 0 is.
    const auto count = stream->read (buffer, (int) juce::jmin (size, (size_t) 1 << 30));

    if (count < 0 || stream->getStatus().failed())
    {
        error = "cannot be read: " + TextHelpers::asReason (stream->getStatus().getErrorMessage());
        return -1;
    }

    return count;
}

#else

namespace
{
juce::String systemReason (int code)
{
    if (code == ENOENT || code == ENOTDIR)
        return "the file does not exist";

    return "cannot be read: " + juce::String (std::generic_category().message (code));
}

juce::String describeType (mode_t mode)
{
    if (S_ISDIR (mode))
        return notReadable ("a folder");

    if (S_ISSOCK (mode))
        return notReadable ("a socket");

    if (S_ISCHR (mode) || S_ISBLK (mode))
        return notReadable ("a device");

    return notReadable ("a special file");
}
} // namespace

StreamedFile::StreamedFile (const juce::File& file, int writerWait)
    : writerWaitMs (juce::jmax (0, writerWait)), openedAt (juce::Time::getMillisecondCounter())
{
    // Without O_NONBLOCK a FIFO would wait in open() for a writer that may never come.
    descriptor = ::open (NativePath::bytesOf (file).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);

    if (descriptor < 0)
    {
        // A socket cannot be opened at all; its type says more than the system's words.
        const auto code = errno;
        struct stat info {};
        // The code was saved first because stat() may overwrite errno. A regular file or FIFO that
        // failed to open keeps the system's reason, such as a denied permission.
        error = stat (NativePath::bytesOf (file).c_str(), &info) == 0 && ! S_ISREG (info.st_mode) && ! S_ISFIFO (info.st_mode)
                    ? describeType (info.st_mode)
                    : systemReason (code);
        return;
    }

    struct stat info {};

    // Asks the open descriptor, not the path, so the answer holds for what will be read even if
    // the path is replaced meanwhile. A FIFO stays non-blocking, which the waiting in read()
    // relies on; a regular file goes back to blocking reads.
    if (fstat (descriptor, &info) != 0)
        error = systemReason (errno);
    else if (S_ISFIFO (info.st_mode))
        isPipe = true;
    else if (! S_ISREG (info.st_mode))
        error = describeType (info.st_mode);
    else if (const auto flags = fcntl (descriptor, F_GETFL); flags >= 0)
        fcntl (descriptor, F_SETFL, flags & ~O_NONBLOCK);
}

StreamedFile::~StreamedFile()
{
    if (descriptor >= 0)
        ::close (descriptor);
}

juce::int64 StreamedFile::read (void* buffer, size_t size)
{
    if (error.isNotEmpty())
        return -1;

    size = juce::jmin (size, (size_t) 1 << 30);

    for (;;)
    {
        const auto count = ::read (descriptor, buffer, size);

        if (count > 0)
        {
            writerSeen = true;
            return (juce::int64) count;
        }

        // A FIFO that no program has open for writing also reads as 0 bytes, so 0 counts as the
        // end only for a regular file or once a writer was seen.
        if (count == 0 && (writerSeen || ! isPipe))
            return 0;

        if (count < 0)
        {
            if (errno == EINTR)
                continue;

            if (errno != EAGAIN && errno != EWOULDBLOCK)
            {
                error = systemReason (errno);
                return -1;
            }

            // An empty pipe says "try again" only while some program holds it open for writing.
            writerSeen = true;
        }

        if (! waitForInput())
            return -1;
    }
}

// True means "try the read again", not that data is there; false means error is set.
bool StreamedFile::waitForInput()
{
    for (;;)
    {
        // Counted from the constructor, so time spent before the first read() uses up the wait
        // too. The unsigned subtraction stays right when the millisecond counter wraps.
        const auto waited = (int) (juce::Time::getMillisecondCounter() - openedAt);

        if (! writerSeen && waited >= writerWaitMs)
        {
            error = "no program opened the FIFO for writing within "
                  + (writerWaitMs % 1000 == 0 ? juce::String (writerWaitMs / 1000) + " s" : juce::String (writerWaitMs) + " ms");
            return false;
        }

        // Before a writer comes, a FIFO shows nothing to poll, so the read is tried again
        // now and then: it tells a program that holds the FIFO open from none.
        pollfd entry { descriptor, POLLIN, 0 };
        // The check above keeps the remaining time positive, so the timeout cannot turn into
        // poll's endless -1 by accident. With a wait of 250 ms the polls last about 100, 100 and
        // 50 ms.
        const auto ready = ::poll (&entry, 1, writerSeen ? -1 : juce::jmin (100, writerWaitMs - waited));

        if (ready < 0 && errno != EINTR)
        {
            error = systemReason (errno);
            return false;
        }

        if (ready > 0)
        {
            // A hang-up without data: a writer came and went, which is the end.
            if ((entry.revents & POLLIN) == 0)
                writerSeen = true;

            return true;
        }

        if (ready == 0 && ! writerSeen)
            return true;
    }
}

#endif
