/*
 * Works out how many CPUs and how much memory this process may use, which can be less than the
 * machine has. On Linux the process's cgroup memberships are matched to mounted hierarchies, and
 * the limit files are read from its own cgroup up to the mount point. The smallest limit found is
 * then combined with the CPU affinity, or with the physical memory and the resource limits.
 * Throughout, 0 stands for "no limit", so a missing or unreadable file restricts nothing.
 */
#include "core/ProcessResources.h"

#include <cmath>
#include <limits>

#if JUCE_LINUX
 #include <sched.h>
#endif

#if JUCE_WINDOWS
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>
#else
 #include <sys/resource.h>
#endif

namespace
{
/** A whole number as the kernel writes one: an optional minus and at most 18 digits, so that
    it fits; longer ones are the kernel's "no limit" anyway. */
bool parseWhole (const juce::String& text, juce::int64& value)
{
    const auto digits = text.startsWithChar ('-') ? text.substring (1) : text;

    // A lone minus leaves no digits and is refused too. On refusal `value` keeps what the caller
    // put there.
    if (digits.isEmpty() || digits.length() > 18 || ! digits.containsOnly ("0123456789"))
        return false;

    value = text.getLargeIntValue();
    return true;
}

juce::String readTrimmed (const juce::File& file)
{
    // A missing file reads as empty text, which the parsers below refuse and so count as no limit.
    return file.existsAsFile() ? file.loadFileAsString().trim() : juce::String();
}

/** mountinfo writes a space, a tab, a line break and a backslash in a path as \040, \011, \012, \134. */
juce::String unescapeOctal (const juce::String& field)
{
    if (! field.containsChar ('\\'))
        return field;

    juce::MemoryOutputStream out;
    const auto* p = field.toRawUTF8();

    while (*p != 0)
    {
        // A first digit of at most 3 keeps the value within a byte: \040 gives 0 * 64 + 4 * 8 + 0
        // = 32, a space. The tests stop at the first mismatch, so a backslash near the end never
        // reads past the NUL.
        if (p[0] == '\\' && p[1] >= '0' && p[1] <= '3' && p[2] >= '0' && p[2] <= '7' && p[3] >= '0' && p[3] <= '7')
        {
            out.writeByte ((char) ((p[1] - '0') * 64 + (p[2] - '0') * 8 + (p[3] - '0')));
            p += 4;
        }
        else
        {
            out.writeByte (*p++);
        }
    }

    return out.toUTF8();
}

/** The folder of a cgroup whose hierarchy is mounted at `mount`, inside the tree under `root`.
    A path outside the mounted part (a cgroup namespace shows such) is read at the mount point. */
juce::File folderOfCgroup (const juce::File& root, const ProcessResources::Mount& mount, const juce::String& path,
                           juce::File& mountFolder)
{
    // The leading slash has to go: getChildFile takes an absolute path as it is, which would leave
    // the tree under `root`.
    mountFolder = root.getChildFile (mount.mountPoint.trimCharactersAtStart ("/"));

    auto relative = path;

    if (mount.root != "/")
    {
        // With "/a/b" mounted, the path "/a/b/job" becomes "/job", and "/a/b" itself the mount
        // point. The slash in the prefix test keeps "/a/bc" from passing as a child of "/a/b".
        if (path == mount.root)
            relative = {};
        else if (path.startsWith (mount.root + "/"))
            relative = path.substring (mount.root.length());
        else
            relative = {};
    }

    // getChildFile would resolve the .. parts and could climb out of the mount.
    if (relative.contains ("/../") || relative.endsWith ("/.."))
        relative = {};

    relative = relative.trimCharactersAtStart ("/");
    return relative.isEmpty() ? mountFolder : mountFolder.getChildFile (relative);
}

void takeSmaller (double& limit, double value)
{
    // Zero is "none" on both sides: from 0, a value of 2 gives 2, then 1.5 gives 1.5, and a later
    // 0 changes nothing.
    if (value > 0 && (limit <= 0 || value < limit))
        limit = value;
}

void takeSmaller (juce::int64& limit, juce::int64 value)
{
    if (value > 0 && (limit <= 0 || value < limit))
        limit = value;
}

int affinityCpus()
{
#if JUCE_LINUX
    cpu_set_t set;
    CPU_ZERO (&set);

    if (sched_getaffinity (0, sizeof (set), &set) == 0)
        return CPU_COUNT (&set);
#elif JUCE_WINDOWS
    DWORD_PTR processMask = 0, systemMask = 0;

    if (GetProcessAffinityMask (GetCurrentProcess(), &processMask, &systemMask) != 0 && processMask != 0)
    {
        int count = 0;
        // Each step clears the lowest set bit, so the loop runs once per allowed CPU: 1011, 1010,
        // 1000, 0 counts three.
        for (auto mask = (unsigned long long) processMask; mask != 0; mask &= mask - 1)
            ++count;
        return count;
    }
#endif

    // More CPUs than a cpu_set_t holds, or a system without affinity: all of them.
    return juce::SystemStats::getNumCpus();
}

#if ! JUCE_WINDOWS
juce::int64 resourceLimit (int resource)
{
    struct rlimit limit;

    // The soft limit is the one in force. It is capped before the cast, since an unsigned rlim_t
    // can hold more than an int64.
    if (getrlimit (resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        return (juce::int64) juce::jmin ((rlim_t) std::numeric_limits<juce::int64>::max(), limit.rlim_cur);

    return 0;
}
#endif
} // namespace

// The text is a quota and a period: "150000 100000" gives 1.5 CPUs, "max 100000" gives 0.
double ProcessResources::cpusOfCpuMax (const juce::String& text)
{
    auto fields = juce::StringArray::fromTokens (text.trim(), " \t", "");
    fields.removeEmptyStrings();
    juce::int64 quota = 0, period = 0;

    if (fields.size() != 2 || fields[0] == "max" || ! parseWhole (fields[0], quota) || ! parseWhole (fields[1], period))
        return 0;

    return quota > 0 && period > 0 ? (double) quota / (double) period : 0;
}

// The same division for v1, which keeps the two numbers in separate files. Its "no quota" is -1,
// which parses as a number and is then turned into 0 by the sign test.
double ProcessResources::cpusOfQuota (const juce::String& quotaText, const juce::String& periodText)
{
    juce::int64 quota = 0, period = 0;

    if (! parseWhole (quotaText.trim(), quota) || ! parseWhole (periodText.trim(), period))
        return 0;

    return quota > 0 && period > 0 ? (double) quota / (double) period : 0;
}

juce::int64 ProcessResources::bytesOfMemoryLimit (const juce::String& text)
{
    // v1 reports "no limit" as the largest page count times the page size, just below 2^63;
    // no machine has an exabyte, so anything from there on means none.
    constexpr juce::int64 noLimitFrom = (juce::int64) 1 << 60;
    juce::int64 bytes = 0;

    // The word "max", v2's way to say there is no limit, is not a number and ends here as well.
    if (! parseWhole (text.trim(), bytes) || bytes <= 0 || bytes >= noLimitFrom)
        return 0;

    return bytes;
}

// Cuts at the first two colons only, so a path may contain more. "4:cpu,cpuacct:/job" gives two
// controllers and "/job"; "0::/job" gives none, which marks it as v2. `membership` may be filled
// in even when the result is false.
bool ProcessResources::parseCgroupLine (const juce::String& line, CgroupMembership& membership)
{
    const auto first = line.indexOfChar (':');
    const auto second = first < 0 ? -1 : line.indexOfChar (first + 1, ':');

    if (first <= 0 || second < 0)
        return false;

    membership.controllers = juce::StringArray::fromTokens (line.substring (first + 1, second), ",", "");
    membership.controllers.removeEmptyStrings();
    membership.path = line.substring (second + 1).trimEnd();
    return membership.path.startsWithChar ('/');
}

bool ProcessResources::parseMountInfoLine (const juce::String& line, Mount& mount)
{
    // ID PARENT MAJOR:MINOR ROOT MOUNT-POINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPER-OPTIONS
    auto fields = juce::StringArray::fromTokens (line.trim(), " ", "");
    fields.removeEmptyStrings();
    // The optional fields vary in number, so the lone "-" after them is looked for from index 6,
    // past the six fixed fields. Type and source must follow it; the super options may be absent.
    const auto separator = fields.indexOf ("-", false, 6);

    if (separator < 6 || separator + 2 >= fields.size())
        return false;

    // Unescaped only after the split, or a space in a path would break it into two fields.
    mount.root = unescapeOctal (fields[3]);
    mount.mountPoint = unescapeOctal (fields[4]);
    mount.type = fields[separator + 1];
    mount.superOptions = juce::StringArray::fromTokens (separator + 3 < fields.size() ? fields[separator + 3] : juce::String(), ",", "");
    return mount.root.startsWithChar ('/') && mount.mountPoint.startsWithChar ('/');
}

// `root` stands in front of each path read, so "/" gives the running system's limits and another
// folder those of a tree laid out the same way.
ProcessResources::CgroupLimits ProcessResources::readCgroupLimits (const juce::File& root)
{
    CgroupLimits limits;

    juce::Array<Mount> mounts;
    for (const auto& line : juce::StringArray::fromLines (readTrimmed (root.getChildFile ("proc/self/mountinfo"))))
        if (Mount mount; parseMountInfoLine (line, mount) && (mount.type == "cgroup" || mount.type == "cgroup2"))
            mounts.add (mount);

    for (const auto& line : juce::StringArray::fromLines (readTrimmed (root.getChildFile ("proc/self/cgroup"))))
    {
        CgroupMembership membership;

        if (! parseCgroupLine (line, membership))
            continue;

        // A v2 line names no controllers: its hierarchy is the cgroup2 mount. A v1 line's
        // controllers are among its hierarchy's mount options (cpu,cpuacct share one).
        const auto isV2 = membership.controllers.isEmpty();
        const auto wantsCpu = isV2 || membership.controllers.contains ("cpu");
        const auto wantsMemory = isV2 || membership.controllers.contains ("memory");

        if (! wantsCpu && ! wantsMemory)
            continue;

        const Mount* found = nullptr;
        for (const auto& mount : mounts)
        {
            // The first mount that fits is taken. `found` points into `mounts`, which must not
            // change while it is in use.
            const auto matches = isV2 ? mount.type == "cgroup2"
                                      : mount.type == "cgroup"
                                            && ((wantsCpu && mount.superOptions.contains ("cpu"))
                                                || (wantsMemory && mount.superOptions.contains ("memory")));
            if (matches)
            {
                found = &mount;
                break;
            }
        }

        if (found == nullptr)
            continue;

        // Every cgroup above this one limits it too: the smallest limit on the way up counts.
        juce::File mountFolder;
        // Starts at the process's own cgroup; for "/a/b" the folders read are a/b, a and the mount
        // point itself, as the test for the end comes after the reading.
        for (auto folder = folderOfCgroup (root, *found, membership.path, mountFolder);; folder = folder.getParentDirectory())
        {
            if (isV2)
            {
                takeSmaller (limits.cpus, cpusOfCpuMax (readTrimmed (folder.getChildFile ("cpu.max"))));
                takeSmaller (limits.memoryBytes, bytesOfMemoryLimit (readTrimmed (folder.getChildFile ("memory.max"))));
            }
            else
            {
                if (wantsCpu)
                    takeSmaller (limits.cpus, cpusOfQuota (readTrimmed (folder.getChildFile ("cpu.cfs_quota_us")),
                                                           readTrimmed (folder.getChildFile ("cpu.cfs_period_us"))));
                if (wantsMemory)
                    takeSmaller (limits.memoryBytes, bytesOfMemoryLimit (readTrimmed (folder.getChildFile ("memory.limit_in_bytes"))));
            }

            // The second test ends the walk for a folder that is not below the mount point, which
            // would otherwise climb to "/" and stay there.
            if (folder == mountFolder || ! folder.isAChildOf (mountFolder))
                break;
        }
    }

    return limits;
}

// Gives at least 1. With 8 CPUs in the affinity, a quota of 1.5 gives 2, 0.5 gives 1 and 0 leaves
// 8. The tiny subtraction keeps a rounding error just above a whole number from adding a CPU.
int ProcessResources::cpusFrom (int affinity, double quotaCpus) noexcept
{
    auto cpus = juce::jmax (1, affinity);

    // A quota of 1.5 CPUs keeps two threads busy three quarters of the time: rounded up.
    if (quotaCpus > 0)
        cpus = juce::jmin (cpus, juce::jmax (1, (int) std::ceil (quotaCpus - 1.0e-9)));

    return cpus;
}

juce::int64 ProcessResources::memoryFrom (juce::int64 physical, juce::int64 cgroupLimit, juce::int64 addressSpaceLimit,
                                          juce::int64 dataLimit) noexcept
{
    // An unknown physical size counts as unbounded, so with no limits either the result is the
    // largest int64.
    auto bytes = physical > 0 ? physical : std::numeric_limits<juce::int64>::max();

    for (const auto limit : { cgroupLimit, addressSpaceLimit, dataLimit })
        if (limit > 0)
            bytes = juce::jmin (bytes, limit);

    return bytes;
}

int ProcessResources::getUsableCpus()
{
#if JUCE_LINUX
    // The limits are read afresh at each call, so a changed quota shows in the next one.
    return cpusFrom (affinityCpus(), readCgroupLimits (juce::File ("/")).cpus);
#else
    return cpusFrom (affinityCpus(), 0);
#endif
}

juce::int64 ProcessResources::getUsableMemory()
{
    // Megabytes to bytes, widened before the shift: 16384 << 20 is 17179869184, too large for an
    // int.
    const auto physical = (juce::int64) juce::SystemStats::getMemorySizeInMegabytes() << 20;

#if JUCE_LINUX
    const auto cgroup = readCgroupLimits (juce::File ("/")).memoryBytes;
#else
    const juce::int64 cgroup = 0;
#endif

#if JUCE_WINDOWS
    return memoryFrom (physical, cgroup, 0, 0);
#else
    // Both count: RLIMIT_AS caps the whole address space, RLIMIT_DATA the data segment, and either
    // can make an allocation fail before physical memory runs out.
    return memoryFrom (physical, cgroup, resourceLimit (RLIMIT_AS), resourceLimit (RLIMIT_DATA));
#endif
}
