// SPDX-License-Identifier: GPL-3.0-or-later
#include "i18n/LngFile.h"

#include <gtest/gtest.h>

namespace {

// Feeds short language texts to ParseLngText and raw bytes to DecodeLngText and compares what
// comes back. The entry table goes through the parser row by row and is read with contains() and
// value(), while two further tests look at the parsed structure itself: the order of the entries
// and the message pairs. Decoding is tested apart, since the parser takes text that is already a
// QString.
struct ReadCase {
    const char *name;
    const char *text;
    const char *section;
    const char *entry;
    const char *expected; // nullptr: the entry must be absent
};

TEST(LngFile, Entries)
{
    // Lookups ignore case in both names, so [CONSTANTS] with msg_A answers to Constants and msg_a.
    // A line is cut at its first equal sign: k=a=b==c gives the name k and the value a=b==c. "[t"
    // opens no section, so the k=v after it still lands in s.
    const ReadCase cases[] = {
        {"plain entry", "[constants]\nmsg_A=Hello", "constants", "msg_A", "Hello"},
        {"section name case", "[CONSTANTS]\nmsg_A=x", "Constants", "msg_a", "x"},
        {"section name is trimmed", "[  constants \t]\nmsg_A=x", "constants", "msg_A", "x"},
        {"name and value are trimmed", "[s]\n   btOk.Caption \t=  OK  \t", "s", "btok.caption", "OK"},
        {"value keeps further equal signs", "[s]\nk=a=b==c", "s", "k", "a=b==c"},
        {"escaped line break", "[s]\nk=one\\ntwo", "s", "k", "one\r\ntwo"},
        {"escaped tab", "[s]\nk=a\\tb", "s", "k", "a\tb"},
        {"other backslashes stay", "[s]\nk=C:\\dir\\x", "s", "k", "C:\\dir\\x"},
        {"empty value is an empty text", "[s]\nk=", "s", "k", ""},
        {"comment line", "[s]\n; k=commented\nk=real", "s", "k", "real"},
        {"indented comment", "[s]\n   ;k=commented", "s", "k", nullptr},
        {"semicolon inside a value", "[s]\nk=a; b", "s", "k", "a; b"},
        {"first of a repeated entry wins", "[s]\nk=first\nK=second", "s", "k", "first"},
        {"line without equal sign is ignored", "[s]\njust text\nk=v", "s", "just text", nullptr},
        {"entry before any section is ignored", "k=v\n[s]", "s", "k", nullptr},
        {"sections of the same name merge", "[s]\na=1\n[t]\n[S]\nb=2", "s", "b", "2"},
        {"CR LF line ends", "[s]\r\na=1\r\nb=2", "s", "b", "2"},
        {"LF-only line ends", "[s]\na=1\nb=2", "s", "b", "2"},
        {"CR-only line ends", "[s]\ra=1\rb=2", "s", "b", "2"},
        {"control characters trimmed", "[s]\n\x01\x02k=v\x03", "s", "k", "v"},
        {"missing closing bracket is no section", "[s]\n[t\nk=v", "s", "k", "v"},
    };
    for (const ReadCase &c : cases) {
        SCOPED_TRACE(c.name);
        const TLngFile file = ParseLngText(QString::fromUtf8(c.text));
        const QString section = QString::fromLatin1(c.section);
        const QString entry = QString::fromLatin1(c.entry);
        // An empty value and an absent entry are different results: "k=" must be found and hold
        // "", so presence is checked apart from the value.
        if (c.expected) {
            ASSERT_TRUE(file.contains(section, entry));
            EXPECT_EQ(file.value(section, entry), QString::fromUtf8(c.expected));
        } else {
            EXPECT_FALSE(file.contains(section, entry));
        }
    }
}

TEST(LngFile, EntriesIterateInCaseInsensitiveOrder)
{
    // lvFiles stands first, so plain file order would fail; a case-sensitive order would put
    // BtAdd.Hint ahead of btAdd.Caption, because B sorts before b.
    const TLngFile file = ParseLngText(QStringLiteral("[w]\nlvFiles.Caption=3\nbtAdd.Caption=1\nBtAdd.Hint=2\n"));
    QStringList names;
    for (const TLngEntry &e : file.sections.value(QStringLiteral("w")).entries)
        names.append(e.name);
    EXPECT_EQ(names, (QStringList{QStringLiteral("btAdd.Caption"), QStringLiteral("BtAdd.Hint"),
                                  QStringLiteral("lvFiles.Caption")}));
}

TEST(LngFile, MessagesArePairsOfWholeLines)
{
    // Three lines follow [messages]: the first two form the pair, and the odd one is dropped
    // without swallowing the [s] header after it.
    const TLngFile file = ParseLngText(
        QStringLiteral("[messages]\nAccess violation at * = *\nViolation d'accès à *\nodd line\n[s]\nk=v"));
    ASSERT_EQ(file.messages.size(), 1);
    EXPECT_EQ(file.messages.at(0).first, QStringLiteral("Access violation at * = *"));
    EXPECT_EQ(file.messages.at(0).second, QStringLiteral("Violation d'accès à *"));
    EXPECT_EQ(file.value(QStringLiteral("s"), QStringLiteral("k")), QStringLiteral("v"));
    EXPECT_FALSE(file.sections.contains(QStringLiteral("messages")));
}

struct DecodeCase {
    const char *name;
    QByteArray bytes;
    const char *expected;
};

TEST(LngFile, Encodings)
{
    // The UTF-16 rows pass their length of 8, as QByteArray would otherwise stop at the first zero
    // byte. Bytes 80 and 9C tell Windows-1252 from Latin-1, where they are control characters.
    const DecodeCase cases[] = {
        {"UTF-8 with byte-order mark", QByteArray("\xEF\xBB\xBFk=\xC3\xA9t\xC3\xA9"), "k=été"},
        {"no mark is Windows-1252", QByteArray("k=\xE9t\xE9 \x80 \x9C"), "k=été € œ"},
        {"UTF-16 LE with mark", QByteArray("\xFF\xFEk\0=\0\xE9\0", 8), "k=é"},
        {"UTF-16 BE with mark", QByteArray("\xFE\xFF\0k\0=\0\xE9", 8), "k=é"},
        {"empty file", QByteArray(), ""},
    };
    for (const DecodeCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecodeLngText(c.bytes), QString::fromUtf8(c.expected));
    }
}

} // namespace
