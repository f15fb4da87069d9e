// SPDX-License-Identifier: GPL-3.0-or-later
// The run engine against what an unlucky user or an attacker puts in its way:
// folders, pipes and devices in the list, truncated files, a thread limit,
// one file reached through two paths, files appearing at the target while the
// run goes, temporary files left by a killed run.
#include "BatchTestFolders.h"
#include "batch/BatchRun.h"

#include "batch/OutputFile.h"
#include "common/Error.h"
#include "imaging/Codecs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <functional>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The disk's answer to a flush, decided by the test: this definition takes the
// place of the C library's for the code linked into this test program.
std::atomic<int> gSyncError{0};
extern "C" int fdatasync(int fd)
{
    if (const int error = gSyncError.load()) {
        errno = error;
        return -1;
    }
    return int(::syscall(SYS_fdatasync, fd));
}

namespace {

class TRecordingObserver : public TBatchObserver {
public:
    QStringList Positions;
    std::function<void(int)> OnPosition;

    void ProgressMaximum(int) override {}
    void ProgressPosition(int position) override
    {
        Positions << QString::number(position);
        if (OnPosition)
            OnPosition(position);
    }
    void Information(const QString &) override {}
    TExistsAnswer AskExists(const QString &) override { return eaNo; }
    bool Cancelled() override { return false; }
};

void WriteImage(const QString &path, int w, int h, int seed = 0)
{
    QImage img(w, h, QImage::Format_RGB888);
    img.fill(qRgb(seed * 40 % 256, 90, 200));
    ASSERT_TRUE(img.save(path)) << path.toStdString();
}

QSize SizeOf(const QString &path)
{
    TRasterImage image;
    LoadPngFile(path, image);
    return {image.Width(), image.Height()};
}

QByteArray Contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class BatchHardening : public TBatchFolderTest {
protected:

    void SetUp() override
    {
        TBatchFolderTest::SetUp();
        Job.Output.Width = 40;
        Job.Output.Height = 30;
        Job.Output.OutputFormat = ofPng;
    }
    QStringList TemporaryFiles() const
    {
        return QDir(Out).entryList({QStringLiteral(".*.tmp")}, QDir::Files | QDir::Hidden);
    }
};

} // namespace

// A folder, a pipe and a link to an endless device named like images are
// skipped like missing files (no progress, no hang, no error).
TEST_F(BatchHardening, NonRegularSourcesAreSkippedWithoutProgress)
{
    WriteImage(In + QStringLiteral("/a.png"), 80, 60);
    WriteImage(In + QStringLiteral("/e.png"), 80, 60);
    ASSERT_TRUE(QDir().mkpath(In + QStringLiteral("/b.png")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(In + QStringLiteral("/c.png")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), In + QStringLiteral("/d.png")));
    const QStringList files = {In + QStringLiteral("/a.png"), In + QStringLiteral("/b.png"),
                               In + QStringLiteral("/c.png"), In + QStringLiteral("/d.png"),
                               In + QStringLiteral("/e.png")};
    for (int workers : {1, 3}) {
        SCOPED_TRACE(workers);
        QDir(Out).removeRecursively();
        QDir().mkpath(Out);
        TRecordingObserver obs;
        const TRunResult r = RunBatch(Job, files, obs, TRunOptions{workers});
        EXPECT_EQ(r.Outcome, roCompleted) << r.ErrorText.toStdString();
        EXPECT_EQ(obs.Positions.last(), QStringLiteral("8"));
        EXPECT_EQ(QDir(Out).entryList(QDir::Files), (QStringList{QStringLiteral("a.png"), QStringLiteral("e.png")}));
    }
}

// A JPEG cut in half ends the run as an error that names the file; nothing
// grey is written for it.
TEST_F(BatchHardening, TruncatedJpegEndsTheRunWithItsName)
{
    const QString whole = In + QStringLiteral("/whole.jpg");
    QImage img(400, 300, QImage::Format_RGB888);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x)
            img.setPixel(x, y, qRgb((x * 7) & 255, (y * 13) & 255, (x * y) & 255));
    ASSERT_TRUE(img.save(whole, "JPEG"));
    const QString cut = In + QStringLiteral("/cut.jpg");
    QFile out(cut);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(Contents(whole).left(Contents(whole).size() / 2));
    out.close();

    TRecordingObserver obs;
    const TRunResult r = RunBatch(Job, {whole, cut}, obs, TRunOptions{2});
    EXPECT_EQ(r.Outcome, roFailed);
    EXPECT_EQ(r.ErrorText.toStdString(), (cut + QStringLiteral(": Premature end of JPEG file")).toStdString());
    EXPECT_TRUE(QFile::exists(Out + QStringLiteral("whole.png")));
    EXPECT_FALSE(QFile::exists(Out + QStringLiteral("cut.png")));
}

// With no thread to be had (a process limit), the run still goes through on
// the calling thread instead of aborting; --jobs=60000 likewise. Runs in a
// child process that drops to an unprivileged user so the limit applies.
TEST_F(BatchHardening, ThreadCreationFailureDegrades)
{
    for (int i = 0; i < 3; ++i)
        WriteImage(In + QStringLiteral("/s%1.png").arg(i), 80, 60, i);
    ::chmod(QFile::encodeName(Dir.path()).constData(), 0755);
    ::chmod(QFile::encodeName(In).constData(), 0755);
    ::chmod(QFile::encodeName(Out).constData(), 0777);
    const QStringList files = QDir(In).entryList(QDir::Files);
    QStringList paths;
    for (const QString &name : files) {
        paths << In + QLatin1Char('/') + name;
        ::chmod(QFile::encodeName(paths.last()).constData(), 0644);
    }

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::getuid() == 0 && ::setuid(65534) != 0)
            ::_exit(10);
        const rlimit none{1, 1}; // this process alone: no further thread
        if (::setrlimit(RLIMIT_NPROC, &none) != 0)
            ::_exit(11);
        TRecordingObserver obs;
        const TRunResult r = RunBatch(Job, paths, obs, TRunOptions{60000});
        ::_exit(r.Outcome == roCompleted ? 0 : 12);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(QDir(Out).entryList(QDir::Files).size(), 3);
}

// The destination reached through a symbolic link: a later item that reads
// an earlier item's target through the link waits for it, as a one-at-a-time
// run would, instead of reading the stale file there.
TEST_F(BatchHardening, ItemsInFlightAreComparedByFileNotByPathText)
{
    const QString link = Dir.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(Out, link));
    Job.Output.Suffix = QStringLiteral("_r");
    Job.OnExists = oeAutoErase;
    WriteImage(In + QStringLiteral("/a.png"), 80, 60);     // gives a 40 x 30 a_r.png
    WriteImage(Out + QStringLiteral("a_r.png"), 100, 20);  // the stale a_r.png
    const QStringList files = {In + QStringLiteral("/a.png"), link + QStringLiteral("/a_r.png")};
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        WriteImage(Out + QStringLiteral("a_r.png"), 100, 20);
        TRecordingObserver obs;
        ASSERT_EQ(RunBatch(Job, files, obs, TRunOptions{4}).Outcome, roCompleted);
        EXPECT_EQ(SizeOf(Out + QStringLiteral("a_r_r.png")), QSize(40, 30));
    }
}

// "Skip existing" holds at commit time too: a file that appears at the target
// after the item was queued is kept, not replaced.
TEST_F(BatchHardening, SkipPolicyNeverReplacesAFileThatAppearedMeanwhile)
{
    for (TOnExistsPolicy policy : {oeAutoSkip, oeAskWhatDo}) {
        SCOPED_TRACE(int(policy));
        QDir(Out).removeRecursively();
        QDir().mkpath(Out);
        Job.OnExists = policy;
        WriteImage(In + QStringLiteral("/a.png"), 80, 60);
        WriteImage(In + QStringLiteral("/b.png"), 80, 60);
        TRecordingObserver obs;
        // While a.png is reported (b.png is queued by then), someone writes b.png.
        obs.OnPosition = [&](int position) {
            if (position != 1)
                return;
            QFile f(Out + QStringLiteral("b.png"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("theirs");
        };
        ASSERT_EQ(RunBatch(Job, {In + QStringLiteral("/a.png"), In + QStringLiteral("/b.png")}, obs, TRunOptions{2})
                      .Outcome,
                  roCompleted);
        EXPECT_EQ(Contents(Out + QStringLiteral("b.png")), QByteArray("theirs"));
        EXPECT_EQ(SizeOf(Out + QStringLiteral("a.png")), QSize(40, 30));
        EXPECT_TRUE(TemporaryFiles().isEmpty());
    }
    // With "overwrite", the new file replaces it.
    Job.OnExists = oeAutoErase;
    TRecordingObserver obs;
    obs.OnPosition = [&](int position) {
        if (position == 1) {
            QFile f(Out + QStringLiteral("b.png"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("theirs");
        }
    };
    QFile::remove(Out + QStringLiteral("b.png"));
    ASSERT_EQ(RunBatch(Job, {In + QStringLiteral("/a.png"), In + QStringLiteral("/b.png")}, obs, TRunOptions{2}).Outcome,
              roCompleted);
    EXPECT_EQ(SizeOf(Out + QStringLiteral("b.png")), QSize(40, 30));
}

TEST(PendingOutput, KeepExistingCommitNeverReplaces)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("t.bin"));
    TPendingOutput output = WriteToTemporary(target, [](const QString &path) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("new");
    });
    const QString temporary = output.TemporaryPath();
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    EXPECT_FALSE(output.Commit(cmKeepExisting));
    EXPECT_EQ(Contents(target), QByteArray("old"));
    EXPECT_FALSE(QFile::exists(temporary));

    TPendingOutput second = WriteToTemporary(dir.filePath(QStringLiteral("u.bin")), [](const QString &path) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("new");
    });
    EXPECT_TRUE(second.Commit(cmKeepExisting));
    EXPECT_EQ(Contents(dir.filePath(QStringLiteral("u.bin"))), QByteArray("new"));
}

// A disk that cannot flush the new file (EIO, a full thin volume): the
// commit fails naming the target, the old file stays, the temporary goes.
TEST(PendingOutput, FailedFlushKeepsTheOldFile)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("t.bin"));
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    TPendingOutput output = WriteToTemporary(target, [](const QString &path) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("new");
    });
    QString thrown;
    gSyncError = EIO;
    try {
        output.Commit();
    } catch (const EBrimzel &e) {
        thrown = e.text();
    }
    gSyncError = 0;
    EXPECT_EQ(thrown, target + QStringLiteral(": ") + qt_error_string(EIO));
    output = TPendingOutput();
    EXPECT_EQ(Contents(target), QByteArray("old"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("t.bin")});
}

// Once a fatal signal has cleaned up, no writer makes a temporary file again
// (the process is about to end; this runs in a child for that reason).
TEST(PendingOutput, NothingIsWrittenAfterTheFinalCleanUp)
{
    QTemporaryDir dir;
    const pid_t child = ::fork();
    if (child == 0) {
        // Only system calls and our own code from here: no test macros.
        TPendingOutput before = WriteToTemporary(dir.filePath(QStringLiteral("a.bin")), [](const QString &) {});
        RemoveOwnTemporaries();
        int code = ::access(QFile::encodeName(before.TemporaryPath()).constData(), F_OK) == 0 ? 10 : 0;
        try {
            WriteToTemporary(dir.filePath(QStringLiteral("b.bin")), [](const QString &) {});
            code += 20;
        } catch (const EBrimzel &) {
        }
        ::_exit(code);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: a listed file survived, 20: a file was made after the clean-up";
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

// Temporary files of a run that was killed (their process is gone) are
// removed by the next run into that folder; those of a live process and
// other hidden files stay.
TEST_F(BatchHardening, StaleTemporaryFilesAreRemovedByTheNextRun)
{
    const pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    ASSERT_GT(gone, 0);
    ::waitpid(gone, nullptr, 0);
    const QStringList names = {
        QStringLiteral(".a.png.%1-abcdEFGH.tmp").arg(gone),         // stale
        QStringLiteral(".b.png.%1-abcdEFGH.tmp").arg(::getppid()),  // a live process
        QStringLiteral(".c.png.%1-abc.tmp").arg(gone),              // not our pattern
        QStringLiteral(".profile.tmp"),
    };
    for (const QString &name : names) {
        QFile f(Out + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    WriteImage(In + QStringLiteral("/z.png"), 8, 6);
    TRecordingObserver obs;
    ASSERT_EQ(RunBatch(Job, {In + QStringLiteral("/z.png")}, obs).Outcome, roCompleted);
    QStringList left = TemporaryFiles();
    left.sort();
    EXPECT_EQ(left, (QStringList{names[1], names[2], names[3]}));
}
