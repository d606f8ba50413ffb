/*
 * Lists a folder's direct children with the platform's own directory calls, putting each name
 * after the folder's path and one separator, and stores it with a flag that tells folders from the
 * rest.
 */
#include "core/FolderListing.h"

#include "core/NativePath.h"

#if JUCE_WINDOWS
 #include <windows.h>
#else
 #include <cstring>
 #include <dirent.h>
 #include <fcntl.h>
 #include <sys/stat.h>
#endif

std::vector<FolderListing::Entry> FolderListing::entriesOf (const juce::File& folder)
{
    std::vector<Entry> entries;

   #if JUCE_WINDOWS
    // Names are UTF-16 there, read without loss; asked directly, a long path can take its prefix.
    auto base = folder.getFullPathName();

    if (! base.endsWith ("\\"))
        base << "\\";

    WIN32_FIND_DATAW found {};
    const auto search = FindFirstFileExW (NativePath::withLongPathPrefix (base + "*").toWideCharPointer(), FindExInfoBasic, &found,
                                          FindExSearchNameMatch, nullptr, 0);

    if (search == INVALID_HANDLE_VALUE)
        return entries;

    // The search call has already filled in the first entry, so the body runs before FindNextFileW
    // is asked for another.
    do
    {
        const juce::String name (found.cFileName);

        if (name != "." && name != "..")
            entries.push_back ({ juce::File::createFileWithoutCheckingPath (base + name),
                                 (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 });
    }
    while (FindNextFileW (search, &found));

    FindClose (search);
   #else
    auto* dir = ::opendir (NativePath::bytesOf (folder).c_str());

    if (dir == nullptr)
        return entries;

    auto base = folder.getFullPathName();

    // The root "/" already ends in its separator; a second one would stay in the paths, which are
    // stored unchecked.
    if (! base.endsWith ("/"))
        base << "/";

    while (const auto* entry = ::readdir (dir))
    {
        const auto* name = entry->d_name;

        if (std::strcmp (name, ".") == 0 || std::strcmp (name, "..") == 0)
            continue;

        struct stat info {};
        // Asked by the raw name, relative to the open folder. A link whose target is gone fails
        // here and is still listed, as no folder.
        const auto isFolder = ::fstatat (::dirfd (dir), name, &info, 0) == 0 && S_ISDIR (info.st_mode);
        entries.push_back ({ juce::File::createFileWithoutCheckingPath (base + NativePath::fromBytes (name, std::strlen (name))), isFolder });
    }

    ::closedir (dir);
   #endif

    return entries;
}
