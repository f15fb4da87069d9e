// SPDX-License-Identifier: GPL-3.0-or-later
// A copy of brimzel-cli in a folder of the test's own (so no configuration
// beside the built program reaches its runs), with the plugins it loads from
// its folder (brimzel-cli-*.so: the watermark drawing, the larger codecs).
#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

inline bool CopyCliProgram(const QString &program)
{
    const QFileInfo built(QStringLiteral(BRIMZEL_CLI));
    if (!QFile::copy(built.filePath(), program))
        return false;
    const QDir from = built.absoluteDir();
    const QDir to = QFileInfo(program).absoluteDir();
    for (const QString &plugin : from.entryList({QStringLiteral("brimzel-cli-*.so")}, QDir::Files))
        if (!QFile::copy(from.filePath(plugin), to.filePath(plugin)))
            return false;
    return QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}
