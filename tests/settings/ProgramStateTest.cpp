// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/ProgramState.h"

#include <QCollator>
#include <QLocale>
#include <QSignalSpy>

#include <gtest/gtest.h>

// Checks the size and extension helpers, then the file list and watermark setters of the program
// state. The first two tests run tables of inputs through free functions. The other two each build
// a fresh TProgramState and attach a QSignalSpy before the first change, so a signal count covers
// the whole test. In the file list test the steps build on one another: later checks rely on the
// rows left by the first AddFiles call.
TEST(ImageListTest, FormatFileSize)
{
    struct Case {
        qint64 size;
        const char *text;
    };
    // A size equal to a limit stays in the smaller unit and one byte more moves up: 1048576 is
    // "1024 KB", 1048577 is "1 MB". 1025 / 1024 is about 1.001, and the zeros left after rounding
    // to two decimals are dropped.
    const Case cases[] = {
        {0, "0 bytes"},
        {1024, "1024 bytes"},
        {1025, "1 KB"},
        {1536, "1.5 KB"},
        {1100, "1.07 KB"},
        {1152, "1.13 KB"}, // an exact half rounds away from zero
        {1048576, "1024 KB"},
        {1048577, "1 MB"},
        {1073741824, "1024 MB"},
        {1073741825, "1 GB"},
        {5LL * 1073741824 + 536870912, "5.5 GB"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(FormatFileSize(c.size), QString::fromLatin1(c.text));
    }
    // The separator is the user's.
    const QLocale saved;
    // The default locale is shared by the whole process, so it is put back below for the tests
    // that follow. EXPECT_EQ does not leave the function on failure, so the restore is still
    // reached.
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    EXPECT_EQ(FormatFileSize(1536), QStringLiteral("1,5 KB"));
    QLocale::setDefault(saved);
}

TEST(ImageListTest, ExtensionRules)
{
    struct Case {
        const char *path;
        const char *extension;
        bool allowed;
    };
    // Only a dot in the last path part counts: the one in "b.c" belongs to a folder. The extension
    // comes back in lower case, with its dot.
    const Case cases[] = {
        {"/a/photo.JPEG", ".jpeg", true}, {"/a/b.c/photo", "", false}, {"/a/x.jpg.gif", ".gif", false},
        {"/a/.png", ".png", true},        {"/a/pic.Png", ".png", true}, {"/a/dir/", "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FileExtension(QString::fromUtf8(c.path)), QString::fromLatin1(c.extension));
        EXPECT_EQ(ExtAllowed(FileExtension(QString::fromUtf8(c.path))), c.allowed);
    }
}

TEST(ProgramStateTest, AddFilesRefusesSkipsAndKeepsNameOrder)
{
    TProgramState state;
    QSignalSpy listChanged(&state, &TProgramState::imageListChanged);
    // Nine paths go in: two are refused, one is skipped, six become rows.
    const QStringList refused = state.AddFiles({
        QStringLiteral("/p/b.jpg"),
        QStringLiteral("/p/photo.gif"),
        QStringLiteral("/q/A.png"),
        QStringLiteral("/P/B.JPG"),      // another file, though only the case differs: added
        QStringLiteral("/p/./b.jpg"),    // the same path written otherwise: skipped
        QStringLiteral("/p/\u00C9t\u00E9.jpg"),
        QStringLiteral("/p/\u00E9t\u00E9.jpg"), // differs beyond A-Z: added
        QStringLiteral("/p/folder"),
        QStringLiteral("/p/c.JPEG"),
    });
    EXPECT_EQ(refused, (QStringList{
                           QStringLiteral("Les fichiers avec l'extension \".gif\" ne sont pas autoris\u00E9, le fichier "
                                          "ci-dessous n'a pas \u00E9t\u00E9 ajout\u00E9 dans la liste :\r\n/p/photo.gif"),
                           QStringLiteral("Les fichiers avec l'extension \"\" ne sont pas autoris\u00E9, le fichier "
                                          "ci-dessous n'a pas \u00E9t\u00E9 ajout\u00E9 dans la liste :\r\n/p/folder"),
                       }));
    QStringList names;
    for (const TImageRow &row : state.Rows())
        names.append(row.Name);
    // The expected order is computed with a collator rather than written out, because it depends
    // on the locale in force.
    QStringList sorted = names;
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseSensitive);
    std::sort(sorted.begin(), sorted.end(), [&](const QString &a, const QString &b) {
        return collator.compare(a, b) < 0;
    });
    EXPECT_EQ(names, sorted);
    EXPECT_EQ(names.size(), 6);
    EXPECT_TRUE(state.FilePaths().contains(QStringLiteral("/p/c.JPEG")));
    EXPECT_TRUE(state.FilePaths().contains(QStringLiteral("/P/B.JPG")));
    // One signal for the whole batch, not one per row.
    EXPECT_EQ(listChanged.count(), 1);

    // Refused and duplicate-only calls change nothing.
    EXPECT_EQ(state.AddFiles({QStringLiteral("/p//b.jpg")}), QStringList());
    EXPECT_EQ(state.Rows().size(), 6);
    EXPECT_EQ(listChanged.count(), 1);

    // Unsorted and repeated indexes are allowed: 4 counts once, so six rows become four, and the
    // old second row comes first.
    state.RemoveRows({4, 0, 4});
    EXPECT_EQ(state.Rows().size(), 4);
    EXPECT_EQ(state.Rows().first().Name, names[1]);
}

TEST(ProgramStateTest, WatermarkBoxesWriteThroughToTheStyle)
{
    TProgramState state;
    QSignalSpy changed(&state, &TProgramState::settingsChanged);
    // 301 characters, with the euro sign last, so the cut to 255 leaves only x's in the style.
    const QString longText = QString(300, u'x') + QStringLiteral("\u20AC");
    state.SetWatermarkText(pkOutput, longText);
    state.SetWatermarkImage(pkThumbnail, QStringLiteral("/pics/logo.png"));
    state.SetWatermarkType(pkThumbnail, wtImage);

    // The box keeps what was typed; the style stores it as a style can.
    EXPECT_EQ(state.WatermarkText(pkOutput), longText);
    EXPECT_EQ(state.Job().Output.WatermarkStyle.Text.ToString(), QString(255, u'x'));
    EXPECT_EQ(state.Job().Thumbnail.WatermarkStyle.Image.ToString(), QStringLiteral("/pics/logo.png"));
    EXPECT_EQ(state.Job().Thumbnail.WatermarkStyle.WatermarkType, wtImage);
    // Setting the thumbnail's type must not touch the output's style.
    EXPECT_EQ(state.Job().Output.WatermarkStyle.WatermarkType, wtNone);
    EXPECT_EQ(changed.count(), 3);
}
