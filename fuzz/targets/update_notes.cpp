// SPDX-License-Identifier: GPL-3.0-or-later
// The release notes file the updater shows (written by the resizer beside the
// hand-off file, but a file on disk that anything may have changed): the
// encoding guessed from its bytes, the lines split. The bytes are written to
// a file in the working folder, which fuzz/run-campaign.sh makes a scratch one.
#include "FuzzTarget.h"

#include "updater/Conf.h"

#include <QFile>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const QString path = QStringLiteral("fuzz-notes.txt");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
            return 0;
    }
    (void)ReadReleaseNotes(path);
    return 0;
}
