// SPDX-License-Identifier: GPL-3.0-or-later
// A copy of brimzel-cli in a folder of the test's own (so no configuration
// beside the built program reaches its runs), with the watermark drawing
// library it loads from its folder.
#pragma once

#include <QFile>
#include <QFileInfo>
#include <QString>

inline bool CopyCliProgram(const QString &program)
{
    const QString drawing = QStringLiteral("/brimzel-cli-draw.so");
    const QString built = QStringLiteral(BRIMZEL_CLI);
    if (!QFile::copy(built, program)
        || !QFile::copy(QFileInfo(built).absolutePath() + drawing, QFileInfo(program).absolutePath() + drawing))
        return false;
    return QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}
