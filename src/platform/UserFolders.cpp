// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/UserFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

// Picks per-user folders by trying candidates in order and taking the first that passes its
// checks. The private temporary and cache folders rest on EnsurePrivateFolder, which makes a
// folder or accepts an existing one closed to everybody else; IsOwnClosedFolder only judges a
// folder and tolerates others reading it. The choice is made anew at every call, so a changed
// environment variable takes effect at the next one.
bool EnsurePrivateFolder(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    // lstat, not stat: a link under this name is seen as a link and fails S_ISDIR, wherever it
    // points.
    if (::lstat(native.constData(), &st) != 0)
        return false;
    // Another user could have made it first to read or replace our files.
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

namespace {

QString PrivateTempFolder()
{
    const QString folder = QDir::cleanPath(QDir::tempPath()) + QStringLiteral("/brimzel-%1").arg(::getuid());
    return EnsurePrivateFolder(folder) ? folder : QString();
}

QString PrivateCacheFolder(const char *name)
{
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    // A relative value would make the folder depend on the current directory, so it counts as
    // unset.
    if (cache.isEmpty() || !QDir::isAbsolutePath(cache))
        cache = QDir::homePath() + QStringLiteral("/.cache");
    if (!QDir().mkpath(cache))
        return QString();
    const QString folder = QDir::cleanPath(cache) + QLatin1Char('/') + QLatin1String(name);
    return EnsurePrivateFolder(folder) ? folder : QString();
}

} // namespace

QString UserRuntimeFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        struct stat st {};
        if (::stat(QFile::encodeName(runtime).constData(), &st) == 0 && S_ISDIR(st.st_mode)
            && st.st_uid == ::getuid())
            return QDir::cleanPath(runtime);
    }
    const QString temp = PrivateTempFolder();
    if (!temp.isEmpty())
        return temp;
    // Another user made our folder in the shared temporary folder first (or
    // it cannot be made): a private folder in our own cache folder instead.
    const QString fallback = PrivateCacheFolder("brimzel-runtime");
    static std::once_flag said;
    std::call_once(said, [&] {
        const QString taken = QDir::cleanPath(QDir::tempPath()) + QStringLiteral("/brimzel-%1").arg(::getuid());
        std::fprintf(stderr, "%s is not a private folder of this user; using %s instead\n",
                     QFile::encodeName(taken).constData(),
                     fallback.isEmpty() ? "no runtime folder" : QFile::encodeName(fallback).constData());
    });
    return fallback;
}

bool IsOwnClosedFolder(const QString &path)
{
    if (path.isEmpty())
        return false;
    char resolved[PATH_MAX];
    // Resolved first, so a link to a folder of the user's own is accepted; the owner and mode
    // checked below are those of the target.
    if (!::realpath(QFile::encodeName(path).constData(), resolved))
        return false;
    struct stat st {};
    if (::lstat(resolved, &st) != 0)
        return false;
    // 022 are the write bits of group and others: 0755 passes, 0775 leaves 020 and fails.
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 022) == 0;
}

QString GetTempFolder()
{
    const QString temp = qEnvironmentVariable("TEMP");
    if (IsOwnClosedFolder(temp))
        return temp.endsWith(QLatin1Char('/')) ? temp : temp + QLatin1Char('/');
    QString own = PrivateTempFolder();
    if (own.isEmpty())
        own = PrivateCacheFolder("brimzel-temp");
    if (!own.isEmpty())
        return own + QLatin1Char('/');
    return QCoreApplication::applicationDirPath() + QLatin1Char('/');
}
