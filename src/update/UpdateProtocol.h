// SPDX-License-Identifier: GPL-3.0-or-later
// The update server's two plain-text replies and the two files the resizer
// hands to its updater. Pure functions: no network, no files.
//
// Both replies are cut into items by SplitReplyItems: at a separator ("." for
// the version reply, "#" for the update description) and at every run of
// characters 1..32, which never belong to an item. Values therefore hold no
// spaces or line breaks.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

// Runs of characters 1..32 at the start and end are skipped, a run next to a
// separator goes with it, two separators in a row give an empty item and a
// separator at the very end gives a final empty item. There is no quoting.
QStringList SplitReplyItems(const QString &text, QChar separator);

// A version as compared: each part's number cut to its low 16 bits and read
// as signed (a part 40000 compares as -25536).
using TVersionParts = std::array<std::int16_t, 4>;

// Items 0..3 of a version split at "."; fewer than four items throw EBrimzel
// with `shortError`, a part that is not a decimal number throws too.
TVersionParts ParseVersionParts(const QString &text, const char *shortError);

// True when `remote` is greater at the first part where the two differ.
bool IsNewerVersion(const TVersionParts &local, const TVersionParts &remote);

// The update description reply, items counted from 0 after splitting at "#".
struct TUpdateDescription {
    QString NewVer;     // item 1
    QString FileToDown; // item 3
    QString FileSize;   // item 5, as received
    QString FileMD5;    // item 7, as received
    QString Author;     // item 9
    QString Mail;       // item 11
    QString WebPage;    // item 13
    QString Notes;      // the release notes
};

// Fewer than 16 items throw EBrimzel("bad remote app version").
TUpdateDescription ParseUpdateDescription(const QString &reply);

// The release notes: the raw reply after the first "comment#" (exact case) up
// to the end less its last character, line breaks and spaces kept. A reply
// without "comment#" has no notes.
QString ReleaseNotesOf(const QString &reply);

// What the hand-off file carries, in its key order.
struct THandOffData {
    QString ActualVer;
    TUpdateDescription Update;
    QString Skin;
    QString Language;
    QString OldFilePath;
};

// The hand-off file: "[Main]" and one "key=value" line per key in the fixed
// order, CR LF line ends, Windows-1252, no byte-order mark. Each value is
// written in its HandOffLegacyForm. A program path that this form cannot hold
// (a character outside the code page, a control character, blanks at either
// end) also goes, whole, into the key kOldFilePathUtf8Key right after
// OldFilePath; the updater prefers that key.
QByteArray HandOffFileBytes(const THandOffData &data);

// The UTF-8 bytes of the program path, percent-encoded (so the line stays
// ASCII and survives the file's code page).
inline constexpr char kOldFilePathUtf8Key[] = "OldFilePathUtf8";

// A value as a Windows-1252 line holds it: a character outside the code page
// and a control character (which would end the line) become '?'.
QString HandOffLegacyForm(const QString &value);

// The percent-encoded UTF-8 of `path`, and back; the way back gives empty
// text for bytes that are not UTF-8.
QByteArray OldFilePathUtf8Value(const QString &path);
QString OldFilePathFromUtf8Value(const QString &value);

// The files beside the updater program `updaterPath`: the hand-off file
// (".ini"), the release notes (".diz") and the download ("_new.tmp"). The
// suffix is appended to the whole file name, never put in place of an
// "extension": a program named Brimzel-1.0.0 has none to lose.
QString HandOffFilePath(const QString &updaterPath);
QString ReleaseNotesFilePath(const QString &updaterPath);
QString DownloadFilePath(const QString &updaterPath);
// The release-notes file: the notes and one CR LF, Windows-1252.
QByteArray ReleaseNotesFileBytes(const QString &notes);
