#include "resize/AtomicFileWriter.h"

#if JUCE_WINDOWS
 #include <windows.h>
#else
 #include <cerrno>
 #include <cstring>
 #include <fcntl.h>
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
} // namespace

#if JUCE_WINDOWS

juce::Result AtomicFileWriter::write (const juce::File& target, const void* data, size_t size)
{
    const auto temp = temporaryFileBeside (target);

    {
        juce::FileOutputStream stream (temp);

        if (! stream.openedOk())
            return juce::Result::fail (stream.getStatus().getErrorMessage());

        const auto ok = stream.write (data, size);
        stream.flush();

        if (! ok || stream.getStatus().failed())
        {
            const auto reason = stream.getStatus().failed() ? stream.getStatus().getErrorMessage() : juce::String ("the disk is full");
            temp.deleteFile();
            return juce::Result::fail (reason);
        }
    }

    // The stream cannot tell a short write from a whole one, the size on disk can.
    if (temp.getSize() != (juce::int64) size)
    {
        temp.deleteFile();
        return juce::Result::fail ("the disk is full");
    }

    if (! MoveFileExW (temp.getFullPathName().toWideCharPointer(), target.getFullPathName().toWideCharPointer(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    {
        temp.deleteFile();
        return juce::Result::fail ("cannot replace " + target.getFileName());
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

juce::Result AtomicFileWriter::write (const juce::File& target, const void* data, size_t size)
{
    const auto temp = temporaryFileBeside (target);
    const auto tempPath = temp.getFullPathName();

    const int fd = ::open (tempPath.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);

    if (fd < 0)
        return failWithErrno();

    const auto fail = [&]
    {
        auto result = failWithErrno();
        ::close (fd);
        ::unlink (tempPath.toRawUTF8());
        return result;
    };

    auto* bytes = static_cast<const char*> (data);

    for (size_t done = 0; done < size;)
    {
        const auto n = ::write (fd, bytes + done, size - done);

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

    // Without this a crash or power cut right after the rename could leave an empty file
    // where the old output was.
    if (::fsync (fd) != 0)
        return fail();

    if (::close (fd) != 0)
    {
        auto result = failWithErrno();
        ::unlink (tempPath.toRawUTF8());
        return result;
    }

    if (::rename (tempPath.toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
    {
        auto result = failWithErrno();
        ::unlink (tempPath.toRawUTF8());
        return result;
    }

    // The rename itself lives in the folder.
    const int dirFd = ::open (target.getParentDirectory().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0)
    {
        ::fsync (dirFd);
        ::close (dirFd);
    }

    return juce::Result::ok();
}

#endif
