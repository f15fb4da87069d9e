// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ProgramVersion.h"

// Supplies the version text compiled in as BRIMZEL_PROGRAM_VERSION and, for display, splits such a
// text at its last dot.
QString ReadFileVersion()
{
    return QStringLiteral(BRIMZEL_PROGRAM_VERSION);
}

QString FormatVersionBuild(const QString &version, const QString &buildWord)
{
    const qsizetype dot = version.lastIndexOf(QLatin1Char('.'));
    const QString head = dot < 0 ? QString() : version.left(dot);
    return head + QLatin1Char(' ') + buildWord + QLatin1Char(' ') + version.mid(dot + 1);
}
