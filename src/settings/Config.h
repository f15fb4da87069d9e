// SPDX-License-Identifier: GPL-3.0-or-later
// The XML key-value storage behind every configuration file: one flat list of
// elements under a <Configuration> root, kept in the order of first writing.
// One object lives for one load or one save; it owns only its key list.
//
// Settings layer conventions: types and operations whose names the stored
// files and the other layers rely on keep their T/F names (TCmdLineParser,
// LoadConf, ...); our own helpers are CamelCase free functions; every failure
// is an EBrimzel carrying the text a user reads.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

class QByteArray;

class TJvAppXMLMemStorage {
public:
    // Reads and parses `path`. Throws msg_NoFile when the file is missing,
    // and the reader's message (with line and column) when the XML is bad.
    // Nothing is kept from an earlier load when it fails.
    void LoadFromFile(const QString &path);
    // Parses file bytes: a byte-order mark picks UTF-8 or UTF-16; without one
    // the bytes are Windows-1252.
    void LoadFromBytes(const QByteArray &bytes);

    // Replaces `path` with this storage's text. The new text is written to a
    // temporary file beside it and renamed over the old one, so a failed save
    // leaves the previous file whole. Throws msg_CannotEraseFile when the
    // existing file may not be replaced, msg_CannotSaveConf for any other
    // failure.
    void SaveToFile(const QString &path) const;
    // The exact bytes SaveToFile writes.
    QByteArray SaveToBytes() const;

    bool ValueExists(const QString &key) const;
    // Text that is not an integer reads as -1.
    int ReadInteger(const QString &key, int defaultValue) const;
    // TRUE/YES/Y and FALSE/NO/N in any case; other numbers: non-zero is true;
    // any other text is false.
    bool ReadBoolean(const QString &key, bool defaultValue) const;
    QString ReadString(const QString &key, const QString &defaultValue) const;

    void WriteInteger(const QString &key, int value);
    void WriteBoolean(const QString &key, bool value);
    void WriteString(const QString &key, const QString &value);

    // Keys in file order.
    QStringList Keys() const;

private:
    struct TEntry {
        QString Key;
        QString Value;
    };
    const QString *Find(const QString &key) const;

    QList<TEntry> FEntries;
    QHash<QString, qsizetype> FIndex;
};

// A string value as it stands between the tags: the five entities, control and
// non-ASCII characters as upper-case hexadecimal references (two digits up to
// 255, four above). Carriage return and line feed are written as references
// too, so that line-based readers cannot turn a lone one into a pair.
QString EncodeConfigString(const QString &value);
