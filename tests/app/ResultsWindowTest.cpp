// SPDX-License-Identifier: GPL-3.0-or-later
// The results window of a dry run and of a run's report, the "file exists"
// question's default button, answers that hold for the whole run, the
// warning before a run that would replace its sources, and subfolders
// mirrored only for folders added with them.
#include "AppTestSupport.h"

#include "platform/ShellOpen.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Qt and gtest both matter here: ASSERT_TRUE returns from the enclosing function, which is why
// this helper is void. A file that cannot be opened ends the helper only; the calling test is
// marked failed but goes on.
void WriteBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Creates the input folder but leaves Out missing, so a test that needs files already there makes
// the folder itself, and the dry run can check that it stays missing.
struct TResultsFixture : TShownWindow {
    QString In, Out;
    QList<QUrl> Opened;

    TResultsFixture()
    {
        // The lambda writes into this fixture, so the destructor must take it out again before
        // Opened is gone. Returning true reports each opening as done while no file manager
        // starts.
        SetShellOpener([this](const QUrl &url) {
            Opened.append(url);
            return true;
        });
        In = File(QStringLiteral("in"));
        Out = File(QStringLiteral("out"));
        QDir().mkpath(In);
        Window->eOutput->setText(Out);
        // A 20 x 20 box keeps the expected sizes easy to work out: 64 x 48 fits as 20 x 15 (48 *
        // 20 / 64), and 48 x 64 as 15 x 20.
        Window->seOutputWidth->setValue(20);
        Window->seOutputHeight->setValue(20);
    }
    ~TResultsFixture() { SetShellOpener({}); }

    // The table as the window shows it, one row of five cells per line.
    static QStringList Table(const TResultsWindow &window)
    {
        // Reads the rows in the order shown, so a later sort changes the result. Each cell needs
        // an item, since item() is used without a null check; an empty cell leaves two bars side
        // by side.
        QStringList rows;
        const QTableWidget *table = window.twResults;
        for (int r = 0; r < table->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < table->columnCount(); ++c)
                cells.append(table->item(r, c)->text());
            rows.append(cells.join(QLatin1Char('|')));
        }
        return rows;
    }
};

} // namespace

TEST(ResultsWindow, DryRunShowsEveryOutputAndWhatCannotBeRead)
{
    TResultsFixture t;
    // broken.jpg is listed before it exists; its bytes only have to be in place by the time the
    // dry run reads them.
    t.Window->AddFiles({WriteImage(t.In + QStringLiteral("/a.png"), 64, 48), t.In + QStringLiteral("/broken.jpg")});
    WriteBytes(t.In + QStringLiteral("/broken.jpg"), "not a picture");
    // Thumbnails add a second pass over the list, so two files give four rows.
    t.Window->cbMakeMin->setChecked(true);
    QStringList table, headers;
    QString summary, copied, selected;
    bool canOpen = true;
    // Everything is copied into locals while the window is at hand and compared after the call.
    // CopyText(false) takes the whole table; CopyText(true) follows selectRow(1) because it takes
    // the selected rows only.
    t.Dialogs.OnResults = [&](TResultsWindow &window) {
        table = TResultsFixture::Table(window);
        for (int c = 0; c < window.twResults->columnCount(); ++c)
            headers.append(window.twResults->horizontalHeaderItem(c)->text());
        summary = window.lSummary->text();
        canOpen = window.btOpenFolder->isEnabled();
        copied = window.CopyText(false);
        window.twResults->selectRow(1);
        selected = window.CopyText(true);
    };
    t.Window->MiShowWhatWouldBeWrittenClick();

    // Shows that the callback ran exactly once; without it the locals below would still be empty.
    ASSERT_EQ(t.Dialogs.Results.size(), 1);
    EXPECT_TRUE(t.Dialogs.Asked.isEmpty());
    EXPECT_EQ(headers, (QStringList{QStringLiteral("File"), QStringLiteral("Output"), QStringLiteral("Pixel size"),
                                    QStringLiteral("Action"), QStringLiteral("Reason")}));
    const QString why = QStringLiteral("Unable to determine graphic format");
    // All outputs come first, then all thumbnails. The thumbnail of the 64 x 48 image is larger
    // than its source: 48 * 128 / 64 gives 128 x 96.
    EXPECT_EQ(table, (QStringList{
                         QStringLiteral("a.png|a.png|20 x 15|write|"),
                         QStringLiteral("broken.jpg|broken.jpg||unreadable|") + why,
                         QStringLiteral("a.png|a_min.png|128 x 96|write|"),
                         QStringLiteral("broken.jpg|broken_min.jpg||unreadable|") + why,
                     }));
    // Files counts the sources, the other numbers count rows: two files, but 2 + 2 = 4 outputs.
    EXPECT_EQ(summary, QStringLiteral("Files: 2. write: 2, unreadable: 2"));
    // Nothing is created by a dry run, so there is no folder to open.
    EXPECT_FALSE(canOpen);
    EXPECT_FALSE(QDir(t.Out).exists());
    // Copies carry full paths, tab-separated; the whole table its captions.
    EXPECT_TRUE(copied.startsWith(QStringLiteral("File\tOutput\tPixel size\tAction\tReason\n")));
    // One caption line and four rows, each ended by its own newline, the last one too.
    EXPECT_EQ(copied.count(QLatin1Char('\n')), 5);
    // The selected row comes without captions, and its blank pixel size shows as two tabs in a
    // row.
    EXPECT_EQ(selected, t.In + QStringLiteral("/broken.jpg\t") + t.Out + QStringLiteral("/broken.jpg\t\tunreadable\t")
                            + why + QLatin1Char('\n'));
}

TEST(ResultsWindow, RunReportListsWhatFailedAndOpensTheFolder)
{
    TResultsFixture t;
    // Lets the run go past b.jpg to c.png and list the failure in the report, with no error box.
    t.Window->State().EditJob([](TJobSettings &job) { job.Processing.ContinueOnError = true; });
    t.Window->AddFiles({WriteImage(t.In + QStringLiteral("/a.png"), 64, 48), t.In + QStringLiteral("/b.jpg"),
                        WriteImage(t.In + QStringLiteral("/c.png"), 48, 64)});
    WriteBytes(t.In + QStringLiteral("/b.jpg"), "not a picture");
    QStringList table, sorted;
    QString summary;
    t.Dialogs.OnResults = [&](TResultsWindow &window) {
        // Taken before sortItems, which reorders the same widget.
        table = TResultsFixture::Table(window);
        summary = window.lSummary->text();
        // Sorting by the result puts the failure after the written files.
        window.twResults->sortItems(3, Qt::DescendingOrder);
        sorted = TResultsFixture::Table(window);
        window.btOpenFolder->click();
    };
    t.Window->BtStartClick();

    ASSERT_EQ(t.Dialogs.Results.size(), 1);
    EXPECT_TRUE(t.Dialogs.Errors.isEmpty());
    const QString failed = QStringLiteral("b.jpg|b.jpg||failed|Unable to determine graphic format");
    EXPECT_EQ(table, (QStringList{QStringLiteral("a.png|a.png|20 x 15|written|"), failed,
                                  QStringLiteral("c.png|c.png|15 x 20|written|")}));
    // By letters alone, descending order would put "written" before "failed". Expecting the
    // failure first therefore pins an order of results that is not alphabetical.
    EXPECT_EQ(sorted.first(), failed);
    EXPECT_EQ(summary, QStringLiteral("Files: 3. written: 2, failed: 1"));
    ASSERT_EQ(t.Opened.size(), 1);
    // The URL is compared with its trailing slash, which fromLocalFile keeps.
    EXPECT_EQ(t.Opened.at(0), QUrl::fromLocalFile(t.Out + QLatin1Char('/')));
}

// Enter answers the question with its default button, No: the file is kept.
TEST(ResultsWindow, ExistsQuestionDefaultsToNoAndEnterAnswersIt)
{
    // The box has no parent to delete it, so the test owns it.
    std::unique_ptr<QMessageBox> box(CreateMessageDialog(QStringLiteral("Confirmation"), QStringLiteral("exists"),
                                                         TMsgDlgType::mtConfirmation, ExistsQuestionButtons(),
                                                         kExistsDefaultButton));
    box->show();
    // The key press needs a window that is really on screen, so wait for it first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
    ASSERT_NE(box->defaultButton(), nullptr);
    // Each button carries its TMsgDlgBtn value in this property, which identifies it without
    // relying on a caption that may be translated.
    EXPECT_EQ(box->defaultButton()->property("msgDlgBtn").toUInt(), unsigned(mbNo));
    QTest::keyClick(box.get(), Qt::Key_Return);
    // Stays null if the box was closed without a button, so it is checked before use.
    ASSERT_NE(box->clickedButton(), nullptr);
    EXPECT_EQ(box->clickedButton()->property("msgDlgBtn").toUInt(), unsigned(mbNo));

    TScriptedDialogs dialogs; // answers with the default button
    EXPECT_EQ(AskExistsQuestion(dialogs, nullptr, QStringLiteral("exists")), eaNo);
    ASSERT_EQ(dialogs.Asked.size(), 1);
    EXPECT_EQ(dialogs.Asked.at(0).Default, mbNo);
}

TEST(ResultsWindow, ToAllAnswersHoldForTheThumbnailPass)
{
    // The files already in the destination are 40 x 30, a size neither pass produces from a 64 x
    // 48 source, so the size alone tells a kept file from a replaced one.
    const struct {
        const char *Name;
        TMsgDlgBtn Answer;
        QSize Output, Thumbnail; // 40 x 30: the existing file was kept
    } rows[] = {
        {"yes to all", mbYesToAll, {20, 15}, {128, 96}},
        {"no to all", mbNoToAll, {40, 30}, {40, 30}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Name);
        TResultsFixture t;
        // The finish question would otherwise be counted in Asked.
        t.Window->State().SetOnFinish(faDoNothing);
        t.Window->cbMakeMin->setChecked(true);
        t.Window->AddFiles({WriteImage(t.In + QStringLiteral("/a.png"), 64, 48),
                            WriteImage(t.In + QStringLiteral("/b.png"), 64, 48)});
        QDir().mkpath(t.Out);
        // All four outputs exist beforehand, so four questions would be possible.
        for (const char *name : {"a.png", "b.png", "a_min.png", "b_min.png"})
            WriteImage(t.Out + QLatin1Char('/') + QLatin1String(name));
        t.Dialogs.Answers = {row.Answer};
        t.Window->BtStartClick();
        // One question in all: the thumbnails are not asked about again.
        ASSERT_EQ(t.Dialogs.Asked.size(), 1);
        // The b files are checked because the one question was answered at an earlier file; they
        // show that the answer carried over.
        EXPECT_EQ(QImage(t.Out + QStringLiteral("/b.png")).size(), row.Output);
        EXPECT_EQ(QImage(t.Out + QStringLiteral("/b_min.png")).size(), row.Thumbnail);
    }
}

TEST(ResultsWindow, ReplacingTheSourcesIsConfirmedFirst)
{
    for (const TMsgDlgBtn answer : {mbNo, mbYes}) {
        SCOPED_TRACE(answer == mbYes ? "go on" : "stop");
        TResultsFixture t;
        t.Window->State().SetOnFinish(faDoNothing);
        // Existing files are replaced without a question, which leaves the warning about the
        // sources as the only one.
        t.Window->State().SetOnExists(oeAutoErase);
        const QString photo = WriteImage(t.In + QStringLiteral("/photo.png"), 64, 48);
        t.Window->AddFiles({photo});
        // Overrides the fixture's Out, so that in/photo.png is both source and target.
        t.Window->eOutput->setText(t.In);
        t.Dialogs.Answers = {answer};
        t.Window->BtStartClick();
        ASSERT_EQ(t.Dialogs.Asked.size(), 1);
        EXPECT_EQ(t.Dialogs.Asked.at(0).Text,
                  QStringLiteral("The destination folder is the images' own folder and the names stay the same: the "
                                 "originals will be replaced by the resized images (number of files: 1).\r\n"
                                 "Do you want to continue?"));
        EXPECT_EQ(t.Dialogs.Asked.at(0).Kind, TMsgDlgType::mtWarning);
        EXPECT_EQ(t.Dialogs.Asked.at(0).Default, mbNo);
        // Loaded afresh from disk: Yes leaves the resized 20 x 15 image in the source's place, No
        // leaves the 64 x 48 original.
        EXPECT_EQ(QImage(photo).size(), answer == mbYes ? QSize(20, 15) : QSize(64, 48));
    }
}

// With the subfolders option, a folder dropped on the list brings its
// subfolders and its outputs mirror them; a file added on its own goes
// straight into the destination, wherever it lies.
TEST(ResultsWindow, SubfoldersMirrorOnlyFoldersAddedWithThem)
{
    TResultsFixture t;
    t.Window->State().SetOnFinish(faDoNothing);
    // Has to be set before the drop, as the option decides whether day1 is gathered with album.
    t.Window->State().EditJob([](TJobSettings &job) { job.Processing.Subfolders = true; });
    const QString album = t.In + QStringLiteral("/album");
    QDir().mkpath(album + QStringLiteral("/day1"));
    QDir().mkpath(t.In + QStringLiteral("/other/deep"));
    WriteImage(album + QStringLiteral("/top.png"));
    WriteImage(album + QStringLiteral("/day1/first.png"));
    const QString single = WriteImage(t.In + QStringLiteral("/other/deep/single.png"));
    t.Window->DropFiles({album});
    t.Window->AddFiles({single});
    // top.png and first.png from the folder, plus single.png.
    ASSERT_EQ(t.Window->State().Rows().size(), 3);
    t.Window->BtStartClick();
    EXPECT_TRUE(t.Dialogs.Errors.isEmpty());
    // The mirrored path starts below the dropped folder: album/day1/first.png becomes
    // out/day1/first.png, with no album folder in between.
    for (const char *name : {"/top.png", "/day1/first.png", "/single.png"})
        EXPECT_TRUE(QFile::exists(t.Out + QLatin1String(name))) << name;
    EXPECT_FALSE(QDir(t.Out + QStringLiteral("/other")).exists());
    EXPECT_FALSE(QDir(t.Out + QStringLiteral("/deep")).exists());
}
