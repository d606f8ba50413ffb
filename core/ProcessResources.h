#pragma once

#include <juce_core/juce_core.h>

/** How many CPUs and how much memory this process may use: what its affinity, its cgroup
    (v1 or v2) and its resource limits give it, not what the host has. A pod or a batch
    task on a large host is given a few of its CPUs and a share of its memory. */
class ProcessResources final
{
public:
    /** The CPUs the process may run on (its affinity), further limited by the CPU quota of
        its cgroup and of every cgroup above it, rounded up; at least 1. */
    static int getUsableCpus();

    /** The smallest memory limit of the process's cgroup and those above it, else the
        physical memory; also no more than RLIMIT_AS and RLIMIT_DATA where they are set. */
    static juce::int64 getUsableMemory();

    //==============================================================================
    /** What the cgroups of a /proc and /sys tree under `root` allow the process reading
        them: `root` is "/" for this process, a fake tree in tests. 0 means no limit. */
    struct CgroupLimits
    {
        double cpus = 0;
        juce::int64 memoryBytes = 0;
    };

    static CgroupLimits readCgroupLimits (const juce::File& root);

    /** cgroup v2 cpu.max ("QUOTA PERIOD", QUOTA may be "max") as CPUs; 0 for no limit or
        a text that is not one. */
    static double cpusOfCpuMax (const juce::String& text);

    /** cgroup v1 cpu.cfs_quota_us over cpu.cfs_period_us as CPUs; 0 when the quota is -1
        (none) or either text is not a number. */
    static double cpusOfQuota (const juce::String& quota, const juce::String& period);

    /** cgroup v2 memory.max or v1 memory.limit_in_bytes as bytes; 0 for "max", for v1's
        "no limit" (the largest page count the kernel stores, near 2^63) and for a text that
        is not a number. */
    static juce::int64 bytesOfMemoryLimit (const juce::String& text);

    /** One line of /proc/self/cgroup, "ID:CONTROLLERS:PATH"; v2's has no controllers. */
    struct CgroupMembership
    {
        juce::StringArray controllers;
        juce::String path;
    };

    static bool parseCgroupLine (const juce::String& line, CgroupMembership& membership);

    /** The parts of one line of /proc/self/mountinfo that place a cgroup hierarchy: the
        folder of the hierarchy that is mounted, where, the file system type and its options
        (v1 names its controllers there). Octal escapes (\040 for a space) are undone. */
    struct Mount
    {
        juce::String root, mountPoint, type;
        juce::StringArray superOptions;
    };

    static bool parseMountInfoLine (const juce::String& line, Mount& mount);

    /** The CPUs left of `affinity` by a quota of `quotaCpus` (0: none), rounded up, at least 1. */
    static int cpusFrom (int affinity, double quotaCpus) noexcept;

    /** The least of the physical memory and the limits that are set (0 or below: not set). */
    static juce::int64 memoryFrom (juce::int64 physical, juce::int64 cgroupLimit, juce::int64 addressSpaceLimit,
                                   juce::int64 dataLimit) noexcept;

private:
    ProcessResources() = delete;
};
