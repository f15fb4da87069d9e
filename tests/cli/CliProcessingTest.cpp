// SPDX-License-Identifier: GPL-3.0-or-later
// brimzel-cli's processing options as a user runs them.

#include "CliProgramCopy.h"
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "../support/DngFile.h"
#include "../support/ExifJpeg.h"
#include "imaging/Codecs.h"

namespace {

// Starts a copy of the command line program as a child process and judges it by its exit status,
// its two output streams and the files it leaves. The fixture builds a temporary tree with three
// JPEG sources for each test, Run starts the program inside that tree and fills a TCliRun, and
// Written lists what arrived in the output folder. The runs of one test share that folder, so a
// test that writes more than once either removes it between runs or passes /onexists=2.
struct TCliRun {
    // Stays -1 if the program does not start, crashes or runs out of time, so it can match none of
    // the statuses 0, 1 and 2 that the tests expect.
    int ExitCode = -1;
    QString Out;
    QString Err;
};

class CliProcessing : public ::testing::Test {
protected:
    // A failed ASSERT in here makes googletest skip the test body, so the tests can rely on the
    // program copy and the three sources being in place.
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FIn = FDir.filePath(QStringLiteral("in"));
        // Only the path is set and no folder is made, because DryRunListsAndWritesNothing checks
        // that the folder still does not exist after its run.
        FOut = FDir.filePath(QStringLiteral("out"));
        // QImage::save creates no folders, so in and in/sub must exist before the pictures are
        // saved.
        QDir().mkpath(FIn + QStringLiteral("/sub"));
        QDir().mkpath(FDir.filePath(QStringLiteral("bin")));
        FProgram = FDir.filePath(QStringLiteral("bin/brimzel-cli"));
        ASSERT_TRUE(CopyCliProgram(FProgram));
        for (const char *name : {"a.jpg", "b.jpg", "sub/c.jpg"}) {
            // The 4:3 shape matters to later tests: 320 x 240 fits 64 x 48 exactly, and the size
            // set 160,80 gives heights of 120 and 60.
            QImage image(320, 240, QImage::Format_RGB32);
            image.fill(qRgb(40, 120, 200));
            ASSERT_TRUE(image.save(FIn + QLatin1Char('/') + QLatin1String(name), "JPEG", 90));
        }
    }

    // Blocks until the program ends or two minutes have passed. It reports a failure through
    // ExitCode and asserts nothing itself, so the caller has to check ExitCode before it trusts
    // the files.
    TCliRun Run(const QStringList &arguments) const
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The tests compare message texts, so the locale is fixed and does not follow the machine
        // that runs them.
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        env.insert(QStringLiteral("LANG"), QStringLiteral("C"));
        // The XDG folders point into the temporary tree, which keeps the settings of the user who
        // runs the tests out of the result.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), FDir.filePath(QStringLiteral("xdg")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), FDir.path());
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(FDir.path());
        process.start(FProgram, QStringList{QStringLiteral("--no-main-config")} + arguments);
        // Standard input is at its end from the start, so a read from it returns at once and does
        // not hang until the timeout.
        process.closeWriteChannel();
        TCliRun result;
        if (!process.waitForFinished(120000)) {
            process.kill();
            // Waits for the killed child to be gone before the QProcess is destroyed. The caller
            // then gets the untouched result: -1 and two empty texts.
            process.waitForFinished();
            return result;
        }
        // exitCode() means something only after a normal exit, so a crash is mapped to -1.
        result.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.Out = QString::fromLocal8Bit(process.readAllStandardOutput());
        result.Err = QString::fromLocal8Bit(process.readAllStandardError());
        return result;
    }
    // Lists the top folder sorted by name, then the files of sub with their prefix, so expected
    // lists must be in that order. Other subfolders and hidden files are not seen. A missing
    // output folder gives an empty list, which is how a test can show that nothing was written.
    QStringList Written() const
    {
        QStringList names;
        QDir out(FOut);
        for (const QString &name : out.entryList(QDir::Files, QDir::Name))
            names << name;
        for (const QString &name : QDir(FOut + QStringLiteral("/sub")).entryList(QDir::Files, QDir::Name))
            names << QStringLiteral("sub/") + name;
        return names;
    }

    // Deletes the whole tree, program copy included, when the fixture is destroyed at the end of
    // the test.
    QTemporaryDir FDir;
    QString FProgram, FIn, FOut;
};

TEST_F(CliProcessing, OnlyShrinkRecursiveAndQuality)
{
    const TCliRun run = Run({QStringLiteral("--recursive"), QStringLiteral("--only-shrink"),
                             QStringLiteral("--jpeg-quality=95"), QStringLiteral("/output=") + FOut, FIn,
                             QStringLiteral("/onexists=2"), QStringLiteral("/end=2"), QStringLiteral("/start")});
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_EQ(Written(), (QStringList{QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("sub/c.jpg")}));
    // The dry run test expects 640 x 480 for these sources when no size is given, so an unchanged
    // 320 x 240 shows that --only-shrink stopped the enlargement.
    EXPECT_EQ(QImage(FOut + QStringLiteral("/sub/c.jpg")).size(), QSize(320, 240));
}

// A phone portrait comes out upright unless asked otherwise.
TEST_F(CliProcessing, PhotosAreTurnedUprightByDefault)
{
    const QString portrait = FDir.filePath(QStringLiteral("phone/p.jpg"));
    QDir().mkpath(QFileInfo(portrait).absolutePath());
    // The pixels are stored as 120 x 80, and EXIF orientation 6 asks for a quarter turn, so the
    // upright picture is 80 x 120. The two sizes in the table tell whether the turn was made.
    ASSERT_TRUE(WriteOrientedJpeg(portrait, 120, 80, 6));
    const struct {
        const char *Name;
        QStringList Options;
        QSize Size;
    } cases[] = {
        {"default", {}, QSize(80, 120)},
        {"--auto-orient", {QStringLiteral("--auto-orient")}, QSize(80, 120)},
        {"--no-auto-orient", {QStringLiteral("--no-auto-orient")}, QSize(120, 80)},
        {"/autoorient=0", {QStringLiteral("/autoorient=0")}, QSize(120, 80)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // --no-resize leaves the turn as the one thing that can change the size. All four cases
        // write the same p.jpg, hence /onexists=2.
        const TCliRun run = Run(c.Options + QStringList{QStringLiteral("--no-resize"), QStringLiteral("/output=") + FOut,
                                                        portrait, QStringLiteral("/onexists=2"),
                                                        QStringLiteral("/end=2"), QStringLiteral("/start")});
        ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
        QImageReader reader(FOut + QStringLiteral("/p.jpg"));
        // The stored pixels have to be upright themselves, so the reader must not apply an
        // orientation tag that the output may carry.
        reader.setAutoTransform(false);
        EXPECT_EQ(reader.size(), c.Size);
    }
}

TEST_F(CliProcessing, WebpOutputsLossyAndLossless)
{
    for (const char *mode : {"--webp-quality=60", "--webp-lossless"}) {
        SCOPED_TRACE(mode);
        // Without this the files of the first mode would still be there and could pass for the
        // output of the second.
        QDir(FOut).removeRecursively();
        const TCliRun run = Run({QStringLiteral("--format=webp"), QLatin1String(mode), QStringLiteral("--width=64"),
                                 QStringLiteral("--height=48"), QStringLiteral("--fit"), QStringLiteral("/output=") + FOut,
                                 FIn, QStringLiteral("/end=2"), QStringLiteral("/start")});
        ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
        // There is no --recursive here, so sub/c.jpg must not show up.
        EXPECT_EQ(Written(), (QStringList{QStringLiteral("a.webp"), QStringLiteral("b.webp")}));
        QFile out(FOut + QStringLiteral("/a.webp"));
        ASSERT_TRUE(out.open(QIODevice::ReadOnly));
        // In these 16 bytes RIFF stands at 0, a four-byte size at 4, WEBP at 8 and the name of the
        // first chunk at 12. Below, mode[7] is the letter after "--webp-": q for the quality
        // option, l for lossless. An extended file would have VP8X at 12 and match neither name.
        const QByteArray head = out.read(16);
        EXPECT_TRUE(head.startsWith("RIFF") && head.mid(8, 4) == "WEBP");
        // Lossless files use the VP8L bitstream, lossy ones VP8.
        EXPECT_EQ(head.mid(12, 4), QByteArray(mode[7] == 'l' ? "VP8L" : "VP8 "));
    }
}

// A transparent PNG: its clear half on the chosen background in JPEG, kept
// transparent in PNG.
TEST_F(CliProcessing, TransparentSourcesTakeTheBackgroundOrKeepTheirAlpha)
{
    const QString clear = FDir.filePath(QStringLiteral("logo"));
    QDir().mkpath(clear);
    QImage logo(64, 48, QImage::Format_ARGB32);
    // The clear pixels are black underneath. An encoder path that just dropped the alpha would
    // give a black corner, which none of the expected colours would accept.
    logo.fill(qRgba(0, 0, 0, 0));
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 32; ++x)
            logo.setPixel(x, y, qRgba(20, 200, 40, 255));
    ASSERT_TRUE(logo.save(clear + QStringLiteral("/logo.png"), "PNG"));
    const struct {
        const char *Format;
        const char *Background; // null: the default
        const char *File;
        QRgb Corner;            // the clear corner, top right
    } cases[] = {
        {"--format=jpg", nullptr, "logo.jpg", qRgba(255, 255, 255, 255)},
        {"--format=jpg", "--background=#FF0000", "logo.jpg", qRgba(255, 0, 0, 255)},
        {"--format=bmp", "--background=#102030", "logo.bmp", qRgba(0x10, 0x20, 0x30, 255)},
        {"--format=png", "--background=#FF0000", "logo.png", qRgba(0, 0, 0, 0)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.Format) + " " + (c.Background ? c.Background : ""));
        QDir(FOut).removeRecursively();
        QStringList arguments{QLatin1String(c.Format), QStringLiteral("--width=32"), QStringLiteral("--height=24"),
                              QStringLiteral("/output=") + FOut, clear, QStringLiteral("/end=2"), QStringLiteral("/start")};
        // The default case must pass no --background at all, so the option is added only when the
        // row has one.
        if (c.Background)
            arguments.prepend(QLatin1String(c.Background));
        const TCliRun run = Run(arguments);
        ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
        const QImage out(FOut + QLatin1Char('/') + QLatin1String(c.File));
        ASSERT_FALSE(out.isNull());
        // For the 32 x 24 output this is pixel (31, 0), at the far side from the edge between the
        // halves in the middle, so resampling does not mix green into it.
        const QRgb corner = out.pixel(out.width() - 1, 0);
        // The margin of 3 allows for JPEG loss. Alpha is compared exactly: 255 for JPEG and BMP,
        // and 0 for PNG, where the red background must not have been filled in.
        EXPECT_NEAR(qRed(corner), qRed(c.Corner), 3);
        EXPECT_NEAR(qGreen(corner), qGreen(c.Corner), 3);
        EXPECT_NEAR(qBlue(corner), qBlue(c.Corner), 3);
        EXPECT_EQ(qAlpha(corner), qAlpha(c.Corner));
        // The left half was opaque from the start and must stay so, in PNG too.
        EXPECT_EQ(qAlpha(out.pixel(0, 0)), 255);
    }
}

TEST_F(CliProcessing, JxlOutputsLossyAndLossless)
{
    // The third mode gives an effort and no quality, so it also covers a run that leaves the
    // quality at its default.
    for (const char *mode : {"--jxl-quality=60", "--jxl-lossless", "--jxl-effort=3"}) {
        SCOPED_TRACE(mode);
        QDir(FOut).removeRecursively();
        const TCliRun run = Run({QStringLiteral("--format=jxl"), QLatin1String(mode), QStringLiteral("--width=64"),
                                 QStringLiteral("--height=48"), QStringLiteral("--fit"), QStringLiteral("/output=") + FOut,
                                 FIn, QStringLiteral("/end=2"), QStringLiteral("/start")});
        ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
        EXPECT_EQ(Written(), (QStringList{QStringLiteral("a.jxl"), QStringLiteral("b.jxl")}));
        TRasterImage back;
        LoadJxlFile(FOut + QStringLiteral("/a.jxl"), back);
        // The sources are 320 wide, so 64 shows that the file can be decoded and that the resize
        // was applied before encoding.
        EXPECT_EQ(back.Width(), 64);
    }
}

// The quality reaches the encoder: a lower one writes a smaller file.
TEST_F(CliProcessing, AvifAndHeicOutputsTakeTheirSettings)
{
    const struct {
        const char *Format;
        const char *Low;
        const char *High;
        const char *Extension;
        const char *Brand;
    } rows[] = {
        {"--format=avif", "--avif-quality=10", "--avif-quality=90", ".avif", "avif"},
        {"--format=avif", "/avifquality=10", "/avifquality=90", ".avif", "avif"},
        {"--format=heic", "--heic-quality=10", "--heic-quality=90", ".heic", "heic"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Low);
        // Index 0 holds the size of a.* at the low quality and index 1 at the high one. The folder
        // is removed between the two runs, so each size comes from its own run.
        qint64 sizes[2] = {};
        for (int i = 0; i < 2; ++i) {
            QDir(FOut).removeRecursively();
            const TCliRun run = Run({QLatin1String(row.Format), QLatin1String(i == 0 ? row.Low : row.High),
                                     QStringLiteral("--avif-speed=9"), QStringLiteral("--width=64"),
                                     QStringLiteral("--height=48"), QStringLiteral("--fit"),
                                     QStringLiteral("/output=") + FOut, FIn, QStringLiteral("/end=2"),
                                     QStringLiteral("/start")});
            ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
            const QString ext = QLatin1String(row.Extension);
            EXPECT_EQ(Written(), (QStringList{QStringLiteral("a") + ext, QStringLiteral("b") + ext}));
            QFile out(FOut + QStringLiteral("/a") + ext);
            ASSERT_TRUE(out.open(QIODevice::ReadOnly));
            // The file starts with a four-byte box size, then "ftyp" and the major brand. Skipping
            // 4 of the 12 bytes leaves, for example, "ftypavif".
            EXPECT_EQ(out.read(12).mid(4), QByteArray("ftyp") + row.Brand);
            sizes[i] = out.size();
        }
        EXPECT_LT(sizes[0], sizes[1]);
    }
}

// A camera raw file whose embedded preview is blue and whose sensor saw
// grey: --raw-preview takes the preview for an output it covers.
TEST_F(CliProcessing, RawPreviewOption)
{
    TDngScene scene;
    scene.Width = 64;
    scene.Height = 48;
    QImage blue(40, 30, QImage::Format_RGB32);
    blue.fill(qRgb(30, 50, 210));
    // The buffer writes straight into scene.PreviewJpeg, so the JPEG is part of the scene once
    // save returns.
    QBuffer buffer(&scene.PreviewJpeg);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(blue.save(&buffer, "JPEG", 95));
    // These must agree with the blue picture above. At 40 x 30 the preview is larger than the 32 x
    // 24 output, which is the condition for using it.
    scene.PreviewWidth = 40;
    scene.PreviewHeight = 30;
    const QString raw = FDir.filePath(QStringLiteral("raw/shot.NEF"));
    QDir().mkpath(QFileInfo(raw).absolutePath());
    QFile file(raw);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(DngBytes(scene));
    // Closing flushes the bytes to disk, since another process reads the file next.
    file.close();
    // Both runs write shot.jpg. If the second did not replace it, the grey picture of the first
    // would remain and fail the check on red.
    for (const bool preview : {false, true}) {
        SCOPED_TRACE(preview);
        QStringList options{QStringLiteral("--width=32"), QStringLiteral("--height=24"), QStringLiteral("--fit"),
                            QStringLiteral("--output=") + FOut, QStringLiteral("/onexists=2"), raw};
        if (preview)
            options.prepend(QStringLiteral("--raw-preview"));
        const TCliRun run = Run(options);
        ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
        const QImage out(FOut + QStringLiteral("/shot.jpg"));
        ASSERT_EQ(out.size(), QSize(32, 24));
        const QRgb centre = out.pixel(16, 12);
        // Holds in both runs: the preview has a blue of 210, and the grey is expected to be bright
        // enough. Red tells them apart, as it is about 30 in the preview but close to blue, so
        // well above 100, in the grey.
        EXPECT_GT(qBlue(centre), 150);
        EXPECT_EQ(qRed(centre) < 100, preview) << "blue preview, or the grey the sensor saw";
    }
}

TEST_F(CliProcessing, TiffOutputsInEachCompression)
{
    const struct {
        const char *mode;
        // Values from the TIFF standard, where 8 is deflate, 5 is LZW and 1 is uncompressed.
        int compression; // the tag's value
    } rows[] = {{"--tiff-compression=deflate", 8}, {"--tiff-compression=lzw", 5}, {"--tiff-compression=none", 1}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.mode);
        QDir(FOut).removeRecursively();
        const TCliRun run = Run({QStringLiteral("--format=tiff"), QLatin1String(row.mode), QStringLiteral("--width=64"),
                                 QStringLiteral("--height=48"), QStringLiteral("--fit"), QStringLiteral("/output=") + FOut,
                                 FIn, QStringLiteral("/end=2"), QStringLiteral("/start")});
        ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
        // The format is called tiff on the command line, but the files end in .tif.
        EXPECT_EQ(Written(), (QStringList{QStringLiteral("a.tif"), QStringLiteral("b.tif")}));
        TRasterImage back;
        LoadTiffFile(FOut + QStringLiteral("/a.tif"), back);
        EXPECT_EQ(back.Width(), 64);
        // The compression tag is the first entry after width, length, bits per sample.
        QFile out(FOut + QStringLiteral("/a.tif"));
        ASSERT_TRUE(out.open(QIODevice::ReadOnly));
        // A little-endian directory entry is searched for in the whole file: tag 0x0103, type 3 (a
        // 16-bit number), count 1, then the low byte of the value. The length 8 is passed because
        // the text contains zero bytes, at which a plain C string would end.
        EXPECT_TRUE(out.readAll().contains(QByteArray("\x03\x01\x03\x00\x01\x00\x00\x00", 8) + char(row.compression)));
    }
}

TEST_F(CliProcessing, DryRunListsAndWritesNothing)
{
    const TCliRun run = Run({QStringLiteral("/output=") + FOut, FIn, QStringLiteral("--dry-run"),
                             QStringLiteral("/start")});
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    // The listing goes to standard output and gives the size the file would get, here the default
    // 640 x 480 and not the 320 x 240 of the source.
    EXPECT_TRUE(run.Out.contains(FIn + QStringLiteral("/a.jpg -> ") + FOut + QStringLiteral("/a.jpg (640 x 480): write")))
        << run.Out.toStdString();
    EXPECT_FALSE(QDir(FOut).exists());
}

TEST_F(CliProcessing, NamePatternAndSizeSetsFromTheCommandLine)
{
    // Two sources with three outputs each make six files: the main one and one for each width in
    // the set. For b.jpg the counter gives 02, so its small copy is img-02_80_w.jpg.
    const QStringList job = {QStringLiteral("--name-pattern=img-{counter:1:2}"), QStringLiteral("--size-set=160,80"),
                             QStringLiteral("--suffix=_w"), QStringLiteral("/output=") + FOut, FIn};
    // The dry run lists each output with its sizes, and the run then writes them.
    const TCliRun dry = Run(job + QStringList{QStringLiteral("--dry-run"), QStringLiteral("/start")});
    ASSERT_EQ(dry.ExitCode, 0) << dry.Err.toStdString();
    EXPECT_TRUE(dry.Out.contains(FIn + QStringLiteral("/b.jpg -> ") + FOut + QStringLiteral("/img-02_80_w.jpg (80 x 60): write")))
        << dry.Out.toStdString();
    const TCliRun run = Run(job + QStringList{QStringLiteral("/onexists=2"), QStringLiteral("/start")});
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    // Sorted by character, so _160 comes before _80 and both come before _w.
    EXPECT_EQ(Written(), (QStringList{QStringLiteral("img-01_160_w.jpg"), QStringLiteral("img-01_80_w.jpg"),
                                      QStringLiteral("img-01_w.jpg"), QStringLiteral("img-02_160_w.jpg"),
                                      QStringLiteral("img-02_80_w.jpg"), QStringLiteral("img-02_w.jpg")}));
    EXPECT_EQ(QImage(FOut + QStringLiteral("/img-01_160_w.jpg")).size(), QSize(160, 120));
    // One name for both files: refused before anything is written, exit status 1.
    QDir(FOut).removeRecursively();
    // The pattern has no counter or other changing part, so a.jpg and b.jpg would both become
    // same.jpg. The folder was removed just before, so an empty list afterwards proves that not
    // even the first file was written.
    const TCliRun same = Run({QStringLiteral("--name-pattern=same"), QStringLiteral("/output=") + FOut, FIn,
                              QStringLiteral("/start")});
    EXPECT_EQ(same.ExitCode, 1);
    EXPECT_TRUE(same.Err.contains(QStringLiteral("Two outputs of the run would have the same name:")))
        << same.Err.toStdString();
    EXPECT_TRUE(Written().isEmpty());
}

TEST_F(CliProcessing, ContinueOnErrorReportsTheFailureAndExitsOne)
{
    // Opening with WriteOnly empties the file, so a.jpg keeps its name but holds just the text
    // below and cannot be decoded.
    QFile bad(FIn + QStringLiteral("/a.jpg"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("broken");
    bad.close();
    const TCliRun run = Run({QStringLiteral("--continue-on-error"), QStringLiteral("/output=") + FOut, FIn,
                             QStringLiteral("/end=2"), QStringLiteral("/start")});
    // One failed file is enough for status 1, even though b.jpg was written.
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_TRUE(run.Err.contains(QStringLiteral("1 written, 0 skipped, 1 failed:"))) << run.Err.toStdString();
    EXPECT_TRUE(run.Err.contains(FIn + QStringLiteral("/a.jpg: "))) << run.Err.toStdString();
    EXPECT_EQ(Written(), QStringList{QStringLiteral("b.jpg")});
}

TEST_F(CliProcessing, ShardsAndBadValues)
{
    // K counts from 0, so 1/2 is the second of two shards. With two sources in the folder, one
    // falls to it.
    const TCliRun shard = Run({QStringLiteral("--shard=1/2"), QStringLiteral("/output=") + FOut, FIn,
                               QStringLiteral("/end=2"), QStringLiteral("/start")});
    ASSERT_EQ(shard.ExitCode, 0) << shard.Err.toStdString();
    EXPECT_EQ(Written().size(), 1);

    // Numeric rows mostly sit just outside a limit, such as 101 for a maximum of 100. The lower
    // limits differ: 0 is refused for WebP quality, while AVIF and HEIC start at 0. Messages
    // repeat the option as it was typed, with -- or /, so some options appear in both spellings.
    const struct {
        const char *Argument;
        const char *Message;
    } bad[] = {
        {"--jpeg-quality=101", "--jpeg-quality takes a whole number from 1 to 100, not \"101\""},
        {"--png-level=x", "--png-level takes a whole number from 0 to 9, not \"x\""},
        {"--webp-quality=0", "--webp-quality takes a whole number from 1 to 100, not \"0\""},
        {"--jxl-quality=101", "--jxl-quality takes a whole number from 1 to 100, not \"101\""},
        {"--jxl-effort=10", "--jxl-effort takes a whole number from 1 to 9, not \"10\""},
        {"--avif-quality=101", "--avif-quality takes a whole number from 0 to 100, not \"101\""},
        {"--avif-speed=10", "--avif-speed takes a whole number from 0 to 9, not \"10\""},
        {"--heic-quality=-1", "--heic-quality takes a whole number from 0 to 100, not \"-1\""},
        {"--format=gif", "--format takes one of original, jpg, bmp, png, webp, jxl, avif, heic, tiff, not \"gif\""},
        {"--tiff-compression=zip", "--tiff-compression takes one of deflate, lzw, none, not \"zip\""},
        {"--png-interlace=yes", "--png-interlace takes one of on, off, not \"yes\""},
        {"--jpeg-subsampling=422", "--jpeg-subsampling takes one of 420, 444, not \"422\""},
        {"--shard=2/2", "--shard needs K/N with 0 <= K < N"},
        {"--filter=cubic",
         "--filter takes one of lanczos3, lanczos2, mitchell, catmull-rom, bilinear, nearest, not \"cubic\""},
        {"/filter=box", "/filter takes one of lanczos3, lanczos2, mitchell, catmull-rom, bilinear, nearest, not \"box\""},
        {"--sharpen=0", "--sharpen takes AMOUNT[,RADIUS[,THRESHOLD]]: amount in percent (whole, 1 to 500), radius in "
                        "pixels (0.1 to 10), threshold in levels (whole, 0 to 255); not \"0\""},
        {"--sharpen=80,0,2", "not \"80,0,2\""},
        {"--sharpen=80,1,2,4", "not \"80,1,2,4\""},
        {"/sharpen=80,1,300", "/sharpen takes AMOUNT[,RADIUS[,THRESHOLD]]"},
        {"--background=#12345", "--background takes a colour #RRGGBB, not \"#12345\""},
        {"/background=blue", "/background takes a colour #RRGGBB, not \"blue\""},
    };
    for (const auto &c : bad) {
        SCOPED_TRACE(c.Argument);
        // The bad argument is given alone, with no source or output folder, so the refusal cannot
        // depend on a job being complete.
        const TCliRun run = Run({QLatin1String(c.Argument)});
        // Status 2 stands for a command line that was refused, as opposed to 1 for a run that
        // failed.
        EXPECT_EQ(run.ExitCode, 2);
        // A part of the message is enough, which lets the later --sharpen rows name just the
        // rejected value.
        EXPECT_TRUE(run.Err.contains(QLatin1String(c.Message))) << run.Err.toStdString();
    }
}

} // namespace
