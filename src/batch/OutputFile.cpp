#include "batch/OutputFile.h"

#include "common/Error.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Same form as the codecs' file errors: the path, then the system's reason.
[[noreturn]] void ThrowFileError(const QString &path, int error)
{
    throw EBrimzel(QStringLiteral("%1: %2").arg(path, qt_error_string(error)));
}

QString RandomSuffix()
{
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937_64 rng{std::random_device{}()};
    QString suffix;
    for (int i = 0; i < 8; ++i)
        suffix += QLatin1Char(kChars[rng() % (sizeof kChars - 1)]);
    return suffix;
}

} // namespace

TPendingOutput::TPendingOutput(QString temporaryPath, QString targetPath)
    : FTemporaryPath(std::move(temporaryPath)), FTargetPath(std::move(targetPath))
{
}

TPendingOutput::TPendingOutput(TPendingOutput &&other) noexcept
    : FTemporaryPath(std::move(other.FTemporaryPath)), FTargetPath(std::move(other.FTargetPath))
{
    other.FTemporaryPath.clear();
}

TPendingOutput &TPendingOutput::operator=(TPendingOutput &&other) noexcept
{
    if (this != &other) {
        Discard();
        FTemporaryPath = std::move(other.FTemporaryPath);
        FTargetPath = std::move(other.FTargetPath);
        other.FTemporaryPath.clear();
    }
    return *this;
}

TPendingOutput::~TPendingOutput() { Discard(); }

void TPendingOutput::Discard() noexcept
{
    if (FTemporaryPath.isEmpty())
        return;
    ::unlink(QFile::encodeName(FTemporaryPath).constData());
    FTemporaryPath.clear();
}

void TPendingOutput::Commit()
{
    if (FTemporaryPath.isEmpty())
        return;
    if (std::rename(QFile::encodeName(FTemporaryPath).constData(), QFile::encodeName(FTargetPath).constData()) != 0)
        ThrowFileError(FTargetPath, errno);
    FTemporaryPath.clear();
}

TPendingOutput WriteToTemporary(const QString &targetPath, const std::function<void(const QString &)> &write)
{
    const QByteArray target = QFile::encodeName(targetPath);
    // Writing in place would fail on a file we may not write; so does this.
    struct stat existing {};
    const bool replacing = ::stat(target.constData(), &existing) == 0;
    if (replacing && ::access(target.constData(), W_OK) != 0)
        ThrowFileError(targetPath, errno);

    // A hidden name beside the target, so the rename stays on one file system.
    const QFileInfo info(targetPath);
    const QString prefix = info.absolutePath() + QLatin1String("/.") + info.fileName() + QLatin1Char('.');
    QString temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        temporary = prefix + RandomSuffix() + QLatin1String(".tmp");
        fd = ::open(QFile::encodeName(temporary).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && (errno != EEXIST || attempt == 100))
            ThrowFileError(targetPath, errno);
    }
    if (replacing)
        ::fchmod(fd, existing.st_mode & 0777);
    ::close(fd);

    TPendingOutput output(temporary, targetPath);
    try {
        write(temporary);
    } catch (const EBrimzel &e) {
        QString text = e.text();
        text.replace(temporary, targetPath);
        throw EBrimzel(text);
    }
    return output;
}
