// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppTestSupport.h"

#include "app/fmProgress.h"
#include "platform/ShellOpen.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// A file that cannot be opened gives the same empty array as an empty file, so compare the result
// with content that is not empty.
QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Starts each test with two listed images and no destination folder. The finish action is left at
// its default, so a run that completes asks whether to open the folder unless the test sets
// faDoNothing.
struct TRunFixture : TShownWindow {
    QString Out;
    QList<QUrl> Opened;

    TRunFixture()
    {
        // Captures this, so the destructor has to reset the opener before the fixture goes away.
        SetShellOpener([this](const QUrl &url) {
            Opened.append(url);
            return true;
        });
        Out = File(QStringLiteral("out"));
        QDir().mkpath(File(QStringLiteral("in")));
        // One wide and one tall image: in the 20 x 20 box they come out as 20 x 15 and 15 x 20, so
        // the two outputs cannot be mistaken for each other.
        Window->AddFiles({WriteImage(File(QStringLiteral("in/a.png")), 64, 48),
                          WriteImage(File(QStringLiteral("in/b.png")), 48, 64)});
        Window->eOutput->setText(Out);
        Window->seOutputWidth->setValue(20);
        Window->seOutputHeight->setValue(20);
    }
    ~TRunFixture() { SetShellOpener({}); }
};

} // namespace

TEST(MainWindowRun, ExistingFileQuestionAndFinishMessage)
{
    TRunFixture t;
    QDir().mkpath(t.Out);
    QFile existing(t.Out + QStringLiteral("/a.png"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    // Text instead of a picture, so any rewrite of a.png shows up in the byte comparison below.
    existing.write("keep me");
    existing.close();

    // No for a.png; then Yes to open the folder.
    t.Dialogs.Answers = {mbNo, mbYes};
    t.Window->BtStartClick();

    ASSERT_EQ(t.Dialogs.Asked.size(), 2);
    EXPECT_EQ(t.Dialogs.Asked.at(0).Text,
              QStringLiteral("The file \"a.png\" already exists in the destination folder, do you want to overwrite it?"));
    EXPECT_EQ(t.Dialogs.Asked.at(0).Buttons, mbYes | mbNo | mbCancel | mbNoToAll | mbYesToAll);
    EXPECT_EQ(t.Dialogs.Asked.at(0).Default, mbNo);
    EXPECT_EQ(t.Dialogs.Asked.at(1).Text,
              QStringLiteral("All actions were performed.\r\nDo you want to open destination dir in the file manager?"));
    EXPECT_EQ(ReadAll(t.Out + QStringLiteral("/a.png")), QByteArray("keep me"));
    const QImage written(t.Out + QStringLiteral("/b.png"));
    EXPECT_EQ(written.size(), QSize(15, 20));
    // The folder text got its delimiter, and Yes opened it.
    EXPECT_EQ(t.Window->eOutput->text(), t.Out + QLatin1Char('/'));
    ASSERT_EQ(t.Opened.size(), 1);
    // cleanPath drops the trailing delimiter that the run added, so the path matches t.Out again.
    EXPECT_EQ(QDir::cleanPath(t.Opened.at(0).toLocalFile()), t.Out);
    EXPECT_TRUE(t.Window->btStart->isEnabled());
    EXPECT_FALSE(t.Window->IsRunning());
    EXPECT_TRUE(t.Dialogs.Errors.isEmpty());
}

TEST(MainWindowRun, CancelAnswerEndsTheRunWithoutFinishAction)
{
    TRunFixture t;
    QDir().mkpath(t.Out);
    // Only b.png exists, so a.png is written without a question before the cancel. That makes the
    // count in the message 1.
    WriteImage(t.Out + QStringLiteral("/b.png"));
    t.Dialogs.Answers = {mbCancel};
    t.Window->BtStartClick();
    // The question about b.png, then one line on what was written before it.
    ASSERT_EQ(t.Dialogs.Asked.size(), 2);
    EXPECT_EQ(t.Dialogs.Asked.at(1).Text, QStringLiteral("Run cancelled. Files already written: 1."));
    EXPECT_EQ(t.Dialogs.Asked.at(1).Kind, TMsgDlgType::mtInformation);
    EXPECT_EQ(QImage(t.Out + QStringLiteral("/a.png")).size(), QSize(20, 15));
    EXPECT_EQ(QImage(t.Out + QStringLiteral("/b.png")).size(), QSize(40, 30)); // kept
    EXPECT_TRUE(t.Opened.isEmpty());
}

TEST(MainWindowRun, FolderChecksBeforeTheRun)
{
    // With an empty list the start does nothing and says nothing; with files listed, a folder text
    // of two characters is refused with an error message.
    struct {
        const char *Name;
        QString Folder;
        bool Files;
        QStringList Messages;
    } rows[] = {
        {"empty list", QStringLiteral("/tmp"), false, {}},
        {"folder too short", QStringLiteral("ab"), true, {QStringLiteral("You must select an output folder.")}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Name);
        TRunFixture t;
        // The fixture has already added two images, so the empty list has to be made.
        if (!row.Files)
            t.Window->State().ClearImages();
        t.Window->eOutput->setText(row.Folder);
        t.Window->BtStartClick();
        QStringList messages;
        for (const TAskedMessage &m : t.Dialogs.Asked) {
            messages.append(m.Text);
            EXPECT_EQ(m.Kind, TMsgDlgType::mtError);
        }
        EXPECT_EQ(messages, row.Messages);
        // A refused start leaves the text alone; no delimiter is appended as in a run that goes
        // ahead.
        EXPECT_EQ(t.Window->eOutput->text(), row.Folder);
    }
}

TEST(MainWindowRun, FailingImageShowsTheErrorBoxAndNoFinishAction)
{
    TRunFixture t;
    QFile broken(t.File(QStringLiteral("in/c.png")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a picture");
    broken.close();
    // Added last, after the fixture's two good images. ContinueOnError is not set here, so the
    // failure is told in an error box and the finish question never comes.
    t.Window->AddFiles({broken.fileName()});
    t.Window->BtStartClick();
    ASSERT_EQ(t.Dialogs.Errors.size(), 1);
    EXPECT_FALSE(t.Dialogs.Errors.at(0).isEmpty());
    EXPECT_TRUE(t.Dialogs.Asked.isEmpty());
    EXPECT_TRUE(t.Opened.isEmpty());
}

TEST(MainWindowRun, SecondStartDuringARunWaitsForItsEnd)
{
    TRunFixture t;
    // A finish question would call OnMessage a second time and overwrite the count taken during
    // the run.
    t.Window->State().SetOnFinish(faDoNothing);
    QDir().mkpath(t.Out);
    WriteImage(t.Out + QStringLiteral("/a.png"));
    const QString late = WriteImage(t.File(QStringLiteral("late.png")));
    // Stays at -1 if no question comes up, so the check for 2 also proves that the callback ran.
    int listedDuringRun = -1;
    t.Dialogs.OnMessage = [&](const QString &) {
        // The question of the existing file holds the run open.
        EXPECT_TRUE(t.Window->IsRunning());
        // The hand-off is accepted at once, with late.png taken relative to the given folder, but
        // the list must not grow while the run is working through it.
        EXPECT_TRUE(t.Window->HandOffCommandLine(QStringLiteral("Brimzel late.png"), t.Dir.path()));
        listedDuringRun = t.Window->lvFiles->topLevelItemCount();
    };
    t.Dialogs.Answers = {mbYes};
    t.Window->BtStartClick();
    EXPECT_EQ(listedDuringRun, 2);
    // The waiting file is added from the event loop, so the events have to be processed before the
    // list shows 2 + 1 = 3 entries.
    QCoreApplication::processEvents();
    EXPECT_EQ(t.Window->lvFiles->topLevelItemCount(), 3);
    EXPECT_TRUE(t.Window->State().FilePaths().contains(late));
}

TEST(MainWindowRun, ProgressWindowShowsTheCountAndTheFile)
{
    TRunFixture t;
    QDir().mkpath(t.Out);
    // Puts the question at the second image; with a.png here instead, the count would read 1 of 2.
    WriteImage(t.Out + QStringLiteral("/b.png"));
    QString info, count, file;
    t.Dialogs.OnMessage = [&](const QString &) {
        // The finish question comes after the progress window has gone.
        const TProgressWindow *progress = t.Window->findChild<TProgressWindow *>();
        if (!progress)
            return;
        info = progress->InformationText();
        count = progress->CountText();
        file = progress->FileText();
    };
    // The first No keeps b.png, the second declines to open the folder.
    t.Dialogs.Answers = {mbNo, mbNo};
    t.Window->BtStartClick();
    // The question about b.png comes while the second of two images is up.
    EXPECT_EQ(info, QStringLiteral("Resizing of images..."));
    EXPECT_EQ(count, QStringLiteral("2 of 2"));
    EXPECT_EQ(file, QStringLiteral("b.png"));
}

// The button itself starts the run, not only the command behind it.
TEST(MainWindowRun, ClickingStartRunsTheBatch)
{
    TRunFixture t;
    t.Dialogs.Answers = {mbNo}; // the finish question: do not open the folder
    // click() returns only after the run has ended, so the outputs can be checked right away. The
    // destination folder did not exist before; the run creates it.
    t.Window->btStart->click();
    EXPECT_EQ(QImage(t.Out + QStringLiteral("/a.png")).size(), QSize(20, 15));
    EXPECT_EQ(QImage(t.Out + QStringLiteral("/b.png")).size(), QSize(15, 20));
    EXPECT_FALSE(t.Window->IsRunning());
}
