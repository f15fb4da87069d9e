#include "imaging/CodecSupport.h"

#include "common/Error.h"
#include "common/LibraryTexts.h"
#include "imaging/RasterImage.h"

#include <QFile>
#include <QObject>

namespace {

// One form for every file error of the codecs: the path, then the system's reason.
[[noreturn]] void ThrowFileError(const QString &path, const QString &reason)
{
    throw EBrimzel(QStringLiteral("%1: %2").arg(path, reason));
}

} // namespace

QByteArray ReadCodecFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        ThrowFileError(path, file.errorString());
    // Files larger than any image we would agree to hold are refused before
    // they are read into memory.
    if (std::uint64_t(file.size()) > MaxImageBytes())
        ThrowFileError(path, QObject::tr("File is too large to read"));
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        ThrowFileError(path, file.errorString());
    return bytes;
}

void WriteCodecFile(const QString &path, const void *data, std::size_t size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        ThrowFileError(path, file.errorString());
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
