// SPDX-License-Identifier: GPL-3.0-or-later
// The platform pieces of updates: the program's version, the web site
// setting, atomic replacement of a program file, and whether a program file
// may be replaced at all.
#include "platform/FileReplace.h"
#include "platform/ProgramInstall.h"
#include "platform/ProgramVersion.h"
#include "platform/SafeFiles.h"
#include "platform/WebSite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Gives an empty array both for an empty file and for one that cannot be opened, so comparing with
// non-empty bytes also proves that the file exists.
QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed ASSERT_TRUE in here only leaves this helper; the calling test runs on. The mode is set
// by chmod after closing, so the umask has no say in it.
void WriteFile(const QString &path, const QByteArray &bytes, mode_t mode = 0644)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    ::chmod(QFile::encodeName(path).constData(), mode);
}

// The mask 07777 keeps the set-id and sticky bits beside the nine permission bits, so a surviving
// 04000 is visible. If stat fails, the zeroed struct gives 0.
mode_t Mode(const QString &path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

TEST(ProgramVersion, FourPartsFromTheBuild)
{
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+\\.\\d+$")).match(ReadFileVersion()).hasMatch())
        << ReadFileVersion().toStdString();
}

TEST(WebSite, EnvironmentOverridesTheDefault)
{
    struct Case {
        const char *value;
        const char *address; // null: the default
    };
    // A value counts only as an http or https address with a host and at most a trailing slash,
    // which is dropped. A path, another scheme, a user name or a missing scheme gives the default,
    // as does an empty value.
    const Case cases[] = {
        {"", nullptr},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"https://mirror.example/", "https://mirror.example"},
        {"https://mirror.example/update", nullptr},
        {"ftp://mirror.example", nullptr},
        {"https://user@mirror.example", nullptr},
        {"mirror.example", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        qputenv("BRIMZEL_WEBSITE", c.value);
        EXPECT_EQ(WebSiteAddress(), c.address ? QString::fromLatin1(c.address) : DefaultWebSiteAddress());
    }
    qunsetenv("BRIMZEL_WEBSITE");
    EXPECT_EQ(WebSiteAddress(), DefaultWebSiteAddress());
}

// Each test gets a new fixture and with it an empty folder. SetUp only forms the two paths; a test
// creates the files it needs.
class FileReplaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        target = dir.filePath(QStringLiteral("Brimzel"));
        source = dir.filePath(QStringLiteral("download"));
    }
    // Hidden entries are listed too, so a helper file left behind by a replacement makes the
    // comparison fail. Sorting by name gives the expected lists a fixed order.
    QStringList Entries() const
    {
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    QTemporaryDir dir;
    QString target;
    QString source;
};

TEST_F(FileReplaceTest, KeepsTheOldPermissionBits)
{
    // 0751 is neither the source's 0600 nor the helper's default 0644, so finding it afterwards
    // shows that it came from the old target.
    WriteFile(target, "old", 0751);
    WriteFile(source, "new", 0600);
    QString error;
    ASSERT_TRUE(ReplaceFileAtomically(source, target, &error)) << error.toStdString();
    EXPECT_EQ(ReadAll(target), "new");
    EXPECT_EQ(Mode(target), 0751u);
    // Only the target is left: the source has been used up and no intermediate file remains.
    EXPECT_EQ(Entries(), QStringList{QStringLiteral("Brimzel")});
}

TEST_F(FileReplaceTest, SetIdBitsAreNotCarriedOver)
{
    // The old mode 04755 must come out as 0755: the permission bits are kept and the set-user-ID
    // bit is dropped.
    WriteFile(target, "old", 04755);
    WriteFile(source, "new");
    ASSERT_TRUE(ReplaceFileAtomically(source, target));
    EXPECT_EQ(Mode(target), 0755u);
}

TEST_F(FileReplaceTest, AcrossFilesystems)
{
    // /dev/shm is a memory filesystem on most systems; skip when it is not
    // another filesystem here.
    QTemporaryDir other(QStringLiteral("/dev/shm/brimzel-test-XXXXXX"));
    // Equal st_dev values mean one filesystem. Only with different ones does the case count,
    // because rename cannot move a file across filesystems and the bytes have to be copied.
    struct stat a {}, b {};
    if (!other.isValid() || ::stat(QFile::encodeName(dir.path()).constData(), &a) != 0
        || ::stat(QFile::encodeName(other.path()).constData(), &b) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second filesystem";
    const QString far = other.filePath(QStringLiteral("download"));
    WriteFile(target, "old", 0700);
    WriteFile(far, "new from far");
    ASSERT_TRUE(ReplaceFileAtomically(far, target));
    EXPECT_EQ(ReadAll(target), "new from far");
    EXPECT_EQ(Mode(target), 0700u);
    EXPECT_FALSE(QFileInfo::exists(far));
    EXPECT_EQ(Entries(), QStringList{QStringLiteral("Brimzel")});
}

TEST_F(FileReplaceTest, FailureLeavesEverythingInPlace)
{
    // A folder where the program file should be: the last step fails.
    QDir().mkpath(target + QStringLiteral("/x"));
    // A file cannot be renamed over a folder, so the replacement fails although the source is
    // fine. The source must survive with its content.
    WriteFile(source, "new");
    QString error;
    EXPECT_FALSE(ReplaceFileAtomically(source, target, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(QFileInfo(target).isDir());
    EXPECT_EQ(ReadAll(source), "new");
    EXPECT_EQ(Entries(), (QStringList{QStringLiteral("Brimzel"), QStringLiteral("download")}));

    // A missing source changes nothing either.
    WriteFile(dir.filePath(QStringLiteral("other")), "old");
    // Called without an error string, which is optional.
    EXPECT_FALSE(ReplaceFileAtomically(dir.filePath(QStringLiteral("none")), dir.filePath(QStringLiteral("other"))));
    EXPECT_EQ(ReadAll(dir.filePath(QStringLiteral("other"))), "old");
}

TEST(ProgramInstall, PackageInstallsAreNotReplaced)
{
    // No such file is created here, so the answer must not depend on whether it exists.
    EXPECT_EQ(ProgramInstallKind(QStringLiteral("/usr/bin/Brimzel")), TProgramInstall::piPackageManaged);
    QTemporaryDir dir;
    const QString own = dir.filePath(QStringLiteral("Brimzel"));
    WriteFile(own, "x", 0755);
    EXPECT_EQ(ProgramInstallKind(own), TProgramInstall::piReplaceable);

    // An installed layout: bin/Brimzel beside share/brimzel.
    QTemporaryDir prefix;
    // The file below is as writable as the one above; the share/brimzel folder beside bin is what
    // changes the answer.
    QDir().mkpath(prefix.filePath(QStringLiteral("bin")));
    QDir().mkpath(prefix.filePath(QStringLiteral("share/brimzel")));
    const QString installed = prefix.filePath(QStringLiteral("bin/Brimzel"));
    WriteFile(installed, "x", 0755);
    EXPECT_EQ(ProgramInstallKind(installed), TProgramInstall::piPackageManaged);

    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes everywhere";
    ::chmod(QFile::encodeName(dir.path()).constData(), 0555);
    // The file itself is still 0755; taking write permission from its folder alone turns
    // piReplaceable into piPackageManaged. In the next test the user's own file is 0555 as well,
    // and the answer is piReadOnlyCopy.
    EXPECT_EQ(ProgramInstallKind(own), TProgramInstall::piPackageManaged);
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
}

// A copy the user owns but made read-only is theirs, not a package's; a
// read-only copy someone else owns is left to whoever installed it. Checked
// as the unprivileged user "nobody" (root writes everywhere).
TEST(ProgramInstall, ReadOnlyOwnCopyIsNotAPackage)
{
    constexpr uid_t kNobody = 65534;
    const struct {
        const char *Name;
        bool Own;
        TProgramInstall Kind;
    } cases[] = {
        {"own copy", true, TProgramInstall::piReadOnlyCopy},
        {"someone else's", false, TProgramInstall::piPackageManaged},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // QTemporaryDir creates its folder with mode 0700, which the unprivileged user could not
        // enter; it is opened to 0755 below.
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("bin"));
        QDir().mkpath(folder);
        const QString program = folder + QStringLiteral("/Brimzel");
        WriteFile(program, "x", 0555);
        ::chmod(QFile::encodeName(folder).constData(), 0555);
        ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
        const uid_t user = ::geteuid() == 0 ? kNobody : ::geteuid();
        if (::geteuid() == 0) {
            // Only the program changes hands; the group id -1 leaves the group alone. Without this
            // the file stays root's, which makes it someone else's for the child.
            if (c.Own)
                ASSERT_EQ(::chown(QFile::encodeName(program).constData(), user, gid_t(-1)), 0);
        } else if (!c.Own) {
            // GTEST_SKIP leaves the whole test, not just this row, so the row that works without
            // root has to come first in the table.
            GTEST_SKIP() << "needs a file another user owns";
        }
        // Giving up root cannot be undone within a process, so a child does it and hands back the
        // kind as its exit status. That status holds 8 bits, so the enum values must stay within 0
        // to 255.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // _exit ends the child without running destructors, which would otherwise delete the
            // parent's temporary folder. A status of 100 means that setuid failed.
            if (::geteuid() == 0 && ::setuid(user) != 0)
                ::_exit(100);
            ::_exit(int(ProgramInstallKind(program)));
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The exit status means something only if the child ended by itself and not by a signal.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), int(c.Kind));
        ::chmod(QFile::encodeName(folder).constData(), 0755);
    }
}

TEST(ProgramInstall, RootDoesNotReplaceAUsersFile)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Brimzel"));
    WriteFile(file, "x", 0755);
    // Only the file is given away; its folder still belongs to root.
    ASSERT_EQ(::chown(QFile::encodeName(file).constData(), 65534, 65534), 0);
    EXPECT_EQ(ProgramInstallKind(file), TProgramInstall::piRefusedAsRoot);
}

TEST(SafeFiles, NewFileReplacesALinkAndUsesAPrivateFolder)
{
    QTemporaryDir dir;
    const QString victim = dir.filePath(QStringLiteral("victim"));
    WriteFile(victim, "keep");
    const QString planted = dir.filePath(QStringLiteral("planted"));
    // Opening this link for ordinary writing would follow it and overwrite the victim.
    // WriteNewFile has to put a new file in the link's place.
    ASSERT_TRUE(QFile::link(victim, planted));
    ASSERT_TRUE(WriteNewFile(planted, "mine", 0600));
    EXPECT_EQ(ReadAll(victim), "keep");
    EXPECT_EQ(ReadAll(planted), "mine");
    EXPECT_EQ(Mode(planted), 0600u);

    qputenv("TEMP", QFile::encodeName(dir.path()));
    ::chmod(QFile::encodeName(dir.path()).constData(), 0700);
    EXPECT_EQ(UpdaterTempFolder(), dir.path() + QLatin1Char('/'));
    ::chmod(QFile::encodeName(dir.path()).constData(), 01777);
    // With mode 01777 others may write to the folder TEMP names, so a different one must be
    // returned.
    const QString shared = UpdaterTempFolder();
    EXPECT_NE(shared, dir.path() + QLatin1Char('/'));
    struct stat st {};
    // lstat looks at the entry itself, so a link in place of the folder would show its own mode
    // and not that of its destination.
    ASSERT_EQ(::lstat(QFile::encodeName(shared).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
    EXPECT_EQ(st.st_uid, ::getuid());
    qunsetenv("TEMP");
}

} // namespace
