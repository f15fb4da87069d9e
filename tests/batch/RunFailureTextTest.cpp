// SPDX-License-Identifier: GPL-3.0-or-later
// What a run says when the destination cannot take files or memory runs
// out: what happened, the path and the system's reason, before any image is
// read when it is the destination, never a library's raw text.
#include "BatchTestFolders.h"
#include "batch/BatchRun.h"

#include "i18n/LangConsts.h"
#include "imaging/Codecs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// An allocation of exactly this many bytes fails once, as under a memory
// limit: these definitions take the place of the standard ones in this test
// program (all of them, so that every block is taken and given back by the
// same pair), and do what those do as long as no test asks otherwise.
std::atomic<std::size_t> gFailAllocationOf{0};

namespace {

void *Allocate(std::size_t size) noexcept
{
    std::size_t failing = size;
    if (size != 0 && gFailAllocationOf.compare_exchange_strong(failing, 0))
        return nullptr;
    return std::malloc(size == 0 ? 1 : size);
}

void *AllocateOrThrow(std::size_t size)
{
    if (void *block = Allocate(size))
        return block;
    throw std::bad_alloc();
}

} // namespace

void *operator new(std::size_t size) { return AllocateOrThrow(size); }
void *operator new[](std::size_t size) { return AllocateOrThrow(size); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept { return Allocate(size); }
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept { return Allocate(size); }
void operator delete(void *block) noexcept { std::free(block); }
void operator delete[](void *block) noexcept { std::free(block); }
void operator delete(void *block, std::size_t) noexcept { std::free(block); }
void operator delete[](void *block, std::size_t) noexcept { std::free(block); }
void operator delete(void *block, const std::nothrow_t &) noexcept { std::free(block); }
void operator delete[](void *block, const std::nothrow_t &) noexcept { std::free(block); }

namespace {

class TQuietObserver : public TBatchObserver {
public:
    int Positions = 0;
    void ProgressMaximum(int) override {}
    void ProgressPosition(int) override { ++Positions; }
    void Information(const QString &) override {}
    TExistsAnswer AskExists(const QString &) override { return eaNo; }
    bool Cancelled() override { return false; }
};

class RunFailureText : public TBatchFolderTest {
protected:
    void SetUp() override
    {
        TBatchFolderTest::SetUp();
        Source = In + QStringLiteral("/photo.png");
        SavePngFile(TRasterImage(200, 150, ifTrueColor), Source);
        Job.Output.Resize = false;
        Job.Output.OutputFormat = ofBmp;
    }
    QString Text(const char *key) const { return LangConsts::Text(QLatin1String(key)); }
    QString Source;
};

} // namespace

// A destination that cannot be written or made is refused before the run
// reads anything, with the system's reason; checked as an unprivileged user
// (a test run as root drops to nobody in a child process), since the owner
// of every folder may write it.
TEST_F(RunFailureText, DestinationThatCannotTakeFilesIsRefusedFirst)
{
    const QString blocker = Dir.filePath(QStringLiteral("file"));
    QFile(blocker).open(QIODevice::WriteOnly);
    struct TRow {
        const char *Name;
        QString Folder;
        std::string Expected;
    };
    const TRow rows[] = {
        {"read-only folder", Out, (Text("msg_CannotWriteDir") + "\r\n" + Out + ": Permission denied").toStdString()},
        {"missing, in a read-only folder", Out + "new/",
         (Text("msg_CannotCreateDir") + "\r\n" + Out + "new/: Permission denied").toStdString()},
        {"a file in the way", blocker + "/sub/",
         (Text("msg_CannotCreateDir") + "\r\n" + blocker + "/sub/: Not a directory").toStdString()},
    };
    ::chmod(QFile::encodeName(Dir.path()).constData(), 0755);
    ::chmod(QFile::encodeName(In).constData(), 0755);
    ::chmod(QFile::encodeName(Source).constData(), 0644);
    ::chmod(QFile::encodeName(Out).constData(), 0555);
    for (const TRow &row : rows) {
        SCOPED_TRACE(row.Name);
        Job.OutputFolder = row.Folder;
        int pipe[2];
        ASSERT_EQ(::pipe(pipe), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipe[0]);
            if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
                ::_exit(10);
            TQuietObserver obs;
            const TRunResult r = RunBatch(Job, {Source}, obs, TRunOptions{1});
            const QByteArray text = r.ErrorText.toUtf8();
            (void)!::write(pipe[1], text.constData(), std::size_t(text.size()));
            ::_exit(r.Outcome == roFailed && obs.Positions == 0 ? 0 : 11);
        }
        ::close(pipe[1]);
        std::string text;
        char buffer[512];
        for (ssize_t got; (got = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
            text.append(buffer, std::size_t(got));
        ::close(pipe[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "10: could not drop to nobody, 11: the run did not fail at once";
        EXPECT_EQ(text, row.Expected);
    }
    ::chmod(QFile::encodeName(Out).constData(), 0755);
    EXPECT_EQ(QDir(Out).entryList(QDir::Files | QDir::Hidden), QStringList());
}

// Memory that runs out where no check sized it up front (here the buffer of
// the bitmap being written) is said as such, with the file and the system's
// reason, not as the library's "std::bad_alloc"; the old output stays.
TEST_F(RunFailureText, MemoryThatRunsOutIsSaidWithTheFile)
{
    const QString target = Out + QStringLiteral("photo.bmp");
    Job.OnExists = oeAutoErase;
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    // 54 bytes of headers and 150 rows of 600 bytes.
    gFailAllocationOf = 54 + 600 * 150;
    TQuietObserver obs;
    const TRunResult r = RunBatch(Job, {Source}, obs, TRunOptions{1});
    gFailAllocationOf = 0;
    EXPECT_EQ(r.Outcome, roFailed);
    EXPECT_EQ(r.ErrorText.toStdString(),
              (Text("msg_NotEnoughMemory") + "\r\n" + target + ": " + qt_error_string(ENOMEM)).toStdString());
    EXPECT_EQ(QDir(Out).entryList(QDir::Files | QDir::Hidden), QStringList{"photo.bmp"});
    QFile kept(target);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("old"));
}

// A folder below the destination that cannot be made (a file stands where
// it goes) fails the items written into it, with the reason.
TEST_F(RunFailureText, SubfolderThatCannotBeMadeFailsItsItems)
{
    QDir().mkpath(In + QStringLiteral("/a"));
    const QString inA = In + QStringLiteral("/a/photo.png");
    ASSERT_TRUE(QFile::rename(Source, inA));
    QDir().mkpath(In + QStringLiteral("/b"));
    SavePngFile(TRasterImage(20, 10, ifTrueColor), In + QStringLiteral("/b/other.png"));
    QFile blocker(Out + QStringLiteral("a"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Job.Processing.Subfolders = true;
    Job.Processing.ContinueOnError = true;
    // Both came with the folder "in", added with its subfolders.
    const QString other = In + QStringLiteral("/b/other.png");
    Job.MirrorRoots = {{inA, In + QLatin1Char('/')}, {other, In + QLatin1Char('/')}};
    TQuietObserver obs;
    const TRunResult r = RunBatch(Job, {inA, other}, obs, TRunOptions{2});
    EXPECT_EQ(r.Outcome, roCompleted);
    ASSERT_EQ(r.Failures.size(), 1);
    EXPECT_EQ(r.Failures.at(0).Path, inA);
    EXPECT_EQ(r.Failures.at(0).Error.toStdString(),
              (Text("msg_CannotCreateDir") + "\r\n" + Out + "a: Not a directory").toStdString());
    EXPECT_TRUE(QFile::exists(Out + QStringLiteral("b/other.bmp")));
}
