#include "resize/OutputFolders.h"

#include "core/NativePath.h"
#include "resize/OutputPaths.h"

#if JUCE_WINDOWS
 #include <windows.h>
#else
 #include <cerrno>
 #include <cstring>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace
{
juce::String refusalFor (const juce::File& root, const juce::String& name)
{
    return "the format folder \"" + NativePath::forDisplay (OutputPaths::childOf (root, name).getFullPathName())
           + "\" is a link; nothing is written through a link inside the output folder";
}
} // namespace

#if JUCE_WINDOWS

juce::String OutputFolders::linkRefusal (const juce::File& root, const juce::String& name)
{
    const auto attributes = GetFileAttributesW (NativePath::withLongPathPrefix (OutputPaths::childOf (root, name)).toWideCharPointer());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? refusalFor (root, name)
                                                                                                      : juce::String();
}

juce::Result OutputFolders::make (const juce::File& root, const juce::String& name)
{
    if (linkRefusal (root, name).isNotEmpty())
        return juce::Result::fail ("it is a link");

    const auto folder = OutputPaths::childOf (root, name);
    const auto made = NativePath::createFolders (folder);

    // Another share may have made it between the look and the making; a folder there is what was asked for.
    if (made.failed() && NativePath::isFolder (folder))
        return linkRefusal (root, name).isEmpty() ? juce::Result::ok() : juce::Result::fail ("it is a link");

    return made;
}

#else

juce::String OutputFolders::linkRefusal (const juce::File& root, const juce::String& name)
{
    struct stat info;
    const auto path = NativePath::bytesOf (OutputPaths::childOf (root, name));
    return ::lstat (path.c_str(), &info) == 0 && S_ISLNK (info.st_mode) ? refusalFor (root, name) : juce::String();
}

juce::Result OutputFolders::make (const juce::File& root, const juce::String& name)
{
    const auto rootBytes = NativePath::bytesOf (root);
    const auto nameBytes = NativePath::bytesOf (name);
    const auto rootFd = ::open (rootBytes.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (rootFd < 0)
        return juce::Result::fail (std::strerror (errno));

    auto code = ::mkdirat (rootFd, nameBytes.c_str(), 0777) == 0 ? 0 : errno;
    struct stat info;

    if (code == EEXIST && ::fstatat (rootFd, nameBytes.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
        code = S_ISDIR (info.st_mode) ? 0 : S_ISLNK (info.st_mode) ? ELOOP : EEXIST;

    ::close (rootFd);

    if (code == ELOOP)
        return juce::Result::fail ("it is a link");

    return code == 0 ? juce::Result::ok() : juce::Result::fail (std::strerror (code));
}

#endif
