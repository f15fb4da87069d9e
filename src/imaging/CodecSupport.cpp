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


// A source file opened for reading, closed when it goes out of scope.
// Opened without blocking, so a pipe or a device never stalls the read, and
// only a regular file is accepted.
class TSourceFile {
public:
    explicit TSourceFile(const QString &path) : FPath(path)
    {
        FFd = ::open(EncodeFileName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (FFd < 0)
            ThrowFileError(path, qt_error_string(errno));
        if (::fstat(FFd, &FStat) != 0)
            Fail(qt_error_string(errno));
        if (S_ISDIR(FStat.st_mode))
            Fail(qt_error_string(EISDIR));
        if (!S_ISREG(FStat.st_mode))
            Fail(QObject::tr("Not a regular file"));
    }
    ~TSourceFile() { ::close(FFd); }
    TSourceFile(const TSourceFile &) = delete;
    TSourceFile &operator=(const TSourceFile &) = delete;

    std::uint64_t Size() const { return std::uint64_t(FStat.st_size); }

    // Reads up to `bytes.size()` bytes; returns how many the file had.
    qsizetype ReadInto(QByteArray &bytes) const
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t got = ::read(FFd, bytes.data() + done, std::size_t(bytes.size() - done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                Fail(qt_error_string(errno));
            if (got == 0)
                break;
            done += got;
        }
        return done;
    }

    // Whether a read past what was read finds more bytes.
    bool HasMore() const
    {
        char extra = 0;
        ssize_t more;
        do
            more = ::read(FFd, &extra, 1);
        while (more < 0 && errno == EINTR);
        return more > 0;
    }

    [[noreturn]] void Fail(const QString &reason) const
    {
        ::close(FFd);
        FFd = -1;
        ThrowFileError(FPath, reason);
    }

private:
    QString FPath;
    mutable int FFd = -1;
    struct stat FStat {};
};

} // namespace

QByteArray ReadCodecFile(const QString &path)
{
    // Read for exactly the size the file had when opened: a file that grows
    // meanwhile (or a link to an endless device) fails instead of being read
    // without limit.
    const TSourceFile file(path);
    // Files larger than any image we would agree to hold are refused before
    // they are read into memory.
    if (file.Size() > MaxImageBytes())
        file.Fail(QObject::tr("File is too large to read"));
    QByteArray bytes(qsizetype(file.Size()), Qt::Uninitialized);
    if (file.ReadInto(bytes) != bytes.size() || file.HasMore())
        file.Fail(QObject::tr("The file changed while it was read"));
    return bytes;
}

QByteArray ReadCodecFileHead(const QString &path, std::size_t count)
{
    const TSourceFile file(path);
    QByteArray bytes(qsizetype(count), Qt::Uninitialized);
    bytes.truncate(file.ReadInto(bytes));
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
