/*
 * Makes image-list rows from paths and compares paths as text. A row's size is read from the disk
 * when the row is made and does not follow later changes.
 */
#include "settings/ImageList.h"

#include <QFileInfo>
#include <QLocale>

qint64 GetFileSize(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() || info.isDir())
        return 0;
    return info.size();
}

QString FormatFileSize(qint64 size)
{
    constexpr qint64 kKilo = 1024;
    constexpr qint64 kMega = kKilo * 1024;
    constexpr qint64 kGiga = kMega * 1024;
    double value = double(size);
    QString unit = QStringLiteral("bytes");
    // The limits are exclusive: 1024 stays "1024 bytes", and 1536 becomes "1.5 KB".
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
    // The two decimals stop this loop at the point at the latest, so "10.00" becomes "10." and
    // then "10", not "1".
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    // Comes last because the trimming above looks for a point.
    text.replace(QLatin1Char('.'), QLocale().decimalPoint());
    return text + QLatin1Char(' ') + unit;
}

TImageRow MakeImageRow(const QString &path)
{
    // Without a slash this is -1, and the name is the whole path.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return {path.mid(slash + 1), FormatFileSize(GetFileSize(path)), path};
}

bool SamePathIgnoringAsciiCase(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return false;
    // Must fold exactly as AsciiFoldedPath does.
    auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c; };
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (fold(a.at(i).unicode()) != fold(b.at(i).unicode()))
            return false;
    }
    return true;
}

QString AsciiFoldedPath(const QString &path)
{
    QString folded = path;
    for (QChar &c : folded) {
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + (u'a' - u'A'));
    }
    return folded;
}
