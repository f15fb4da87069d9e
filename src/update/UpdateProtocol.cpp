// SPDX-License-Identifier: GPL-3.0-or-later
#include "update/UpdateProtocol.h"

#include "common/Cp1252.h"
#include "common/Error.h"

#include <QStringDecoder>

namespace {

// Turns the server's replies into version parts or an update description, and turns a description
// plus local settings into the bytes of two files for the updater. Both parsers cut the text with
// SplitReplyItems and then pick items by fixed position, so an extra blank inside a value shifts
// everything after it. Release notes are cut from the raw reply instead, because splitting would
// lose their spaces and line breaks. On the way out, values pass HandOffLegacyForm before the
// finished text is converted to Windows-1252.
bool IsBlank(QChar c)
{
    return c.unicode() >= 1 && c.unicode() <= 32;
}

} // namespace

QStringList SplitReplyItems(const QString &text, QChar separator)
{
    QStringList items;
    const qsizetype n = text.size();
    qsizetype i = 0;
    auto skipBlanks = [&] {
        while (i < n && IsBlank(text.at(i)))
            ++i;
    };
    skipBlanks();
    while (i < n) {
        // Blanks are already skipped here, so an item of length zero means a separator stands at
        // i. That separator is consumed below, so each pass moves forward. With "#", "a##b" gives
        // "a", "" and "b", while "a b" gives two items without any separator.
        const qsizetype start = i;
        while (i < n && !IsBlank(text.at(i)) && text.at(i) != separator)
            ++i;
        items.append(text.mid(start, i - start));
        skipBlanks();
        if (i < n && text.at(i) == separator) {
            ++i;
            skipBlanks();
            // After "a#" the outer loop would not run again, so the final empty item is added
            // here.
            if (i == n)
                items.append(QString());
        }
    }
    return items;
}

TVersionParts ParseVersionParts(const QString &text, const char *shortError)
{
    const QStringList items = SplitReplyItems(text, QLatin1Char('.'));
    // Items past the fourth are ignored: "1.2.3.4.5" compares as 1.2.3.4. An empty item, as in
    // "1..2.3", counts here but fails the number check below.
    if (items.size() < 4)
        throw EBrimzel(QString::fromLatin1(shortError));
    TVersionParts parts{};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const int value = items.at(i).toInt(&ok, 10);
        if (!ok)
            throw EBrimzel(QStringLiteral("'%1' is not a valid integer value").arg(items.at(i)));
        // Larger numbers wrap instead of failing: 65537 becomes 1.
        parts[size_t(i)] = std::int16_t(std::uint16_t(std::uint32_t(value) & 0xFFFFu));
    }
    return parts;
}

bool IsNewerVersion(const TVersionParts &local, const TVersionParts &remote)
{
    for (size_t i = 0; i < local.size(); ++i) {
        if (remote[i] != local[i])
            return remote[i] > local[i];
    }
    return false;
}

QString ReleaseNotesOf(const QString &reply)
{
    static const QString marker = QStringLiteral("comment#");
    const qsizetype at = reply.indexOf(marker);
    if (at < 0)
        return QString();
    const qsizetype start = at + marker.size();
    // "comment#Fixed#" gives "Fixed". A reply ending right at the marker would give length -1,
    // which mid() takes as "to the end", hence the lower bound of 0.
    return reply.mid(start, qMax<qsizetype>(0, reply.size() - start - 1));
}

TUpdateDescription ParseUpdateDescription(const QString &reply)
{
    const QStringList items = SplitReplyItems(reply, QLatin1Char('#'));
    if (items.size() < 16)
        throw EBrimzel(QStringLiteral("bad remote app version"));
    TUpdateDescription d;
    d.NewVer = items.at(1);
    d.FileToDown = items.at(3);
    d.FileSize = items.at(5);
    d.FileMD5 = items.at(7);
    d.Author = items.at(9);
    d.Mail = items.at(11);
    d.WebPage = items.at(13);
    d.Notes = ReleaseNotesOf(reply);
    return d;
}

QString HandOffLegacyForm(const QString &value)
{
    // The round trip replaces what the code page cannot hold; the loop then removes line breaks,
    // which would otherwise let the rest of a value be read as another key.
    QString form = Cp1252::ToUnicode(Cp1252::FromUnicode(value));
    for (QChar &c : form) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char(Cp1252::kDefaultChar);
    }
    return form;
}

QByteArray OldFilePathUtf8Value(const QString &path)
{
    return path.toUtf8().toPercentEncoding("/");
}

QString OldFilePathFromUtf8Value(const QString &value)
{
    const QByteArray bytes = QByteArray::fromPercentEncoding(value.toLatin1());
    // Stateless makes a sequence cut off at the end an error instead of leaving it pending for a
    // next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString path = decoder.decode(bytes);
    return decoder.hasError() ? QString() : path;
}

QString HandOffFilePath(const QString &updaterPath)
{
    return updaterPath + QStringLiteral(".ini");
}

QString ReleaseNotesFilePath(const QString &updaterPath)
{
    return updaterPath + QStringLiteral(".diz");
}

QString DownloadFilePath(const QString &updaterPath)
{
    return updaterPath + QStringLiteral("_new.tmp");
}

QByteArray HandOffFileBytes(const THandOffData &data)
{
    const std::pair<const char *, QString> lines[] = {
        {"ActualVer", data.ActualVer},
        {"NewVer", data.Update.NewVer},
        {"FileToDown", data.Update.FileToDown},
        {"FileSize", data.Update.FileSize},
        {"FileMD5", data.Update.FileMD5},
        {"Author", data.Update.Author},
        {"Mail", data.Update.Mail},
        {"WebPage", data.Update.WebPage},
        {"Skin", data.Skin},
        {"Language", data.Language},
        {"OldFilePath", data.OldFilePath},
        {"UpdateAtRun", QStringLiteral("1")},
    };
    QString text = QStringLiteral("[Main]\r\n");
    for (const auto &[key, value] : lines) {
        text += QLatin1String(key) + QLatin1Char('=') + HandOffLegacyForm(value) + QStringLiteral("\r\n");
        // The reader trims values, so blanks at either end need the whole form too.
        if (qstrcmp(key, "OldFilePath") == 0 && (HandOffLegacyForm(value) != value || value.trimmed() != value)) {
            // For a path "/opt/Łab" the ordinary key holds "/opt/?ab" and this one
            // "/opt/%C5%81ab". An encoded blank (%20) also survives trimming.
            text += QLatin1String(kOldFilePathUtf8Key) + QLatin1Char('=')
                + QString::fromLatin1(OldFilePathUtf8Value(value)) + QStringLiteral("\r\n");
        }
    }
    return Cp1252::FromUnicode(text);
}

QByteArray ReleaseNotesFileBytes(const QString &notes)
{
    // The notes skip HandOffLegacyForm, which would turn their line breaks into "?".
    return Cp1252::FromUnicode(notes + QStringLiteral("\r\n"));
}
