// SPDX-License-Identifier: GPL-3.0-or-later
// The updater's record: the hand-off file's rules, the digest, the release
// notes' encodings, and the download's progress arithmetic.
#include "update/UpdateProtocol.h"
#include "updater/Conf.h"
#include "updater/ThreadDown.h"

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString Write(const QTemporaryDir &dir, const char *name, const QByteArray &bytes)
{
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

TEST(ReadHandoffFile, MissingFileGivesDefaults)
{
    const TConf conf = ReadHandoffFile(QStringLiteral("/nonexistent/freshen.ini"));
    EXPECT_EQ(conf.FileToDown, QStringLiteral("nothing"));
    EXPECT_EQ(conf.OldFilePath, QStringLiteral("nothing"));
    EXPECT_EQ(conf.FileSize, 0);
    EXPECT_EQ(conf.FileMD5, QLatin1String(kNoFileMD5));
    EXPECT_EQ(conf.Language, QLocale::system().name().left(2).toLower());
    EXPECT_FALSE(conf.UpdateAtRun);
    EXPECT_TRUE(conf.ActualVer.isEmpty());
}

TEST(ReadHandoffFile, KeysAndTheirRules)
{
    QTemporaryDir dir;
    const QString ini = Write(dir, "x.ini",
                              "[Other]\r\nNewVer=9.9.9.9\r\n[main]\r\nactualver=1.0.4.281\r\nNewVer=1.0.10.0\r\n"
                              "FileSize=0x10\r\nFileMD5=abcdef0123456789abcdef0123456789\r\nLanguage=FR\r\n"
                              "OldFilePath=/home/h\xE9l\xE8ne/Brimzel\r\nUpdateAtRun=2\r\n");
    const TConf conf = ReadHandoffFile(ini);
    EXPECT_EQ(conf.ActualVer, QStringLiteral("1.0.4.281"));
    EXPECT_EQ(conf.NewVer, QStringLiteral("1.0.10.0"));
    EXPECT_EQ(conf.FileSize, 16);
    EXPECT_EQ(conf.FileMD5, QStringLiteral("ABCDEF0123456789ABCDEF0123456789"));
    EXPECT_EQ(conf.Language, QStringLiteral("fr"));
    EXPECT_EQ(conf.OldFilePath, QStringLiteral("/home/h\u00E9l\u00E8ne/Brimzel"));
    EXPECT_TRUE(conf.UpdateAtRun);

    struct Case {
        const char *text;
        qint32 value;
    };
    const Case integers[] = {{"3000000", 3000000}, {"0x1F", 31}, {"12ab", 0}, {"", 0},
                             {"99999999999", 0},   {"-5", -5},   {"yes", 0}};
    for (const Case &c : integers) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ReadIniInteger(QString::fromLatin1(c.text), 0), c.value);
    }
}

// Every program path reaches the updater whole: the Windows-1252 key keeps its
// form for the paths it can hold, and a UTF-8 key carries the others.
TEST(ReadHandoffFile, ProgramPathsTheCodePageCannotHoldArriveWhole)
{
    struct Case {
        const char *name;
        QString path;
        bool extraKey;
    };
    const Case cases[] = {
        {"Windows-1252", QStringLiteral("/home/h\u00E9l\u00E8ne/app/Brimzel"), false},
        {"Cyrillic folder", QStringLiteral("/home/u/\u0424\u043E\u0442\u043E/app/Brimzel"), true},
        {"outside the basic plane", QStringLiteral("/home/u/\U0001F4F7/Brimzel"), true},
        {"line break in a name", QStringLiteral("/home/u/a\nUpdateAtRun=0/Brimzel"), true},
        {"blank at the end", QStringLiteral("/home/u/app/Brimzel "), true},
        {"percent sign", QStringLiteral("/home/u/100%/\u0424/Brimzel"), true},
    };
    QTemporaryDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        THandOffData data;
        data.OldFilePath = c.path;
        const QByteArray bytes = HandOffFileBytes(data);
        EXPECT_EQ(bytes.contains("\r\nOldFilePathUtf8="), c.extraKey);
        EXPECT_TRUE(bytes.endsWith("\r\nUpdateAtRun=1\r\n"));
        const TConf conf = ReadHandoffFile(Write(dir, "round.ini", bytes));
        EXPECT_EQ(conf.OldFilePath, c.path);
        EXPECT_TRUE(conf.UpdateAtRun);
    }

    // A UTF-8 line that is not the path of the ordinary key, or not UTF-8,
    // is ignored.
    const struct {
        const char *name;
        QByteArray ini;
    } foreign[] = {
        {"another path", "[Main]\r\nOldFilePath=/a/????/Brimzel\r\nOldFilePathUtf8=/b/%D0%A4%D0%A4%D0%A4%D0%A4/Brimzel\r\n"},
        {"not UTF-8", "[Main]\r\nOldFilePath=/a/????/Brimzel\r\nOldFilePathUtf8=/a/%FF%FE%FD%FC/Brimzel\r\n"},
    };
    for (const auto &f : foreign) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(ReadHandoffFile(Write(dir, "foreign.ini", f.ini)).OldFilePath, QStringLiteral("/a/????/Brimzel"));
    }
}

TEST(FileMD5Hex, UpperCaseDigestOrEmpty)
{
    QTemporaryDir dir;
    EXPECT_EQ(FileMD5Hex(Write(dir, "abc", "abc")), QStringLiteral("900150983CD24FB0D6963F7D28E17F72"));
    EXPECT_EQ(FileMD5Hex(Write(dir, "empty", "")), QStringLiteral("D41D8CD98F00B204E9800998ECF8427E"));
    EXPECT_EQ(FileMD5Hex(dir.filePath(QStringLiteral("missing"))), QString());
}

TEST(ReadReleaseNotes, ByteOrderMarkOrWindows1252)
{
    QTemporaryDir dir;
    EXPECT_EQ(ReadReleaseNotes(Write(dir, "a.diz", "Version 2\r\nCorrig\xE9\r\n")),
              (QStringList{QStringLiteral("Version 2"), QStringLiteral("Corrig\u00E9")}));
    EXPECT_EQ(ReadReleaseNotes(Write(dir, "b.diz", "\xEF\xBB\xBF" "Corrig\xC3\xA9")),
              QStringList{QStringLiteral("Corrig\u00E9")});
    EXPECT_TRUE(ReadReleaseNotes(dir.filePath(QStringLiteral("none.diz"))).isEmpty());
}

TEST(ChangeFileExt, ReplacesOrAppends)
{
    EXPECT_EQ(ChangeFileExt(QStringLiteral("/t/Brimzel_updater_tmp"), QStringLiteral("_new.tmp")),
              QStringLiteral("/t/Brimzel_updater_tmp_new.tmp"));
    EXPECT_EQ(ChangeFileExt(QStringLiteral("/t/Brimzel_updater_tmp.exe"), QStringLiteral(".ini")),
              QStringLiteral("/t/Brimzel_updater_tmp.ini"));
    EXPECT_EQ(ChangeFileExt(QStringLiteral("/a.b/c"), QStringLiteral(".ini")), QStringLiteral("/a.b/c.ini"));
}

TEST(DownloadProgress, Arithmetic)
{
    struct Case {
        const char *name;
        TDownloadProgress before;
        qint64 n, total, seconds;
        TDownloadProgress after;
    };
    const Case cases[] = {
        // 10 / 1,500,000 x 3,000,000 - 10 = 10 s; 1,500,000 / 1024 / 10 = 146.48.
        {"half after 10 s", {}, 1500000, 3000000, 10, {10, 146, 50}},
        // t = 0: time left computes to 0, the speed keeps its value.
        {"first second", {99, 7, 3}, 1000, 3000000, 0, {0, 7, 0}},
        {"size 0 keeps the percent", {5, 5, 42}, 1000, 0, 2, {-2, 0, 42}},
        {"nothing read yet", {5, 6, 7}, 0, 3000000, 2, {5, 0, 0}},
        {"more than announced", {}, 3300000, 3000000, 10, {-1, 322, 110}},
        // 2.5 % rounds to the even 2, 3.5 % to 4.
        {"half to even, down", {}, 25, 1000, 1, {39, 0, 2}},
        {"half to even, up", {}, 35, 1000, 1, {28, 0, 4}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TDownloadProgress p = c.before;
        ComputeProgress(p, c.n, c.total, c.seconds);
        EXPECT_EQ(p.Pourcent, c.after.Pourcent);
        EXPECT_EQ(p.TimeLeft, c.after.TimeLeft);
        EXPECT_EQ(p.SpeedDown, c.after.SpeedDown);
    }
}

TEST(DownloadProgress, FormatTimeLeft)
{
    EXPECT_EQ(FormatTimeLeft(65), QStringLiteral("00:01:05"));
    EXPECT_EQ(FormatTimeLeft(10), QStringLiteral("00:00:10"));
    EXPECT_EQ(FormatTimeLeft(90000), QStringLiteral("01:00:00"));
    EXPECT_EQ(FormatTimeLeft(-5), QStringLiteral("00:00:00"));
    EXPECT_EQ(FormatTimeLeft(0), QStringLiteral("00:00:00"));
}

} // namespace
