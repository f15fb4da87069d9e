#include "platform/InstanceLock.h"

#include "platform/UserFolders.h"

#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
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
    FHeld = ::flock(FFd, LOCK_EX | LOCK_NB) == 0;
    return FHeld;
}

bool TInstanceLock::IsLockHeld(const QString &name, const QString &folder)
{
    TInstanceLock probe(name, folder);
    const int fd = ::open(QFile::encodeName(probe.LockPath()).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    const bool free = ::flock(fd, LOCK_SH | LOCK_NB) == 0;
    ::close(fd);
    return !free;
}
