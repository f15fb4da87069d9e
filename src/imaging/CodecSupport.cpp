// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/CodecSupport.h"

#include "common/Error.h"
#include "common/FileNames.h"
#include "common/LibraryTexts.h"
#include "imaging/RasterImage.h"

#include <QFile>
#include <QObject>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One form for every file error of the codecs: the path, then the system's reason.
[[noreturn]] void ThrowFileError(const QString &path, const QString &reason)
{
    throw EBrimzel(QStringLiteral("%1: %2").arg(path, reason));
}

} // namespace

QByteArray ReadCodecFile(const QString &path)
{
    // Opened without blocking, so a pipe or a device never stalls the read,
    // and then only a regular file is read, for exactly the size it had when
    // opened: a file that grows meanwhile (or a link to an endless device)
    // fails instead of being read without limit.
    const int fd = ::open(EncodeFileName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        ThrowFileError(path, qt_error_string(errno));
    struct TCloser {
        int Fd;
        ~TCloser() { ::close(Fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        ThrowFileError(path, qt_error_string(errno));
    if (S_ISDIR(st.st_mode))
        ThrowFileError(path, qt_error_string(EISDIR));
    if (!S_ISREG(st.st_mode))
        ThrowFileError(path, QObject::tr("Not a regular file"));
    // Files larger than any image we would agree to hold are refused before
    // they are read into memory.
    if (std::uint64_t(st.st_size) > MaxImageBytes())
        ThrowFileError(path, QObject::tr("File is too large to read"));
    QByteArray bytes(qsizetype(st.st_size), Qt::Uninitialized);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + done, std::size_t(bytes.size() - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            ThrowFileError(path, qt_error_string(errno));
        if (got == 0)
            ThrowFileError(path, QObject::tr("The file changed while it was read"));
        done += got;
    }
    char extra = 0;
    ssize_t more;
    do
        more = ::read(fd, &extra, 1);
    while (more < 0 && errno == EINTR);
    if (more > 0)
        ThrowFileError(path, QObject::tr("The file changed while it was read"));
    return bytes;
}

QByteArray ReadCodecFileHead(const QString &path, std::size_t count)
{
    const int fd = ::open(EncodeFileName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        ThrowFileError(path, qt_error_string(errno));
    struct TCloser {
        int Fd;
        ~TCloser() { ::close(Fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        ThrowFileError(path, qt_error_string(errno));
    if (S_ISDIR(st.st_mode))
        ThrowFileError(path, qt_error_string(EISDIR));
    if (!S_ISREG(st.st_mode))
        ThrowFileError(path, QObject::tr("Not a regular file"));
    QByteArray bytes(qsizetype(count), Qt::Uninitialized);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + done, std::size_t(bytes.size() - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            ThrowFileError(path, qt_error_string(errno));
        if (got == 0)
            break;
        done += got;
    }
    bytes.truncate(done);
    return bytes;
}

void WriteCodecFile(const QString &path, const void *data, std::size_t size)
{
    // Opened by its bytes: a name that is not UTF-8 is written as it is.
    const int fd = ::open(EncodeFileName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        ThrowFileError(path, qt_error_string(errno));
    QFile file;
    if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        ThrowFileError(path, file.errorString());
    }
    const char *p = static_cast<const char *>(data);
    std::size_t left = size;
    while (left > 0) {
        const qint64 written = file.write(p, qint64(left));
        if (written <= 0)
            ThrowFileError(path, file.errorString());
        p += written;
        left -= std::size_t(written);
    }
    // Buffered bytes reach the disk here; a full disk shows up now, not at close.
    if (!file.flush())
        ThrowFileError(path, file.errorString());
    file.close();
    if (file.error() != QFileDevice::NoError)
        ThrowFileError(path, file.errorString());
}

QString CodecText(const char *name)
{
    return LibraryTexts::text(QStringLiteral("@EnMsg.") + QLatin1String(name));
}

void ThrowCodecError(const char *name)
{
    throw EBrimzel(CodecText(name));
}
