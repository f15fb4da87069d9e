// SPDX-License-Identifier: GPL-3.0-or-later
// TConf: the update's settings, read from the hand-off file the resizer wrote
// beside the updater, and the paths the updater derives from its own file.
// The window owns it and fills it once; the download worker only reads it.
#pragma once

#include <QString>

// The digest used when the hand-off file names none: it matches no file an
// actual download can produce (all bits set).
inline constexpr char kNoFileMD5[] = "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF";

struct TConf {
    QString ActualVer;
    QString NewVer;
    QString FileToDown;
    QString FileSizeStr; // FileSize in KiB, rounded toward zero
    QString FileMD5;     // upper case
    QString Author;
    QString Mail;
    QString WebPage;
    QString OldFilePath;
    QString Language; // lower case
    QString Skin;     // kept, not used
    QString AppName;  // the updater's file name: the download's user agent
    QString NewApp;   // where the download goes
    qint32 FileSize = 0;
    bool UpdateAtRun = false;
};

// `path` with the extension of its file name replaced (or `extension`
// appended when the name has none).
QString ChangeFileExt(const QString &path, const QString &extension);

// Reads the hand-off file; a missing file or key gives its default. Leaves
// AppName, NewApp and FileSizeStr to the caller. OldFilePath comes from the
// whole UTF-8 form when the file carries one that matches the ordinary key.
TConf ReadHandoffFile(const QString &iniPath);

// The hand-off file's integer rule: decimal, or hexadecimal after "0x";
// anything else, also a number outside 32 bits, reads as `fallback`.
qint32 ReadIniInteger(const QString &text, qint32 fallback);

// MD5 (RFC 1321) of the whole file as 32 upper-case hexadecimal digits;
// empty text when the file cannot be read.
QString FileMD5Hex(const QString &path);

// The release-notes file as lines: a byte-order mark selects the encoding,
// otherwise Windows-1252. No file gives no lines.
QStringList ReadReleaseNotes(const QString &path);
