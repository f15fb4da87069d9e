#include "platform/UserFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

bool EnsurePrivateFolder(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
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
    return PrivateTempFolder();
}

QString GetTempFolder()
{
    const QString temp = qEnvironmentVariable("TEMP");
    if (!temp.isEmpty() && QFileInfo(temp).isDir())
        return temp.endsWith(QLatin1Char('/')) ? temp : temp + QLatin1Char('/');
    const QString own = PrivateTempFolder();
    if (!own.isEmpty())
        return own + QLatin1Char('/');
    return QCoreApplication::applicationDirPath() + QLatin1Char('/');
}
