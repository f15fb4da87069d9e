// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/HomePath.h"

#include <QDir>

// Puts the home folder in place of a leading "~" and keeps what follows it.
QString ExpandHome(const QString &path)
{
    if (path == QLatin1String("~"))
        return QDir::homePath();
    if (path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}
