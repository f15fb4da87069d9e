// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppTestSupport.h"

#include "platform/HandOff.h"
#include "platform/InstanceLock.h"
#include "app/ProgramStart.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace {

// Runs `work` on another thread while this one serves the window's events.
template <typename F>
auto WhileServing(F work)
{
    // The explicit policy forces a real thread. A deferred task would never report ready, and the
    // loop below would spin forever.
    auto result = std::async(std::launch::async, work);
    // Waits at most 5 ms at a time and then serves events. The work is typically a hand-off that
    // needs an answer from this very thread, so a plain blocking wait would hold up its own reply.
    while (result.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Hands on the result of the work, or rethrows here an exception it ended with.
    return result.get();
}

// The running instance of these tests: the lock, the hand-off channel and a
// shown window, in a runtime folder of their own.
struct TFirstInstance : TShownWindow {
    // Must stay declared before the lock and the server, whose initialisers use its path. Members
    // are destroyed in reverse order, so both are gone before the folder is deleted.
    QTemporaryDir Runtime;
    TInstanceLock Lock{QStringLiteral("Brimzel"), Runtime.path()};
    THandOffServer Server{HandOffSocketPath(QStringLiteral("Brimzel"), Runtime.path())};
    int Activations = 0;

    TFirstInstance()
    {
        EXPECT_TRUE(Lock.TryAcquire());
        // The window's verdict on the command line is returned to the server. Tests that only
        // count calls replace this handler after construction.
        Server.OnCommandLine = [this](const QString &commandLine, const QString &workingFolder) {
            return Window->HandOffCommandLine(commandLine, workingFolder);
        };
        // Counted apart from command lines, because a start without arguments asks for activation
        // alone.
        QObject::connect(&Server, &THandOffServer::ActivateRequested, [this] { ++Activations; });
        EXPECT_TRUE(Server.Listen());
        QCoreApplication::processEvents();
    }

    // Starts the program as a second start and waits for it to end.
    QProcess::ExitStatus SecondStart(const QStringList &arguments, const QString &workingFolder, int &exitCode)
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Points the child at the fixture's folder, so it finds this lock and socket and not those
        // of a program the developer has open.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Runtime.path());
        // A second start must never open a window: without a display, any
        // attempt would abort the process.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(workingFolder);
        process.start(QStringLiteral(BRIMZEL_PROGRAM), arguments);
        EXPECT_TRUE(process.waitForStarted());
        // Alternates between serving events and waiting for the child. The child waits for this
        // process to answer, so a single long wait would stall both sides.
        while (process.state() != QProcess::NotRunning)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5), process.waitForFinished(5);
        // A start that only connects may be gone before this side has taken
        // its connection: let the event loop catch up.
        QElapsedTimer settle;
        settle.start();
        // Runs for the full half second even if nothing happens, because no event tells that
        // nothing more will come. The checks for zero calls rely on it.
        while (settle.elapsed() < 500)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // The exit code means something only when the returned status is NormalExit, so callers
        // check both.
        exitCode = process.exitCode();
        return process.exitStatus();
    }
};

} // namespace

TEST(ProgramStart, SecondStartHandsItsFilesToTheRunningWindow)
{
    TFirstInstance first;
    const QString elsewhere = first.File(QStringLiteral("elsewhere"));
    QDir().mkpath(elsewhere);
    const QString photo = WriteImage(elsewhere + QStringLiteral("/holiday photo.jpg"));

    int exitCode = -1;
    // A relative path names a file beside the second start.
    EXPECT_EQ(first.SecondStart({QStringLiteral("holiday photo.jpg")}, elsewhere, exitCode), QProcess::NormalExit);
    EXPECT_EQ(exitCode, 0);
    ASSERT_EQ(first.Window->lvFiles->topLevelItemCount(), 1);
    // Column 2 holds the full path. It matches only if the bare file name was joined to the second
    // start's working folder and not to this process's own.
    EXPECT_EQ(first.Window->lvFiles->topLevelItem(0)->text(2), photo);
    EXPECT_EQ(first.Activations, 1);
    // The running instance's own folder did not move.
    EXPECT_NE(QDir::currentPath(), elsewhere);
}

TEST(ProgramStart, SecondStartWithoutArgumentsOnlyRaisesTheWindow)
{
    TFirstInstance first;
    int calls = 0;
    // Replaces the window's handler with a counter that accepts everything, so a command line that
    // arrived by mistake would show up as a call.
    first.Server.OnCommandLine = [&calls](const QString &, const QString &) { return ++calls > 0; };
    int exitCode = -1;
    EXPECT_EQ(first.SecondStart({}, first.Dir.path(), exitCode), QProcess::NormalExit);
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(first.Activations, 1);
    EXPECT_EQ(first.Window->lvFiles->topLevelItemCount(), 0);
}

TEST(ProgramStart, MessagesWithAnotherTagAreRefused)
{
    TFirstInstance first;
    const QString photo = WriteImage(first.File(QStringLiteral("i.png")));
    const QString socket = HandOffSocketPath(QStringLiteral("Brimzel"), first.Runtime.path());
    const QString commandLine = QStringLiteral("Brimzel \"%1\"").arg(photo);
    // The last argument overrides the default tag. The message is otherwise the same as the
    // accepted one below, so the tag alone explains the refusal.
    EXPECT_FALSE(WhileServing([&] { return SendHandOff(socket, commandLine, QDir::currentPath(), 667); }));
    EXPECT_EQ(first.Window->lvFiles->topLevelItemCount(), 0);
    EXPECT_TRUE(WhileServing([&] { return SendHandOff(socket, commandLine, QDir::currentPath()); }));
    EXPECT_EQ(first.Window->lvFiles->topLevelItemCount(), 1);
}

TEST(ProgramStart, CommandLineRunWritesOutputsAndSavesTheConfiguration)
{
    QTemporaryDir dir;
    // A copy of the program in a folder of its own, so its main
    // configuration lands there.
    const QString program = dir.filePath(QStringLiteral("bin/Brimzel"));
    // QFile::copy does not create missing folders, so the target folder has to exist first.
    QDir().mkpath(dir.filePath(QStringLiteral("bin")));
    ASSERT_TRUE(QFile::copy(QStringLiteral(BRIMZEL_PROGRAM), program));
    // The copy must be executable by its owner, and writable permissions are set along with that.
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QDir().mkpath(dir.filePath(QStringLiteral("IN")));
    WriteImage(dir.filePath(QStringLiteral("IN/one.png")), 800, 600);
    WriteImage(dir.filePath(QStringLiteral("IN/two.jpg")), 300, 400);
    QTemporaryDir runtime;

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(dir.path());
    // The folder arguments are relative and resolve against the working directory set above, so IN
    // and OUT both lie in the temporary folder.
    process.start(program, {QStringLiteral("/dir=IN"), QStringLiteral("/output=OUT"), QStringLiteral("/onexists=2"),
                            QStringLiteral("/end=3"), QStringLiteral("/start")});
    // Nobody closes the window here: the process has to end by itself once the run is done. Two
    // minutes is the limit before the test gives up.
    ASSERT_TRUE(process.waitForFinished(120000)) << process.readAllStandardError().toStdString();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);

    // Both images are fitted into 640 x 480 with their proportions kept. 800 x 600 shrinks by 0.8
    // to 640 x 480; 300 x 400 grows by 480 / 400 = 1.2 to 360 x 480.
    EXPECT_EQ(QImage(dir.filePath(QStringLiteral("OUT/one.png"))).size(), QSize(640, 480));
    EXPECT_EQ(QImage(dir.filePath(QStringLiteral("OUT/two.jpg"))).size(), QSize(360, 480));
    QFile conf(dir.filePath(QStringLiteral("bin/configuration.xml")));
    ASSERT_TRUE(conf.open(QIODevice::ReadOnly));
    const QByteArray text = conf.readAll();
    // The relative OUT is saved as an absolute path with a closing delimiter.
    EXPECT_TRUE(text.contains("<eOutput>" + QDir::cleanPath(dir.filePath(QStringLiteral("OUT"))).toUtf8() + "/</eOutput>"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("<miOnFinishCloseApp>TRUE</miOnFinishCloseApp>"));
    EXPECT_TRUE(text.contains("<LvFilesCount>2</LvFilesCount>"));
}

// The running window is inside a dialog: a second start is answered at once
// and its files arrive when the dialog has closed.
TEST(ProgramStart, HandOffIsAnsweredAtOnceWhileADialogIsUp)
{
    TFirstInstance first;
    TBrimzelMain &w = *first.Window;
    w.AddFiles({WriteImage(first.File(QStringLiteral("a.png")))});
    const QString late = WriteImage(first.File(QStringLiteral("late.png")));
    const QString socket = HandOffSocketPath(QStringLiteral("Brimzel"), first.Runtime.path());
    bool answered = false;
    int listedDuringDialog = -1;
    // Called while the question is up, which makes it the place to act as a second start. The
    // sender runs on its own thread while this one keeps serving events inside the open dialog.
    first.Dialogs.OnMessage = [&](const QString &) {
        answered = WhileServing([&] {
            return SendHandOff(socket, QStringLiteral("Brimzel \"%1\"").arg(late), QDir::currentPath());
        });
        // Taken after the sender has its answer but before the dialog closes: the expected 1 is
        // a.png alone.
        listedDuringDialog = w.lvFiles->topLevelItemCount();
    };
    // No to clearing the list keeps a.png, so the final count is 1 + 1 = 2.
    first.Dialogs.Answers = {mbNo};
    w.BtClearClick();
    EXPECT_TRUE(answered);
    EXPECT_EQ(listedDuringDialog, 1);
    QElapsedTimer settle;
    settle.start();
    // Ends as soon as the second file is listed; the five seconds only bound a failure.
    while (w.lvFiles->topLevelItemCount() < 2 && settle.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(w.lvFiles->topLevelItemCount(), 2);
}

TEST(ProgramStart, HelpAndVersionPrintWithoutTouchingTheRunningInstance)
{
    TFirstInstance first;
    int calls = 0;
    first.Server.OnCommandLine = [&calls](const QString &, const QString &) { return ++calls > 0; };
    for (const char *option : {"--help", "--version"}) {
        SCOPED_TRACE(option);
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), first.Runtime.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(BRIMZEL_PROGRAM), {QString::fromLatin1(option)});
        ASSERT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitCode(), 0);
        const QByteArray out = process.readAllStandardOutput();
        // The std::string makes this compare characters; two plain char pointers would compare
        // addresses. The version output must start with the name and a space.
        EXPECT_TRUE(out.startsWith(option == std::string("--help") ? "Usage: Brimzel" : "Brimzel ")) << out.constData();
        QElapsedTimer settle;
        settle.start();
        // Gives a stray connection from the child time to arrive before the counters are checked
        // for zero.
        while (settle.elapsed() < 300)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(first.Activations, 0);
}

// Qt appends a display name to every window caption when one is set; the
// program sets none, so "Error" stays "Error".
TEST(ProgramStart, CaptionsCarryNoApplicationSuffix)
{
    // The application name is global to the process, so it is kept here and put back at the end
    // for the tests that follow.
    const QString name = QCoreApplication::applicationName();
    SetApplicationIdentity(QStringLiteral("1.2.3.4"));
    EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("Brimzel"));
    EXPECT_EQ(QCoreApplication::applicationVersion(), QStringLiteral("1.2.3.4"));
    // Not set: the display name follows the application name.
    QCoreApplication::setApplicationName(QStringLiteral("Other"));
    // Qt falls back to the application name while no display name is set. Had the identity call
    // set one, it would not change to Other here.
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QStringLiteral("Other"));
    QCoreApplication::setApplicationName(name);
}

// Docks group a window under the launcher whose id is the window's app id
// (Wayland) or whose StartupWMClass is its WM_CLASS class (X11: Qt takes the
// application name).
TEST(ProgramStart, WindowsCarryTheLaunchersIdentity)
{
    const QString name = QCoreApplication::applicationName();
    SetApplicationIdentity(QStringLiteral("1.2.3.4"));
    const QString id = QGuiApplication::desktopFileName();
    EXPECT_EQ(id, QStringLiteral("org.brimzel.Brimzel"));
    QFile launcher(QStringLiteral(BRIMZEL_SOURCE_DIR "/packaging/") + id + QStringLiteral(".desktop"));
    ASSERT_TRUE(launcher.open(QIODevice::ReadOnly | QIODevice::Text)) << launcher.fileName().toStdString();
    const QStringList lines = QString::fromUtf8(launcher.readAll()).split(QLatin1Char('\n'));
    EXPECT_TRUE(lines.contains(QStringLiteral("StartupWMClass=") + QCoreApplication::applicationName()));
    QCoreApplication::setApplicationName(name);
}
