// SPDX-License-Identifier: GPL-3.0-or-later
// The hand-off file the updater reads (an .ini written by the resizer, but a
// file on disk that anything may have changed). The bytes are written to a
// file in the working folder, which fuzz/run-campaign.sh makes a scratch one.
#include "FuzzTarget.h"

#include "updater/Conf.h"

#include <QFile>

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const QString path = QStringLiteral("fuzz-handoff.ini");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    const TConf conf = ReadHandoffFile(path);
    (void)ReadIniInteger(conf.FileToDown, 7);
    (void)ReadIniInteger(QString::fromLatin1(reinterpret_cast<const char *>(data), qsizetype(std::min<std::size_t>(size, 64))), 0);
    return 0;
}
