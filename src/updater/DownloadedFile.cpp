// SPDX-License-Identifier: GPL-3.0-or-later
#include "updater/DownloadedFile.h"

#include "platform/FileReplace.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Carries a download from a private file to its installation, working on one open descriptor
// throughout. Create followed by Write, or TakeOver, fills the object; Md5Hex checks the bytes;
// InstallOnto, Keep or Discard ends its hold. FFd and FPrivate together say what is owned: a set
// FPrivate means a file that Discard will delete, so every path that gives the file away must
// clear it. The lock lasts as long as the descriptor, and RemoveAbandoned uses it to tell files in
// use from leftovers.
QByteArray PrivateTemplate(const QString &publicPath)
{
    return QFile::encodeName(publicPath) + "-XXXXXX";
}

// Taken right after the file is made; the kernel drops it with the process.
bool Lock(int fd)
{
    // The lock belongs to this opening of the file, so a second open is refused even within the
    // same process. LOCK_NB makes that refusal immediate instead of waiting.
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

// A file this young may be one an updater has just made and not locked yet.
constexpr time_t kAbandonedAfterSeconds = 60;

} // namespace

TDownloadedFile::~TDownloadedFile()
{
    Discard();
}

TDownloadedFile::TDownloadedFile(TDownloadedFile &&other) noexcept
    : FFd(other.FFd), FPrivate(std::move(other.FPrivate)), FPublic(std::move(other.FPublic))
{
    // Both must be reset, or the destructor of the emptied object would close the descriptor and
    // delete the file that has just moved here.
    other.FFd = -1;
    other.FPrivate.clear();
}

TDownloadedFile &TDownloadedFile::operator=(TDownloadedFile &&other) noexcept
{
    if (this != &other) {
        // The file held so far is deleted, not kept. Without the self check above, assigning an
        // object to itself would delete its own file.
        Discard();
        FFd = other.FFd;
        FPrivate = std::move(other.FPrivate);
        FPublic = std::move(other.FPublic);
        other.FFd = -1;
        other.FPrivate.clear();
    }
    return *this;
}

TDownloadedFile TDownloadedFile::Create(const QString &publicPath, QString *error)
{
    TDownloadedFile file;
    QByteArray name = PrivateTemplate(publicPath);
    // mkostemp writes the chosen name over the X's in this buffer and opens the file for reading
    // and writing, which Md5Hex relies on.
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return file;
    }
    Lock(fd);
    file.FFd = fd;
    file.FPrivate = QFile::decodeName(name);
    file.FPublic = publicPath;
    return file;
}

int TDownloadedFile::RemoveAbandoned(const QString &publicPath)
{
    const QFileInfo info(publicPath);
    const QStringList names = QDir(info.absolutePath()).entryList({info.fileName() + QStringLiteral("-??????")},
                                                                  QDir::Files | QDir::Hidden | QDir::System);
    const time_t now = ::time(nullptr);
    int removed = 0;
    for (const QString &name : names) {
        const QByteArray path = QFile::encodeName(info.absolutePath() + QLatin1Char('/') + name);
        // O_NOFOLLOW refuses a symbolic link, and O_NONBLOCK keeps a named pipe from stalling the
        // open.
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat held {};
        struct stat named {};
        // The order matters, as the first failed test stops the chain before unlink. A file last
        // written 45 seconds ago stays, one of 61 seconds goes on to the lock. Once locked, the
        // name is looked up again, since it may have come to mean another file after the open;
        // device and inode must match.
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == ::getuid()
            && now - held.st_mtime > kAbandonedAfterSeconds && Lock(fd) && ::lstat(path.constData(), &named) == 0
            && named.st_dev == held.st_dev && named.st_ino == held.st_ino && ::unlink(path.constData()) == 0)
            ++removed;
        ::close(fd);
    }
    return removed;
}

TDownloadedFile TDownloadedFile::TakeOver(const QString &publicPath)
{
    TDownloadedFile file;
    const QByteArray from = QFile::encodeName(publicPath);
    struct stat st {};
    // lstat looks at the name itself, so a symbolic link is refused even when it leads to a
    // regular file.
    if (::lstat(from.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return file;
    // A private name first (a new empty file reserves it), then the download
    // is moved onto it in one step; only then is it opened.
    QByteArray name = PrivateTemplate(publicPath);
    const int reserved = ::mkostemp(name.data(), O_CLOEXEC);
    if (reserved < 0)
        return file;
    ::close(reserved);
    // Both names are in the same folder, so this replaces the reserved file in one step. On
    // failure only the empty reservation is removed.
    if (::rename(from.constData(), name.constData()) != 0) {
        ::unlink(name.constData());
        return file;
    }
    const int fd = ::open(name.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    // Checked again because the public name may have changed between lstat and rename. A file that
    // fails here is deleted, not moved back.
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !Lock(fd)) {
        if (fd >= 0)
            ::close(fd);
        ::unlink(name.constData());
        return file;
    }
    file.FFd = fd;
    file.FPrivate = QFile::decodeName(name);
    file.FPublic = publicPath;
    return file;
}

bool TDownloadedFile::Write(const char *data, qsizetype size)
{
    if (FFd < 0) {
        errno = EBADF;
        return false;
    }
    for (qsizetype done = 0; done < size;) {
        // A write may take only part of the data: if 1000 of 4096 bytes go, the next round sends
        // the remaining 3096. An interrupted call is repeated.
        const ssize_t put = ::write(FFd, data + done, size_t(size - done));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += put;
    }
    return true;
}

QString TDownloadedFile::Md5Hex() const
{
    if (FFd < 0)
        return QString();
    QCryptographicHash hash(QCryptographicHash::Md5);
    char buffer[64 * 1024];
    for (off_t at = 0;;) {
        // pread uses its own offset and leaves the descriptor's position alone, so a later Write
        // still appends.
        const ssize_t got = ::pread(FFd, buffer, sizeof buffer, at);
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return QString();
        }
        hash.addData(QByteArrayView(buffer, got));
        at += got;
    }
    return QString::fromLatin1(hash.result().toHex().toUpper());
}

bool TDownloadedFile::InstallOnto(const QString &target, QString *error)
{
    if (FFd < 0) {
        if (error)
            *error = target + QStringLiteral(": nothing to install");
        return false;
    }
    ::fsync(FFd);
    if (!ReplaceFileAtomically(FPrivate, target, error, FFd))
        return false;
    // Cleared before closing so that the destructor has no name left to unlink.
    FPrivate.clear();
    Close();
    return true;
}

void TDownloadedFile::Keep()
{
    if (FFd < 0)
        return;
    // After a successful rename Discard merely closes; after a failed one it also deletes the
    // private file.
    if (::rename(QFile::encodeName(FPrivate).constData(), QFile::encodeName(FPublic).constData()) == 0)
        FPrivate.clear();
    Discard();
}

void TDownloadedFile::Discard()
{
    // Unlinked while the lock is still held, so RemoveAbandoned in another updater cannot claim
    // the file first.
    if (!FPrivate.isEmpty())
        ::unlink(QFile::encodeName(FPrivate).constData());
    FPrivate.clear();
    Close();
}

void TDownloadedFile::Close()
{
    if (FFd >= 0)
        ::close(FFd);
    // Prevents a second call from closing a descriptor number that has since been reused.
    FFd = -1;
}
