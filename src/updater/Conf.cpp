// SPDX-License-Identifier: GPL-3.0-or-later
#include "updater/Conf.h"

#include "common/Cp1252.h"
#include "update/UpdateProtocol.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHash>
#include <QLocale>
#include <QStringDecoder>
#include <QStringList>

// Reads back what the resizer left beside the updater and computes the digest a download is
// checked with. ReadHandoffFile first gathers the section's keys into a table, then fills TConf
// from it, passing numbers through ReadIniInteger. Missing or unreadable files are not errors
// here: they give defaults, empty text or no lines. Digests are in upper case both from the
// hand-off file and from FileMD5Hex, so they can be compared as plain text.
QString ChangeFileExt(const QString &path, const QString &extension)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // A dot in a folder name does not count: "/opt/app.d/tool" gets the extension appended, while
    // "/opt/tool.bin" loses ".bin". With neither slash nor dot both positions are -1, and it is
    // appended too.
    return (dot > slash ? path.left(dot) : path) + extension;
}

qint32 ReadIniInteger(const QString &text, qint32 fallback)
{
    const QString value = text.trimmed();
    bool ok = false;
    qint32 result;
    // Hexadecimal is read as unsigned and then cast, so "0xFFFFFFFF" gives -1; "0x" alone gives
    // the fallback.
    if (value.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        result = qint32(value.mid(2).toUInt(&ok, 16));
    else
        result = value.toInt(&ok, 10);
    return ok ? result : fallback;
}

TConf ReadHandoffFile(const QString &iniPath)
{
    // Keys of the "Main" section, compared without regard to case.
    QHash<QString, QString> keys;
    QFile file(iniPath);
    if (file.open(QIODevice::ReadOnly)) {
        const QString text = Cp1252::ToUnicode(file.read(1 << 20));
        bool inMain = false;
        for (QString line : text.split(QLatin1Char('\n'))) {
            // Also removes the CR that splitting at LF leaves behind.
            line = line.trimmed();
            if (line.startsWith(QLatin1Char('['))) {
                inMain = line.compare(QLatin1String("[Main]"), Qt::CaseInsensitive) == 0;
                continue;
            }
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            // Only the first "=" divides the line, so "Author=a=b" has the value "a=b". A line
            // with no "=" or with nothing before it is skipped.
            if (!inMain || eq <= 0)
                continue;
            const QString key = line.left(eq).trimmed().toLower();
            // The first occurrence of a key wins.
            if (!keys.contains(key))
                keys.insert(key, line.mid(eq + 1).trimmed());
        }
    }
    // The fallback serves only an absent key: "FileToDown=" gives empty text, not "nothing".
    auto text = [&keys](const char *key, const QString &fallback = QString()) {
        return keys.value(QString::fromLatin1(key).toLower(), fallback);
    };

    TConf conf;
    conf.ActualVer = text("ActualVer");
    conf.NewVer = text("NewVer");
    conf.FileToDown = text("FileToDown", QStringLiteral("nothing"));
    conf.FileSize = ReadIniInteger(text("FileSize"), 0);
    conf.FileMD5 = text("FileMD5", QLatin1String(kNoFileMD5)).toUpper();
    conf.Author = text("Author");
    conf.Mail = text("Mail");
    conf.WebPage = text("WebPage");
    conf.Skin = text("Skin");
    const QString systemLanguage = QLocale::system().name().left(2);
    conf.Language = text("Language", systemLanguage).toLower();
    conf.OldFilePath = text("OldFilePath", QStringLiteral("nothing"));
    // The whole path when the code page could not hold it; used only when it
    // is the path of the ordinary key (a stale or foreign line is ignored).
    const QString whole = OldFilePathFromUtf8Value(text(kOldFilePathUtf8Key));
    // The whole path is put through the writer's conversion and the reader's trimming before
    // comparing: "/opt/Łab" is accepted only beside "/opt/?ab".
    if (!whole.isEmpty() && HandOffLegacyForm(whole).trimmed() == conf.OldFilePath)
        conf.OldFilePath = whole;
    conf.UpdateAtRun = ReadIniInteger(text("UpdateAtRun"), 0) != 0;
    return conf;
}

QString FileMD5Hex(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Md5);
    // A failed read gives empty text, which differs from the digest of an empty file.
    if (!hash.addData(&file))
        return QString();
    return QString::fromLatin1(hash.result().toHex().toUpper());
}

QStringList ReadReleaseNotes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.read(1 << 20);
    QString text;
    if (auto encoding = QStringConverter::encodingForData(bytes)) {
        QStringDecoder decoder(*encoding);
        text = decoder.decode(bytes);
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
    } else {
        text = Cp1252::ToUnicode(bytes);
    }
    // CR LF must go first; replacing single CRs first would turn each pair into two line breaks
    // and add blank lines.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Empty text splits into one empty item, which is removed below, so an empty file gives no
    // lines.
    QStringList lines = text.split(QLatin1Char('\n'));
    // A final line break ends the last line; it does not start another.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}
