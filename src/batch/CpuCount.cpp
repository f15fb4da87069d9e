// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/CpuCount.h"

#include <QFile>
#include <QList>

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace {

// Works out how many threads to run by taking the CPUs in the affinity mask and lowering that
// number to any control group quota. UsableCpuCount gathers the mask and the /proc texts,
// CgroupCpuQuota matches the process's groups to their mounts and reads the limit files from each
// group up to the mount's top, and WorkersFor combines the two numbers. An empty optional means
// "no limit" throughout, so unreadable or malformed input leaves the mask alone to decide.
struct TCgroupMount {
    QString Root;       // the group the mount shows at its top
    QString MountPoint; // where it is mounted
};

// The cgroup2 mount and the cgroup v1 mount that carries the cpu controller,
// from mountinfo lines: "id parent major:minor root mountpoint options -
// fstype source superoptions".
void FindCgroupMounts(const QByteArray &mountInfo, std::optional<TCgroupMount> &v2, std::optional<TCgroupMount> &v1)
{
    for (const QByteArray &line : mountInfo.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // The number of optional fields before the dash varies, so the type and super options are
        // located from the dash. In "30 23 0:26 / /sys/fs/cgroup rw shared:4 - cgroup2 cgroup2 rw"
        // it is field 7 and the type field 8.
        const qsizetype dash = fields.indexOf("-");
        if (dash < 5 || dash + 3 >= fields.size())
            continue;
        const QByteArray &type = fields.at(dash + 1);
        const TCgroupMount mount{QString::fromUtf8(fields.at(3)), QString::fromUtf8(fields.at(4))};
        // The first mount of each kind wins; later ones are ignored.
        if (type == "cgroup2" && !v2) {
            v2 = mount;
        } else if (type == "cgroup" && !v1 && fields.at(dash + 3).split(',').contains("cpu")) {
            v1 = mount;
        }
    }
}

// The folders from the process's group up to the top of the mount, the
// group's own first. When the group's path does not lie under the mount's
// root (a container's own view), only the mount's top is left.
QStringList GroupFolders(const TCgroupMount &mount, QString group)
{
    QString root = mount.Root;
    // A root of "/" becomes empty, so the prefix test below does not look for "//". The slash
    // added there keeps root "/a" from matching group "/ab".
    if (root.endsWith(QLatin1Char('/')))
        root.chop(1);
    QString relative;
    if (group.startsWith(root + QLatin1Char('/')) || group == root)
        relative = group.mid(root.size());
    QStringList folders;
    // With relative "/a/b" this adds the folders for "/a/b" and "/a"; the mount's top follows
    // after the loop. A bare "/" is skipped because it would name the top twice.
    while (!relative.isEmpty() && relative != u"/") {
        folders.append(mount.MountPoint + relative);
        relative.truncate(relative.lastIndexOf(QLatin1Char('/')));
    }
    folders.append(mount.MountPoint);
    return folders;
}

std::optional<double> Smaller(std::optional<double> a, std::optional<double> b)
{
    // A missing value is no limit rather than zero, so the other one stands.
    if (!a)
        return b;
    if (!b)
        return a;
    return std::min(*a, *b);
}

} // namespace

std::optional<double> ParseCgroupV2CpuMax(const QByteArray &text)
{
    const QList<QByteArray> fields = text.simplified().split(' ');
    if (fields.isEmpty() || fields.at(0) == "max")
        return std::nullopt;
    bool okQuota = false;
    bool okPeriod = true;
    const double quota = fields.at(0).toDouble(&okQuota);
    // The period is optional in the file; the kernel's default is 100 ms.
    const double period = fields.size() > 1 ? fields.at(1).toDouble(&okPeriod) : 100000.0;
    // Empty text ends here too: it splits into one empty field, which is not a number.
    if (!okQuota || !okPeriod || quota <= 0 || period <= 0)
        return std::nullopt;
    return quota / period;
}

std::optional<double> ParseCgroupV1Quota(const QByteArray &quota, const QByteArray &period)
{
    bool okQuota = false;
    bool okPeriod = false;
    const double q = quota.trimmed().toDouble(&okQuota);
    const double p = period.trimmed().toDouble(&okPeriod);
    if (!okQuota || !okPeriod || q <= 0 || p <= 0)
        return std::nullopt;
    return q / p;
}

std::optional<double> CgroupCpuQuota(const QByteArray &cgroup, const QByteArray &mountInfo,
                                     const std::function<QByteArray(const QString &)> &readFile)
{
    std::optional<TCgroupMount> v2;
    std::optional<TCgroupMount> v1;
    FindCgroupMounts(mountInfo, v2, v1);
    std::optional<double> quota;
    // Lines of /proc/self/cgroup: "id:controllers:path"; "0::path" is v2.
    for (const QByteArray &line : cgroup.split('\n')) {
        const qsizetype first = line.indexOf(':');
        // Only the first two colons separate fields, as the group's path may itself contain
        // colons.
        const qsizetype second = first < 0 ? -1 : line.indexOf(':', first + 1);
        if (second < 0)
            continue;
        const QByteArray controllers = line.mid(first + 1, second - first - 1);
        const QString group = QString::fromUtf8(line.mid(second + 1).trimmed());
        if (controllers.isEmpty() && line.left(first) == "0" && v2) {
            for (const QString &folder : GroupFolders(*v2, group)) {
                const QByteArray text = readFile(folder + QStringLiteral("/cpu.max"));
                // A level without the file sets no limit and the walk goes on upwards. A group
                // allowed 4 CPUs under a parent allowed 2 ends with 2.
                if (!text.isNull())
                    quota = Smaller(quota, ParseCgroupV2CpuMax(text));
            }
        } else if (controllers.split(',').contains("cpu") && v1) {
            for (const QString &folder : GroupFolders(*v1, group)) {
                const QByteArray q = readFile(folder + QStringLiteral("/cpu.cfs_quota_us"));
                const QByteArray p = readFile(folder + QStringLiteral("/cpu.cfs_period_us"));
                if (!q.isNull() && !p.isNull())
                    quota = Smaller(quota, ParseCgroupV1Quota(q, p));
            }
        }
    }
    return quota;
}

int WorkersFor(int affinityCpus, std::optional<double> quota)
{
    int workers = std::max(1, affinityCpus);
    // The small subtraction keeps floating-point noise just above a whole number from adding a
    // worker; a quota of 0.5 still gives 1.
    if (quota && *quota > 0)
        workers = std::min(workers, std::max(1, int(std::ceil(*quota - 1e-9))));
    return workers;
}

int UsableCpuCount()
{
    int affinity = 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        affinity = CPU_COUNT(&set);
    // Reached when the mask could not be read, for example when the kernel's mask is larger than
    // cpu_set_t. hardware_concurrency may itself return 0, hence the minimum of 1.
    if (affinity <= 0)
        affinity = int(std::max(1u, std::thread::hardware_concurrency()));
    auto read = [](const QString &path) -> QByteArray {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QByteArray bytes = file.readAll();
        // Null is reserved for a file that cannot be opened, so an empty one is turned into a
        // non-null empty array.
        if (bytes.isNull())
            bytes = QByteArray("");
        return bytes;
    };
    return WorkersFor(affinity, CgroupCpuQuota(read(QStringLiteral("/proc/self/cgroup")),
                                               read(QStringLiteral("/proc/self/mountinfo")), read));
}
