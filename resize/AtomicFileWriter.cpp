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

juce::Result AtomicFileWriter::write (const juce::File& target, const void* data, size_t size)
{
    const auto temp = temporaryFileBeside (target);
    const auto tempPath = temp.getFullPathName();

    const auto handle = CreateFileW (tempPath.toWideCharPointer(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);

    if (handle == INVALID_HANDLE_VALUE)
    {
        const auto reason = systemMessage (GetLastError());
        return juce::Result::fail ("cannot write into \"" + target.getParentDirectory().getFullPathName() + "\": " + reason);
    }

    const auto fail = [&] (DWORD code)
    {
        CloseHandle (handle);
        DeleteFileW (tempPath.toWideCharPointer());
        return juce::Result::fail (systemMessage (code));
    };

    auto* bytes = static_cast<const char*> (data);

    for (size_t done = 0; done < size;)
    {
        const auto chunk = (DWORD) juce::jmin (size - done, (size_t) 1 << 30);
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

    if (! CloseHandle (handle))
    {
        const auto code = GetLastError();
        DeleteFileW (tempPath.toWideCharPointer());
        return juce::Result::fail (systemMessage (code));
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

juce::Result AtomicFileWriter::write (const juce::File& target, const void* data, size_t size)
{
    const auto temp = temporaryFileBeside (target);
    const auto tempPath = temp.getFullPathName();

    const int fd = ::open (tempPath.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);

    if (fd < 0)
    {
        const juce::String reason (std::strerror (errno));
        return juce::Result::fail ("cannot write into \"" + target.getParentDirectory().getFullPathName() + "\": " + reason);
    }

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
