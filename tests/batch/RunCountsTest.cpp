// SPDX-License-Identifier: GPL-3.0-or-later
// What a run reports for its summary: the counts of written, skipped
// (existing, missing) and failed items over both passes, and each written
// file in list order, with one worker or several.

#include "batch/BatchRun.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Runs small batches in temporary folders and compares the returned counts and the observer's list
// of written paths with fixed expectations. The observer answers No to every exists question, so a
// file already in the output folder counts as skipped. Its list has no lock and is compared in
// order, so the run must report files one at a time and in list order, even with several workers.
class TCountingObserver : public TBatchObserver {
public:
    QStringList Written;
    void ProgressMaximum(int) override {}
    void ProgressPosition(int) override {}
    void Information(const QString &) override {}
    TExistsAnswer AskExists(const QString &) override { return eaNo; }
    bool Cancelled() override { return false; }
    void FileWritten(const QString &path) override { Written.append(path); }
};

// The parameter is the worker count. Each test instance gets its own fixture and temporary folder;
// outputs left by an earlier instance would otherwise be skipped as existing.
class RunCounts : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        // The trailing slashes matter: paths are built by plain concatenation, as in FIn + name.
        FIn = FDir.filePath(QStringLiteral("in/"));
        FOut = FDir.filePath(QStringLiteral("out/"));
        QDir().mkpath(FIn);
        QDir().mkpath(FOut);
        FJob.OutputFolder = FOut;
        FJob.Output.Width = 20;
        FJob.Output.Height = 20;
        FJob.Thumbnail.Width = 8;
        FJob.Thumbnail.Height = 8;
    }
    QString Image(const QString &name)
    {
        QImage image(32, 24, QImage::Format_RGB888);
        image.fill(Qt::darkCyan);
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(image.save(FIn + name));
        return FIn + name;
    }
    void Write(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QTemporaryDir FDir;
    QString FIn, FOut;
    TJobSettings FJob;
};

} // namespace

TEST_P(RunCounts, BothPassesCounted)
{
    const QString a = Image(QStringLiteral("a.png"));
    const QString b = Image(QStringLiteral("b.png"));
    const QString c = Image(QStringLiteral("c.png"));
    Write(FOut + QStringLiteral("b.png"), "kept");  // output pass: skipped (asked, No)
    FJob.MakeThumbnails = true;
    // The missing file stands before c, so c's outputs show that the run carries on past it.
    const QStringList files{a, b, FIn + QStringLiteral("gone.png"), c};

    TCountingObserver observer;
    const TRunResult result = RunBatch(FJob, files, observer, TRunOptions{GetParam()});
    EXPECT_EQ(result.Outcome, roCompleted);
    // Output pass: a, c written, b existing, gone missing; thumbnails: a, b, c
    // written, gone missing.
    EXPECT_EQ(result.Counts, (TRunCounts{5, 1, 2, 0}));
    EXPECT_EQ(observer.Written, (QStringList{FOut + "a.png", FOut + "c.png", FOut + "a_min.png", FOut + "b_min.png",
                                             FOut + "c_min.png"}));
}

TEST_P(RunCounts, FailureEndsTheCount)
{
    const QString a = Image(QStringLiteral("a.png"));
    const QString broken = FIn + QStringLiteral("b.png");
    Write(broken, "not a PNG");
    const QString c = Image(QStringLiteral("c.png"));

    TCountingObserver observer;
    const TRunResult result = RunBatch(FJob, {a, broken, c}, observer, TRunOptions{GetParam()});
    EXPECT_EQ(result.Outcome, roFailed);
    // One written (a), one failed (b); c counts nowhere, even when three workers could take it up
    // alongside b.
    EXPECT_EQ(result.Counts, (TRunCounts{1, 0, 0, 1}));
    EXPECT_EQ(observer.Written, QStringList{FOut + "a.png"});
}

INSTANTIATE_TEST_SUITE_P(Workers, RunCounts, ::testing::Values(1, 3));
