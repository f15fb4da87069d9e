// SPDX-License-Identifier: GPL-3.0-or-later
#include "help/icons/ProgramIcon.h"

#include <QIcon>
#include <QPixmap>
#include <QString>

namespace {

const int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

QString IconResource(int size)
{
    return QStringLiteral(":/icons/brimzel-%1.png").arg(size);
}

} // namespace

// The resources sit in this static library; naming their initialiser pulls
// them into every program that asks for the icon. (Outside any namespace, as
// Q_INIT_RESOURCE requires.)
static void InitIconResources()
{
    Q_INIT_RESOURCE(brimzel_icons);
}

QIcon ProgramIcon()
{
    InitIconResources();
    QIcon icon;
    for (int size : kIconSizes)
        icon.addFile(IconResource(size), QSize(size, size));
    return icon;
}

QPixmap ProgramPicture(int size)
{
    return ProgramIcon().pixmap(size, size);
}
