#include "resize/AtomicFileWriter.h"

#include <exception>

#if JUCE_WINDOWS
 #include <windows.h>
#else
 #include <cerrno>
 #include <cstring>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

bool AtomicFileWriter::isTemporaryName (const juce::String& fileName)
{
    return fileName.endsWith (temporarySuffix);
}

namespace
{
juce::File temporaryFileBeside (const juce::File& target)
{
    // Hidden, unique, and in the same folder so the final rename stays on one file system.
    // The shared system Random is not thread-safe and every worker writes at once.
    thread_local juce::Random random;
    const auto stem = "." + target.getFileNameWithoutExtension().substring (0, 40) + "-"
                      + juce::String::toHexString (random.nextInt64());
    return target.getSiblingFile (stem + AtomicFileWriter::temporarySuffix);
}

juce::String inTheWay (const char* what, const juce::File& target)
{
    return juce::String (what) + " named \"" + target.getFileName() + "\" is in the way; it is left as it is";
}

bool stopRequested (const std::function<bool()>& shouldStop)
{
    return shouldStop != nullptr && shouldStop();
}
} // namespace

#if JUCE_WINDOWS

namespace
{
juce::String systemMessage (DWORD code)
{
    wchar_t* text = nullptr;
    const auto length = FormatMessageW (FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, MAKELANGID (LANG_NEUTRAL, SUBLANG_DEFAULT),
                                        reinterpret_cast<LPWSTR> (&text), 0, nullptr);

    auto message = length > 0 ? juce::String (text, (size_t) length).trim() : "system error " + juce::String ((juce::int64) code);
    LocalFree (text);

    // Reasons follow a file name and a colon, as on Linux: no full stop.
    return message.trimCharactersAtEnd (".");
}
} // namespace

juce::String AtomicFileWriter::obstacleAt (const juce::File& target)
{
    const auto attributes = GetFileAttributesW (target.getFullPathName().toWideCharPointer());

    if (attributes == INVALID_FILE_ATTRIBUTES)
        return {};

    // A junction or a symbolic link is a reparse point; MoveFileEx would replace the link.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return inTheWay ("a link", target);

    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return inTheWay ("a folder", target);

    if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0)
        return inTheWay ("a device", target);

    return {};
}

juce::Result AtomicFileWriter::write (const juce::File& target, const void* data, size_t size, const std::function<bool()>& shouldStop)
{
    if (const auto obstacle = obstacleAt (target); obstacle.isNotEmpty())
        return juce::Result::fail (obstacle);

    const auto temp = temporaryFileBeside (target);
    const auto tempPath = temp.getFullPathName();

    const auto handle = CreateFileW (tempPath.toWideCharPointer(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);

    if (handle == INVALID_HANDLE_VALUE)
    {
        const auto reason = systemMessage (GetLastError());
        return juce::Result::fail ("cannot write into \"" + target.getParentDirectory().getFullPathName() + "\": " + reason);
    }

    const auto discard = [&] (const juce::String& reason)
    {
        CloseHandle (handle);
        DeleteFileW (tempPath.toWideCharPointer());
        return juce::Result::fail (reason);
    };

    const auto fail = [&] (DWORD code) { return discard (systemMessage (code)); };

    auto* bytes = static_cast<const char*> (data);

    for (size_t done = 0; done < size;)
    {
        if (stopRequested (shouldStop))
            return discard (stoppedReason);

        const auto chunk = (DWORD) juce::jmin (size - done, pieceSize);
        DWORD written = 0;

        if (! WriteFile (handle, bytes + done, chunk, &written, nullptr))
            return fail (GetLastError());

        // Nothing written and no error: the system's words for a full disk.
        if (written == 0)
            return fail (ERROR_DISK_FULL);

        done += written;
    }

    // Without this a crash or power cut right after the move could leave an empty file
    // where the old output was.
    if (! FlushFileBuffers (handle))
        return fail (GetLastError());

    if (stopRequested (shouldStop))
        return discard (stoppedReason);

    if (! CloseHandle (handle))
    {
        const auto code = GetLastError();
        DeleteFileW (tempPath.toWideCharPointer());
        return juce::Result::fail (systemMessage (code));
    }

    // Something may have taken the name while the bytes were written.
    if (const auto obstacle = obstacleAt (target); obstacle.isNotEmpty())
    {
        DeleteFileW (tempPath.toWideCharPointer());
        return juce::Result::fail (obstacle);
    }

    if (! MoveFileExW (tempPath.toWideCharPointer(), target.getFullPathName().toWideCharPointer(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    {
        const auto code = GetLastError();
        DeleteFileW (tempPath.toWideCharPointer());
        return juce::Result::fail ("cannot replace " + target.getFileName() + ": " + systemMessage (code));
    }

    return juce::Result::ok();
}

#else

namespace
{
juce::Result failWithErrno (const juce::String& context = {})
{
    const juce::String reason (std::strerror (errno));
    return juce::Result::fail (context.isEmpty() ? reason : context + ": " + reason);
}
} // namespace

juce::String AtomicFileWriter::obstacleAt (const juce::File& target)
{
    struct stat info;

    // Nothing there, or nothing that can be seen: the open or the rename names the reason.
    if (::lstat (target.getFullPathName().toRawUTF8(), &info) != 0)
        return {};

    // A link is never followed nor replaced, wherever it points.
    if (S_ISLNK (info.st_mode))
        return inTheWay ("a link", target);

    if (S_ISDIR (info.st_mode))
        return inTheWay ("a folder", target);

    if (! S_ISREG (info.st_mode))
        return inTheWay ("a device, pipe or socket", target);

    return {};
}

juce::Result AtomicFileWriter::write (const juce::File& target, const void* data, size_t size, const std::function<bool()>& shouldStop)
{
    if (const auto obstacle = obstacleAt (target); obstacle.isNotEmpty())
        return juce::Result::fail (obstacle);

    const auto temp = temporaryFileBeside (target);
    const auto tempPath = temp.getFullPathName();
    const auto targetPath = target.getFullPathName();
    // Made before anything is written: nothing may fail for want of memory once the output is in place.
    const auto folderPath = target.getParentDirectory().getFullPathName();

    int fd = ::open (tempPath.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);

    if (fd < 0)
    {
        const juce::String reason (std::strerror (errno));
        return juce::Result::fail ("cannot write into \"" + target.getParentDirectory().getFullPathName() + "\": " + reason);
    }

    // Building a reason can run out of memory too; the temporary file goes with the exception.
    struct RemovedOnThrow
    {
        int& fd;
        const juce::String& path;
        bool inPlace = false;
        const int exceptionsBefore = std::uncaught_exceptions();

        ~RemovedOnThrow()
        {
            if (std::uncaught_exceptions() <= exceptionsBefore || inPlace)
                return;

            if (fd >= 0)
                ::close (fd);

            ::unlink (path.toRawUTF8());
        }
    } removedOnThrow { fd, tempPath };

    const auto closeFile = [&fd]
    {
        const auto closed = ::close (fd);
        fd = -1;
        return closed;
    };

    const auto discard = [&] (juce::Result result)
    {
        closeFile();
        ::unlink (tempPath.toRawUTF8());
        return result;
    };

    const auto fail = [&] { return discard (failWithErrno()); };

    auto* bytes = static_cast<const char*> (data);

    for (size_t done = 0; done < size;)
    {
        if (stopRequested (shouldStop))
            return discard (juce::Result::fail (stoppedReason));

        const auto start = done;
        const auto end = juce::jmin (size, done + pieceSize);

        while (done < end)
        {
            const auto n = ::write (fd, bytes + done, end - done);

            if (n < 0)
            {
                if (errno == EINTR)
                    continue;
                return fail();
            }

            if (n == 0)
            {
                errno = ENOSPC;
                return fail();
            }

            done += (size_t) n;
        }

       #if JUCE_LINUX
        // Sends this piece on to the disk and waits for the one before, so a stop is seen
        // every piece and the closing fsync has at most two left to wait for. Its errors are
        // the fsync's to report.
        if (done < size)
        {
            ::sync_file_range (fd, (off_t) start, (off_t) (end - start), SYNC_FILE_RANGE_WRITE);

            if (start > 0)
                ::sync_file_range (fd, (off_t) (start - pieceSize), (off_t) pieceSize,
                                   SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
        }
       #else
        juce::ignoreUnused (start);
       #endif
    }

    // Without this a crash or power cut right after the rename could leave an empty file
    // where the old output was.
    if (::fsync (fd) != 0)
        return fail();

    if (stopRequested (shouldStop))
        return discard (juce::Result::fail (stoppedReason));

    if (closeFile() != 0)
    {
        auto result = failWithErrno();
        ::unlink (tempPath.toRawUTF8());
        return result;
    }

    // Something may have taken the name while the bytes were written; rename would replace
    // a link, and a folder is not the system's to judge either.
    if (const auto obstacle = obstacleAt (target); obstacle.isNotEmpty())
    {
        ::unlink (tempPath.toRawUTF8());
        return juce::Result::fail (obstacle);
    }

    if (::rename (tempPath.toRawUTF8(), targetPath.toRawUTF8()) != 0)
    {
        auto result = failWithErrno();
        ::unlink (tempPath.toRawUTF8());
        return result;
    }

    removedOnThrow.inPlace = true;

    // The rename itself lives in the folder.
    const int dirFd = ::open (folderPath.toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0)
    {
        ::fsync (dirFd);
        ::close (dirFd);
    }

    return juce::Result::ok();
}

#endif
