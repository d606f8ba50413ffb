#include "core/FolderListing.h"

#include "core/NativePath.h"

#if ! JUCE_WINDOWS
 #include <cstring>
 #include <dirent.h>
 #include <fcntl.h>
 #include <sys/stat.h>
#endif

std::vector<FolderListing::Entry> FolderListing::entriesOf (const juce::File& folder)
{
    std::vector<Entry> entries;

   #if JUCE_WINDOWS
    // Names are UTF-16 there, which JUCE reads without loss.
    for (const auto& child : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
        entries.push_back ({ child, child.isDirectory() });
   #else
    auto* dir = ::opendir (NativePath::bytesOf (folder).c_str());

    if (dir == nullptr)
        return entries;

    auto base = folder.getFullPathName();

    if (! base.endsWith ("/"))
        base << "/";

    while (const auto* entry = ::readdir (dir))
    {
        const auto* name = entry->d_name;

        if (std::strcmp (name, ".") == 0 || std::strcmp (name, "..") == 0)
            continue;

        struct stat info {};
        const auto isFolder = ::fstatat (::dirfd (dir), name, &info, 0) == 0 && S_ISDIR (info.st_mode);
        entries.push_back ({ juce::File::createFileWithoutCheckingPath (base + NativePath::fromBytes (name, std::strlen (name))), isFolder });
    }

    ::closedir (dir);
   #endif

    return entries;
}
