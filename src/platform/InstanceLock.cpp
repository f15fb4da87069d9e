// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/InstanceLock.h"

#include "platform/UserFolders.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

TInstanceLock::TInstanceLock(const QString &name, const QString &folder)
    : FName(name), FFolder(folder.isEmpty() ? UserRuntimeFolder() : folder)
{
}

TInstanceLock::~TInstanceLock()
{
    if (FFd >= 0)
        ::close(FFd); // releases the lock
}

QString TInstanceLock::LockPath() const { return FFolder + QLatin1Char('/') + FName + QStringLiteral(".lock"); }

namespace {

// The whole file, as one record lock of the open file description (not of
// the process): it goes with the last descriptor of this open, and a second
// open in the same process conflicts with it, as between two programs.
struct flock WholeFile(short type)
{
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    range.l_len = 0;
    range.l_pid = 0;
    return range;
}

} // namespace

bool TInstanceLock::TryAcquire()
{
    if (FHeld)
        return true;
    if (FFolder.isEmpty())
        return false;
    if (FFd < 0)
        FFd = ::open(QFile::encodeName(LockPath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (FFd < 0)
        return false;
    struct flock range = WholeFile(F_WRLCK);
    FHeld = ::fcntl(FFd, F_OFD_SETLK, &range) == 0;
    return FHeld;
}

bool TInstanceLock::IsLockHeld(const QString &name, const QString &folder)
{
    // Asks without taking the lock even for a moment: a program starting
    // while someone asks must still get it.
    TInstanceLock probe(name, folder);
    const int fd = ::open(QFile::encodeName(probe.LockPath()).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    struct flock range = WholeFile(F_WRLCK);
    const bool asked = ::fcntl(fd, F_OFD_GETLK, &range) == 0;
    ::close(fd);
    return asked && range.l_type != F_UNLCK;
}
