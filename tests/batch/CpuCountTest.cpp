// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/CpuCount.h"

#include <QHash>

#include <gtest/gtest.h>

namespace {

// Checks how CPU limits in Linux control groups become a number of workers, using fixture text
// instead of the machine's own files. The parsers turn the text of a quota and its period into
// CPUs. CgroupCpuQuota picks the files to parse from the process's group and the mounts, and reads
// them through a callback the test supplies. WorkersFor then combines the result with a CPU count.
// An empty optional stands for "no limit" throughout, so unusable text must give that and not
// zero. Only the last check touches the real system.
TEST(CpuCountTest, QuotaFiles)
{
    // A row gives the quota, then the period, and the result is their quotient: 150000 / 100000 is
    // 1.5. These quotients are exact in binary, so plain equality works on doubles.
    const struct {
        const char *Text;
        std::optional<double> Cpus;
    } v2[] = {
        {"max 100000\n", std::nullopt},
        {"200000 100000\n", 2.0},
        {"150000 100000", 1.5},
        {"50000", 0.5}, // the period left to the kernel's default
        {"", std::nullopt},
        {"garbage 100000", std::nullopt},
        {"-1 100000", std::nullopt},
    };
    for (const auto &row : v2) {
        SCOPED_TRACE(row.Text);
        EXPECT_EQ(ParseCgroupV2CpuMax(row.Text), row.Cpus);
    }
    // Version 1 keeps the two numbers in separate files and writes -1 for no limit. A period of 0
    // must be refused before the division.
    EXPECT_EQ(ParseCgroupV1Quota("-1\n", "100000\n"), std::nullopt);
    EXPECT_EQ(ParseCgroupV1Quota("300000\n", "100000\n"), 3.0);
    EXPECT_EQ(ParseCgroupV1Quota("300000\n", "0\n"), std::nullopt);
}

// Whole systems as fixture text: /proc/self/cgroup, /proc/self/mountinfo and
// the files of the groups.
TEST(CpuCountTest, TheSmallestQuotaOnTheGroupsPathWins)
{
    // The fourth field is the part of the hierarchy that is mounted, the fifth the mount point;
    // the type follows the lone dash.
    const QByteArray v2Mounts = "25 1 0:22 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw,nsdelegate\n"
                                "26 1 8:1 / / rw - ext4 /dev/sda1 rw\n";
    const QByteArray v1Mounts = "30 25 0:26 / /sys/fs/cgroup/cpu,cpuacct rw - cgroup cgroup rw,cpu,cpuacct\n"
                                "31 25 0:27 / /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n";
    // The smallest limit from the group up to the mount wins: 1.5 below a parent's 4.0 gives 1.5,
    // "max" below 2.0 gives 2.0. Some rows hold decoys, such as a cpu.max of 1.0 on a tmpfs, where
    // the version 1 quota of 2.5 must be found.
    const struct {
        const char *Name;
        QByteArray Cgroup;
        QByteArray MountInfo;
        QHash<QString, QByteArray> Files;
        std::optional<double> Cpus;
    } rows[] = {
        {"v2 without limits", "0::/user.slice/session-1.scope\n", v2Mounts,
         {{"/sys/fs/cgroup/user.slice/session-1.scope/cpu.max", "max 100000\n"},
          {"/sys/fs/cgroup/user.slice/cpu.max", "max 100000\n"}},
         std::nullopt},
        {"v2 limit on a parent", "0::/system.slice/batch.service\n", v2Mounts,
         {{"/sys/fs/cgroup/system.slice/batch.service/cpu.max", "max 100000\n"},
          {"/sys/fs/cgroup/system.slice/cpu.max", "200000 100000\n"}},
         2.0},
        {"v2 child tighter than parent", "0::/kubepods/pod1/c1\n", v2Mounts,
         {{"/sys/fs/cgroup/kubepods/pod1/c1/cpu.max", "150000 100000\n"},
          {"/sys/fs/cgroup/kubepods/pod1/cpu.max", "400000 100000\n"}},
         1.5},
        {"v2 container namespace", "0::/\n", "40 30 0:30 / /sys/fs/cgroup ro - cgroup2 cgroup2 rw\n",
         {{"/sys/fs/cgroup/cpu.max", "300000 100000\n"}}, 3.0},
        {"v2 path outside the mount's view", "0::/elsewhere/job\n",
         "40 30 0:30 /docker/abc /sys/fs/cgroup ro - cgroup2 cgroup2 rw\n",
         {{"/sys/fs/cgroup/cpu.max", "100000 100000\n"}}, 1.0},
        {"v1 cpu controller", "4:memory:/slurm/job7\n3:cpu,cpuacct:/slurm/job7\n0::/\n", v1Mounts,
         {{"/sys/fs/cgroup/cpu,cpuacct/slurm/job7/cpu.cfs_quota_us", "400000\n"},
          {"/sys/fs/cgroup/cpu,cpuacct/slurm/job7/cpu.cfs_period_us", "100000\n"},
          {"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "-1\n"},
          {"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n"}},
         4.0},
        {"v1 only, beside an empty v2 line", "4:memory:/job\n2:cpuacct:/\n1:cpu:/\n0::/\n",
         "36 27 0:32 / /sys/fs/cgroup rw - tmpfs tmpfs rw,mode=755\n"
         "37 36 0:33 / /sys/fs/cgroup/cpu rw - cgroup cgroup rw,cpu\n"
         "38 36 0:34 / /sys/fs/cgroup/cpuacct rw - cgroup cgroup rw,cpuacct\n",
         {{"/sys/fs/cgroup/cpu/cpu.cfs_quota_us", "250000\n"}, {"/sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000\n"},
          {"/sys/fs/cgroup/cpu.max", "100000 100000\n"}},
         2.5},
        {"no cgroup file system", "0::/\n", "26 1 8:1 / / rw - ext4 /dev/sda1 rw\n", {}, std::nullopt},
        {"unreadable files", "garbage", "", {}, std::nullopt},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Name);
        // A path not listed in Files reads as empty bytes, which the parsers take as no limit, so
        // a row lists just the files it needs.
        const auto read = [&](const QString &path) { return row.Files.value(path); };
        EXPECT_EQ(CgroupCpuQuota(row.Cgroup, row.MountInfo, read), row.Cpus);
    }
}

// A quota of 1.5 must not be cut down to 1, a quota above the CPU count adds no workers, and the
// result stays at least 1 even for 0 CPUs.
TEST(CpuCountTest, WorkersFollowTheMaskAndTheQuota)
{
    EXPECT_EQ(WorkersFor(16, std::nullopt), 16);
    EXPECT_EQ(WorkersFor(16, 2.0), 2);
    EXPECT_EQ(WorkersFor(16, 1.5), 2);
    EXPECT_EQ(WorkersFor(16, 0.2), 1);
    EXPECT_EQ(WorkersFor(2, 8.0), 2);
    EXPECT_EQ(WorkersFor(0, std::nullopt), 1);
    // The real count differs between machines, so only its lower bound can be checked.
    EXPECT_GE(UsableCpuCount(), 1);
}

} // namespace
