#include "resize/JobPlan.h"

#include "core/NativePath.h"
#include "core/RegularFile.h"
#include "imageio/ImageDecoders.h"
#include "resize/HashSlots.h"
#include "resize/OutputPaths.h"
#include "resize/StemPlan.h"

#include <cstring>

#if ! JUCE_WINDOWS
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace
{
juce::uint64 mixed (juce::uint64 x) noexcept
{
    // splitmix64's finaliser: inode numbers come in runs, slots must not.
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ull;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

juce::uint64 hashOfText (const char* text)
{
    return (juce::uint64) std::hash<std::string_view> {}(std::string_view (text));
}

/** True for an absolute path that JUCE's File leaves as it is ("//", "/./", "/../" and a
    trailing "/" it rewrites) and whose text holds no escaped byte, so that it is its own bytes. */
[[maybe_unused]] bool isPlainAbsolute (const char* path)
{
    const auto length = std::strlen (path);
    return length > 1 && path[0] == '/' && path[length - 1] != '/' && std::strstr (path, "./") == nullptr
           && std::strstr (path, "//") == nullptr && std::strchr (path, '\xed') == nullptr;
}
} // namespace

JobPlan::JobPlan (const PathList& list)
    : requested (list)
{
}

JobPlan::~JobPlan()
{
    forgetFolder();
}

bool JobPlan::look ([[maybe_unused]] const char* bytes, [[maybe_unused]] void* result)
{
   #if JUCE_WINDOWS
    return false;
   #else
    auto* info = static_cast<struct stat*> (result);
    const auto* lastSlash = std::strrchr (bytes, '/');

    if (lastSlash == nullptr || lastSlash == bytes)
        return ::stat (bytes, info) == 0;

    // Lists come a folder at a time: from the folder held open, the system walks one name
    // instead of the whole path.
    const auto slash = (size_t) (lastSlash - bytes);

    if (lookedInto.size() != slash || lookedInto.compare (0, slash, bytes, slash) != 0)
    {
        forgetFolder();
        lookedInto.assign (bytes, slash);
       #ifdef O_PATH
        lookedIntoFd = ::open (lookedInto.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
       #else
        lookedIntoFd = ::open (lookedInto.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
       #endif
    }

    // A folder that cannot be opened: the whole path, so that the reason is the system's own.
    if (lookedIntoFd < 0)
        return ::stat (bytes, info) == 0;

    return ::fstatat (lookedIntoFd, lastSlash + 1, info, 0) == 0;
   #endif
}

void JobPlan::forgetFolder()
{
   #if ! JUCE_WINDOWS
    if (lookedIntoFd >= 0)
        ::close (lookedIntoFd);
   #endif

    lookedIntoFd = -1;
    lookedInto.clear();
}

juce::File JobPlan::fileForPath (const juce::String& path)
{
    if (juce::File::isAbsolutePath (path) && ! path.startsWithChar ('~'))
        return juce::File (path);

    auto base = NativePath::workingFolder().getFullPathName();

    if (! base.endsWith (juce::File::getSeparatorString()))
        base << juce::File::getSeparatorString();

    return juce::File (base + path);
}

void JobPlan::resolve (juce::StringArray& problems)
{
    refs.clear();
    refs.reserve ((size_t) requested.size());
    extra = PathList();
    devices.clear();

    slots.assign (HashSlots::capacityFor ((size_t) requested.size()), Slot {});
    slotsUsed = 0;

    for (int i = 0; i < requested.size(); ++i)
    {
       #if JUCE_WINDOWS
        const auto file = fileForPath (requested[i]);
        const auto path = file.getFullPathName();

        // Never opened, as reading one could wait forever or never end.
        if (const auto refusal = RegularFile::refusal (file); refusal.isNotEmpty())
        {
            problems.add (path + ": " + refusal);
            continue;
        }

        if (! NativePath::isFolder (file))
        {
            addOnce (i, path.toRawUTF8(), identityOf (file, true));
            continue;
        }
       #else
        // Most entries are absolute paths as the system spells them, in UTF-8: their text is
        // their bytes and stays where it is.
        const auto* raw = requested.rawText (i);
        const auto plain = isPlainAbsolute (raw);
        juce::File file;
        std::string bytes;

        if (! plain)
        {
            file = fileForPath (requested[i]);
            bytes = NativePath::bytesOf (file);
        }

        // One look tells a file, a folder and its identity; anything else is asked about
        // again for its reason, which few entries of a list ever need.
        struct stat info {};
        ++numPathLooks;
        const auto found = look (plain ? raw : bytes.c_str(), &info);

        if (found && S_ISREG (info.st_mode))
        {
            addOnce (i, plain ? raw : file.getFullPathName().toRawUTF8(), { (juce::uint64) info.st_ino, deviceIndexOf ((juce::uint64) info.st_dev, true), {} });
            continue;
        }

        if (plain)
            file = juce::File::createFileWithoutCheckingPath (juce::String (juce::CharPointer_UTF8 (raw)));

        const auto path = file.getFullPathName();

        if (! found || ! S_ISDIR (info.st_mode))
        {
            // Never opened, as reading one could wait forever or never end (JUCE takes a socket for a folder).
            if (const auto refusal = RegularFile::refusal (file); refusal.isNotEmpty())
            {
                problems.add (path + ": " + refusal);
                continue;
            }

            // Named files are taken as they are; the worker says why one cannot be read.
            addOnce (i, path.toRawUTF8(), { hashOfText (path.toRawUTF8()), Identity::pathKeyed, path });
            continue;
        }
       #endif

        // Images are recognised by their content, so a photo without its extension is taken too.
        std::vector<ImageDecoders::LeftOut> refused;
        const auto images = ImageDecoders::imagesInFolder (file, &refused);

        for (const auto& image : images)
            addOnce (-1, image.getFullPathName().toRawUTF8(), identityOf (image, true));

        for (const auto& odd : refused)
            problems.add (odd.file.getFullPathName() + ": " + odd.reason);

        if (images.isEmpty())
            problems.add (path + ": no " + ImageDecoders::describeFormats() + " images in this folder");
    }

    forgetFolder();
}

juce::String JobPlan::pathOf (int index) const
{
    return juce::isPositiveAndBelow (index, size()) ? juce::String (juce::CharPointer_UTF8 (rawPathOf (index))) : juce::String();
}

const char* JobPlan::rawPathOf (int index) const noexcept
{
    const auto ref = refs[(size_t) index];
    return (ref & extraFlag) != 0 ? extra.rawText ((int) (ref & ~extraFlag)) : requested.rawText ((int) ref);
}

juce::StringArray JobPlan::stemsFor (juce::Range<int> range, int extensionBytes, std::vector<std::string> namePieces)
{
    const StemPlan plan (size(), [this] (int i) { return rawPathOf (i); }, extensionBytes, std::move (namePieces));
    numNameProbes = plan.getNumProbes();

    juce::StringArray stems;
    stems.ensureStorageAllocated (range.getLength());

    for (auto i = range.getStart(); i < range.getEnd(); ++i)
        stems.add (plan.stemOf (i));

    return stems;
}

juce::String JobPlan::inputAt (const juce::File& output)
{
    ++numOutputLooks;

   #if JUCE_WINDOWS
    if (! NativePath::exists (output))
        return {};

    const auto identity = identityOf (output, false);
   #else
    struct stat info {};

    if (! look (NativePath::bytesOf (output).c_str(), &info))
        return {};

    const auto device = deviceIndexOf ((juce::uint64) info.st_dev, false);

    if (device == Identity::pathKeyed)
        return {};

    const Identity identity { (juce::uint64) info.st_ino, device, {} };
   #endif

    const auto item = find (identity, hashOf (identity.key, identity.device));
    return item >= 0 ? pathOf (item) : juce::String();
}

JobPlan::Identity JobPlan::identityOf (const juce::File& file, [[maybe_unused]] bool addDevice)
{
    ++numPathLooks;

   #if JUCE_WINDOWS
    // The volume and file index there, or the folder's real path for what is not there yet.
    const auto key = OutputPaths::identityOf (file);
    return { hashOfText (key.toRawUTF8()), Identity::pathKeyed, key };
   #else
    struct stat info {};
    const auto path = file.getFullPathName();

    if (look (NativePath::bytesOf (path).c_str(), &info))
        return { (juce::uint64) info.st_ino, deviceIndexOf ((juce::uint64) info.st_dev, addDevice), {} };

    return { hashOfText (path.toRawUTF8()), Identity::pathKeyed, path };
   #endif
}

juce::uint32 JobPlan::deviceIndexOf (juce::uint64 device, bool add)
{
    // A list's files lie on a few file systems.
    for (size_t i = 0; i < devices.size(); ++i)
        if (devices[i] == device)
            return (juce::uint32) i;

    if (! add)
        return Identity::pathKeyed;

    devices.push_back (device);
    return (juce::uint32) (devices.size() - 1);
}

juce::uint64 JobPlan::hashOf (juce::uint64 key, juce::uint32 device)
{
    return (device == Identity::pathKeyed ? key : mixed (key ^ ((juce::uint64) device << 56)));
}

void JobPlan::addOnce (int requestIndex, const char* text, const Identity& identity)
{
    const auto hash = hashOf (identity.key, identity.device);

    if (find (identity, hash) >= 0)
        return;

    // Paths spelt as in the request are not copied.
    if (requestIndex >= 0 && std::strcmp (text, requested.rawText (requestIndex)) == 0)
    {
        refs.push_back ((juce::uint32) requestIndex);
    }
    else
    {
        extra.add (juce::String (juce::CharPointer_UTF8 (text)));
        refs.push_back (extraFlag | (juce::uint32) (extra.size() - 1));
    }

    if (HashSlots::isTooFull (slotsUsed + 1, slots.size()))
        growTable();

    insert (hash, identity.key, identity.device, size() - 1);
}

int JobPlan::find (const Identity& identity, juce::uint64 hash) const
{
    for (auto pos = HashSlots::slotOf (hash, slots.size());; pos = HashSlots::next (pos, slots.size()))
    {
        const auto& slot = slots[pos];

        if (slot.item == 0)
            return -1;

        if (slot.key == identity.key && slot.device == identity.device && sameFile ((int) slot.item - 1, identity))
            return (int) slot.item - 1;
    }
}

bool JobPlan::sameFile (int item, const Identity& identity) const
{
    if (identity.device != Identity::pathKeyed)
        return true;

    // A hash of the path matched; the path itself says.
   #if JUCE_WINDOWS
    return OutputPaths::identityOf (juce::File (pathOf (item))) == identity.path;
   #else
    return std::strcmp (rawPathOf (item), identity.path.toRawUTF8()) == 0;
   #endif
}

void JobPlan::insert (juce::uint64 hash, juce::uint64 key, juce::uint32 device, int item)
{
    auto pos = HashSlots::slotOf (hash, slots.size());

    while (slots[pos].item != 0)
        pos = HashSlots::next (pos, slots.size());

    slots[pos] = { key, device, (juce::uint32) (item + 1) };
    ++slotsUsed;
}

void JobPlan::growTable()
{
    std::vector<Slot> old (slots.size() * 2);
    old.swap (slots);
    slotsUsed = 0;

    for (const auto& slot : old)
        if (slot.item != 0)
            insert (hashOf (slot.key, slot.device), slot.key, slot.device, (int) slot.item - 1);
}
