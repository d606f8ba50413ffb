#include "core/AtomicFileWriter.h"

#include "core/NativePath.h"

#if JUCE_WINDOWS
 #include <windows.h>
#else
 #include <cerrno>
 #include <cstdint>
 #include <cstring>
 #include <dirent.h>
 #include <dlfcn.h>
 #include <fcntl.h>
 #include <memory>
 #include <string>
 #include <sys/file.h>
 #include <sys/stat.h>
 #include <unistd.h>
 #include <vector>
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
    const auto attributes = GetFileAttributesW (NativePath::withLongPathPrefix (target).toWideCharPointer());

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
    // A junction or a link put in the folder's place is not written through (checked by its
    // path, as everything in this form of the writer is).
    const auto folder = target.getParentDirectory();
    const auto folderAttributes = GetFileAttributesW (NativePath::withLongPathPrefix (folder).toWideCharPointer());

    if (folderAttributes != INVALID_FILE_ATTRIBUTES && (folderAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return juce::Result::fail ("the folder \"" + folder.getFileName() + "\" is a link; it is left as it is");

    if (const auto obstacle = obstacleAt (target); obstacle.isNotEmpty())
        return juce::Result::fail (obstacle);

    const auto temp = temporaryFileBeside (target);
    const auto tempPath = NativePath::withLongPathPrefix (temp);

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

    if (! MoveFileExW (tempPath.toWideCharPointer(), NativePath::withLongPathPrefix (target).toWideCharPointer(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    {
        const auto code = GetLastError();
        DeleteFileW (tempPath.toWideCharPointer());
        return juce::Result::fail ("cannot replace " + target.getFileName() + ": " + systemMessage (code));
    }

    return juce::Result::ok();
}

int AtomicFileWriter::removeLeftovers (const juce::File& folder, juce::Time jobStart)
{
    const auto folderAttributes = GetFileAttributesW (NativePath::withLongPathPrefix (folder).toWideCharPointer());

    if (folderAttributes == INVALID_FILE_ATTRIBUTES || (folderAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return 0;

    const auto before = jobStart - leftoverMargin;
    int removed = 0;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, juce::String ("*") + temporarySuffix, juce::File::findFiles))
    {
        const auto path = NativePath::withLongPathPrefix (entry.getFile());
        const auto attributes = GetFileAttributesW (path.toWideCharPointer());

        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0
            || entry.getModificationTime() >= before)
            continue;

        // A writer holds its temporary file open sharing nothing, so a live one cannot be deleted.
        if (DeleteFileW (path.toWideCharPointer()))
            ++removed;
    }

    return removed;
}

#else

namespace
{
juce::Result failWithErrno()
{
    return juce::Result::fail (std::strerror (errno));
}

// The reason is taken before anything else can change errno.
juce::Result cannotWriteInto (const juce::File& folder)
{
    const juce::String reason (std::strerror (errno));
    return juce::Result::fail ("cannot write into \"" + folder.getFullPathName() + "\": " + reason);
}

// libfiu's preloaded wrappers (scripts/fault-inject) fail open and rename but know nothing of
// openat and renameat: these ask libfiu for the same points by name when it is in the process.
bool faultInjectedAt (const char* point)
{
   #if JUCE_LINUX
    using Fail = int (*) (const char*);
    using FailInfo = void* (*)();
    static const auto fail = reinterpret_cast<Fail> (::dlsym (RTLD_DEFAULT, "fiu_fail"));
    static const auto failInfo = reinterpret_cast<FailInfo> (::dlsym (RTLD_DEFAULT, "fiu_failinfo"));

    if (fail == nullptr || fail (point) == 0)
        return false;

    const auto code = failInfo != nullptr ? (int) reinterpret_cast<std::intptr_t> (failInfo()) : 0;
    errno = code != 0 ? code : EIO;
    return true;
   #else
    juce::ignoreUnused (point);
    return false;
   #endif
}

struct Descriptor
{
    explicit Descriptor (int d) noexcept : fd (d) {}
    ~Descriptor() { closeNow(); }

    int closeNow() noexcept
    {
        const auto closed = fd >= 0 ? ::close (fd) : 0;
        fd = -1;
        return closed;
    }

    int fd;

    JUCE_DECLARE_NON_COPYABLE (Descriptor)
};

juce::String obstacleOf (const struct stat& info, const juce::File& target)
{
    // A link is never followed nor replaced, wherever it points.
    if (S_ISLNK (info.st_mode))
        return inTheWay ("a link", target);

    if (S_ISDIR (info.st_mode))
        return inTheWay ("a folder", target);

    if (! S_ISREG (info.st_mode))
        return inTheWay ("a device, pipe or socket", target);

    return {};
}

juce::String obstacleIn (int folder, const char* name, const juce::File& target)
{
    struct stat info;

    // Nothing there, or nothing that can be seen: the open or the rename names the reason.
    return ::fstatat (folder, name, &info, AT_SYMLINK_NOFOLLOW) == 0 ? obstacleOf (info, target) : juce::String();
}

/** A temporary file of ours in an open folder: closed and removed on every way out but the one
    that puts it in place, an exception's included. */
struct Temporary
{
    explicit Temporary (int folderFd) noexcept : folder (folderFd) {}
    ~Temporary() { discard(); }

    void discard() noexcept
    {
        for (auto* d : { &fd, &lockFd })
        {
            if (*d >= 0)
                ::close (*d);
            *d = -1;
        }

        if (linked)
            ::unlinkat (folder, name.c_str(), 0);

        linked = false;
    }

    const int folder;
    std::string name;
    int fd = -1, lockFd = -1;
    bool linked = false;

    JUCE_DECLARE_NON_COPYABLE (Temporary)
};

/** Takes the temporary file's lock, the mark that a running writer owns it: a kill lets it go,
    so a clean-up that can take it knows the file is a leftover. False when a clean-up holds it
    or has removed the file in the instant between its creation and the lock. */
bool ownedAfterLocking (int fd)
{
    while (::flock (fd, LOCK_EX | LOCK_NB) != 0)
    {
        if (errno == EINTR)
            continue;

        // A file system without locks: the file's age keeps it from a clean-up then.
        return errno != EWOULDBLOCK;
    }

    struct stat info;
    return ::fstat (fd, &info) != 0 || info.st_nlink > 0;
}
} // namespace

juce::String AtomicFileWriter::obstacleAt (const juce::File& target)
{
    struct stat info;
    return ::lstat (NativePath::bytesOf (target).c_str(), &info) == 0 ? obstacleOf (info, target) : juce::String();
}

juce::Result AtomicFileWriter::write (const juce::File& target, const void* data, size_t size, const std::function<bool()>& shouldStop)
{
    const auto folder = target.getParentDirectory();
    const auto nameBytes = NativePath::bytesOf (target.getFileName());

    // Everything below is done relative to the folder as it is opened here, never to its path
    // again: a link put in its place during a job cannot take a write anywhere else. What is
    // above it (the output folder the user chose) may be a link.
    const Descriptor dir (::open (NativePath::bytesOf (folder).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));

    if (dir.fd < 0)
    {
        // A link there gives ELOOP, or ENOTDIR for the O_DIRECTORY that is looked at first.
        const auto code = errno;
        struct stat info;

        if ((code == ELOOP || code == ENOTDIR) && ::lstat (NativePath::bytesOf (folder).c_str(), &info) == 0 && S_ISLNK (info.st_mode))
            return juce::Result::fail ("the folder \"" + folder.getFileName() + "\" is a link; it is left as it is");

        errno = code;
        return cannotWriteInto (folder);
    }

    if (const auto obstacle = obstacleIn (dir.fd, nameBytes.c_str(), target); obstacle.isNotEmpty())
        return juce::Result::fail (obstacle);

    Temporary temp (dir.fd);

    for (int attempt = 1;; ++attempt)
    {
        temp.name = NativePath::bytesOf (temporaryFileBeside (target).getFileName());
        temp.fd = faultInjectedAt ("posix/io/oc/open")
                      ? -1
                      : ::openat (dir.fd, temp.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);

        if (temp.fd < 0)
            return cannotWriteInto (folder);

        temp.linked = true;

        // Taken by a clean-up before it was locked (it cannot be, short of a stalled writer): a new name.
        if (ownedAfterLocking (temp.fd) || attempt == 3)
            break;

        temp.discard();
    }

    auto* bytes = static_cast<const char*> (data);

    for (size_t done = 0; done < size;)
    {
        if (stopRequested (shouldStop))
            return juce::Result::fail (stoppedReason);

        const auto start = done;
        const auto end = juce::jmin (size, done + pieceSize);

        while (done < end)
        {
            const auto n = ::write (temp.fd, bytes + done, end - done);

            if (n < 0)
            {
                if (errno == EINTR)
                    continue;
                return failWithErrno();
            }

            if (n == 0)
            {
                errno = ENOSPC;
                return failWithErrno();
            }

            done += (size_t) n;
        }

       #if JUCE_LINUX
        // Sends this piece on to the disk and waits for the one before, so a stop is seen
        // every piece and the closing fsync has at most two left to wait for. Its errors are
        // the fsync's to report.
        if (done < size)
        {
            ::sync_file_range (temp.fd, (off_t) start, (off_t) (end - start), SYNC_FILE_RANGE_WRITE);

            if (start > 0)
                ::sync_file_range (temp.fd, (off_t) (start - pieceSize), (off_t) pieceSize,
                                   SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
        }
       #else
        juce::ignoreUnused (start);
       #endif
    }

    // Without this a crash or power cut right after the rename could leave an empty file
    // where the old output was.
    if (::fsync (temp.fd) != 0)
        return failWithErrno();

    if (stopRequested (shouldStop))
        return juce::Result::fail (stoppedReason);

    // The lock stays with a second descriptor until the file is in place, so that no clean-up
    // takes it for a leftover after the close, whose own errors still count.
    temp.lockFd = ::dup (temp.fd);
    const auto closed = ::close (temp.fd);
    temp.fd = -1;

    if (closed != 0)
        return failWithErrno();

    // Something may have taken the name while the bytes were written; rename would replace
    // a link, and a folder is not the system's to judge either.
    if (const auto obstacle = obstacleIn (dir.fd, nameBytes.c_str(), target); obstacle.isNotEmpty())
        return juce::Result::fail (obstacle);

    if (faultInjectedAt ("posix/io/dir/rename") || ::renameat (dir.fd, temp.name.c_str(), dir.fd, nameBytes.c_str()) != 0)
        return failWithErrno();

    temp.linked = false;
    temp.discard();

    // The rename itself lives in the folder.
    ::fsync (dir.fd);

    return juce::Result::ok();
}

int AtomicFileWriter::removeLeftovers (const juce::File& folder, juce::Time jobStart)
{
    const Descriptor dir (::open (NativePath::bytesOf (folder).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));

    if (dir.fd < 0)
        return 0;

    std::vector<std::string> names;

    {
        Descriptor listed (::openat (dir.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        const std::unique_ptr<DIR, int (*) (DIR*)> listing (listed.fd >= 0 ? ::fdopendir (listed.fd) : nullptr, ::closedir);

        // The listing owns the descriptor now.
        if (listing != nullptr)
            listed.fd = -1;

        const std::string suffix (temporarySuffix);

        while (listing != nullptr)
        {
            const auto* entry = ::readdir (listing.get());

            if (entry == nullptr)
                break;

            const std::string name (entry->d_name);

            if (name.size() > suffix.size() && name.compare (name.size() - suffix.size(), suffix.size(), suffix) == 0)
                names.push_back (name);
        }
    }

    const auto before = jobStart.toMilliseconds() - leftoverMargin.inMilliseconds();
    int removed = 0;

    for (const auto& name : names)
    {
        struct stat info;

        // Only plain files, so that nothing else is ever opened; one made after the job began
        // may be a writer's that has not locked it yet, or one on a file system without locks.
        if (::fstatat (dir.fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || ! S_ISREG (info.st_mode)
            || (juce::int64) info.st_mtime * 1000 >= before)
            continue;

        // Opened for writing: over NFS an exclusive lock needs it.
        const Descriptor file (::openat (dir.fd, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat opened;

        if (file.fd < 0 || ::fstat (file.fd, &opened) != 0 || opened.st_ino != info.st_ino || opened.st_dev != info.st_dev)
            continue;

        // Its lock taken: no writer owns it any more. Removed while the lock is held, so a
        // writer that was about to lock it sees it gone and starts another.
        if (::flock (file.fd, LOCK_EX | LOCK_NB) == 0 && ::unlinkat (dir.fd, name.c_str(), 0) == 0)
            ++removed;
    }

    return removed;
}

#endif
