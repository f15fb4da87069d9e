// SPDX-License-Identifier: GPL-3.0-or-later
// An update from end to end: a copy of the real Brimzel in a folder of its
// own, an update server on loopback announcing a newer version, "Check now"
// answered Yes in the window; the embedded freshen is written out and started,
// downloads the second build, checks it, waits for the first program to end,
// replaces the program file and starts the new build.
#include "app/fmMain.h"
#include "platform/InstanceLock.h"
#include "platform/ProgramVersion.h"
#include "platform/SafeFiles.h"
#include "update/ThreadUpdater.h"
#include "update/UpdateProtocol.h"
#include "updater/UpdaterDialogs.h"

#include "../app/AppTestSupport.h"
#include "../support/LoopbackHttpServer.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WaitUntil(const std::function<bool()> &done, int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Processes whose program file lies in `folder` (also one replaced since).
QList<pid_t> ProcessesIn(const QString &folder)
{
    QList<pid_t> found;
    const QString prefix = QFileInfo(folder).canonicalFilePath() + QLatin1Char('/');
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        if (!number || pid == ::getpid())
            continue;
        const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
        if (exe.startsWith(prefix))
            found.append(pid);
    }
    return found;
}

void EndProcessesIn(const QString &folder)
{
    for (pid_t pid : ProcessesIn(folder))
        ::kill(pid, SIGKILL);
    WaitUntil([&folder] { return ProcessesIn(folder).isEmpty(); }, 5000);
}

// The running version with its build part one higher.
QString NextVersion()
{
    QStringList parts = ReadFileVersion().split(QLatin1Char('.'));
    parts.last() = QString::number(parts.last().toInt() + 1);
    return parts.join(QLatin1Char('.'));
}

class UpdateEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        for (const char *sub : {"app", "tmp", "run", "config"}) {
            const QString path = dir.filePath(QString::fromLatin1(sub));
            ASSERT_TRUE(QDir().mkpath(path));
            ::chmod(QFile::encodeName(path).constData(), 0700);
        }
        saved = {{"TEMP", qgetenv("TEMP")},
                 {"XDG_RUNTIME_DIR", qgetenv("XDG_RUNTIME_DIR")},
                 {"XDG_CONFIG_HOME", qgetenv("XDG_CONFIG_HOME")},
                 {"BRIMZEL_WEBSITE", qgetenv("BRIMZEL_WEBSITE")},
                 {kUpdaterScriptVariable, qgetenv(kUpdaterScriptVariable)}};
        qputenv("TEMP", QFile::encodeName(dir.filePath(QStringLiteral("tmp"))));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.filePath(QStringLiteral("run"))));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("config"))));
        qputenv("BRIMZEL_WEBSITE", server.Base().toLatin1());
        // freshen answers its own dialogs: it runs offscreen like this test.
        qputenv(kUpdaterScriptVariable, "1");
    }
    void TearDown() override
    {
        EndProcessesIn(dir.filePath(QStringLiteral("app")));
        EndProcessesIn(dir.filePath(QStringLiteral("tmp")));
        SetUpdateEnvironment({});
        for (const auto &[name, value] : saved) {
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
    }

    QTemporaryDir dir;
    TLoopbackHttpServer server;
    std::vector<std::pair<const char *, QByteArray>> saved;
};

// Where the installed program is: a plain path, and one whose folder the
// hand-off file's code page cannot hold with a name that has dots.
struct ProgramPlace {
    const char *name;
    const char *program; // below the test folder
    const char *updater; // below the temporary folder
    friend void PrintTo(const ProgramPlace &row, std::ostream *os) { *os << row.name; }
};

class UpdateEndToEndPlaces : public UpdateEndToEnd, public ::testing::WithParamInterface<ProgramPlace> {};

TEST_P(UpdateEndToEndPlaces, CheckNowDownloadsVerifiesWaitsReplacesAndRestarts)
{
    // The installed program: a copy of the real build.
    const QString program = dir.filePath(QString::fromUtf8(GetParam().program));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(program).absolutePath()));
    ASSERT_TRUE(QFile::copy(QStringLiteral(BRIMZEL_PROGRAM), program));
    ::chmod(QFile::encodeName(program).constData(), 0755);
    const QByteArray firstBuild = ReadAll(program);
    // The second build: the same program with other bytes at its end, which
    // the loader ignores.
    const QByteArray secondBuild = firstBuild + QByteArray("\nsecond build\n");
    const QString md5 =
        QString::fromLatin1(QCryptographicHash::hash(secondBuild, QCryptographicHash::Md5).toHex());

    const QByteArray versionQuery = "/update/getinfo.php?infosver=brimzel";
    server.SetRoute(versionQuery, NextVersion().toLatin1() + "\r\n");
    server.SetRoute("/update/getinfo.php?infosupd=brimzel",
                    QStringLiteral("x#%1#x#%2/files/Brimzel#x#%3#x#%4#x#Brimzel#x#x#x#x#x#comment#Version %1\r\n"
                                   "End to end.\r\n")
                        .arg(NextVersion(), server.Base())
                        .arg(secondBuild.size())
                        .arg(md5)
                        .toLatin1());
    server.SetRoute("/files/Brimzel", secondBuild);

    TUpdateEnvironment env;
    env.ProgramFile = program;
    SetUpdateEnvironment(env);

    // This test plays the running first program: it holds the lock.
    auto lock = std::make_unique<TInstanceLock>(QStringLiteral("Brimzel"));
    ASSERT_TRUE(lock->TryAcquire());

    // The automatic check is off, so "Check now" is the only question.
    const QString conf = dir.filePath(QStringLiteral("configuration.xml"));
    QFile confFile(conf);
    ASSERT_TRUE(confFile.open(QIODevice::WriteOnly));
    confFile.write("<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n<Configuration>\r\n"
                   "  <miCheckUpateAuto>FALSE</miCheckUpateAuto>\r\n</Configuration>\r\n");
    confFile.close();

    TLanguageManager languages(dir.filePath(QStringLiteral("app")), QStringLiteral(":/langs/Brimzel"));
    TScriptedDialogs dialogs;
    dialogs.Answers = {mbYes};
    TMainWindowOptions options;
    options.MainConfPath = conf;
    options.Dialogs = &dialogs;
    auto window = std::make_unique<TBrimzelMain>(languages, options);
    window->show();
    // The start-up check only cleans up; "Check now" is ignored until it ends.
    ASSERT_TRUE(WaitUntil([] { return TThreadUpdater::Running() == nullptr; }, 10000));
    EXPECT_TRUE(server.Requests().isEmpty());

    window->miCheckUpateNow->trigger();
    ASSERT_TRUE(WaitUntil([&] { return server.Completed("/files/Brimzel") == 1; }, 20000))
        << "freshen did not download the new build; requests: "
        << QString::fromLatin1(server.Requests().join(' ')).toStdString() << "; dialogs: "
        << (dialogs.Asked.isEmpty() ? std::string() : dialogs.Asked.last().Text.toStdString());
    ASSERT_EQ(dialogs.Asked.size(), 1);
    EXPECT_EQ(dialogs.Asked.first().Kind, TMsgDlgType::mtConfirmation);
    EXPECT_TRUE(dialogs.Asked.first().Text.contains(FormatVersionBuild(NextVersion())));
    const QString updater = dir.filePath(QStringLiteral("tmp/") + QString::fromUtf8(GetParam().updater));
    EXPECT_TRUE(QFileInfo::exists(updater));

    // While the first program runs, freshen waits and changes nothing.
    QTest::qWait(1000);
    EXPECT_EQ(ReadAll(program), firstBuild);

    // The first program ends.
    window->close();
    window.reset();
    lock.reset();

    ASSERT_TRUE(WaitUntil([&] { return ReadAll(program) == secondBuild; }, 30000))
        << "the program file was not replaced";
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(program).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    // Nothing but the program is left in its folder.
    EXPECT_EQ(QDir(QFileInfo(program).absolutePath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QFileInfo(program).fileName()});

    // freshen started the new build: it holds the lock, runs its own start-up
    // check against the server and removes the leftover updater.
    ASSERT_TRUE(WaitUntil([] { return TInstanceLock::IsLockHeld(QStringLiteral("Brimzel")); }, 30000))
        << "the new build did not start";
    EXPECT_FALSE(ProcessesIn(dir.filePath(QStringLiteral("app"))).isEmpty());
    EXPECT_TRUE(WaitUntil([&] { return server.RequestCount(versionQuery) == 2; }, 20000));
    EXPECT_TRUE(WaitUntil([&] { return !QFileInfo::exists(updater); }, 20000));
    // freshen ended and removed its hand-off files.
    EXPECT_TRUE(WaitUntil([&] { return !QFileInfo::exists(updater + QStringLiteral(".ini")); }, 10000));
    EXPECT_FALSE(QFileInfo::exists(updater + QStringLiteral(".diz")));
}

INSTANTIATE_TEST_SUITE_P(Places, UpdateEndToEndPlaces,
                         ::testing::Values(ProgramPlace{"plain", "app/Brimzel", "Brimzel_updater_tmp"},
                                           ProgramPlace{"cyrillic_folder_dotted_name",
                                                        "app/\u0424\u043E\u0442\u043E/Brimzel-1.0.0",
                                                        "Brimzel-1.0.0_updater_tmp"}),
                         [](const ::testing::TestParamInfo<ProgramPlace> &info) {
                             return std::string(info.param.name);
                         });

// Two updaters of one program: the second is started (a second "Check now",
// after the server announced yet another build) while the first waits for the
// resizer to end. The second says so and ends without downloading; the first
// installs exactly the bytes it checked.
TEST_F(UpdateEndToEnd, SecondFreshenWhileTheFirstWaitsChangesNothing)
{
    // A small program that ends at once when it is started again.
    const QString program = dir.filePath(QStringLiteral("app/Brimzel"));
    const QByteArray firstBuild = "#!/bin/sh\nexit 0\n";
    ASSERT_TRUE(WriteNewFile(program, firstBuild, 0755));
    const QByteArray secondBuild = firstBuild + "# second build\n";
    server.SetRoute("/files/Brimzel2", secondBuild);
    // Sent slowly: a download of it would still be under way when the first
    // updater goes on.
    TLoopbackRoute slow;
    slow.Body = firstBuild + "# third build\n" + QByteArray(400 * 1024, '#') + "\n";
    slow.PieceBytes = 8192;
    slow.PieceDelayMs = 40;
    server.SetRoute("/files/Brimzel3", slow);

    const QString updater = dir.filePath(QStringLiteral("tmp/Brimzel_updater_tmp"));
    // What the resizer writes for every update it starts.
    auto handOff = [&](const char *route, const QByteArray &build) {
        THandOffData data;
        data.ActualVer = ReadFileVersion();
        data.Update.NewVer = NextVersion();
        data.Update.FileToDown = server.Base() + QLatin1String(route);
        data.Update.FileSize = QString::number(build.size());
        data.Update.FileMD5 = QString::fromLatin1(QCryptographicHash::hash(build, QCryptographicHash::Md5).toHex());
        data.Language = QStringLiteral("en");
        data.OldFilePath = program;
        return WriteNewFile(updater, ReadAll(QStringLiteral(FRESHEN_PROGRAM)), 0700)
            && WriteNewFile(HandOffFilePath(updater), HandOffFileBytes(data), 0600)
            && WriteNewFile(ReleaseNotesFilePath(updater), "Version 2\r\n", 0600);
    };
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess first;
    QProcess second;
    for (QProcess *freshen : {&first, &second})
        freshen->setProcessEnvironment(env);

    // The resizer runs: the first updater downloads, checks and waits.
    auto lock = std::make_unique<TInstanceLock>(QStringLiteral("Brimzel"));
    ASSERT_TRUE(lock->TryAcquire());
    ASSERT_TRUE(handOff("/files/Brimzel2", secondBuild));
    first.start(updater, {});
    ASSERT_TRUE(first.waitForStarted(10000));
    ASSERT_TRUE(WaitUntil([&] { return server.Completed("/files/Brimzel2") == 1; }, 20000));

    // The second updater, written and started the way the resizer does it.
    ASSERT_TRUE(handOff("/files/Brimzel3", slow.Body));
    second.start(updater, {});
    ASSERT_TRUE(second.waitForStarted(10000));
    WaitUntil([&] { return second.state() == QProcess::NotRunning || server.RequestCount("/files/Brimzel3") > 0; },
              20000);
    // The resizer ends; the first updater goes on at once.
    lock.reset();
    EXPECT_TRUE(WaitUntil([&] { return first.state() == QProcess::NotRunning; }, 20000));
    EXPECT_TRUE(WaitUntil([&] { return second.state() == QProcess::NotRunning; }, 10000));
    for (QProcess *freshen : {&first, &second}) {
        if (freshen->state() != QProcess::NotRunning) {
            freshen->kill();
            freshen->waitForFinished(5000);
        }
    }

    const QByteArray firstLog = first.readAllStandardError();
    const QByteArray secondLog = second.readAllStandardError();
    EXPECT_EQ(ReadAll(program), secondBuild) << firstLog.toStdString();
    EXPECT_TRUE(firstLog.contains("Update succeeded!")) << firstLog.toStdString();
    EXPECT_EQ(server.RequestCount("/files/Brimzel3"), 0);
    EXPECT_TRUE(secondLog.contains("Another window is already updating this program.")) << secondLog.toStdString();
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    // No download is left behind, public or private.
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("tmp"))).entryList({QStringLiteral("*_new.tmp*")}, QDir::Files),
              QStringList());
}

} // namespace

namespace {

// freshen run by root replaces only a program file that root owns.
TEST(FreshenProgram, RootDoesNotUpdateAUsersProgram)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    QTemporaryDir dir;
    const QString updater = dir.filePath(QStringLiteral("Brimzel_updater_tmp"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(FRESHEN_PROGRAM), updater));
    const QString program = dir.filePath(QStringLiteral("Brimzel"));
    QFile file(program);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_EQ(::chown(QFile::encodeName(program).constData(), 65534, 65534), 0);
    QFile ini(updater + QStringLiteral(".ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Main]\r\nOldFilePath=" + QFile::encodeName(program) + "\r\nUpdateAtRun=1\r\n");
    ini.close();
    QProcess freshen;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    freshen.setProcessEnvironment(env);
    freshen.start(updater, {});
    ASSERT_TRUE(freshen.waitForFinished(20000));
    EXPECT_EQ(freshen.exitCode(), 2);
    EXPECT_TRUE(freshen.readAllStandardError().contains("refusing to run as root"));
}

} // namespace
