// SPDX-License-Identifier: GPL-3.0-or-later
// The reader of language files (.lng / .lngu). It turns the bytes of one file
// into its sections; it never fails on content, only the caller's file access
// can. Lines are trimmed, ";" starts a comment line, section and entry names
// are matched without regard to case, and \n / \t in values become CR LF / tab.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

struct TLngEntry {
    QString name; // as written in the file
    QString value;
};

struct TLngSection {
    QString name; // as written in the file
    // Keyed by the lower-case entry name, so iteration is in case-insensitive
    // alphabetical order. The first occurrence of a name in a file wins.
    QMap<QString, TLngEntry> entries;
};

struct TLngFile {
    // Keyed by the lower-case section name; "[messages]" is kept apart.
    QMap<QString, TLngSection> sections;
    QList<QPair<QString, QString>> messages; // pattern, translation

    // Value of an entry, or the default when the section or entry is missing.
    QString value(const QString &section, const QString &entry, const QString &fallback = {}) const;
    bool contains(const QString &section, const QString &entry) const;
};

// The header section's name and the catalog section's name, lower case.
inline constexpr char kLngHeaderSection[] = "precision language file";
inline constexpr char kLngConstantsSection[] = "constants";
inline constexpr char kLngMessagesSection[] = "messages";

// Decodes by byte-order mark: UTF-8, UTF-16 LE/BE; without one, Windows-1252.
QString DecodeLngText(const QByteArray &bytes);
TLngFile ParseLngText(const QString &text);
inline TLngFile ParseLngFile(const QByteArray &bytes) { return ParseLngText(DecodeLngText(bytes)); }
// "\n" -> CR LF, "\t" -> tab; nothing else is an escape.
QString UnescapeLngValue(const QString &value);
