/*
 * Checks how the CPU and memory limits of the process are worked out, from the single texts up to
 * the whole answer. The first test feeds literal lines to the parsers and numbers to the functions
 * that combine limits. The second lays out small copies of /proc and /sys in a temporary folder
 * and lets readCgroupLimits find its way from the process's cgroup through the mount to the limit
 * files. The third asks the running system, where only bounds and the effect of pinning a thread
 * can be predicted. Throughout, a limit of 0 means that there is none.
 */
#include <gtest/gtest.h>

#include "core/ProcessResources.h"
#include "tests/support/TestHelpers.h"

#include <sched.h>
#include <thread>

TEST (ProcessResources, TheKernelsTextsAreRead)
{
    // The text holds quota and period, and their quotient is the number of CPUs: 150000 / 100000
    // gives 1.5. "max", damaged text and a period of 0, which cannot be divided by, all give 0.
    const std::pair<const char*, double> cpuMax[] = {
        { "max 100000", 0 }, { "200000 100000\n", 2.0 }, { "150000 100000", 1.5 }, { "50000 100000", 0.5 },
        { "max", 0 }, { "", 0 }, { "12x 100000", 0 }, { "100000 0", 0 },
    };
    for (const auto& [text, cpus] : cpuMax)
        EXPECT_DOUBLE_EQ (ProcessResources::cpusOfCpuMax (text), cpus) << text;

    // Here quota and period come from two separate texts, and a quota of -1 stands for no limit.
    // If either text is empty the result is 0, as no quotient can be formed.
    const std::tuple<const char*, const char*, double> quotas[] = {
        { "-1", "100000", 0 }, { "300000\n", "100000\n", 3.0 }, { "25000", "100000", 0.25 }, { "", "100000", 0 }, { "100000", "", 0 },
    };
    for (const auto& [quota, period, cpus] : quotas)
        EXPECT_DOUBLE_EQ (ProcessResources::cpusOfQuota (quota, period), cpus) << quota << " / " << period;

    // Values at or just below the largest signed 64-bit number, and one that does not fit into it,
    // count as no limit, just as "max" does. So do 0, negative numbers and words.
    const std::pair<const char*, juce::int64> memory[] = {
        { "max\n", 0 }, { "536870912\n", 536870912 }, { "9223372036854771712", 0 }, { "9223372036854775807", 0 },
        { "18446744073709551615", 0 }, { "-1", 0 }, { "0", 0 }, { "lots", 0 },
    };
    for (const auto& [text, bytes] : memory)
        EXPECT_EQ (ProcessResources::bytesOfMemoryLimit (text), bytes) << text;

    // The same object is filled by each call below. The empty controller list after the second
    // line therefore shows that "memory" from the first was cleared and not added to.
    ProcessResources::CgroupMembership membership;
    ASSERT_TRUE (ProcessResources::parseCgroupLine ("4:memory:/process_api/f340", membership));
    EXPECT_EQ (membership.controllers, juce::StringArray ({ "memory" }));
    EXPECT_EQ (membership.path, "/process_api/f340");
    ASSERT_TRUE (ProcessResources::parseCgroupLine ("0::/user.slice/a:b.scope", membership)) << "a colon in the path is the path's";
    EXPECT_TRUE (membership.controllers.isEmpty());
    EXPECT_EQ (membership.path, "/user.slice/a:b.scope");
    ASSERT_TRUE (ProcessResources::parseCgroupLine ("2:cpu,cpuacct:/", membership));
    EXPECT_EQ (membership.controllers, juce::StringArray ({ "cpu", "cpuacct" }));
    EXPECT_FALSE (ProcessResources::parseCgroupLine ("garbage", membership));

    // This one is reused as well. The two good lines differ in the number of fields before the
    // lone "-": the first has "shared:9" there and the second has nothing, so the type must be
    // found from the separator and not by counting fields.
    ProcessResources::Mount mount;
    ASSERT_TRUE (ProcessResources::parseMountInfoLine ("33 32 0:30 / /sys/fs/cgroup/cpu,cpuacct rw,relatime shared:9 - cgroup cgroup rw,cpu,cpuacct", mount));
    EXPECT_EQ (mount.mountPoint, "/sys/fs/cgroup/cpu,cpuacct");
    EXPECT_EQ (mount.type, "cgroup");
    EXPECT_TRUE (mount.superOptions.contains ("cpu") && mount.superOptions.contains ("cpuacct"));
    // The file gets a backslash followed by 040, the octal escape mountinfo uses for a space. The
    // mount point has to come back with a real space, or the folder would not be found.
    ASSERT_TRUE (ProcessResources::parseMountInfoLine ("42 32 0:39 /docker/abc /sys/fs/my\\040cgroup rw - cgroup2 cgroup2 rw", mount));
    EXPECT_EQ (mount.root, "/docker/abc");
    EXPECT_EQ (mount.mountPoint, "/sys/fs/my cgroup");
    EXPECT_EQ (mount.type, "cgroup2");
    EXPECT_FALSE (ProcessResources::parseMountInfoLine ("42 32 0:39 / /x rw cgroup2 cgroup2 rw", mount)) << "no separator";

    // The host's count comes first and the limit second. A fraction is rounded up, so 1.5 gives 2
    // and 0.2 gives 1; the result is never above the host's count, except that it is at least 1
    // even when both are 0.
    EXPECT_EQ (ProcessResources::cpusFrom (15, 0), 15);
    EXPECT_EQ (ProcessResources::cpusFrom (15, 1.5), 2);
    EXPECT_EQ (ProcessResources::cpusFrom (15, 0.2), 1);
    EXPECT_EQ (ProcessResources::cpusFrom (2, 8), 2);
    EXPECT_EQ (ProcessResources::cpusFrom (0, 0), 1);
    // Takes the smallest argument that is not 0. Of 24 GiB, 2 GiB and 500 MiB the last wins, and
    // the 0 beside them is skipped and not taken as the minimum.
    EXPECT_EQ (ProcessResources::memoryFrom (24LL << 30, 0, 0, 0), 24LL << 30);
    EXPECT_EQ (ProcessResources::memoryFrom (24LL << 30, 2LL << 30, 500LL << 20, 0), 500LL << 20);
    EXPECT_EQ (ProcessResources::memoryFrom (0, 0, 0, 300LL << 20), 300LL << 20);
}

namespace
{
// Writes each text at its path below root and makes the folders on the way. An empty list leaves
// root as it is, which serves as the case without any cgroup files.
void writeTree (const juce::File& root, const std::vector<std::pair<const char*, const char*>>& files)
{
    for (const auto& [path, text] : files)
    {
        const auto file = root.getChildFile (path);
        file.getParentDirectory().createDirectory();
        file.replaceWithText (text);
    }
}
} // namespace

TEST (ProcessResources, CgroupLimitsAreTheSmallestOnTheWayUp)
{
    // The expected numbers are those that remain after the walk from the process's own cgroup up
    // to the mount's root; 0 stands for no limit at any level.
    struct Case
    {
        const char* name;
        std::vector<std::pair<const char*, const char*>> files;
        double cpus;
        juce::int64 memory;
    };

    // In the v1 case the child's quota is -1, so the parent's 200000 / 100000 = 2.0 counts. In the
    // v2 case the levels give none, 4.0 and 1.5 CPUs, and 1.5 is the smallest. In the container
    // case the mount's root equals the process's cgroup path, so that part must be taken off: the
    // files lie directly in /sys/fs/cgroup and not below docker/abc.
    const Case cases[] = {
        { "v1, as on the build machine: the parent's quota, the child's memory limit",
          { { "proc/self/cgroup", "4:memory:/jobs/one\n2:cpu,cpuacct:/jobs/one\n0::/\n" },
            { "proc/self/mountinfo", "33 32 0:30 / /sys/fs/cgroup/cpu,cpuacct rw - cgroup cgroup rw,cpu,cpuacct\n"
                                     "36 32 0:33 / /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n"
                                     "42 32 0:39 / /sys/fs/cgroup/unified rw - cgroup2 cgroup2 rw\n" },
            { "sys/fs/cgroup/cpu,cpuacct/jobs/cpu.cfs_quota_us", "200000\n" },
            { "sys/fs/cgroup/cpu,cpuacct/jobs/cpu.cfs_period_us", "100000\n" },
            { "sys/fs/cgroup/cpu,cpuacct/jobs/one/cpu.cfs_quota_us", "-1\n" },
            { "sys/fs/cgroup/cpu,cpuacct/jobs/one/cpu.cfs_period_us", "100000\n" },
            { "sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n" },
            { "sys/fs/cgroup/memory/jobs/memory.limit_in_bytes", "9223372036854771712\n" },
            { "sys/fs/cgroup/memory/jobs/one/memory.limit_in_bytes", "1073741824\n" } },
          2.0, 1073741824 },
        { "v2: the child's quota, the parent's memory limit",
          { { "proc/self/cgroup", "0::/kubepods/pod1/box\n" },
            { "proc/self/mountinfo", "25 22 0:23 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw,nsdelegate\n" },
            { "sys/fs/cgroup/kubepods/cpu.max", "max 100000\n" },
            { "sys/fs/cgroup/kubepods/pod1/cpu.max", "400000 100000\n" },
            { "sys/fs/cgroup/kubepods/pod1/box/cpu.max", "150000 100000\n" },
            { "sys/fs/cgroup/kubepods/pod1/memory.max", "536870912\n" },
            { "sys/fs/cgroup/kubepods/pod1/box/memory.max", "max\n" } },
          1.5, 536870912 },
        { "a container: the mount shows its own cgroup as its root",
          { { "proc/self/cgroup", "0::/docker/abc\n" },
            { "proc/self/mountinfo", "25 22 0:23 /docker/abc /sys/fs/cgroup ro - cgroup2 cgroup2 rw\n" },
            { "sys/fs/cgroup/cpu.max", "100000 100000\n" },
            { "sys/fs/cgroup/memory.max", "268435456\n" } },
          1.0, 268435456 },
        { "no limits anywhere",
          { { "proc/self/cgroup", "0::/\n" },
            { "proc/self/mountinfo", "25 22 0:23 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n" } },
          0, 0 },
        { "no cgroup files at all", {}, 0, 0 },
    };

    for (const auto& c : cases)
    {
        ScopedTempDirectory tmp;
        writeTree (tmp.dir, c.files);
        // The temporary folder takes the place of "/", so nothing of the machine that runs the
        // test gets into the result.
        const auto limits = ProcessResources::readCgroupLimits (tmp.dir);
        EXPECT_DOUBLE_EQ (limits.cpus, c.cpus) << c.name;
        EXPECT_EQ (limits.memoryBytes, c.memory) << c.name;
    }
}

TEST (ProcessResources, UsableCpusFollowTheAffinityNotTheHost)
{
    // sched_getaffinity of a thread reads that thread's own mask, so a pinned thread sees one CPU.
    cpu_set_t all;
    ASSERT_EQ (sched_getaffinity (0, sizeof (all), &all), 0);
    const auto unpinned = ProcessResources::getUsableCpus();
    // Not an equality, because a CPU quota on the test machine can bring the number below that of
    // the mask.
    EXPECT_LE (unpinned, CPU_COUNT (&all));

    int pinned = 0;
    // The mask is changed in a thread of its own, which ends here, so the other tests keep all
    // their CPUs. The join also makes it valid to read pinned afterwards without a lock.
    std::thread ([&]
                 {
                     cpu_set_t one;
                     CPU_ZERO (&one);
                     // Picks the first CPU the process may already use. CPU 0 may lie outside the
                     // mask, and pinning to it could then fail.
                     for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
                         if (CPU_ISSET (cpu, &all))
                         {
                             CPU_SET (cpu, &one);
                             break;
                         }
                     // If pinning is refused, pinned stays 0 and the check after the thread fails
                     // instead of passing by chance.
                     if (sched_setaffinity (0, sizeof (one), &one) == 0)
                         pinned = ProcessResources::getUsableCpus();
                 })
        .join();

    EXPECT_EQ (pinned, 1);
    EXPECT_GT (ProcessResources::getUsableMemory(), 0);
}
