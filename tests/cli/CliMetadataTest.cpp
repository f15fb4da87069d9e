// SPDX-License-Identifier: GPL-3.0-or-later
// brimzel-cli copying metadata where the disk runs out, and saying what an
// output was written without: real processes on real files.

#include "CliProgramCopy.h"
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

struct TCliRun {
    int ExitCode = -1;
    QString Out;
    QString Err;
};

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// One JPEG marker segment: 0xFF, marker, length, payload.
QByteArray Segment(char marker, const QByteArray &payload)
{
    const int length = int(payload.size()) + 2;
    QByteArray out;
    out.append(char(0xFF)).append(marker).append(char(length >> 8)).append(char(length & 0xFF));
    return out + payload;
}

// A JPEG photo whose XMP packet (a long description) fills most of one
// marker: an output of a few kilobytes of pixels grows by some 60 KB when
// its metadata is kept.
QByteArray PhotoWithLargeXmp()
{
    QImage image(320, 240, QImage::Format_RGB32);
    image.fill(qRgb(40, 120, 200));
    QByteArray jpeg;
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("p.jpg"));
        image.save(path, "JPEG", 90);
        jpeg = ReadAll(path);
    }
    const QByteArray packet =
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:description><rdf:Alt>"
        "<rdf:li xml:lang=\"x-default\">"
        + QByteArray(60000, 'a')
        + "</rdf:li></rdf:Alt></dc:description></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
    const QByteArray xmp = Segment(char(0xE1), QByteArray("http://ns.adobe.com/xap/1.0/", 29) + packet);
    return jpeg.left(2) + xmp + jpeg.mid(2);
}

// Runs brimzel-cli in `dir` with English texts. With `limitFileSize` no
// file of the process may grow past 20 000 bytes; with SIGXFSZ ignored the
// write that would is refused (EFBIG) instead.
TCliRun RunCli(const QString &program, const QString &dir, const QStringList &arguments, bool limitFileSize)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir + QStringLiteral("/xdg"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir);
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(dir);
    if (limitFileSize) {
        process.setChildProcessModifier([] {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{20000, 20000};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
    }
    process.start(program, QStringList{QStringLiteral("--no-main-config")} + arguments);
    process.closeWriteChannel();
    TCliRun result;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.Out = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.Err = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

QString CopyProgram(const QTemporaryDir &dir)
{
    QDir().mkpath(dir.filePath(QStringLiteral("bin")));
    const QString program = dir.filePath(QStringLiteral("bin/brimzel-cli"));
    EXPECT_TRUE(CopyCliProgram(program));
    return program;
}

// How the disk runs out: a small file system of its own (needs the right to
// mount one), or a limit on file sizes (write() then fails with EFBIG).
enum TFullDisk { fdTmpfs, fdFileSizeLimit };

class CliFullDisk : public ::testing::TestWithParam<TFullDisk> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FIn = FDir.filePath(QStringLiteral("in"));
        FOut = FDir.filePath(QStringLiteral("out"));
        QDir().mkpath(FIn);
        QDir().mkpath(FOut);
        FProgram = CopyProgram(FDir);
        if (GetParam() == fdTmpfs) {
            // 64 KiB: the old output and a new one of pixels alone fit, one
            // with 60 KB of metadata beside the old one does not.
            if (::geteuid() != 0
                || ::mount("tmpfs", QFile::encodeName(FOut).constData(), "tmpfs", 0, "size=64k,mode=0700") != 0)
                GTEST_SKIP() << "no tmpfs can be mounted here; the file size limit shows the same";
            FMounted = true;
        }
    }
    void TearDown() override
    {
        if (FMounted)
            ::umount2(QFile::encodeName(FOut).constData(), MNT_DETACH);
    }

    TCliRun Run(const QStringList &arguments) const
    {
        return RunCli(FProgram, FDir.path(), arguments, GetParam() == fdFileSizeLimit);
    }

    QTemporaryDir FDir;
    QString FProgram, FIn, FOut;
    bool FMounted = false;
};

TEST_P(CliFullDisk, KeepsTheOldFileAndSaysWhy)
{
    WriteAll(FIn + QStringLiteral("/photo.jpg"), PhotoWithLargeXmp());
    // The good file of an earlier run, which the new one would replace.
    QImage earlier(64, 48, QImage::Format_RGB32);
    earlier.fill(qRgb(200, 30, 30));
    ASSERT_TRUE(earlier.save(FOut + QStringLiteral("/photo.jpg"), "JPEG", 95));
    const QByteArray old = ReadAll(FOut + QStringLiteral("/photo.jpg"));
    ASSERT_FALSE(old.isEmpty());

    const QStringList job = {QStringLiteral("/output=") + FOut, FIn + QStringLiteral("/photo.jpg"),
                             QStringLiteral("/onexists=2"),
                             QStringLiteral("/end=2")};
    const TCliRun run = Run(job + QStringList{QStringLiteral("--keep-metadata"), QStringLiteral("/start")});
    const QString reason =
        GetParam() == fdTmpfs ? QStringLiteral("No space left on device") : QStringLiteral("File too large");
    EXPECT_EQ(run.ExitCode, 1) << run.Out.toStdString();
    EXPECT_TRUE(run.Err.contains(FOut + QStringLiteral("/photo.jpg: ") + reason)) << run.Err.toStdString();
    EXPECT_FALSE(run.Err.contains(QStringLiteral("1 written"))) << run.Err.toStdString();
    EXPECT_EQ(ReadAll(FOut + QStringLiteral("/photo.jpg")), old) << "the old file stays as it was";
    EXPECT_EQ(QDir(FOut).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no temporary file is left";

    // The pixels alone fit: the same job without the metadata goes through.
    const TCliRun plain = Run(job + QStringList{QStringLiteral("/start")});
    EXPECT_EQ(plain.ExitCode, 0) << plain.Err.toStdString();
    EXPECT_NE(ReadAll(FOut + QStringLiteral("/photo.jpg")), old);
}

TEST(CliMetadata, WhatAnOutputWasWrittenWithoutIsSaidAndTheRunSucceeds)
{
    QTemporaryDir dir;
    const QString program = CopyProgram(dir);
    QDir().mkpath(dir.filePath(QStringLiteral("out")));
    // A profile whose second chunk is stored twice, differently.
    QByteArray jpeg = PhotoWithLargeXmp();
    const QByteArray chunk1 = Segment(char(0xE2), QByteArray("ICC_PROFILE", 12) + char(1) + char(2) + QByteArray(200, 'a'));
    const QByteArray chunk2 = Segment(char(0xE2), QByteArray("ICC_PROFILE", 12) + char(2) + char(2) + QByteArray(200, 'b'));
    const QByteArray other = Segment(char(0xE2), QByteArray("ICC_PROFILE", 12) + char(2) + char(2) + QByteArray(200, 'c'));
    jpeg.insert(2, chunk1 + chunk2 + other);
    const QString source = dir.filePath(QStringLiteral("photo.jpg"));
    WriteAll(source, jpeg);
    const TCliRun run = RunCli(program, dir.path(),
                               {QStringLiteral("/output=") + dir.filePath(QStringLiteral("out")), source,
                                QStringLiteral("--keep-icc"), QStringLiteral("/end=2"), QStringLiteral("/start")},
                               false);
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    // The summary is a diagnostic, on stderr with the warnings.
    EXPECT_TRUE(run.Err.contains(QStringLiteral("1 written, 0 skipped (0 existing, 0 missing), 0 failed, 1 with warnings")))
        << run.Err.toStdString();
    EXPECT_TRUE(run.Err.contains(source + QStringLiteral(": the colour profile is stored twice with different "
                                                         "contents; it was left out")))
        << run.Err.toStdString();
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("out/photo.jpg"))));
}

INSTANTIATE_TEST_SUITE_P(Ways, CliFullDisk, ::testing::Values(fdTmpfs, fdFileSizeLimit),
                         [](const ::testing::TestParamInfo<TFullDisk> &info) {
                             return info.param == fdTmpfs ? std::string("SmallTmpfs") : std::string("FileSizeLimit");
                         });

} // namespace
