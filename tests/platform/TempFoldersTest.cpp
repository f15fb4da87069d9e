// SPDX-License-Identifier: GPL-3.0-or-later
// Where the program puts its temporary files: only in a folder of this user
// that nobody else may write, and each running instance in a folder of its
// own that no other instance removes while it runs.
#include "platform/InstanceTemp.h"
#include "platform/UserFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

class TEnvironment {
public:
    TEnvironment(const char *name, const QByteArray &value) : FName(name), FOld(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~TEnvironment()
    {
        if (FOld.isNull())
            qunsetenv(FName);
        else
            qputenv(FName, FOld);
    }

private:
    const char *FName;
    QByteArray FOld;
};

TEST(TempFolders, SharedOrForeignTempIsNotUsed)
{
    struct Case {
        const char *name;
        int mode;      // -1: no folder at all
        bool foreign;  // owned by another user
        bool link;     // TEMP names a link to the folder
        bool used;
    };
    const Case cases[] = {
        {"own, closed to others", 0700, false, false, true},
        {"own, readable by others", 0755, false, false, true},
        {"a link to an own closed folder", 0700, false, true, true},
        {"own, writable by the group", 0770, false, false, false},
        {"world-writable and sticky, like /tmp", 01777, false, false, false},
        {"another user's", 0700, true, false, false},
        {"missing", -1, false, false, false},
    };
    QTemporaryDir system;
    const TEnvironment tmpdir("TMPDIR", QFile::encodeName(system.path()));
    const QString own = system.path() + QStringLiteral("/brimzel-%1/").arg(::getuid());
    int row = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.foreign && ::geteuid() != 0) {
            std::printf("skipped \"%s\": needs root to give a folder away\n", c.name);
            continue;
        }
        const QString folder = system.path() + QStringLiteral("/temp%1").arg(++row);
        if (c.mode >= 0) {
            ASSERT_TRUE(QDir().mkpath(folder));
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), mode_t(c.mode)), 0);
            if (c.foreign)
                ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
        }
        QString temp = folder;
        if (c.link) {
            temp = folder + QStringLiteral("-link");
            ASSERT_TRUE(QFile::link(folder, temp));
        }
        const TEnvironment env("TEMP", QFile::encodeName(temp));
        if (c.used) {
            EXPECT_EQ(GetTempFolder(), temp + QLatin1Char('/'));
        } else {
            EXPECT_EQ(GetTempFolder(), own);
            struct stat st {};
            ASSERT_EQ(::lstat(QFile::encodeName(own).constData(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0700u);
            EXPECT_EQ(st.st_uid, ::getuid());
        }
    }
}

// A child process plays another running instance: it makes its folder and
// then waits, or ends without removing it (as a crash does).
class TOtherInstance {
public:
    explicit TOtherInstance(const QString &parent)
    {
        int up[2];
        int down[2];
        if (::pipe(up) != 0 || ::pipe(down) != 0)
            return;
        FPid = ::fork();
        if (FPid == 0) {
            ::close(up[0]);
            ::close(down[1]);
            auto *folder = new TInstanceTempFolder(parent); // never freed: a crash removes nothing
            const QByteArray path = QFile::encodeName(folder->Path());
            if (::write(up[1], path.constData(), size_t(path.size())) < 0)
                ::_exit(1);
            ::close(up[1]);
            char byte = 0;
            (void)::read(down[0], &byte, 1);
            ::_exit(0);
        }
        ::close(up[1]);
        ::close(down[0]);
        FDown = down[1];
        char buffer[4096];
        qsizetype got = 0;
        for (ssize_t n; (n = ::read(up[0], buffer + got, sizeof buffer - size_t(got))) > 0;)
            got += n;
        ::close(up[0]);
        FPath = QFile::decodeName(QByteArray(buffer, got));
    }
    ~TOtherInstance() { End(); }
    QString Path() const { return FPath; }
    // The process ends without removing its folder.
    void End()
    {
        if (FPid <= 0)
            return;
        ::close(FDown);
        int status = 0;
        ::waitpid(FPid, &status, 0);
        FPid = -1;
    }

private:
    pid_t FPid = -1;
    int FDown = -1;
    QString FPath;
};

TEST(InstanceTempFolder, EachInstanceHasItsOwnAndOnlyADeadOnesIsRemoved)
{
    QTemporaryDir parent;
    const QString victim = parent.filePath(QStringLiteral("victim.txt"));
    WriteFile(victim, "keep");

    TOtherInstance other(parent.path());
    ASSERT_FALSE(other.Path().isEmpty());
    ASSERT_TRUE(other.Path().startsWith(parent.path() + QStringLiteral("/brimzel-run-")));
    // The other instance's help, and a link out of its folder.
    WriteFile(other.Path() + QStringLiteral("brimzel_help.qch"), "help");
    ASSERT_TRUE(QDir().mkpath(other.Path() + QStringLiteral(".brimzel_help/index")));
    ASSERT_TRUE(QFile::link(victim, other.Path() + QStringLiteral(".brimzel_help/index/link")));

    auto mine = std::make_unique<TInstanceTempFolder>(parent.path() + QLatin1Char('/'));
    ASSERT_FALSE(mine->Path().isEmpty());
    EXPECT_NE(mine->Path(), other.Path());
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(mine->Path()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Made while the other runs: its files stay.
    EXPECT_EQ(ReadAll(other.Path() + QStringLiteral("brimzel_help.qch")), "help");
    EXPECT_EQ(TInstanceTempFolder::RemoveAbandoned(parent.path()), 0);

    // Not instance folders of ours: a link of the name, another user's folder.
    const QString elsewhere = parent.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    WriteFile(elsewhere + QStringLiteral("/file"), "keep");
    ASSERT_TRUE(QFile::link(elsewhere, parent.filePath(QStringLiteral("brimzel-run-link"))));
    const QString foreign = parent.filePath(QStringLiteral("brimzel-run-foreign"));
    if (::geteuid() == 0) {
        ASSERT_TRUE(QDir().mkpath(foreign));
        ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
    }

    // The other instance ends without cleaning up: the next one removes its
    // folder, never what a link inside points to.
    other.End();
    EXPECT_EQ(TInstanceTempFolder::RemoveAbandoned(parent.path()), 1);
    EXPECT_FALSE(QFileInfo::exists(other.Path()));
    EXPECT_EQ(ReadAll(victim), "keep");
    EXPECT_EQ(ReadAll(elsewhere + QStringLiteral("/file")), "keep");
    EXPECT_TRUE(QFileInfo(parent.filePath(QStringLiteral("brimzel-run-link"))).isSymLink());
    if (::geteuid() == 0)
        EXPECT_TRUE(QFileInfo(foreign).isDir());
    EXPECT_TRUE(QFileInfo(mine->Path()).isDir());

    // Its own folder goes with the instance.
    const QString path = mine->Path();
    WriteFile(path + QStringLiteral("preview.jpg"), "x");
    mine.reset();
    EXPECT_FALSE(QFileInfo::exists(path));
}

// The process's folder follows TEMP and comes back when someone removed it.
TEST(InstanceTempFolder, OneForTheProcessInTheTempFolder)
{
    QTemporaryDir temp;
    const TEnvironment env("TEMP", QFile::encodeName(temp.path()));
    const QString folder = InstanceTempFolder();
    EXPECT_TRUE(folder.startsWith(temp.path() + QStringLiteral("/brimzel-run-"))) << folder.toStdString();
    EXPECT_TRUE(folder.endsWith(QLatin1Char('/')));
    EXPECT_EQ(InstanceTempFolder(), folder);
    ASSERT_TRUE(QDir(folder).removeRecursively());
    const QString again = InstanceTempFolder();
    EXPECT_NE(again, folder);
    EXPECT_TRUE(QFileInfo(again).isDir());

    QTemporaryDir other;
    const TEnvironment moved("TEMP", QFile::encodeName(other.path()));
    EXPECT_TRUE(InstanceTempFolder().startsWith(other.path() + QStringLiteral("/brimzel-run-")));
    // The folder in the earlier TEMP went when the new one was made.
    EXPECT_FALSE(QFileInfo::exists(again));
}

} // namespace
