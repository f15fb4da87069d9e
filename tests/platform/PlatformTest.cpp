#include "platform/HandOff.h"
#include "platform/InstanceLock.h"
#include "platform/UserFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Runs the client on a thread while this thread serves events, as the
// running instance's event loop would.
template <class F>
auto WhileServing(F client)
{
    std::atomic<bool> done{false};
    decltype(client()) result{};
    std::thread t([&] {
        result = client();
        done = true;
    });
    QElapsedTimer timer;
    timer.start();
    while (!done && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    t.join();
    // A client that only connects may be gone before the server has taken
    // its connection: let the event loop catch up.
    timer.restart();
    while (timer.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return result;
}

} // namespace

TEST(InstanceLock, OnlyOneHolderAndReleasedWithIt)
{
    QTemporaryDir dir;
    {
        TInstanceLock first(QStringLiteral("Brimzel"), dir.path());
        ASSERT_TRUE(first.TryAcquire());
        TInstanceLock second(QStringLiteral("Brimzel"), dir.path());
        EXPECT_FALSE(second.TryAcquire());
        EXPECT_TRUE(TInstanceLock::IsLockHeld(QStringLiteral("Brimzel"), dir.path()));
    }
    // The file stays behind, as after a crash; it must not block the next start.
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("Brimzel.lock"))));
    EXPECT_FALSE(TInstanceLock::IsLockHeld(QStringLiteral("Brimzel"), dir.path()));
    TInstanceLock next(QStringLiteral("Brimzel"), dir.path());
    EXPECT_TRUE(next.TryAcquire());
}

TEST(HandOff, CommandLineAndWorkingFolderArrive)
{
    QTemporaryDir dir;
    const QString path = HandOffSocketPath(QStringLiteral("Brimzel"), dir.path());
    // A socket file left by a crashed instance.
    {
        THandOffServer stale(path);
        ASSERT_TRUE(stale.Listen());
    }
    THandOffServer server(path);
    ASSERT_TRUE(server.Listen());
    QStringList received;
    int activations = 0;
    QObject::connect(&server, &THandOffServer::ActivateRequested, [&] { ++activations; });
    server.OnCommandLine = [&](const QString &line, const QString &folder) {
        received << line << folder;
        return true;
    };
    const QString line = QStringLiteral("\"/usr/bin/Brimzel\" \"photo é.jpg\" /start");
    EXPECT_TRUE(WhileServing([&] { return SendHandOff(path, line, QStringLiteral("/home/u/pics")); }));
    EXPECT_EQ(received, (QStringList{line, QStringLiteral("/home/u/pics")}));
    EXPECT_EQ(activations, 1);

    // Without arguments nothing is sent, but the window still comes forward.
    received.clear();
    EXPECT_FALSE(WhileServing([&] { return SendHandOff(path, QString(), QStringLiteral("/x")); }));
    EXPECT_TRUE(received.isEmpty());
    EXPECT_EQ(activations, 2);

    // Another tag is refused.
    EXPECT_FALSE(WhileServing([&] { return SendHandOff(path, QStringLiteral("x y"), QString(), 667); }));
    EXPECT_TRUE(received.isEmpty());
}

TEST(HandOff, OtherUsersAreRefused)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to speak as another user";
    QTemporaryDir dir;
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    const QString path = dir.filePath(QStringLiteral("Brimzel.socket"));
    THandOffServer server(path);
    ASSERT_TRUE(server.Listen());
    ::chmod(QFile::encodeName(path).constData(), 0777);
    int calls = 0, activations = 0, refused = 0;
    QObject::connect(&server, &THandOffServer::PeerRefused, [&] { ++refused; });
    server.OnCommandLine = [&](const QString &, const QString &) { return ++calls > 0; };
    QObject::connect(&server, &THandOffServer::ActivateRequested, [&] { ++activations; });
    const int status = WhileServing([&] {
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (::setuid(65534) != 0)
                ::_exit(3);
            ::_exit(SendHandOff(path, QStringLiteral("a b"), QString()) ? 0 : 1);
        }
        int st = 0;
        ::waitpid(pid, &st, 0);
        return st;
    });
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(activations, 0);
    EXPECT_EQ(refused, 1);
}

TEST(UserFolders, TempFolderIsPrivateOrTheUsersChoice)
{
    QTemporaryDir dir;
    qputenv("TEMP", dir.path().toLocal8Bit());
    EXPECT_EQ(GetTempFolder(), dir.path() + QLatin1Char('/'));
    qputenv("TEMP", "/no/such/folder");
    const QString own = GetTempFolder();
    EXPECT_TRUE(own.endsWith(QStringLiteral("/brimzel-%1/").arg(::getuid()))) << own.toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(own).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    qunsetenv("TEMP");

    // A folder of that name that is open to others is not used.
    const QString open = dir.filePath(QStringLiteral("shared"));
    QDir().mkpath(open);
    ::chmod(QFile::encodeName(open).constData(), 0777);
    EXPECT_FALSE(EnsurePrivateFolder(open));
}
