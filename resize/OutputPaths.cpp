#include "resize/OutputPaths.h"

#include "core/NativePath.h"
#include "resize/StemPlan.h"

#if JUCE_WINDOWS
 #include <vector>
 #include <windows.h>
#else
 #include <sys/stat.h>
#endif

juce::StringArray OutputPaths::outputNamesFor (const juce::StringArray& inputPaths, const juce::String& extension)
{
    auto names = outputStemsFor (inputPaths, (int) extension.getNumBytesAsUTF8());

    for (auto& name : names)
        name << extension;

    return names;
}

juce::StringArray OutputPaths::outputStemsFor (const juce::StringArray& inputPaths, int extensionBytes)
{
    const StemPlan plan (inputPaths.size(), [&inputPaths] (int i) { return inputPaths.getReference (i).toRawUTF8(); }, extensionBytes);
    juce::StringArray stems;
    stems.ensureStorageAllocated (inputPaths.size());

    for (int i = 0; i < inputPaths.size(); ++i)
        stems.add (plan.stemOf (i));

    return stems;
}

juce::File OutputPaths::childOf (const juce::File& folder, const juce::String& name)
{
    jassert (name.isNotEmpty() && name != "." && name != ".." && ! name.containsChar (juce::File::getSeparatorChar()));

    auto path = folder.getFullPathName();

    if (! path.endsWith (juce::File::getSeparatorString()))
        path << juce::File::getSeparatorString();

    return juce::File::createFileWithoutCheckingPath (path + name);
}

juce::String OutputPaths::identityOf (const juce::File& file)
{
   #if JUCE_WINDOWS
    // Opening resolves links and junctions; the volume and the file index then name the file.
    const auto open = [] (const juce::File& f)
    {
        return CreateFileW (NativePath::withLongPathPrefix (f).toWideCharPointer(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    };

    if (const auto handle = open (file); handle != INVALID_HANDLE_VALUE)
    {
        BY_HANDLE_FILE_INFORMATION info {};
        const auto known = GetFileInformationByHandle (handle, &info);
        CloseHandle (handle);

        if (known)
            return juce::String::toHexString ((juce::int64) info.dwVolumeSerialNumber) + ":"
                 + juce::String::toHexString ((juce::int64) (((juce::uint64) info.nFileIndexHigh << 32) | info.nFileIndexLow));
    }

    // Not there yet: the folder's real path, so that a link on the way cannot hide it either.
    // NTFS compares names without regard to case.
    auto path = file.getFullPathName();

    if (const auto handle = open (file.getParentDirectory()); handle != INVALID_HANDLE_VALUE)
    {
        std::vector<wchar_t> buffer (MAX_PATH);
        auto length = GetFinalPathNameByHandleW (handle, buffer.data(), (DWORD) buffer.size(), FILE_NAME_NORMALIZED);

        if (length >= buffer.size())
        {
            buffer.resize (length + 1);
            length = GetFinalPathNameByHandleW (handle, buffer.data(), (DWORD) buffer.size(), FILE_NAME_NORMALIZED);
        }

        CloseHandle (handle);

        if (length > 0 && length < buffer.size())
            path = juce::String (buffer.data(), (size_t) length) + "\\" + file.getFileName();
    }

    return path.toLowerCase();
   #else
    struct stat info;

    if (::stat (NativePath::bytesOf (file).c_str(), &info) == 0)
        return juce::String ((juce::uint64) info.st_dev) + ":" + juce::String ((juce::uint64) info.st_ino);

    return file.getFullPathName();
   #endif
}
