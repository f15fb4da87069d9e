// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/SafeFiles.h"

#include "platform/UserFolders.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Finds a folder closed to other users' writing and creates fresh files. UpdaterTempFolder checks
// the answer of GetTempFolder() again, because that one can fall back to the program's own folder,
// which others may be able to write. WriteNewFile unlinks the name, creates it exclusively and
// removes it again when writing fails.
QString UpdaterTempFolder()
{
    QString temp = GetTempFolder();
    if (temp.endsWith(QLatin1Char('/')))
        temp.chop(1);
    if (!temp.isEmpty() && IsOwnClosedFolder(temp))
        return temp + QLatin1Char('/');
    const QString own = QDir::cleanPath(QDir::tempPath()) + QStringLiteral("/brimzel-%1").arg(::getuid());
    return EnsurePrivateFolder(own) ? own + QLatin1Char('/') : QString();
}

bool WriteNewFile(const QString &path, const QByteArray &bytes, int mode, QString *error)
{
    const QByteArray native = QFile::encodeName(path);
    ::unlink(native.constData());
    // O_EXCL makes this fail if the name came back after the unlink, so the bytes never go into
    // somebody else's file.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    bool ok = fd >= 0;
    for (qsizetype done = 0; ok && done < bytes.size();) {
        const ssize_t put = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (put < 0 && errno == EINTR)
            continue;
        ok = put > 0;
        done += put;
    }
    const int saved = errno;
    if (fd >= 0 && ::close(fd) != 0)
        ok = false;
    if (!ok && error)
        *error = path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(fd < 0 ? saved : errno));
    if (!ok && fd >= 0)
        ::unlink(native.constData());
    return ok;
}
