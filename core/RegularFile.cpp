#include "core/RegularFile.h"

#include "core/NativePath.h"

#include <limits>
#include <new>
#include <system_error>

#if JUCE_WINDOWS
 #include <windows.h>
#else
 #include <cerrno>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace
{
#if JUCE_WINDOWS
const char* const deviceNameReason = "a Windows device name, not a file";
#endif
const char* const folderReason = "a folder, not a file";

juce::String notRegular (const char* what)
{
    return juce::String (what) + ", not a regular file";
}

#if JUCE_WINDOWS

juce::String openFailure (DWORD code)
{
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
        return "the file does not exist";

    if (code == ERROR_ACCESS_DENIED)
        return "cannot be read: Permission denied";

    return "cannot be read: " + juce::String (std::system_category().message ((int) code)).trim().trimCharactersAtEnd (".");
}

/** The file opened for reading, or nothing with the reason. */
struct Opened
{
    explicit Opened (const juce::File& file, juce::String& error)
    {
        // Opening such a name opens the device, which may wait for it forever.
        if (RegularFile::isWindowsDeviceName (file.getFileName()))
        {
            error = deviceNameReason;
            return;
        }

        handle = CreateFileW (NativePath::withLongPathPrefix (file).toWideCharPointer(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);

        if (handle == INVALID_HANDLE_VALUE)
        {
            const auto code = GetLastError();
            const auto attributes = GetFileAttributesW (NativePath::withLongPathPrefix (file).toWideCharPointer());
            const auto isFolder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            error = isFolder ? juce::String (folderReason) : openFailure (code);
            return;
        }

        // Pipes and consoles can still be reached by other paths.
        if (GetFileType (handle) != FILE_TYPE_DISK)
        {
            error = notRegular ("a device");
            close();
        }
    }

    ~Opened() { close(); }

    void close()
    {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle (handle);

        handle = INVALID_HANDLE_VALUE;
    }

    bool isOpen() const noexcept { return handle != INVALID_HANDLE_VALUE; }

    juce::int64 size() const
    {
        LARGE_INTEGER bytes {};
        return GetFileSizeEx (handle, &bytes) ? (juce::int64) bytes.QuadPart : -1;
    }

    /** Reads up to size bytes: the number read (0 at the end), or -1 with the reason. */
    juce::int64 read (void* buffer, size_t size, juce::String& error) const
    {
        DWORD count = 0;

        if (ReadFile (handle, buffer, (DWORD) juce::jmin (size, (size_t) 1 << 30), &count, nullptr))
            return (juce::int64) count;

        error = "cannot be read: " + juce::String (std::system_category().message ((int) GetLastError())).trim().trimCharactersAtEnd (".");
        return -1;
    }

    HANDLE handle = INVALID_HANDLE_VALUE;
};

#else

juce::String systemReason (int code)
{
    if (code == ENOENT || code == ENOTDIR)
        return "the file does not exist";

    if (code == ELOOP)
        return "a link that loops";

    return "cannot be read: " + juce::String (std::generic_category().message (code));
}

/** What a file of this type is when it is not one to read, or empty. */
juce::String describeType (mode_t mode)
{
    if (S_ISREG (mode))
        return {};

    if (S_ISDIR (mode))
        return folderReason;

    if (S_ISFIFO (mode))
        return notRegular ("a FIFO");

    if (S_ISSOCK (mode))
        return notRegular ("a socket");

    if (S_ISCHR (mode) || S_ISBLK (mode))
        return notRegular ("a device");

    return notRegular ("a special file");
}

/** What is at this path when it is not a file to read (a folder only when `folderRefused`),
    from one stat; a link is looked at itself only when what it leads to is missing. */
juce::String lookAt (const std::string& path, bool folderRefused)
{
    struct stat info {};

    if (stat (path.c_str(), &info) == 0)
        return S_ISDIR (info.st_mode) && ! folderRefused ? juce::String() : describeType (info.st_mode);

    const auto code = errno;

    if (code == ENOENT)
    {
        struct stat link {};
        return lstat (path.c_str(), &link) == 0 && S_ISLNK (link.st_mode) ? juce::String ("a link to nothing") : juce::String();
    }

    // Where nothing is, whoever reads the path says so.
    return code == ENOTDIR ? juce::String() : systemReason (code);
}

/** The file opened for reading, or nothing with the reason. Anything but a regular file is
    refused by its type before it is opened (opening a device can itself do something), and
    again after, should it have been swapped in between: opening does not wait, as a FIFO
    opens at once without a writer. */
struct Opened
{
    explicit Opened (const juce::File& file, juce::String& error)
    {
        const auto path = NativePath::bytesOf (file);

        if (error = lookAt (path, true); error.isNotEmpty())
            return;

        descriptor = ::open (path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);

        if (descriptor < 0)
        {
            // A socket cannot be opened at all; its type says more than the system's words.
            const auto code = errno;
            const auto refusal = lookAt (path, true);
            error = refusal.isNotEmpty() ? refusal : systemReason (code);
            return;
        }

        struct stat info {};

        if (fstat (descriptor, &info) != 0)
        {
            error = systemReason (errno);
            close();
            return;
        }

        if (const auto refusal = describeType (info.st_mode); refusal.isNotEmpty())
        {
            error = refusal;
            close();
            return;
        }

        bytes = (juce::int64) info.st_size;

        // Regular files never wait anyway; reads as usual from here on.
        if (const auto flags = fcntl (descriptor, F_GETFL); flags >= 0)
            fcntl (descriptor, F_SETFL, flags & ~O_NONBLOCK);
    }

    ~Opened() { close(); }

    void close()
    {
        if (descriptor >= 0)
            ::close (descriptor);

        descriptor = -1;
    }

    bool isOpen() const noexcept { return descriptor >= 0; }
    juce::int64 size() const noexcept { return bytes; }

    /** Reads up to size bytes: the number read (0 at the end), or -1 with the reason. */
    juce::int64 read (void* buffer, size_t size, juce::String& error) const
    {
        for (;;)
        {
            const auto count = ::read (descriptor, buffer, juce::jmin (size, (size_t) 1 << 30));

            if (count >= 0)
                return (juce::int64) count;

            if (errno != EINTR)
            {
                error = systemReason (errno);
                return -1;
            }
        }
    }

    int descriptor = -1;
    juce::int64 bytes = 0;
};

#endif

/** Fills the buffer from the start: the number of bytes read (fewer at the end of the file), or -1. */
juce::int64 readFully (const Opened& opened, char* buffer, size_t size, juce::String& error)
{
    size_t done = 0;

    while (done < size)
    {
        const auto count = opened.read (buffer + done, size - done, error);

        if (count < 0)
            return -1;

        if (count == 0)
            break;

        done += (size_t) count;
    }

    return (juce::int64) done;
}
} // namespace

bool RegularFile::isWindowsDeviceName (const juce::String& fileName)
{
    // Windows takes the name up to its first dot or colon, less the spaces at its end.
    const auto stem = fileName.upToFirstOccurrenceOf (".", false, false)
                          .upToFirstOccurrenceOf (":", false, false)
                          .trimCharactersAtEnd (" ")
                          .toUpperCase();

    for (const auto* name : { "CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$" })
        if (stem == name)
            return true;

    if (stem.length() != 4 || ! (stem.startsWith ("COM") || stem.startsWith ("LPT")))
        return false;

    // Windows counts the superscripts one to three as digits here.
    const auto digit = stem[3];
    return (digit >= '1' && digit <= '9') || digit == 0xb9 || digit == 0xb2 || digit == 0xb3;
}

namespace
{
juce::String refusalOf (const juce::File& file, bool folderRefused)
{
#if JUCE_WINDOWS
    if (RegularFile::isWindowsDeviceName (file.getFileName()))
        return deviceNameReason;

    const auto attributes = GetFileAttributesW (NativePath::withLongPathPrefix (file).toWideCharPointer());

    if (attributes == INVALID_FILE_ATTRIBUTES)
        return {};

    if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0)
        return notRegular ("a device");

    return folderRefused && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? juce::String (folderReason) : juce::String();
#else
    return lookAt (NativePath::bytesOf (file), folderRefused);
#endif
}
} // namespace

juce::String RegularFile::refusal (const juce::File& file)
{
    return refusalOf (file, false);
}

juce::String RegularFile::refusalAsFile (const juce::File& file)
{
    return refusalOf (file, true);
}

bool RegularFile::readAll (const juce::File& file, juce::MemoryBlock& bytes, juce::String& error)
{
    return readBounded (file, bytes, error, std::numeric_limits<juce::int64>::max());
}

bool RegularFile::readBounded (const juce::File& file, juce::MemoryBlock& bytes, juce::String& error, juce::int64 mostBytes,
                               juce::int64 vetAbove, size_t startBytes, const VetStart& vetStart)
{
    const Opened opened (file, error);

    if (! opened.isOpen())
        return false;

    const auto size = opened.size();

    if (size < 0)
    {
        error = "cannot be read: its size is unknown";
        return false;
    }

    if (size > mostBytes)
    {
        error = "larger than " + describeLimit (mostBytes) + ", the most an input may be";
        return false;
    }

    const auto vetted = vetStart != nullptr && size > vetAbove && (juce::uint64) size > (juce::uint64) startBytes;
    juce::int64 done = 0;

    try
    {
        if (vetted)
        {
            bytes.setSize (startBytes, false);
            done = readFully (opened, static_cast<char*> (bytes.getData()), startBytes, error);

            if (done < 0)
                return false;

            if (const auto reason = vetStart (bytes.getData(), (size_t) done, size); reason.isNotEmpty())
            {
                error = reason;
                bytes.reset();
                return false;
            }
        }

        // Keeps the start already read.
        bytes.setSize ((size_t) size, false);
    }
    catch (const std::bad_alloc&)
    {
        error = "not enough memory to read the file (" + juce::File::descriptionOfSizeInBytes (size) + ")";
        bytes.reset();
        return false;
    }

    const auto count = readFully (opened, static_cast<char*> (bytes.getData()) + done, (size_t) (size - done), error);

    if (count < 0)
        return false;

    // A file cut short meanwhile gives what it still has.
    bytes.setSize ((size_t) (done + count), false);
    return true;
}

juce::String RegularFile::describeLimit (juce::int64 bytes)
{
    for (const auto& [unit, name] : { std::pair<juce::int64, const char*> { (juce::int64) 1 << 30, " GiB" }, { 1 << 20, " MiB" } })
        if (bytes >= unit && bytes % unit == 0)
            return juce::String (bytes / unit) + name;

    return juce::String (bytes) + " bytes";
}

int RegularFile::readStart (const juce::File& file, void* buffer, int size, juce::String* error)
{
    juce::String reason;
    const Opened opened (file, reason);
    const auto count = opened.isOpen() ? readFully (opened, static_cast<char*> (buffer), (size_t) juce::jmax (0, size), reason) : -1;

    if (count < 0 && error != nullptr)
        *error = reason;

    return (int) count;
}
