// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/InstallLayout.h"

#include <QDir>
#include <QFileInfo>

#ifndef BRIMZEL_DATA_FROM_BIN
#define BRIMZEL_DATA_FROM_BIN "../share/brimzel"
#endif

QString InstalledDataFolder(const QString &programFolder)
{
    if (programFolder.isEmpty())
        return {};
    // Relative to the program folder, so an install unpacked under another
    // root (a package's contents in a scratch folder) is found as well.
    const QString data = QDir::cleanPath(QDir(programFolder).filePath(QStringLiteral(BRIMZEL_DATA_FROM_BIN)));
    return QFileInfo(data).isDir() ? data : QString();
}

bool IsInstalledProgram(const QString &programFolder) { return !InstalledDataFolder(programFolder).isEmpty(); }
