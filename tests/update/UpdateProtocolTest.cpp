// SPDX-License-Identifier: GPL-3.0-or-later
// The update server's replies and the hand-off files, without a network.
#include "common/Error.h"
#include "platform/ProgramVersion.h"
#include "update/UpdateProtocol.h"

#include <gtest/gtest.h>

namespace {

// Covers the splitter used for both replies: '.' separates version parts, '#' description items.
TEST(SplitReplyItems, FollowsTheSplittingRule)
{
    struct Case {
        const char *name;
        const char *text;
        char separator;
        QStringList items;
    };
    // Blanks at the ends are dropped, and a run of them inside cuts an item as a separator does:
    // "a b#c" gives three. Blanks beside a separator add no item, so "1 . 0" stays two. Two
    // separators in a row, or one at either end, do give an empty item, but a text with nothing in
    // it gives no items, not one empty one.
    const Case cases[] = {
        {"plain", "1.0.4.281", '.', {"1", "0", "4", "281"}},
        {"line break at the end", "1.0.4.281\r\n", '.', {"1", "0", "4", "281"}},
        {"blanks around", "  \t1 . 0\r\n.4.281  ", '.', {"1", "0", "4", "281"}},
        {"blank run cuts an item", "a b#c", '#', {"a", "b", "c"}},
        {"two separators", "a##b", '#', {"a", "", "b"}},
        {"separator last", "a#b#", '#', {"a", "b", ""}},
        {"separator first", "#a", '#', {"", "a"}},
        {"empty", "", '.', {}},
        {"only blanks", " \r\n ", '.', {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SplitReplyItems(QString::fromLatin1(c.text), QLatin1Char(c.separator)), c.items);
    }
}

TEST(VersionCompare, PartByPartAsSigned16Bit)
{
    struct Case {
        const char *name;
        const char *local;
        const char *remote;
        bool newer;
    };
    // Parts wrap to signed 16 bits. 40000 becomes 40000 - 65536 = -25536, which is below 281, so
    // that version is not newer. 65537 becomes 1, which is above 0, so that one is.
    const Case cases[] = {
        {"equal", "1.0.4.281", "1.0.4.281", false},
        {"numeric, not textual", "1.0.4.281", "1.0.10.0", true},
        {"older release", "1.0.4.281", "1.0.3.999", false},
        {"major", "1.0.4.281", "2.0.0.0", true},
        {"greater local", "2.0.0.0", "1.9.9.9", false},
        {"40000 is negative", "1.0.4.281", "1.0.4.40000", false},
        {"65536 wraps to 0", "1.0.4.0", "1.0.4.65537", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsNewerVersion(ParseVersionParts(QString::fromLatin1(c.local), "local"),
                                 ParseVersionParts(QString::fromLatin1(c.remote), "remote")),
                  c.newer);
    }
}

// Four numeric parts are required. The second argument of ParseVersionParts is the text of the
// error, which the caller gets back unchanged.
TEST(VersionCompare, ShortOrNonNumericRepliesFail)
{
    for (const char *text : {"1.0.4", "", "1.0.x.4"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(ParseVersionParts(QString::fromLatin1(text), "bad remote app version"), EBrimzel);
    }
    try {
        ParseVersionParts(QStringLiteral("1.0.4"), "bad remote app version");
    } catch (const EBrimzel &e) {
        EXPECT_EQ(e.text(), QStringLiteral("bad remote app version"));
    }
    // Further items are ignored.
    EXPECT_NO_THROW(ParseVersionParts(QStringLiteral("1.0.4.281.7"), "x"));
}

// The last dot splits off the build number. "281" has no dot, so the part before it is empty and
// the result starts with a blank. The optional argument replaces the word "Build:".
TEST(FormatVersionBuild, DisplayForm)
{
    EXPECT_EQ(FormatVersionBuild(QStringLiteral("1.0.4.281")), QStringLiteral("1.0.4 Build: 281"));
    EXPECT_EQ(FormatVersionBuild(QStringLiteral("281")), QStringLiteral(" Build: 281"));
    EXPECT_EQ(FormatVersionBuild(QStringLiteral("1.2"), QStringLiteral("Build :")), QStringLiteral("1 Build : 2"));
}

// The digest mixes lower and upper case to show that parsing keeps it as sent.
const char kDescription[] = "x#1.0.10.0#x#https://files.example/Brimzel#x#3000000#x#0123456789abcdef0123456789ABCDEF"
                            "#x#Someone#x#someone@example.org#x#https://www.example.org#x#comment#Version 1.0.10\r\n"
                            "It\\'s fixed.\r\n";

// Counted from 0, the values are items 1, 3, 5, 7, 9, 11 and 13, with an x before each. The notes
// are not taken from the split items, which would lose their blanks, but from the text after
// "comment#".
TEST(UpdateDescription, ItemsAndNotes)
{
    const TUpdateDescription d = ParseUpdateDescription(QString::fromLatin1(kDescription));
    EXPECT_EQ(d.NewVer, QStringLiteral("1.0.10.0"));
    EXPECT_EQ(d.FileToDown, QStringLiteral("https://files.example/Brimzel"));
    EXPECT_EQ(d.FileSize, QStringLiteral("3000000"));
    EXPECT_EQ(d.FileMD5, QStringLiteral("0123456789abcdef0123456789ABCDEF"));
    EXPECT_EQ(d.Author, QStringLiteral("Someone"));
    EXPECT_EQ(d.Mail, QStringLiteral("someone@example.org"));
    EXPECT_EQ(d.WebPage, QStringLiteral("https://www.example.org"));
    // The last character of the reply (the final LF) is not part of the notes.
    EXPECT_EQ(d.Notes, QStringLiteral("Version 1.0.10\r\nIt\\'s fixed.\r"));
}

// The blank cuts "Jean Dupont" in two, and what follows moves up one place. Item 9 is Jean, item
// 10 Dupont, and items 11 and 13, read as Mail and WebPage, are now the x fillers.
TEST(UpdateDescription, SpaceInAValueShiftsLaterItems)
{
    QString reply = QString::fromLatin1(kDescription);
    reply.replace(QStringLiteral("#Someone#"), QStringLiteral("#Jean Dupont#"));
    const TUpdateDescription d = ParseUpdateDescription(reply);
    EXPECT_EQ(d.Author, QStringLiteral("Jean"));
    EXPECT_EQ(d.Mail, QStringLiteral("x"));
    EXPECT_EQ(d.WebPage, QStringLiteral("x"));
}

TEST(UpdateDescription, TooFewItemsOrNoComment)
{
    EXPECT_THROW(ParseUpdateDescription(QStringLiteral("a#b#c")), EBrimzel);
    EXPECT_THROW(ParseUpdateDescription(QString()), EBrimzel);
    EXPECT_EQ(ReleaseNotesOf(QStringLiteral("no marker here")), QString());
    // With nothing after the marker there is no last character to drop, and the result is empty.
    EXPECT_EQ(ReleaseNotesOf(QStringLiteral("comment#")), QString());
    EXPECT_EQ(ReleaseNotesOf(QStringLiteral("Comment#x\n")), QString()); // exact case only
}

// Builds the data by hand and checks the result byte by byte: the key order, the CR LF ends and
// the Windows-1252 text are what the updater reads back.
TEST(HandOffFiles, ExactBytes)
{
    THandOffData data;
    data.ActualVer = QStringLiteral("1.0.4.281");
    data.Update = ParseUpdateDescription(QString::fromLatin1(kDescription));
    data.Language = QStringLiteral("fr");
    // Both accented letters exist in Windows-1252, as the single bytes E9 and E8, so the path
    // needs no OldFilePathUtf8 line.
    data.OldFilePath = QStringLiteral("/home/h\u00E9l\u00E8ne/Brimzel/Brimzel");
    const QByteArray expected = "[Main]\r\n"
                                "ActualVer=1.0.4.281\r\n"
                                "NewVer=1.0.10.0\r\n"
                                "FileToDown=https://files.example/Brimzel\r\n"
                                "FileSize=3000000\r\n"
                                "FileMD5=0123456789abcdef0123456789ABCDEF\r\n"
                                "Author=Someone\r\n"
                                "Mail=someone@example.org\r\n"
                                "WebPage=https://www.example.org\r\n"
                                "Skin=\r\n"
                                "Language=fr\r\n"
                                "OldFilePath=/home/h\xE9l\xE8ne/Brimzel/Brimzel\r\n"
                                "UpdateAtRun=1\r\n";
    EXPECT_EQ(HandOffFileBytes(data), expected);
    // This step adds a CR LF and drops nothing; the reply's last character was already removed
    // when the description was parsed.
    EXPECT_EQ(ReleaseNotesFileBytes(QStringLiteral("Version 1.0.10\r\nCorrig\u00E9")),
              QByteArray("Version 1.0.10\r\nCorrig\xE9\r\n"));
}

} // namespace
