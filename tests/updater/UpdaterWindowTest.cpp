// SPDX-License-Identifier: GPL-3.0-or-later
// freshen's window with a server on loopback: its faces, the download, the
// digest and size checks, cancelling, the wait for the resizer's lock and the
// replacement of the program file.
#include "updater/fmMainUpdater.h"

#include "i18n/DialogTexts.h"
#include "i18n/TextFormat.h"
#include "i18n/UpdaterConsts.h"
#include "platform/InstanceLock.h"
#include "updater/UpdaterDialogs.h"

#include "../support/LoopbackHttpServer.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <QDateTime>

#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

struct TAsked {
    QString title;
    QString text;
    TMsgDlgType kind;
    TMsgDlgButtons buttons;
};

// Stands in for the real dialogs, so a test never blocks on a modal box: every message is recorded
// and answered at once. Open hands its address to the window, so it has to outlive the window.
class TTestDialogs : public TUpdaterDialogs {
public:
    TMsgDlgBtn Message(QWidget *, const QString &title, const QString &text, TMsgDlgType kind,
                       TMsgDlgButtons buttons, TMsgDlgBtn defaultButton) override
    {
        // Recorded before the answer is worked out, so the callback gets 1 for the first dialog.
        // Clearing the list starts the count again. Without a callback the window gets the default
        // button it asked for.
        asked.append({title, text, kind, buttons});
        return answer ? answer(int(asked.size())) : defaultButton;
    }
    void PlainMessage(QWidget *, const QString &text) override { plain.append(text); }

    QList<TAsked> asked;
    QStringList plain;
    // Given how many dialogs were shown so far, the button to press.
    std::function<TMsgDlgBtn(int)> answer;
};

// A file that is missing or cannot be opened gives an empty array, just like an empty file.
// Comparing with non-empty content fails in either case.
QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed ASSERT leaves only this helper: the calling test goes on with the failure recorded.
// Opening for writing truncates, so a second call replaces the whole content.
void WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Turns the event loop between checks, because timers and queued calls from the worker would not
// run during a plain sleep. The condition is checked once more after the loop, so one met in the
// last slice still counts; it must therefore bear being called repeatedly.
bool WaitUntil(const std::function<bool()> &done, int ms = 15000)
{
    const QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

QString Msg(const char *key)
{
    return UpdaterConsts::Text(QString::fromLatin1(key));
}

// Each test gets its own temporary folder, server and recorded dialogs. The order of use is fixed:
// set the route and newBuild, call HandOff to write the files, then Open, which builds a window
// that reads them.
class UpdaterWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QDir().mkpath(dir.filePath(QStringLiteral("tmp")));
        QDir().mkpath(dir.filePath(QStringLiteral("run")));
        QDir().mkpath(dir.filePath(QStringLiteral("app")));
        ::chmod(QFile::encodeName(dir.filePath(QStringLiteral("run"))).constData(), 0700);
        // Used as a stem: the .ini, the .diz and the _new.tmp download all take their names from
        // this path, while the tests put no file at the path itself.
        updater = dir.filePath(QStringLiteral("tmp/Brimzel_updater_tmp"));
        program = dir.filePath(QStringLiteral("app/Brimzel"));
        // The content differs from every served body, so one comparison tells whether the program
        // was replaced. Mode 0751 is unlike the usual mode of a new file, so a lost mode shows up.
        WriteFile(program, "old program");
        ::chmod(QFile::encodeName(program).constData(), 0751);
        newBuild = QByteArray("new program ") + QByteArray(50000, 'n');
        server.SetRoute("/Brimzel", newBuild);
    }
    void TearDown() override
    {
        // The window goes while the dialogs, the server and the folder are still there. A worker
        // can outlive its window, hence the separate wait.
        window.reset();
        // Workers end before the next test's window starts one.
        WaitUntil([] { return TTDown::Active() == nullptr; });
    }

    static QString Md5(const QByteArray &bytes)
    {
        return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper());
    }

    // A negative size or an empty digest means "the right one for newBuild", so a test that serves
    // another body has to set newBuild first. The extra lines follow the last key and so belong to
    // [Main]. The default notes hold a backslash before the apostrophe.
    void HandOff(const QString &extra = QString(), qint64 size = -1, const QString &md5 = QString(),
                 const QByteArray &notes = "Version 1.0.10\r\nIt\\'s fixed.\r\n")
    {
        // The digest and the path go in through one two-argument call, so the text put in for %3
        // is not itself searched for %4.
        QString ini = QStringLiteral("[Main]\r\nActualVer=1.0.4.281\r\nNewVer=1.0.10.0\r\nFileToDown=%1/Brimzel\r\n"
                                     "FileSize=%2\r\nFileMD5=%3\r\nLanguage=en\r\nOldFilePath=%4\r\n")
                          .arg(server.Base())
                          .arg(size < 0 ? newBuild.size() : size)
                          .arg(md5.isEmpty() ? Md5(newBuild) : md5, program);
        WriteFile(updater + QStringLiteral(".ini"), (ini + extra).toUtf8());
        WriteFile(updater + QStringLiteral(".diz"), notes);
    }

    // The hand-off must be on disk by now: tests read the labels right after this call, without
    // turning the event loop. The StartProgram hook only notes the path and reports success, so no
    // process is started.
    void Open()
    {
        TUpdaterOptions options;
        options.ProgramPath = updater;
        options.Dialogs = &dialogs;
        options.RuntimeFolder = dir.filePath(QStringLiteral("run"));
        options.StartProgram = [this](const QString &path) {
            started.append(path);
            return true;
        };
        window = std::make_unique<TfmMainUpdater>(options);
    }

    // Gives null unless a child has both this type and this object name. The callers dereference
    // the result, so renaming a widget in the window means renaming it here.
    template <typename T>
    T *Find(const char *name)
    {
        return window->findChild<T *>(QString::fromLatin1(name));
    }
    QString Status() { return Find<QLabel>("lProgress")->text(); }
    // The status line is a fixed lead, a space and the message. For msg_StateCancel that makes
    // "State update: Download canceled".
    QString Expected(const char *key) { return Msg("msg_StateUpdate") + QLatin1Char(' ') + Msg(key); }
    QPushButton *Button() { return Find<QPushButton>("btStartStop"); }
    QString NewApp() { return updater + QStringLiteral("_new.tmp"); }

    // Presses Update and waits for the window to be back at rest.
    void Update()
    {
        // One button serves for Update, Stop and Restart, so the caption is checked first to be
        // sure which action the click means.
        ASSERT_EQ(Button()->text(), Msg("msg_btStart"));
        window->btStartStopClick();
        // The click itself turns the caption to Stop, so the wait cannot pass before the run
        // begins. A changed caption is not enough at the end either: the worker must be gone too.
        ASSERT_TRUE(WaitUntil([this] { return Button()->text() != Msg("msg_btStop") && !TTDown::Active(); }));
    }

    QTemporaryDir dir;
    QString updater;
    QString program;
    // The source of the size and digest that HandOff announces; it has to equal the body the
    // server sends unless a mismatch is wanted.
    QByteArray newBuild;
    TLoopbackHttpServer server;
    TTestDialogs dialogs;
    QStringList started;
    // Declared last, so it is destroyed before the server, dialogs and list of started programs it
    // refers to.
    std::unique_ptr<TfmMainUpdater> window;
};

TEST_F(UpdaterWindowTest, DetailsAndReleaseNotes)
{
    // Four lines of notes, of which only the first is a heading: "version" in any letter case, a
    // space, then more text. The others each miss one part of that.
    HandOff(QStringLiteral("Mail=someone@example.org\r\nWebPage=https://www.example.org\r\n"), -1, QString(),
            "version 1.0.10\r\nversion\r\nVersion: not a heading\r\nIt\\'s fixed.\r\n");
    Open();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Update Internet"));
    EXPECT_EQ(Find<QLabel>("lActualVer")->text(), QStringLiteral("Current Version: 1.0.4 Build: 281"));
    EXPECT_EQ(Find<QLabel>("lNewVer")->text(), QStringLiteral("New version: 1.0.10 Build: 0"));
    // Whole kilobytes, rounded down: 12 + 50000 bytes is 50012, and 50012 / 1024 gives 48.
    EXPECT_EQ(Find<QLabel>("lSizeDown")->text(), QStringLiteral("Size: %1 Ko").arg(newBuild.size() / 1024));
    EXPECT_EQ(Find<QGroupBox>("gbDetails")->title(), QStringLiteral("Details"));
    EXPECT_EQ(Find<QGroupBox>("gbInfos")->title(), QStringLiteral("Version informations"));
    // No author, a mail and a web page: two lines more, moved up into place.
    EXPECT_EQ(Find<QGroupBox>("gbDetails")->height(), 81 + 42);
    // The window is not shown here, so isVisible would be false for every label; isHidden tells
    // which ones were hidden on purpose.
    EXPECT_TRUE(Find<QLabel>("lAuthor")->isHidden());
    EXPECT_FALSE(Find<QLabel>("lMail")->isHidden());
    EXPECT_EQ(Find<QLabel>("lMail")->y(), 78);
    EXPECT_EQ(Find<QLabel>("lMail")->text(), QStringLiteral("Email: someone@example.org"));
    EXPECT_EQ(Find<QLabel>("lWebPage")->y(), 98);
    EXPECT_EQ(Find<QLabel>("lWebPage")->toolTip(), QStringLiteral("https://www.example.org"));

    const QTextDocument *notes = Find<QTextEdit>("reInfoVersion")->document();
    // Four lines give four blocks: the line break that ends the notes adds no empty fifth one.
    // This is an ASSERT because the lookups below need these blocks.
    ASSERT_EQ(notes->blockCount(), 4);
    auto format = [notes](int block) { return notes->findBlockByNumber(block).begin().fragment().charFormat(); };
    EXPECT_TRUE(format(0).font().bold());
    EXPECT_EQ(format(0).fontPointSize(), 12);
    EXPECT_EQ(format(0).foreground().color(), QColor(Qt::blue));
    EXPECT_FALSE(format(1).font().bold()); // "version" alone
    EXPECT_FALSE(format(2).font().bold()); // "Version:" without the space
    // The backslash written before the apostrophe in the hand-off is dropped for display.
    EXPECT_EQ(notes->findBlockByNumber(3).text(), QStringLiteral("It's fixed."));
}

// A long address from the server is shortened in the box, whole in its
// tooltip; the box keeps a bounded width.
TEST_F(UpdaterWindowTest, LongServerAddressDoesNotWidenTheDetails)
{
    const QString mail = QString(200, QLatin1Char('m')) + QStringLiteral("@example.org");
    const QString author = QStringLiteral("A") + QString(150, QLatin1Char('a'));
    HandOff(QStringLiteral("Author=%1\r\nMail=%2\r\nWebPage=https://www.example.org/%3\r\n")
                .arg(author, mail, QString(300, QLatin1Char('p'))),
            -1, QString(), "version 1.0.10\r\n");
    Open();
    EXPECT_LE(Find<QGroupBox>("gbDetails")->width(), 320);
    EXPECT_EQ(Find<QGroupBox>("gbDetails")->height(), 81 + 63);
    const QLabel *shown = Find<QLabel>("lMail");
    EXPECT_TRUE(shown->text().contains(QChar(0x2026))) << shown->text().toStdString();
    EXPECT_TRUE(shown->text().startsWith(QStringLiteral("Email: ")));
    EXPECT_TRUE(shown->text().endsWith(QStringLiteral("example.org")));
    EXPECT_EQ(shown->toolTip(), mail);
    EXPECT_LE(shown->x() + shown->width(), Find<QGroupBox>("gbDetails")->width());
    EXPECT_EQ(Find<QLabel>("lAuthor")->toolTip(), author);
}

TEST_F(UpdaterWindowTest, EqualVersionsAreAlreadyUpdated)
{
    // Neither a .diz nor a download address is written: with equal versions the window has to open
    // without them.
    WriteFile(updater + QStringLiteral(".ini"),
              "[Main]\r\nActualVer=1.0.4.281\r\nNewVer=1.0.4.281\r\nLanguage=en\r\nUpdateAtRun=1\r\n");
    Open();
    window->show();
    EXPECT_EQ(Button()->text(), Msg("msg_UpToDate"));
    EXPECT_FALSE(Button()->isEnabled());
    EXPECT_EQ(Status(), Expected("msg_UpToDate"));
    // The automatic start does nothing.
    QTest::qWait(400);
    EXPECT_TRUE(server.Requests().isEmpty());
}

TEST_F(UpdaterWindowTest, DownloadVerifyReplaceAndRestart)
{
    // Everything in this run follows from UpdateAtRun; the test presses nothing until the restart.
    HandOff(QStringLiteral("UpdateAtRun=1\r\n"));
    Open();
    window->show();
    // UpdateAtRun starts the download a moment after the window shows.
    ASSERT_TRUE(WaitUntil([this] { return Button()->text() == Msg("msg_Restart"); }));
    EXPECT_EQ(ReadAll(program), newBuild);
    // Zeroed first, so if stat fails the mode reads 0 and the check below fails instead of
    // comparing garbage.
    struct stat st {};
    ::stat(QFile::encodeName(program).constData(), &st);
    // The new file carries the old program's permissions from SetUp; the mask removes the file
    // type bits.
    EXPECT_EQ(st.st_mode & 0777, 0751u);
    EXPECT_FALSE(QFileInfo::exists(NewApp()));
    EXPECT_EQ(Status(), Expected("msg_Finish"));
    // After the replacement the current version shown is the new one.
    EXPECT_EQ(Find<QLabel>("lActualVer")->text(), QStringLiteral("Current Version: 1.0.10 Build: 0"));
    EXPECT_EQ(Find<QLabel>("lPourcent")->text(), QStringLiteral("100%"));
    EXPECT_TRUE(Button()->isEnabled());
    // Nobody holds the resizer's lock, so the success message is the only dialog.
    ASSERT_EQ(dialogs.asked.size(), 1);
    EXPECT_EQ(dialogs.asked.first().text, Msg("msg_UpdateOk"));
    EXPECT_EQ(server.Requests(), QList<QByteArray>{"/Brimzel"});

    // Restart starts the new program and closes; closing removes the hand-off.
    window->btStartStopClick();
    EXPECT_EQ(started, QStringList{program});
    window.reset();
    EXPECT_FALSE(QFileInfo::exists(updater + QStringLiteral(".ini")));
    EXPECT_FALSE(QFileInfo::exists(updater + QStringLiteral(".diz")));
}

// The digest decides whether a download is right; the announced size only
// bounds how much is read (twice the size and 1 MiB more).
TEST_F(UpdaterWindowTest, TheDigestDecidesTheAnnouncedSizeOnlyBoundsTheDownload)
{
    struct Case {
        const char *name;
        qint64 size;    // announced; -1: the body's own
        QString md5;    // expected; empty: the body's own
        qint64 body;    // bytes served; -1: newBuild
        bool installed;
    };
    const qint64 n = newBuild.size();
    const Case cases[] = {
        {"digest mismatch", -1, QStringLiteral("0123456789ABCDEF0123456789ABCDEF"), -1, false},
        {"announced one byte short", n - 1, QString(), -1, true},
        {"announced one byte over", n + 1, QString(), -1, true},
        {"announced ten bytes over", n + 10, QString(), -1, true},
        {"server sends twice the announced size", n / 2, QString(), -1, true},
        {"server sends far more than announced", 1000, QString(), 2 * 1000 + (1 << 20) + 1, false},
        {"no size announced", 0, QString(), -1, true},
    };
    const QByteArray saved = newBuild;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        newBuild = c.body < 0 ? saved : QByteArray(c.body, 'b');
        server.SetRoute("/Brimzel", newBuild);
        WriteFile(program, "old program");
        HandOff(QString(), c.size < 0 ? newBuild.size() : c.size, c.md5);
        Open();
        Update();
        if (c.installed) {
            EXPECT_EQ(Status(), Expected("msg_Finish"));
            EXPECT_EQ(Button()->text(), Msg("msg_Restart"));
            EXPECT_EQ(ReadAll(program), newBuild);
        } else {
            EXPECT_EQ(Status(), Expected("msg_ErrMD5"));
            EXPECT_EQ(Button()->text(), Msg("msg_btStart"));
            EXPECT_TRUE(Button()->isEnabled());
            EXPECT_EQ(ReadAll(program), "old program");
        }
        EXPECT_FALSE(QFileInfo::exists(NewApp()));
        // No private download is left behind either way.
        EXPECT_EQ(QDir(dir.filePath(QStringLiteral("tmp"))).entryList({QStringLiteral("*_new.tmp*")}, QDir::Files),
                  QStringList());
        window.reset();
    }
    newBuild = saved;
}

// What is installed is what was checked: a second updater that writes the
// download's name while this one waits for the resizer changes nothing.
TEST_F(UpdaterWindowTest, TheCheckedBytesAreTheInstalledBytes)
{
    HandOff();
    auto lock = std::make_unique<TInstanceLock>(QStringLiteral("Brimzel"), dir.filePath(QStringLiteral("run")));
    ASSERT_TRUE(lock->TryAcquire());
    dialogs.answer = [&](int shown) {
        if (shown == 1) {
            // The other updater's partial download, under the public name.
            WriteFile(NewApp(), "partial");
            lock.reset();
        }
        return mbOK;
    };
    Open();
    Update();
    EXPECT_EQ(Status(), Expected("msg_Finish"));
    EXPECT_EQ(ReadAll(program), newBuild);
    // The other updater's file is its own business.
    EXPECT_EQ(ReadAll(NewApp()), "partial");
}

// A download an updater left when it ended midway is removed by the next
// download; one still held, or just made, stays.
TEST_F(UpdaterWindowTest, AbandonedPrivateDownloadsAreRemoved)
{
    auto plant = [this](const char *suffix, qint64 ageSeconds) {
        const QString path = NewApp() + QLatin1String(suffix);
        WriteFile(path, "partial");
        const qint64 when = QDateTime::currentSecsSinceEpoch() - ageSeconds;
        const struct timeval times[2] = {{time_t(when), 0}, {time_t(when), 0}};
        ::utimes(QFile::encodeName(path).constData(), times);
        return path;
    };
    const QString abandoned = plant("-a1b2c3", 3600);
    const QString young = plant("-d4e5f6", 0);
    const QString held = plant("-g7h8i9", 3600);
    const QString other = plant("-toolongname", 3600);
    const int fd = ::open(QFile::encodeName(held).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);

    HandOff();
    Open();
    Update();
    EXPECT_EQ(ReadAll(program), newBuild);
    EXPECT_FALSE(QFileInfo::exists(abandoned));
    EXPECT_TRUE(QFileInfo::exists(young));
    EXPECT_TRUE(QFileInfo::exists(held));
    EXPECT_TRUE(QFileInfo::exists(other));
    ::close(fd);
}

// A second updater of the same program file, while the first one runs, says
// so and does nothing.
TEST_F(UpdaterWindowTest, OneUpdaterAtATimePerProgramFile)
{
    HandOff();
    Open();
    auto first = std::move(window);
    ASSERT_FALSE(first->Blocked());
    Open();
    EXPECT_TRUE(window->Blocked());
    EXPECT_EQ(Status(), Expected("msg_UpdateRunning"));
    EXPECT_FALSE(Button()->isEnabled());
    window->btStartStopClick();
    window->show();
    ASSERT_TRUE(WaitUntil([this] { return !window->isVisible(); }));
    ASSERT_EQ(dialogs.asked.size(), 1);
    EXPECT_EQ(dialogs.asked.first().text, Msg("msg_UpdateRunning"));
    EXPECT_EQ(dialogs.asked.first().kind, TMsgDlgType::mtInformation);
    EXPECT_TRUE(server.Requests().isEmpty());

    // The same file by another path is the same program; another file is not.
    EXPECT_EQ(TfmMainUpdater::UpdateLockName(program),
              TfmMainUpdater::UpdateLockName(dir.filePath(QStringLiteral("app/../app/Brimzel"))));
    EXPECT_NE(TfmMainUpdater::UpdateLockName(program), TfmMainUpdater::UpdateLockName(program + QStringLiteral("2")));

    // Once the first has gone, an updater may start.
    window.reset();
    first.reset();
    HandOff();
    Open();
    EXPECT_FALSE(window->Blocked());
    Update();
    EXPECT_EQ(ReadAll(program), newBuild);
}

TEST_F(UpdaterWindowTest, StopDuringTheTransfer)
{
    TLoopbackRoute slow;
    slow.Body = QByteArray(400 * 1024, 's');
    // 400 KB in pieces of 4 KB is 100 pieces; at 20 ms each the transfer takes about two seconds,
    // long enough to be stopped midway.
    slow.PieceBytes = 4096;
    slow.PieceDelayMs = 20;
    server.SetRoute("/Brimzel", slow);
    // Size and digest follow the slow body, so cancelling is the only reason for the download to
    // fail.
    newBuild = slow.Body;
    HandOff();
    Open();
    // Clicked directly, since Update would wait for the end of the run.
    window->btStartStopClick();
    EXPECT_EQ(Button()->text(), Msg("msg_btStop"));
    EXPECT_FALSE(Find<QPushButton>("btQuit")->isEnabled());
    // Progress is shown while the transfer runs.
    ASSERT_TRUE(WaitUntil([this] { return Status().contains(QStringLiteral("Ko/sec")); }));
    window->btStartStopClick();
    ASSERT_TRUE(WaitUntil([this] { return Button()->text() == Msg("msg_btStart"); }));
    EXPECT_EQ(Status(), Expected("msg_StateCancel"));
    EXPECT_EQ(Status(), QStringLiteral("State update: Download canceled"));
    // The part already received is deleted, so a later run cannot take it for a finished download.
    EXPECT_FALSE(QFileInfo::exists(NewApp()));
    EXPECT_EQ(ReadAll(program), "old program");
    EXPECT_TRUE(Find<QPushButton>("btQuit")->isEnabled());
}

TEST_F(UpdaterWindowTest, WaitsForTheResizerToEnd)
{
    HandOff();
    // The same folder that Open passes as RuntimeFolder, so the window finds this lock held as if
    // the resizer were running. It lives in a pointer so that a dialog answer can release it.
    auto lock = std::make_unique<TInstanceLock>(QStringLiteral("Brimzel"), dir.filePath(QStringLiteral("run")));
    ASSERT_TRUE(lock->TryAcquire());
    // First Cancel: back to ready, the download kept.
    dialogs.answer = [](int) { return mbCancel; };
    Open();
    Update();
    ASSERT_EQ(dialogs.asked.size(), 1);
    EXPECT_EQ(dialogs.asked.first().title, DialogTexts::Text(QStringLiteral("lng_MsgDlgConfirm")));
    EXPECT_EQ(dialogs.asked.first().text, Msg("msg_StopBeforeContinue"));
    EXPECT_EQ(dialogs.asked.first().buttons, mbOK | mbCancel);
    EXPECT_EQ(Button()->text(), Msg("msg_btStart"));
    EXPECT_TRUE(QFileInfo::exists(NewApp()));
    EXPECT_EQ(ReadAll(program), "old program");

    // Then OK while it still runs (asked again), and OK once it has ended.
    // The valid download is reused: no second request.
    dialogs.asked.clear();
    // The list was just cleared, so counting restarts at 1. The first OK finds the lock still held
    // and brings the question back; the second releases it before answering, and the replacement
    // goes ahead. The third dialog is the success message.
    dialogs.answer = [&lock](int shown) {
        if (shown == 2)
            lock.reset();
        return mbOK;
    };
    window->btStartStopClick();
    ASSERT_TRUE(WaitUntil([this] { return Button()->text() == Msg("msg_Restart"); }));
    EXPECT_EQ(dialogs.asked.size(), 3); // two waits and the success message
    EXPECT_EQ(ReadAll(program), newBuild);
    EXPECT_EQ(server.RequestCount("/Brimzel"), 1);
}

TEST_F(UpdaterWindowTest, FailedMoveKeepsTheOldProgram)
{
    // The program's path is a folder: the rename cannot happen.
    QFile::remove(program);
    // The folder is not empty, so a file cannot be renamed over it.
    QDir().mkpath(program + QStringLiteral("/inside"));
    HandOff();
    Open();
    Update();
    EXPECT_EQ(Status(), Expected("msg_ErrMove"));
    EXPECT_FALSE(QFileInfo::exists(NewApp()));
    EXPECT_TRUE(QFileInfo(program).isDir());
    // Hidden entries are listed too, so a temporary copy left beside the program would be noticed.
    EXPECT_EQ(QDir(QFileInfo(program).absolutePath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Brimzel")});
}

TEST_F(UpdaterWindowTest, WindowClosedDuringTheDownload)
{
    TLoopbackRoute slow;
    slow.Body = QByteArray(200 * 1024, 's');
    slow.PieceBytes = 4096;
    // 50 pieces at 10 ms each: about half a second in which to close the window.
    slow.PieceDelayMs = 10;
    server.SetRoute("/Brimzel", slow);
    newBuild = slow.Body;
    HandOff();
    Open();
    window->show();
    window->btStartStopClick();
    // The window accepts a close while the worker runs.
    EXPECT_TRUE(window->ReadyToClose());
    ASSERT_TRUE(WaitUntil([this] { return Status().contains(QStringLiteral("Ko/sec")); }));
    window.reset();
    // The worker goes on alone; none of its steps reaches the dead window.
    ASSERT_TRUE(WaitUntil([] { return TTDown::Active() == nullptr; }));
    // One more turn of the loop delivers whatever the worker queued last; a call still aimed at
    // the destroyed window would show here.
    QCoreApplication::processEvents();
    EXPECT_EQ(ReadAll(program), "old program");
}

TEST_F(UpdaterWindowTest, NoServerIsADamagedFile)
{
    HandOff();
    // Replaces the .ini just written and keeps its .diz. Size and digest are left out, and the
    // address is a loopback port other than the test server's.
    WriteFile(updater + QStringLiteral(".ini"),
              "[Main]\r\nActualVer=1.0.4.281\r\nNewVer=1.0.10.0\r\nFileToDown=http://127.0.0.1:1/x\r\nLanguage=en\r\n"
              "OldFilePath="
                  + QFile::encodeName(program) + "\r\n");
    Open();
    Update();
    // A failed connection ends with the same message as a failed check.
    EXPECT_EQ(Status(), Expected("msg_ErrMD5"));
    EXPECT_EQ(ReadAll(program), "old program");
}

TEST_F(UpdaterWindowTest, DownloadThatCannotBeWrittenShowsTheErrorFace)
{
    // A folder with content where the download goes: it cannot be created.
    QDir().mkpath(NewApp() + QStringLiteral("/inside"));
    HandOff();
    Open();
    Update();
    EXPECT_EQ(Status(), Expected("msg_UnknowError"));
    EXPECT_EQ(Button()->text(), Msg("msg_btStart"));
    // This error comes through PlainMessage, not Message, so it lands in the other list.
    ASSERT_EQ(dialogs.plain.size(), 1);
    EXPECT_TRUE(dialogs.plain.first().startsWith(QStringLiteral("EBrimzel error, with message: Cannot create file")));
    EXPECT_EQ(ReadAll(program), "old program");
}

TEST_F(UpdaterWindowTest, FrenchFromTheHandOff)
{
    HandOff();
    // Upper-case FR also checks that the language code is matched in any letter case.
    WriteFile(updater + QStringLiteral(".ini"),
              ReadAll(updater + QStringLiteral(".ini")).replace("Language=en", "Language=FR"));
    Open();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Mise \u00E0 jour par Internet"));
    EXPECT_EQ(Button()->text(), QStringLiteral("Mettre \u00E0 jour"));
    EXPECT_EQ(Find<QLabel>("lNewVer")->text(), QStringLiteral("Nouvelle version : 1.0.10 Build : 0"));
    window.reset();
    // Back to English for the other tests.
    HandOff();
    Open();
}

} // namespace
