// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ProgramInstall.h"

#include "common/InstallLayout.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

TProgramInstall ProgramInstallKind(const QString &programFile)
{
    const QFileInfo info(programFile);
    const QString file = info.absoluteFilePath();
    const QString folder = info.absolutePath();
    // An installed copy (a data folder beside its program folder) belongs to
    // the package that installed it, also when the user could write it.
    if (IsInstalledProgram(folder))
        return TProgramInstall::piPackageManaged;
    const QByteArray native = QFile::encodeName(file);
    struct stat st {};
    if (::access(native.constData(), W_OK) != 0 || ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0) {
        // A file the user owns is their own copy made read-only, not a
        // package's: they can make it writable again.
        const bool own = ::stat(native.constData(), &st) == 0 && st.st_uid == ::geteuid();
        return own ? TProgramInstall::piReadOnlyCopy : TProgramInstall::piPackageManaged;
    }
    // Root updates only a program that root owns: replacing a user's file as
    // root would run that user's download with root's rights.
    if (::geteuid() == 0 && (::stat(native.constData(), &st) != 0 || st.st_uid != 0))
        return TProgramInstall::piRefusedAsRoot;
    return TProgramInstall::piReplaceable;
}
