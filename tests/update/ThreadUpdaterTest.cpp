// SPDX-License-Identifier: GPL-3.0-or-later
// The update check thread end to end against a server on loopback: the
// version cases, the question, the hand-off files and the updater started.
#include "update/ThreadUpdater.h"

#include "i18n/DialogTexts.h"
#include "i18n/LangConsts.h"
#include "i18n/TextFormat.h"
#include "update/UpdateProtocol.h"

#include "../support/LoopbackHttpServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// The arguments of one UpdateMessage call. The field order matters: UpdateMessage fills the struct
// by position.
struct TShownMessage {
    QString title;
    QString text;
    TMsgDlgType kind;
    TMsgDlgButtons buttons;
    TMsgDlgBtn defaultButton;
};

// Takes the place of the window: it keeps what would have been shown and answers at once, so a
// check runs through without a user.
class TRecordingUi : public TUpdateCheckUi {
public:
    TMsgDlgBtn UpdateMessage(const QString &title, const QString &text, TMsgDlgType kind, TMsgDlgButtons buttons,
                             TMsgDlgBtn defaultButton) override
    {
        shown.append({title, text, kind, buttons, defaultButton});
        // `answer` goes to questions only. A notice gets mbOK, so setting mbYes in a test cannot
        // turn a notice into consent.
        return kind == TMsgDlgType::mtConfirmation ? answer : mbOK;
    }
    QList<TShownMessage> shown;
    TMsgDlgBtn answer = mbNo;
};

// A file that is missing or cannot be opened reads as empty, so comparing with expected bytes
// fails. To tell missing from empty, the tests use QFileInfo::exists.
QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The query string is part of the route: both requests go to the same page and differ only in the
// parameter name, infosver for the version and infosupd for the description.
const char kVersionQuery[] = "/update/getinfo.php?infosver=brimzel";
const char kDescriptionQuery[] = "/update/getinfo.php?infosupd=brimzel";

// GoogleTest makes a new fixture object for each test, so the folder, server, messages and started
// list begin empty. The environment variables and the update environment outlast the object, which
// is why SetUp sets them and TearDown takes them back.
class ThreadUpdaterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        tempFolder = dir.path() + QStringLiteral("/tmp");
        ASSERT_TRUE(QDir().mkpath(tempFolder));
        ::chmod(QFile::encodeName(tempFolder).constData(), 0700);
        // TEMP steers the updater and its hand-off files into this test's folder. The mode 0700
        // set above matters: SharedTempFolderIsNotUsed shows that a folder open to others is
        // passed over.
        qputenv("TEMP", QFile::encodeName(tempFolder));
        // Plain http is accepted here because the server is on loopback.
        qputenv("BRIMZEL_WEBSITE", server.Base().toLatin1());

        programFile = dir.path() + QStringLiteral("/app/Brimzel");
        QDir().mkpath(dir.path() + QStringLiteral("/app"));
        QFile program(programFile);
        ASSERT_TRUE(program.open(QIODevice::WriteOnly));
        program.write("old program");
        program.close();

        resource = dir.path() + QStringLiteral("/updater-bytes");
        QFile updater(resource);
        ASSERT_TRUE(updater.open(QIODevice::WriteOnly));
        // The literal is split because E is a hex digit and would otherwise be read as part of the
        // \x7F escape. The length 12 is that one byte plus the 11 characters of "ELF updater",
        // without the closing zero.
        updater.write(QByteArray("\x7F" "ELF updater", 12));
        updater.close();

        SetEnvironment(programFile);
        // The tests compare messages with LangConsts::Text and DialogTexts::Text, so the texts
        // must not depend on a language loaded earlier in the process.
        LangConsts::ResetMessages();
        DialogTexts::ResetDialogTexts();
    }
    void TearDown() override
    {
        // The StartProgram callback holds a pointer to this fixture, so it has to be gone before
        // the fixture is destroyed.
        SetUpdateEnvironment({});
        qunsetenv("TEMP");
        qunsetenv("BRIMZEL_WEBSITE");
    }

    // Sets up a check as if `program` were the running one. StartProgram notes the path and
    // reports success without running anything; a test needing a failed start sets its own
    // environment.
    void SetEnvironment(const QString &program)
    {
        TUpdateEnvironment env;
        env.ProgramFile = program;
        env.LocalVersion = QStringLiteral("1.0.4.281");
        env.UpdaterResource = resource;
        env.StartProgram = [this](const QString &path) {
            started.append(path);
            return true;
        };
        SetUpdateEnvironment(env);
    }

    // Sets both replies. Without a description the second one is empty, which is enough when the
    // version is not newer.
    void Serve(const QByteArray &version, const QByteArray &description = QByteArray())
    {
        server.SetRoute(kVersionQuery, version);
        server.SetRoute(kDescriptionQuery, description);
    }

    // Runs one check and waits for its end.
    void Check(bool updateAtStart, bool warnNoNew, bool waitBeforeStart = false)
    {
        // The language "fr" comes back as Language=fr in the hand-off file. `ui` receives the
        // messages and `owner` stands for the window they belong to.
        TThreadUpdater *thread = TThreadUpdater::Start(QString(), updateAtStart, warnNoNew, waitBeforeStart, false,
                                                       QStringLiteral("fr"), &ui, &owner);
        // A failed ASSERT here leaves only Check, not the calling test, which goes on to its own
        // expectations.
        ASSERT_NE(thread, nullptr);
        // Copied before the wait, because Ini(), Diz() and the tests need the name after the check
        // has ended.
        updaterName = thread->UpdaterName;
        WaitForEnd();
    }
    // Running() turning null marks the end of a check. The loop handles events in slices of up to
    // 20 ms, so work queued for this thread can run, and gives up after 15 s so that a stuck check
    // fails instead of hanging.
    static void WaitForEnd()
    {
        const QDeadlineTimer deadline(15000);
        while (TThreadUpdater::Running() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_EQ(TThreadUpdater::Running(), nullptr);
    }
    // The extension is added to the whole name, not put in place of what follows a dot:
    // Brimzel-1.0.0_updater_tmp gives Brimzel-1.0.0_updater_tmp.ini.
    QString Ini() const { return updaterName + QStringLiteral(".ini"); }
    QString Diz() const { return updaterName + QStringLiteral(".diz"); }

    QTemporaryDir dir;
    QString tempFolder;
    QString programFile;
    QString resource;
    QString updaterName;
    TLoopbackHttpServer server;
    TRecordingUi ui;
    QObject owner;
    // The paths handed to StartProgram, in order; empty means no updater was launched.
    QStringList started;
};

// A description reply: values at every second place between # signs, then the release notes after
// "comment#". The backslash before the apostrophe is part of the reply and is expected unchanged
// in the notes file.
const QByteArray kDescription = "x#1.0.10.0#x#https://files.example/Brimzel#x#3000000#x#"
                                "0123456789ABCDEF0123456789ABCDEF#x#Someone#x#someone@example.org#x#"
                                "https://www.example.org#x#comment#Version 1.0.10\r\nIt\\'s fixed.\r\n";

TEST_F(ThreadUpdaterTest, VersionCases)
{
    struct Case {
        const char *name;
        const char *remote;
        bool warnNoNew;
        const char *messageKey; // null: no message
    };
    const Case cases[] = {
        {"equal, Check now", "1.0.4.281", true, "msg_UpdMsgNoNew"},
        {"equal, at start", "1.0.4.281", false, nullptr},
        {"1.0.10.0 is newer", "1.0.10.0", false, "msg_UpdMsgNew"},
        {"1.0.3.999 is older", "1.0.3.999", true, "msg_UpdMsgNoNew"},
        {"2.0.0.0 is newer", "2.0.0.0\r\n", true, "msg_UpdMsgNew"},
        {"three numbers", "1.0.4", false, "msg_UpdMsgCheckFail"},
        {"not a number", "1.0.4.x", false, "msg_UpdMsgCheckFail"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared so that the size checked below counts this case's messages alone.
        ui.shown.clear();
        Serve(c.remote, kDescription);
        Check(true, c.warnNoNew);
        if (!c.messageKey) {
            EXPECT_TRUE(ui.shown.isEmpty());
            continue;
        }
        ASSERT_EQ(ui.shown.size(), 1);
        const TShownMessage &m = ui.shown.first();
        const QString key = QString::fromLatin1(c.messageKey);
        if (key == QLatin1String("msg_UpdMsgNew")) {
            EXPECT_EQ(m.text, FormatText(LangConsts::Text(key), {QStringLiteral("1.0.4 Build: 281"),
                                                                QStringLiteral("1.0.10 Build: 0")}));
            EXPECT_EQ(m.title, DialogTexts::Text(QStringLiteral("lng_MsgDlgConfirm")));
            EXPECT_EQ(m.kind, TMsgDlgType::mtConfirmation);
            EXPECT_EQ(m.buttons, mbYes | mbNo);
            // No is the default button, so the update needs a deliberate Yes.
            EXPECT_EQ(m.defaultButton, mbNo);
        } else {
            EXPECT_EQ(m.text, LangConsts::Text(key));
            EXPECT_EQ(m.title, DialogTexts::Text(QStringLiteral("lng_MsgDlgInformation")));
            EXPECT_EQ(m.kind, TMsgDlgType::mtInformation);
            EXPECT_EQ(m.buttons, TMsgDlgButtons(mbOK));
        }
    }
    // Answering No wrote nothing and started nothing.
    EXPECT_TRUE(started.isEmpty());
    // The name is the one kept from the last case. The program is the same in all cases, so this
    // covers the earlier ones too.
    EXPECT_FALSE(QFileInfo::exists(Ini()));
    EXPECT_FALSE(QFileInfo::exists(updaterName));
}

// The full path of an accepted update: version, description, question, then the updater copied,
// its two files written and the copy started.
TEST_F(ThreadUpdaterTest, YesWritesTheHandOffAndStartsTheUpdater)
{
    Serve("1.0.10.0", kDescription);
    ui.answer = mbYes;
    Check(true, false);
    ASSERT_EQ(ui.shown.size(), 1);
    // The name is the program's file name plus _updater_tmp, in the TEMP folder.
    EXPECT_EQ(updaterName, tempFolder + QStringLiteral("/Brimzel_updater_tmp"));
    EXPECT_EQ(started, QStringList{updaterName});
    EXPECT_EQ(ReadAll(updaterName), ReadAll(resource));
    EXPECT_TRUE(QFileInfo(updaterName).isExecutable());
    // The bytes are compared whole, so key order and CR LF line ends count. ActualVer and
    // OldFilePath come from the update environment, Language from Check, and NewVer to WebPage
    // from the description reply.
    EXPECT_EQ(ReadAll(Ini()), "[Main]\r\n"
                              "ActualVer=1.0.4.281\r\n"
                              "NewVer=1.0.10.0\r\n"
                              "FileToDown=https://files.example/Brimzel\r\n"
                              "FileSize=3000000\r\n"
                              "FileMD5=0123456789ABCDEF0123456789ABCDEF\r\n"
                              "Author=Someone\r\n"
                              "Mail=someone@example.org\r\n"
                              "WebPage=https://www.example.org\r\n"
                              "Skin=\r\n"
                              "Language=fr\r\n"
                              "OldFilePath="
                                  + QFile::encodeName(programFile) + "\r\nUpdateAtRun=1\r\n");
    // The notes lose the reply's last character and gain a CR LF.
    EXPECT_EQ(ReadAll(Diz()), "Version 1.0.10\r\nIt\\'s fixed.\r\r\n");
    // Hand-off files are readable by this user only.
    EXPECT_EQ(QFileInfo(Ini()).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
}

// A program name with dots keeps them in the updater's name and so in its
// hand-off files, which never take the name of a file of the user's; a path the
// code page cannot hold also goes whole into the hand-off file.
TEST_F(ThreadUpdaterTest, HandOffForDottedNamesAndPathsOutsideTheCodePage)
{
    struct Case {
        const char *name;
        QString program; // below the test folder
        QString updater;
        // Whether the hand-off file must also hold an OldFilePathUtf8 line.
        bool extraKey;
    };
    // The Cyrillic letters are in a folder, not in the file name, so the updater's name stays
    // plain and only the path needs the extra key.
    const Case cases[] = {
        {"dots in the name", QStringLiteral("app/Brimzel-1.0.0"), QStringLiteral("Brimzel-1.0.0_updater_tmp"), false},
        {"Cyrillic folder", QStringLiteral("\u0424\u043E\u0442\u043E/app/Brimzel"), QStringLiteral("Brimzel_updater_tmp"),
         true},
    };
    // Files of the user's that the old names would have taken.
    for (const char *mine : {"/Brimzel-1.ini", "/Brimzel-1.diz", "/Brimzel-1.0.ini"}) {
        // Cutting Brimzel-1.0.0_updater_tmp at its first dot would give Brimzel-1.ini and
        // Brimzel-1.diz, at its last dot Brimzel-1.0.ini. The files hold "mine" so that an
        // overwrite shows at the end.
        QFile file(tempFolder + QLatin1String(mine));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("mine");
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString program = dir.filePath(c.program);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(program).absolutePath()));
        // QFile::copy does not replace an existing file, so each case needs a program path of its
        // own.
        ASSERT_TRUE(QFile::copy(programFile, program));
        SetEnvironment(program);
        started.clear();
        Serve("1.0.10.0", kDescription);
        ui.answer = mbYes;
        Check(true, false);
        EXPECT_EQ(updaterName, tempFolder + QLatin1Char('/') + c.updater);
        EXPECT_EQ(started, QStringList{updaterName});
        const QByteArray ini = ReadAll(Ini());
        // OldFilePath is expected in both cases, in the form that fits the code page, even when
        // the UTF-8 line carries the full path as well.
        EXPECT_TRUE(ini.contains("\r\nOldFilePath=" + HandOffLegacyForm(program).toLatin1() + "\r\n"));
        // Comparing with `extraKey` checks both ways: the line must be there for the Cyrillic
        // folder and absent for the plain path.
        EXPECT_EQ(ini.contains("\r\nOldFilePathUtf8=" + OldFilePathUtf8Value(program) + "\r\n"), c.extraKey);
        EXPECT_TRUE(QFileInfo::exists(Diz()));
    }
    for (const char *mine : {"/Brimzel-1.ini", "/Brimzel-1.diz", "/Brimzel-1.0.ini"})
        EXPECT_EQ(ReadAll(tempFolder + QLatin1String(mine)), "mine") << mine;
}

// Long release notes: a description reply over 64 KiB is read whole (up to 1 MiB).
TEST_F(ThreadUpdaterTest, LongReleaseNotesAreRead)
{
    // 200 x 1024 is 204,800 characters, well over 64 KiB and well under the limit of 1 MiB.
    const QByteArray notes = QByteArray("Version 1.0.10\r\n") + QByteArray(200 * 1024, 'n') + "\r\nEnd.\r\n";
    // The 8 is the length of "comment#", so the items and the marker stay and the long notes take
    // the place of the short ones.
    const QByteArray description = kDescription.left(kDescription.indexOf("comment#") + 8) + notes;
    Serve("1.0.10.0", description);
    ui.answer = mbYes;
    Check(true, false);
    ASSERT_EQ(ui.shown.size(), 1);
    EXPECT_EQ(ui.shown.first().kind, TMsgDlgType::mtConfirmation);
    EXPECT_EQ(started, QStringList{updaterName});
    // Notes ending in CR LF lose the LF and then gain a CR LF, so the file ends in CR CR LF.
    EXPECT_EQ(ReadAll(Diz()), notes.left(notes.size() - 1) + "\r\n");
}

// A symbolic link already sits under the name the ini file will take. Opening that name for
// writing would follow the link and overwrite the file behind it, so the check has to put a new
// file in the link's place.
TEST_F(ThreadUpdaterTest, PlantedLinkIsReplacedNotFollowed)
{
    const QString victim = dir.path() + QStringLiteral("/victim");
    QFile v(victim);
    ASSERT_TRUE(v.open(QIODevice::WriteOnly));
    v.write("keep");
    v.close();
    ASSERT_TRUE(QFile::link(victim, tempFolder + QStringLiteral("/Brimzel_updater_tmp.ini")));
    Serve("1.0.10.0", kDescription);
    ui.answer = mbYes;
    Check(true, false);
    EXPECT_EQ(ReadAll(victim), "keep");
    EXPECT_FALSE(QFileInfo(Ini()).isSymLink());
    // The update still goes through: the link is replaced by a real hand-off file, not merely left
    // alone.
    EXPECT_TRUE(ReadAll(Ini()).startsWith("[Main]\r\n"));
}

TEST_F(ThreadUpdaterTest, SharedTempFolderIsNotUsed)
{
    // A TEMP open to others is not where hand-off files go.
    ::chmod(QFile::encodeName(tempFolder).constData(), 01777);
    Serve("1.0.4.281");
    // With the automatic check off the updater's name is still worked out, which is what this test
    // looks at.
    Check(false, false);
    // Another folder is chosen, but the last part of the name stays the same.
    EXPECT_FALSE(updaterName.startsWith(tempFolder));
    EXPECT_TRUE(updaterName.endsWith(QStringLiteral("/Brimzel_updater_tmp")));
}

TEST_F(ThreadUpdaterTest, PackageInstallIsReportedNotUpdated)
{
    // An installed layout: bin/Brimzel beside share/brimzel.
    QDir().mkpath(dir.filePath(QStringLiteral("prefix/bin")));
    // This folder marks the layout as installed; the program's bytes are the same as in the other
    // tests.
    QDir().mkpath(dir.filePath(QStringLiteral("prefix/share/brimzel")));
    const QString installed = dir.filePath(QStringLiteral("prefix/bin/Brimzel"));
    QFile::copy(programFile, installed);
    SetEnvironment(installed);
    Serve("1.0.10.0", kDescription);
    // Yes is ready to be given, so an empty `started` shows that the question was not asked, not
    // that it was declined.
    ui.answer = mbYes;
    Check(true, false);
    ASSERT_EQ(ui.shown.size(), 1);
    EXPECT_EQ(ui.shown.first().kind, TMsgDlgType::mtInformation);
    // The notice names both versions, in the same order as the question does.
    EXPECT_EQ(ui.shown.first().text,
              FormatText(LangConsts::Text(QStringLiteral("msg_UpdMsgPackage")),
                         {QStringLiteral("1.0.4 Build: 281"), QStringLiteral("1.0.10 Build: 0")}));
    EXPECT_TRUE(started.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(Ini()));
}

// Goes through the failures in the order a check can meet them: no usable version, a description
// too short, no server, and an updater that does not start. `warnNoNew` is false throughout, so
// none of the notices depends on it.
TEST_F(ThreadUpdaterTest, FailuresShowTheFailureNoticeEvenAtStart)
{
    struct Case {
        const char *name;
        QByteArray version;
        QByteArray description;
    };
    const Case cases[] = {
        {"no reply", "", ""},
        {"short description", "1.0.10.0", "x#1.0.10.0#x"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ui.shown.clear();
        Serve(c.version, c.description);
        Check(true, false);
        // A single message means that a bad description is found before the question is asked.
        ASSERT_EQ(ui.shown.size(), 1);
        EXPECT_EQ(ui.shown.first().text, LangConsts::Text(QStringLiteral("msg_UpdMsgCheckFail")));
    }
    // A server that is not there.
    qputenv("BRIMZEL_WEBSITE", "http://127.0.0.1:1");
    ui.shown.clear();
    Check(true, false);
    ASSERT_EQ(ui.shown.size(), 1);
    EXPECT_EQ(ui.shown.first().text, LangConsts::Text(QStringLiteral("msg_UpdMsgCheckFail")));
    // An updater that cannot be started.
    qputenv("BRIMZEL_WEBSITE", server.Base().toLatin1());
    // SetUpdateEnvironment takes a whole environment, so the values SetEnvironment would give are
    // repeated here, with a StartProgram that reports failure.
    TUpdateEnvironment env;
    env.ProgramFile = programFile;
    env.LocalVersion = QStringLiteral("1.0.4.281");
    env.UpdaterResource = resource;
    env.StartProgram = [](const QString &) { return false; };
    SetUpdateEnvironment(env);
    Serve("1.0.10.0", kDescription);
    ui.shown.clear();
    ui.answer = mbYes;
    Check(true, false);
    // The first message is the question answered with Yes, the second the notice that the start
    // failed.
    ASSERT_EQ(ui.shown.size(), 2);
    EXPECT_EQ(ui.shown.last().text, LangConsts::Text(QStringLiteral("msg_UpdMsgCheckFail")));
}

TEST_F(ThreadUpdaterTest, LeftoverUpdaterIsDeletedAfterTheWait)
{
    // UpdaterNameFor gives the name a check for this program will use, so the file stands for an
    // updater left behind by an earlier update.
    const QString leftover = TThreadUpdater::UpdaterNameFor(programFile);
    QFile file(leftover);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    Serve("1.0.10.0", kDescription);
    // Automatic check off: only the clean-up runs.
    Check(false, false, true);
    EXPECT_FALSE(QFileInfo::exists(leftover));
    // A newer version is on offer, so a request or a message would show that the clean-up had gone
    // on to a check.
    EXPECT_TRUE(server.Requests().isEmpty());
    EXPECT_TRUE(ui.shown.isEmpty());
}

// The third flag makes the check wait first, which leaves time to end it before it has done
// anything.
TEST_F(ThreadUpdaterTest, TerminationDuringTheWaitEndsQuietly)
{
    const QString leftover = TThreadUpdater::UpdaterNameFor(programFile);
    QFile file(leftover);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    Serve("1.0.10.0", kDescription);
    ASSERT_NE(TThreadUpdater::Start(QString(), true, true, true, false, QStringLiteral("en"), &ui, &owner), nullptr);
    // "Check now" while a check runs is ignored.
    EXPECT_EQ(TThreadUpdater::Start(QString(), true, true, false, false, QStringLiteral("en"), &ui, &owner), nullptr);
    TThreadUpdater::TerminateRunning();
    WaitForEnd();
    // The leftover is deleted after the wait, so a check ended during the wait leaves it in place.
    EXPECT_TRUE(QFileInfo::exists(leftover));
    EXPECT_TRUE(server.Requests().isEmpty());
    EXPECT_TRUE(ui.shown.isEmpty());
}

// The owner is destroyed while the check runs. The question then has no window to belong to and
// counts as answered with No, although `ui` would say Yes.
TEST_F(ThreadUpdaterTest, NoWindowMeansNo)
{
    Serve("1.0.10.0", kDescription);
    ui.answer = mbYes;
    auto gone = std::make_unique<QObject>();
    ASSERT_NE(TThreadUpdater::Start(QString(), true, false, false, false, QStringLiteral("en"), &ui, gone.get()),
              nullptr);
    // No events are handled between Start and this line, so the owner is gone before WaitForEnd
    // lets queued work run.
    gone.reset();
    WaitForEnd();
    EXPECT_TRUE(ui.shown.isEmpty());
    EXPECT_TRUE(started.isEmpty());
}

} // namespace
