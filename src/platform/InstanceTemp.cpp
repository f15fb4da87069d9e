// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/InstanceTemp.h"

#include "platform/UserFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A folder is made under a name no cleaner looks at, locked, and only then
// renamed to the name cleaners look at: a cleaner never sees a folder whose
// owner has not locked it yet.
const char kRunPrefix[] = "brimzel-run-";
const char kNewPrefix[] = "brimzel-new-";

constexpr int kDirectoryOpen = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

QString WithoutSlash(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// Removes everything inside the open folder `folder`; a link is removed,
// never followed.
void EmptyFolder(int folder)
{
    const int listing = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (listing < 0)
        return;
    DIR *dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return;
    }
    while (const dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        struct stat st {};
        if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            const int sub = ::openat(folder, name, kDirectoryOpen);
            if (sub >= 0) {
                EmptyFolder(sub);
                ::close(sub);
            }
            ::unlinkat(folder, name, AT_REMOVEDIR);
        } else {
            ::unlinkat(folder, name, 0);
        }
    }
    ::closedir(dir);
}

bool SameFile(int fd, const QByteArray &path)
{
    struct stat held {};
    struct stat named {};
    return ::fstat(fd, &held) == 0 && ::lstat(path.constData(), &named) == 0 && held.st_dev == named.st_dev
        && held.st_ino == named.st_ino;
}

} // namespace

TInstanceTempFolder::TInstanceTempFolder(const QString &parent) : FParent(parent)
{
    const QString folder = WithoutSlash(parent);
    if (folder.isEmpty())
        return;
    RemoveAbandoned(folder);
    for (int attempt = 0; attempt < 8; ++attempt) {
        QByteArray made = QFile::encodeName(folder + QLatin1Char('/') + QLatin1String(kNewPrefix)) + "XXXXXX";
        if (!::mkdtemp(made.data()))
            return;
        const int fd = ::open(made.constData(), kDirectoryOpen);
        if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (fd >= 0)
                ::close(fd);
            ::rmdir(made.constData());
            return;
        }
        const QByteArray suffix = made.right(6);
        const QByteArray final = QFile::encodeName(folder + QLatin1Char('/') + QLatin1String(kRunPrefix)) + suffix;
        if (::renameat2(AT_FDCWD, made.constData(), AT_FDCWD, final.constData(), RENAME_NOREPLACE) == 0) {
            FFd = fd;
            FPath = QFile::decodeName(final) + QLatin1Char('/');
            return;
        }
        const int saved = errno;
        ::rmdir(made.constData());
        ::close(fd);
        if (saved != EEXIST)
            return;
    }
}

TInstanceTempFolder::~TInstanceTempFolder()
{
    if (FFd < 0)
        return;
    // Emptied through the folder we hold, so nothing outside it can be
    // reached; the lock is given up only once the folder is gone.
    EmptyFolder(FFd);
    const QByteArray path = QFile::encodeName(WithoutSlash(FPath));
    if (SameFile(FFd, path))
        ::rmdir(path.constData());
    ::close(FFd);
}

bool TInstanceTempFolder::Exists() const
{
    return FFd >= 0 && SameFile(FFd, QFile::encodeName(WithoutSlash(FPath)));
}

int TInstanceTempFolder::RemoveAbandoned(const QString &parent)
{
    const QString folder = WithoutSlash(parent);
    const QStringList names = QDir(folder).entryList({QLatin1String(kRunPrefix) + QLatin1Char('*')},
                                                      QDir::Dirs | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot);
    int removed = 0;
    for (const QString &name : names) {
        const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + name);
        const int fd = ::open(path.constData(), kDirectoryOpen);
        if (fd < 0)
            continue;
        struct stat st {};
        // A running instance holds its lock; a folder we can lock has none.
        // The folder must still be the one we opened: a new instance may have
        // taken the name since.
        if (::fstat(fd, &st) == 0 && st.st_uid == ::getuid() && ::flock(fd, LOCK_EX | LOCK_NB) == 0
            && SameFile(fd, path)) {
            EmptyFolder(fd);
            if (::rmdir(path.constData()) == 0)
                ++removed;
        }
        ::close(fd);
    }
    return removed;
}

namespace {

std::mutex gInstanceLock;
std::unique_ptr<TInstanceTempFolder> gInstance;

void RemoveInstanceTempFolder()
{
    std::lock_guard<std::mutex> lock(gInstanceLock);
    gInstance.reset();
}

} // namespace

QString InstanceTempFolder()
{
    std::lock_guard<std::mutex> lock(gInstanceLock);
    const QString parent = GetTempFolder();
    // A new one when the temporary folder changed (TEMP set anew) or the
    // folder went (a user emptying the temporary folder).
    if (!gInstance || gInstance->Parent() != parent || !gInstance->Exists()) {
        gInstance.reset();
        gInstance = std::make_unique<TInstanceTempFolder>(parent);
        // The static itself removes the folder at exit when there is no
        // application object to end first.
        static bool registered = false;
        if (!registered && QCoreApplication::instance()) {
            registered = true;
            qAddPostRoutine(RemoveInstanceTempFolder);
        }
    }
    const QString path = gInstance->Path();
    return path.isEmpty() ? parent : path;
}
