// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/ImageList.h"

#include <QLocale>

// Turns a path into a row of the image list, with its size both as a number and as readable text.
// A folder counts as 0 bytes. The one-argument MakeImageRow looks at the file and hands the facts
// to the other.
qint64 GetFileSize(const QString &path)
{
    const TFileFacts facts = StatFile(path);
    return facts.Folder ? 0 : facts.Size;
}

QString FormatFileSize(qint64 size)
{
    constexpr qint64 kKilo = 1024;
    constexpr qint64 kMega = kKilo * 1024;
    constexpr qint64 kGiga = kMega * 1024;
    double value = double(size);
    QString unit = QStringLiteral("bytes");
    if (size > kGiga) {
        value /= double(kGiga);
        unit = QStringLiteral("GB");
    } else if (size > kMega) {
        value /= double(kMega);
        unit = QStringLiteral("MB");
    } else if (size > kKilo) {
        value /= double(kKilo);
        unit = QStringLiteral("KB");
    }
    // "#.##": two decimals at most, trailing zeros and a bare separator dropped.
    QString text = QString::number(value, 'f', 2);
    // Two decimals put a '.' in the text, so the trimming cannot reach the whole part: "100.00"
    // ends as "100".
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    text.replace(QLatin1Char('.'), QLocale().decimalPoint());
    return text + QLatin1Char(' ') + unit;
}

TImageRow MakeImageRow(const QString &path)
{
    return MakeImageRow(path, StatFile(path));
}

TImageRow MakeImageRow(const QString &path, const TFileFacts &facts)
{
    // Without a slash the index is -1, and the whole path becomes the name.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qint64 bytes = facts.Folder ? 0 : facts.Size;
    return {path.mid(slash + 1), FormatFileSize(bytes), path, QString(), bytes};
}
