// SPDX-License-Identifier: GPL-3.0-or-later
// The image list on real files: which paths are one file, names that are not
// UTF-8, folders walked below a destination, and many files on one command
// line.

#include "SettingsTestUtil.h"

#include "common/FileNames.h"
#include "settings/CmdLine.h"
#include "settings/CmdLineHelper.h"
#include "settings/ProgramState.h"

#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class ImageListFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FIn = FDir.path() + QStringLiteral("/in");
        ASSERT_TRUE(QDir().mkpath(FIn));
    }

    // Writes a file by its raw name bytes and returns the path as the
    // program holds it.
    QString Write(const QByteArray &relative) const
    {
        const QByteArray path = EncodeFileName(FIn) + '/' + relative;
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_GE(fd, 0) << path.constData();
        if (fd >= 0) {
            EXPECT_EQ(::write(fd, "jpeg", 4), 4);
            ::close(fd);
        }
        return DecodeFileName(path);
    }

    static QStringList Sorted(QStringList paths)
    {
        paths.sort();
        return paths;
    }
    static QStringList SortedPaths(const TProgramState &state) { return Sorted(state.FilePaths()); }

    // Qt's own removal cannot reach names that are not UTF-8.
    void TearDown() override { QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), FDir.path()}); }

    QTemporaryDir FDir;
    QString FIn;
};

TEST_F(ImageListFiles, EachFileOnceWhateverItsName)
{
    const QString upper = Write("IMG_0001.jpg");
    const QString lower = Write("img_0001.jpg");
    const QString upperExt = Write("IMG_0001.JPG");
    ASSERT_EQ(::link(EncodeFileName(upper).constData(), EncodeFileName(FIn + QStringLiteral("/hard.jpg")).constData()), 0);
    ASSERT_TRUE(QFile::link(upper, FIn + QStringLiteral("/soft.jpg")));
    ASSERT_TRUE(QDir().mkpath(FIn + QStringLiteral("/sub")));

    const struct {
        const char *Name;
        QString Path;
        bool Added;
    } rows[] = {
        {"differs in case only", lower, true},
        {"differs in the extension's case", upperExt, true},
        {"the same path again", upper, false},
        {"a hard link", FIn + QStringLiteral("/hard.jpg"), false},
        {"a symbolic link", FIn + QStringLiteral("/soft.jpg"), false},
        {"through ./ and ../", FIn + QStringLiteral("/sub/.././IMG_0001.jpg"), false},
        {"a missing file", FIn + QStringLiteral("/gone.jpg"), true},
        {"the missing file again, written otherwise", FIn + QStringLiteral("//gone.jpg"), false},
        {"a missing file in another case", FIn + QStringLiteral("/GONE.jpg"), true},
    };
    TProgramState state;
    state.AddFiles({upper});
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Name);
        const qsizetype before = state.Rows().size();
        EXPECT_TRUE(state.AddFiles({row.Path}).isEmpty());
        EXPECT_EQ(state.Rows().size(), before + (row.Added ? 1 : 0));
    }
    // After a removal the file may come back, once; the others stay listed.
    state.RemoveRows({int(state.FilePaths().indexOf(upper))});
    const qsizetype left = state.Rows().size();
    state.AddFiles({upper, lower, upperExt, FIn + QStringLiteral("/hard.jpg")});
    EXPECT_EQ(state.Rows().size(), left + 1);
}

// A Latin-1 name from an old archive is listed from its folder and from the
// command line, and the path the list holds reaches the same bytes.
TEST_F(ImageListFiles, NamesThatAreNotUtf8AreListedAndReachable)
{
    const QString latin1 = Write("caf\xE9.jpg");
    const QString utf8 = Write("caf\xC3\xA9.jpg");
    ASSERT_NE(latin1, utf8);
    ASSERT_TRUE(HasEscapedBytes(latin1));

    TProgramState fromFolder;
    TRecordingFrontEnd frontEnd;
    TCmdLineParser folderParser(fromFolder, frontEnd);
    folderParser.AddFolderFiles(FIn);
    EXPECT_EQ(SortedPaths(fromFolder), Sorted({latin1, utf8}));
    for (const TImageRow &row : fromFolder.Rows())
        EXPECT_EQ(row.SizeText, QStringLiteral("4 bytes")) << row.FullPath.toStdString();

    TProgramState fromArguments;
    TCmdLineParser argumentParser(fromArguments, frontEnd);
    ASSERT_TRUE(argumentParser.ParseCommandLine(BuildCommandLine({QStringLiteral("brimzel"), latin1, utf8})));
    EXPECT_EQ(SortedPaths(fromArguments), Sorted({latin1, utf8}));
    EXPECT_TRUE(frontEnd.Errors.isEmpty()) << frontEnd.Errors.join(QLatin1Char('\n')).toStdString();

    EXPECT_TRUE(StatFile(latin1).Regular);
}

// What a file dialog gives for such names (Qt reads them as U+FFFD) is
// taken back to the file, unless two names read alike.
TEST_F(ImageListFiles, NamesAFileDialogLostAreFoundAgain)
{
    ASSERT_EQ(::mkdir((EncodeFileName(FIn) + "/\xC9t\xE9").constData(), 0755), 0);
    const QString nested = Write("\xC9t\xE9/caf\xE9.jpg");
    const QString first = Write("ambigu\xE9.jpg");
    Write("ambigu\xE8.jpg");
    const QString plain = Write("plain.jpg");
    auto asQtReadsIt = [](const QString &path) { return QString::fromUtf8(EncodeFileName(path)); };
    const struct {
        const char *Name;
        QString Given;
        QString Expected;
    } rows[] = {
        {"folder and file not UTF-8", asQtReadsIt(nested), nested},
        {"two names read alike", asQtReadsIt(first), asQtReadsIt(first)},
        {"a UTF-8 name", plain, plain},
        {"nothing there", FIn + QStringLiteral("/gone\uFFFD.jpg"), FIn + QStringLiteral("/gone\uFFFD.jpg")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Name);
        EXPECT_EQ(RecoverQtDecodedPath(row.Given), row.Expected);
    }
}

// With subfolders, a destination inside the source tree is not walked: the
// outputs of one run never come back as sources of the next.
TEST_F(ImageListFiles, RecursiveListingLeavesTheDestinationOut)
{
    ASSERT_TRUE(QDir().mkpath(FIn + QStringLiteral("/trip/out")));
    ASSERT_TRUE(QDir().mkpath(FIn + QStringLiteral("/out/out")));
    const QString top = Write("a.jpg");
    const QString trip = Write("trip/b.jpg");
    const QString nestedOut = Write("trip/out/c.jpg"); // another folder that happens to be called out
    Write("out/a.jpg");
    Write("out/out/a.jpg");

    const struct {
        const char *Name;
        QString Destination;
        QStringList Expected;
    } rows[] = {
        {"destination inside the source", FIn + QStringLiteral("/out"), {top, trip, nestedOut}},
        {"spelt with a trailing slash and ./", FIn + QStringLiteral("/./out/"), {top, trip, nestedOut}},
        {"destination elsewhere", FDir.path() + QStringLiteral("/web"),
         {top, FIn + QStringLiteral("/out/a.jpg"), FIn + QStringLiteral("/out/out/a.jpg"), trip, nestedOut}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Name);
        TProgramState state;
        TRecordingFrontEnd frontEnd;
        TCmdLineParser parser(state, frontEnd);
        ASSERT_TRUE(parser.ParseCommandLine(BuildCommandLine(
            {QStringLiteral("brimzel"), QStringLiteral("/subfolders=1"), QStringLiteral("/output=") + row.Destination,
             QStringLiteral("/dir=") + FIn})));
        QStringList expected = row.Expected;
        expected.sort();
        EXPECT_EQ(SortedPaths(state), expected);
    }
}

// Thousands of bare file arguments become one addition: one change of the
// list (the window redraws once), and the options between them still apply
// in their place.
TEST_F(ImageListFiles, BareFilesInARowAreAddedTogether)
{
    QStringList arguments{QStringLiteral("brimzel")};
    for (int i = 0; i < 2000; ++i)
        arguments << Write(QStringLiteral("f%1.jpg").arg(i).toUtf8());
    TProgramState state;
    TRecordingFrontEnd frontEnd;
    TCmdLineParser parser(state, frontEnd);
    QSignalSpy changed(&state, &TProgramState::imageListChanged);
    ASSERT_TRUE(parser.ParseCommandLine(BuildCommandLine(arguments)));
    EXPECT_EQ(state.Rows().size(), 2000);
    EXPECT_EQ(changed.count(), 1);

    // "/clear" between files clears only what came before it.
    ASSERT_TRUE(parser.ParseCommandLine(BuildCommandLine(
        {QStringLiteral("brimzel"), arguments.at(1), QStringLiteral("/clear"), arguments.at(2), arguments.at(3)})));
    EXPECT_EQ(SortedPaths(state), (QStringList{arguments.at(2), arguments.at(3)}));
}

} // namespace
