#include "platform/ProgramInstall.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The folders the package manager owns. /usr/local is the administrator's
// own and does not count.
bool InSystemPrefix(const QString &path)
{
    if (path.startsWith(QLatin1String("/usr/local/")))
        return false;
    for (const char *prefix : {"/usr/", "/bin/", "/sbin/", "/lib/", "/lib64/", "/snap/"}) {
        if (path.startsWith(QLatin1String(prefix)))
            return true;
    }
    return false;
}

} // namespace

TProgramInstall ProgramInstallKind(const QString &programFile)
{
    const QFileInfo info(programFile);
    const QString file = info.absoluteFilePath();
    const QString folder = info.absolutePath();
    if (InSystemPrefix(file))
        return TProgramInstall::piPackageManaged;
    const QByteArray native = QFile::encodeName(file);
    if (::access(native.constData(), W_OK) != 0 || ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0)
        return TProgramInstall::piPackageManaged;
    // Root updates only a program that root owns: replacing a user's file as
    // root would run that user's download with root's rights.
    struct stat st {};
    if (::geteuid() == 0 && (::stat(native.constData(), &st) != 0 || st.st_uid != 0))
        return TProgramInstall::piRefusedAsRoot;
    return TProgramInstall::piReplaceable;
}
