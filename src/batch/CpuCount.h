// SPDX-License-Identifier: GPL-3.0-or-later
// How many processors this process may keep busy: the CPUs of its affinity
// mask (taskset, cpusets), lowered to the CPU quota of its control group
// (containers, systemd units, batch schedulers). The run engine starts one
// worker per processor by default; the machine's own count would start 16
// threads in a container allowed 2.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// The number of worker threads to start when none was asked for; at least 1.
int UsableCpuCount();

// The parts, for tests with fixture text.

// "max 100000" -> none; "150000 100000" -> 1.5 (a cgroup v2 cpu.max file).
std::optional<double> ParseCgroupV2CpuMax(const QByteArray &text);
// cpu.cfs_quota_us and cpu.cfs_period_us of cgroup v1: -1 is no quota.
std::optional<double> ParseCgroupV1Quota(const QByteArray &quota, const QByteArray &period);
// The quota that applies to this process, in CPUs, or none. `cgroup` is
// /proc/self/cgroup, `mountInfo` /proc/self/mountinfo; `readFile` returns a
// file's bytes, or a null array when it cannot be read. A group's limit
// holds for everything below it, so the smallest along the path wins.
std::optional<double> CgroupCpuQuota(const QByteArray &cgroup, const QByteArray &mountInfo,
                                     const std::function<QByteArray(const QString &)> &readFile);
// The worker count for `affinityCpus` processors under `quota` CPUs: the
// quota rounded up (1.5 CPUs keep two threads busy), never above the mask.
int WorkersFor(int affinityCpus, std::optional<double> quota);
