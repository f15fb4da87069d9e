// SPDX-License-Identifier: GPL-3.0-or-later
// A signal that arrives in the middle of a long step (decoding and encoding a
// 63-megapixel image as PNG) stops the step where it is: brimzel-cli leaves
// no temporary file and ends by that very signal, as the shell expects of a
// program that was interrupted.
#include "imaging/Codecs.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>

namespace {

class CliLongStepSignal : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Shared = new QTemporaryDir;
        ASSERT_TRUE(Shared->isValid());
        // Noise that deflate cannot make short work of.
        TRasterImage image(9000, 7000, ifTrueColor);
        std::uint32_t state = 12345;
        for (int y = 0; y < image.Height(); ++y) {
            std::uint8_t *row = image.ScanLine(y);
            for (int i = 0; i < image.Width() * 3; ++i) {
                state = state * 1664525u + 1013904223u;
                row[i] = std::uint8_t(state >> 24);
            }
        }
        SaveJpegFile(image, Shared->filePath(QStringLiteral("big.jpg")));
        SaveJpegFile(TRasterImage(64, 48, ifTrueColor), Shared->filePath(QStringLiteral("a-small.jpg")));
    }
    static void TearDownTestSuite()
    {
        delete Shared;
        Shared = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FOut = FDir.filePath(QStringLiteral("out"));
        QDir().mkpath(FDir.filePath(QStringLiteral("xdg")));
    }
    QStringList Temporaries() const
    {
        return QDir(FOut).entryList({QStringLiteral(".*.tmp")}, QDir::Files | QDir::Hidden);
    }

    static QTemporaryDir *Shared;
    QTemporaryDir FDir;
    QString FOut;
};

QTemporaryDir *CliLongStepSignal::Shared = nullptr;

} // namespace

TEST_F(CliLongStepSignal, EndsByTheSignalWithoutTemporaryFiles)
{
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        QDir(FOut).removeRecursively();
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), FDir.filePath(QStringLiteral("xdg")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), FDir.path());
        process.setProcessEnvironment(env);
        // One worker: once the small image's output is in place, it is at
        // work on the big one, which takes seconds.
        process.start(QStringLiteral(BRIMZEL_CLI),
                      {"--no-main-config", "--jobs=1", "--no-resize", "--format=png", "--verbose", "--output=" + FOut,
                       Shared->filePath(QStringLiteral("a-small.jpg")), Shared->filePath(QStringLiteral("big.jpg"))});
        ASSERT_TRUE(process.waitForStarted());
        const QString small = QDir(FOut).filePath(QStringLiteral("a-small.png"));
        bool started = false;
        for (int i = 0; i < 12000 && !started && process.state() == QProcess::Running; ++i) {
            started = QFile::exists(small);
            if (!started)
                QThread::msleep(10);
        }
        ASSERT_TRUE(started) << process.readAllStandardError().toStdString();
        ::kill(pid_t(process.processId()), signal);
        ASSERT_TRUE(process.waitForFinished(120000));
        EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
        EXPECT_EQ(process.exitCode(), signal); // the signal that ended it
        EXPECT_EQ(Temporaries(), QStringList());
        EXPECT_FALSE(QFile::exists(QDir(FOut).filePath(QStringLiteral("big.png"))));
        // What it printed before it ended is not lost in a pipe's buffer.
        EXPECT_EQ(process.readAllStandardOutput(), QFile::encodeName(small) + "\n");
        EXPECT_TRUE(process.readAllStandardError().endsWith("1 written, 0 skipped (0 existing, 0 missing), 0 failed, "
                                                             "cancelled\n"));
    }
}
