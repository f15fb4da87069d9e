// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/HandOff.h"
#include "platform/InstanceLock.h"
#include "platform/UserFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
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

TEST(InstanceLock, AskingWhetherItIsHeldNeverKeepsAStartFromTakingIt)
{
    // Someone keeps asking (the updater waiting for the program to end, a
    // test): a program starting meanwhile must still become the first
    // instance, every time.
    QTemporaryDir dir;
    std::atomic<bool> stop{false};
    std::thread asker([&] {
        while (!stop.load())
            TInstanceLock::IsLockHeld(QStringLiteral("Brimzel"), dir.path());
    });
    int refused = 0;
    for (int i = 0; i < 3000; ++i) {
        TInstanceLock start(QStringLiteral("Brimzel"), dir.path());
        if (!start.TryAcquire())
            ++refused;
    }
    stop = true;
    asker.join();
    EXPECT_EQ(refused, 0);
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
    // The child of a threaded process may only make system calls (a lock held
    // by another thread at the fork stays held in the child), so it speaks the
    // frame's first bytes through a raw socket and waits for a yes.
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    std::memcpy(address.sun_path, native.constData(), std::size_t(native.size()));
    const int status = WhileServing([&] {
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (::setuid(65534) != 0)
                ::_exit(3);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
                ::_exit(2);
            const char frame[16] = {16, 0, 0, 0, char(154), 2, 0, 0};
            if (::write(fd, frame, sizeof frame) < 0)
                ::_exit(1);
            char reply = 0;
            ::_exit(::read(fd, &reply, 1) == 1 && reply == 1 ? 0 : 1);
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

namespace {

// A raw client connection that sends nothing.
int ConnectIdle(const QString &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    std::memcpy(address.sun_path, native.constData(), std::size_t(native.size()));
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void Serve(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

int OpenDescriptors() { return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size()); }

} // namespace

// Idle peers cannot pile up: at most kHandOffMaxConnections are open at once
// and each is dropped after the idle time; a real start gets through after.
TEST(HandOff, IdleConnectionsAreBoundedAndTimeOut)
{
    QTemporaryDir dir;
    const QString path = HandOffSocketPath(QStringLiteral("Brimzel"), dir.path());
    THandOffServer server(path);
    server.SetIdleTimeout(400);
    ASSERT_TRUE(server.Listen());
    server.OnCommandLine = [](const QString &, const QString &) { return true; };

    std::vector<int> idle;
    int most = 0;
    for (int i = 0; i < kHandOffMaxConnections + 20; ++i) {
        idle.push_back(ConnectIdle(path));
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        most = std::max(most, server.OpenConnections());
    }
    Serve(100);
    most = std::max(most, server.OpenConnections());
    EXPECT_LE(most, kHandOffMaxConnections);
    EXPECT_GT(most, 0);
    Serve(900);
    EXPECT_EQ(server.OpenConnections(), 0);
    EXPECT_TRUE(WhileServing([&] { return SendHandOff(path, QStringLiteral("Brimzel x.jpg"), QStringLiteral("/")); }));
    for (int fd : idle)
        if (fd >= 0)
            ::close(fd);
}

// accept() failing at the descriptor limit pauses the server; it never stops
// listening, and answers again once descriptors are free.
TEST(HandOff, AcceptFailureNeverClosesTheServer)
{
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer runtime needs descriptors of its own under the lowered limit.
    GTEST_SKIP() << "descriptor limit test not run under AddressSanitizer";
#endif
    QTemporaryDir dir;
    const QString path = HandOffSocketPath(QStringLiteral("Brimzel"), dir.path());
    THandOffServer server(path);
    ASSERT_TRUE(server.Listen());
    int calls = 0;
    server.OnCommandLine = [&](const QString &, const QString &) {
        ++calls;
        return true;
    };

    rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    std::vector<int> clients;
    for (int i = 0; i < 6; ++i)
        clients.push_back(ConnectIdle(path));
    // Room for no further descriptor: every accept now fails.
    rlimit tight = saved;
    tight.rlim_cur = rlim_t(OpenDescriptors() + 1);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    Serve(300);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_TRUE(server.IsListening());
    for (int fd : clients)
        if (fd >= 0)
            ::close(fd);
    EXPECT_TRUE(WhileServing([&] { return SendHandOff(path, QStringLiteral("Brimzel y.jpg"), QStringLiteral("/")); }));
    EXPECT_EQ(calls, 1);
}

// Without XDG_RUNTIME_DIR and with our folder in the shared temporary folder
// taken (here: open to others), the runtime folder moves to the cache folder;
// a socket path is never put at the root.
TEST(UserFolders, TakenTemporaryFolderFallsBackToTheCacheFolder)
{
    QTemporaryDir dir;
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray savedTmp = qgetenv("TMPDIR");
    const QByteArray savedCache = qgetenv("XDG_CACHE_HOME");
    qunsetenv("XDG_RUNTIME_DIR");
    const QString tmp = dir.filePath(QStringLiteral("tmp"));
    QDir().mkpath(tmp);
    qputenv("TMPDIR", QFile::encodeName(tmp));
    const QString taken = tmp + QStringLiteral("/brimzel-%1").arg(::getuid());
    QDir().mkpath(taken);
    ::chmod(QFile::encodeName(taken).constData(), 0777);
    qputenv("XDG_CACHE_HOME", QFile::encodeName(dir.filePath(QStringLiteral("cache"))));

    const QString folder = UserRuntimeFolder();
    EXPECT_EQ(folder, dir.filePath(QStringLiteral("cache/brimzel-runtime")));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(HandOffSocketPath(QStringLiteral("Brimzel")), folder + QStringLiteral("/Brimzel.socket"));
    TInstanceLock lock(QStringLiteral("Brimzel"));
    EXPECT_TRUE(lock.TryAcquire());

    // No private folder at all: no socket path, and sending fails at once.
    qputenv("XDG_CACHE_HOME", "/dev/null/cache");
    EXPECT_EQ(UserRuntimeFolder(), QString());
    EXPECT_EQ(HandOffSocketPath(QStringLiteral("Brimzel")), QString());
    EXPECT_FALSE(SendHandOff(QString(), QStringLiteral("Brimzel a.jpg"), QStringLiteral("/")));

    auto restore = [](const char *name, const QByteArray &value) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    };
    restore("XDG_RUNTIME_DIR", savedRuntime);
    restore("TMPDIR", savedTmp);
    restore("XDG_CACHE_HOME", savedCache);
}
