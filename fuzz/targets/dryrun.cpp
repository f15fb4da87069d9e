// SPDX-License-Identifier: GPL-3.0-or-later
// The dry run's look at a source: the size read from the file's header (by
// content, whatever the extension says) and, for JPEG files with auto-orient,
// the EXIF orientation that swaps it, for both passes and every existing-file
// policy. The bytes are written to a file in the working folder, which
// fuzz/run-campaign.sh makes a scratch one; outputs would go to a folder
// there that does not exist.
#include "FuzzTarget.h"

#include "batch/DryRun.h"

#include <QDir>
#include <QFile>

#include <exiv2/exiv2.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const QString path = QDir::current().absoluteFilePath(QStringLiteral("fuzz-dryrun.jpg"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
            return 0;
    }
    TJobSettings settings;
    settings.OutputFolder = QDir::current().absoluteFilePath(QStringLiteral("fuzz-dryrun-out")) + QLatin1Char('/');
    settings.MakeThumbnails = true;
    settings.Processing.AutoOrient = true;
    Refusable([&] {
        const QList<TDryRunItem> items = PlanBatch(settings, {path});
        (void)FormatDryRun(items);
        for (const TDryRunItem &item : items) {
            if (item.Width < 0 || item.Height < 0)
                __builtin_trap();
        }
    });
    // See the metadata target: namespaces a file declares stay registered.
    Exiv2::XmpProperties::unregisterNs();
    return 0;
}
