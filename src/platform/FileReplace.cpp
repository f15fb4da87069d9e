// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FileReplace.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool Fail(QString *error, const QString &what)
{
    if (error)
        *error = what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

// Copies the bytes of `from` (or of the open `held`, from its start, when
// given) into the open descriptor `to`.
bool CopyInto(const QByteArray &from, int held, int to)
{
    const int in = held >= 0 ? held : ::open(from.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    char buffer[64 * 1024];
    bool ok = true;
    for (off_t at = 0;;) {
        const ssize_t got = ::pread(in, buffer, sizeof buffer, at);
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        at += got;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(to, buffer + done, size_t(got - done));
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                ok = false;
                break;
            }
            done += put;
        }
        if (!ok)
            break;
    }
    const int saved = errno;
    if (in != held)
        ::close(in);
    errno = saved;
    return ok;
}

bool SameFile(int fd, const QByteArray &path)
{
    struct stat held {};
    struct stat named {};
    return ::fstat(fd, &held) == 0 && ::lstat(path.constData(), &named) == 0 && held.st_dev == named.st_dev
        && held.st_ino == named.st_ino;
}

} // namespace

bool ReplaceFileAtomically(const QString &source, const QString &target, QString *error, int heldFile)
{
    const QByteArray src = QFile::encodeName(source);
    const QByteArray dst = QFile::encodeName(target);
    const QFileInfo targetInfo(target);

    // Permission bits only: set-user-ID and set-group-ID bits are not carried
    // over to a file that came from the network.
    mode_t mode = 0755;
    struct stat st {};
    if (::stat(dst.constData(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            errno = EISDIR;
            return Fail(error, target);
        }
        mode = st.st_mode & 0777;
    }

    // A fresh, unpredictable name in the target's folder: the final rename
    // stays on one filesystem and so is atomic.
    QByteArray temp = QFile::encodeName(targetInfo.absolutePath() + QStringLiteral("/.")
                                        + targetInfo.fileName() + QStringLiteral(".new-XXXXXX"));
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return Fail(error, targetInfo.absolutePath());

    bool moved = false;
    if (::rename(src.constData(), temp.constData()) == 0) {
        moved = true;
    } else if (errno != EXDEV || !CopyInto(src, heldFile, fd)) {
        const int saved = errno;
        ::close(fd);
        ::unlink(temp.constData());
        errno = saved;
        return Fail(error, source);
    }
    ::close(fd);

    // Put the source back where it was when a later step fails.
    auto undo = [&] {
        const int saved = errno;
        if (!moved || ::rename(temp.constData(), src.constData()) != 0)
            ::unlink(temp.constData());
        errno = saved;
    };
    // What was moved must be the file the caller holds (and has checked):
    // anything else that took the source's name meanwhile goes back.
    if (moved && heldFile >= 0 && !SameFile(heldFile, temp)) {
        undo();
        errno = ESTALE;
        return Fail(error, source);
    }
    if (::chmod(temp.constData(), mode) != 0) {
        undo();
        return Fail(error, target);
    }
    const int sync = ::open(temp.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (sync >= 0) {
        ::fsync(sync);
        ::close(sync);
    }
    if (::rename(temp.constData(), dst.constData()) != 0) {
        undo();
        return Fail(error, target);
    }
    if (!moved)
        ::unlink(src.constData());
    return true;
}
