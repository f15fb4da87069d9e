// SPDX-License-Identifier: GPL-3.0-or-later
// Size sets: extra outputs of every source, each fitted to its long edge with
// its own format, suffix and watermark, made from the one read of the source
// that its output (and the thumbnail kept for later) comes from. Each is the
// same file, byte for byte, that a run making only that size writes.
#include "BatchTestFolders.h"
#include "QuietObserver.h"
#include "batch/BatchRun.h"
#include "batch/DryRun.h"
#include "batch/Pipeline.h"
#include "imaging/Codecs.h"

#include <QDir>
#include <QFile>

#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>

namespace {

QByteArray FileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every pixel tells where it came from, so a resample from another box or
// another crop shows.
TRasterImage Marked(int w, int h)
{
    TRasterImage image(w, h, ifTrueColor);
    // The casts keep the low eight bits, so the ramps start over: at x = 40, y = 3 red is 283 -
    // 256 = 27. With the XOR pattern in blue, even a shift of one pixel changes the values.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.SetPixel(x, y, PackRGB(std::uint8_t(x * 7 + y), std::uint8_t(y * 5), std::uint8_t((x ^ y) * 3)));
    return image;
}

// A landscape and a portrait JPEG (the portrait stored on its side with
// orientation 6), a square PNG.
QStringList Sources(const QString &in)
{
    const QString landscape = in + QStringLiteral("/landscape.jpg");
    const QString portrait = in + QStringLiteral("/portrait.jpg");
    const QString square = in + QStringLiteral("/square.png");
    SaveJpegFile(Marked(300, 200), landscape);
    SaveJpegFile(Marked(240, 160), portrait);
    Exiv2::Image::AutoPtr photo = Exiv2::ImageFactory::open(QFile::encodeName(portrait).toStdString());
    // The metadata is read before it is changed, because writeMetadata stores the object's whole
    // set and would otherwise drop what the file already held.
    photo->readMetadata();
    // Exif defines orientation as an unsigned short, and the cast gives the tag that type. Value 6
    // asks for a quarter turn clockwise, so 240 x 160 as stored is shown as 160 x 240.
    photo->exifData()["Exif.Image.Orientation"] = uint16_t(6);
    photo->exifData()["Exif.Image.Artist"] = "Ann Example";
    photo->writeMetadata();
    SavePngFile(Marked(150, 150), square);
    return {landscape, portrait, square};
}

class SizeSets : public TBatchFolderTest {
protected:
    TQuietObserver Observer;
    QStringList Files;

    void SetUp() override
    {
        TBatchFolderTest::SetUp();
        Files = Sources(In);
        Job.Output.Width = 200;
        Job.Output.Height = 100;
        Job.Output.Suffix = QStringLiteral("_web");
        Job.Output.WatermarkStyle.WatermarkType = wtText;
        Job.Output.WatermarkStyle.Text.Assign(QStringLiteral("(c)"));
        Job.OnExists = oeAutoErase;
        Job.Processing.KeepMetadata = true;
        TSizeSet large;
        large.LongEdge = 120;
        TSizeSet small;
        // This set overrides only format and watermark, so its name keeps the number and the
        // output's suffix, as in landscape_48_web.png. The next one has its own suffix, which
        // replaces both: landscape-tiny.jpg.
        small.LongEdge = 48;
        small.OwnFormat = true;
        small.Format = ofPng;
        small.OwnWatermark = true;
        small.WatermarkType = wtNone;
        TSizeSet tiny;
        tiny.LongEdge = 20;
        tiny.OwnSuffix = true;
        tiny.Suffix = QStringLiteral("-tiny");
        tiny.OwnWatermark = true;
        tiny.WatermarkType = wtText;
        tiny.WatermarkText = QStringLiteral("%ORIGINALNAME% \u2192 %DESTINATIONNAME%");
        // The order counts: the tests refer to the sets by index, and the dry run lists them in
        // this sequence.
        Job.SizeSets = {large, small, tiny};
    }

    // Every file in `folder`, by name, with its bytes.
    static QMap<QString, QByteArray> Written(const QString &folder)
    {
        // QMap sorts by name, so two folders compare alike whatever order their files were written
        // in. Hidden files are listed too, so a leftover one shows as an extra key. The folder
        // must end in a slash, because the name is simply appended.
        QMap<QString, QByteArray> files;
        for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
            files.insert(name, FileBytes(folder + name));
        return files;
    }
};

// Makes all sizes in one run, then the output and each set in runs of their own into a second
// folder, and compares the folders by name and byte.
TEST_F(SizeSets, EachSizeIsTheFileItsOwnRunWritesAndEverySourceIsReadOnce)
{
    const struct {
        const char *Name;
        bool Thumbnails;
        bool AutoOrient;
        int Workers;
    } cases[] = {
        {"alone, one worker", false, true, 1},
        {"with the thumbnails kept from the same read", true, true, 3},
        {"stored as they are", false, false, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        Job.MakeThumbnails = c.Thumbnails;
        Job.Processing.AutoOrient = c.AutoOrient;
        // removeRecursively deletes the folder itself too, so it is created again. Without the
        // clearing, files of the previous case, such as thumbnails, would be left among the
        // results.
        QDir(Out).removeRecursively();
        QDir().mkpath(Out);
        const std::uint64_t before = SourceReadCount();
        const TRunResult result = RunBatch(Job, Files, Observer, TRunOptions{c.Workers});
        ASSERT_EQ(result.Outcome, roCompleted) << result.ErrorText.toStdString();
        EXPECT_EQ(SourceReadCount() - before, std::uint64_t(Files.size()));
        // Three sources give 3 * 4 = 12 files, the output plus three sets, or 3 * 5 = 15 with
        // thumbnails.
        EXPECT_EQ(result.Counts.Written, Files.size() * (c.Thumbnails ? 5 : 4));
        const QMap<QString, QByteArray> together = Written(Out);

        // The same outputs, one size per run.
        const QString apart = Dir.filePath(QStringLiteral("apart/"));
        TJobSettings plain = Job;
        plain.SizeSets.clear();
        plain.OutputFolder = apart;
        QDir().mkpath(apart);
        ASSERT_EQ(RunBatch(plain, Files, Observer, TRunOptions{1}).Outcome, roCompleted);
        for (const TSizeSet &set : Job.SizeSets) {
            TJobSettings one = plain;
            one.MakeThumbnails = false;
            one.Output = SizeSetPass(Job, set);
            ASSERT_EQ(RunBatch(one, Files, Observer, TRunOptions{1}).Outcome, roCompleted);
        }
        const QMap<QString, QByteArray> separately = Written(apart);
        // The name lists are compared as well, since the loop walks only the separate files and
        // would not notice an extra one in the joint folder.
        EXPECT_EQ(together.keys(), separately.keys());
        for (auto it = separately.constBegin(); it != separately.constEnd(); ++it) {
            SCOPED_TRACE(it.key().toStdString());
            EXPECT_TRUE(together.value(it.key()) == it.value());
        }
        QDir(apart).removeRecursively();
        // Stored 240 x 160; stood upright it is 160 x 240.
        TRasterImage portrait;
        LoadJpegFile(Out + QStringLiteral("portrait_120_web.jpg"), portrait);
        // The long edge of 240 shrinks to 120, a factor of one half, and 160 becomes 80; the
        // orientation setting decides which of them is the width.
        EXPECT_EQ(portrait.Width(), c.AutoOrient ? 80 : 120);
        EXPECT_EQ(portrait.Height(), c.AutoOrient ? 120 : 80);
    }
    // The names: "_N" and the output's suffix, or the set's own.
    EXPECT_TRUE(QFile::exists(Out + QStringLiteral("landscape_120_web.jpg")));
    EXPECT_TRUE(QFile::exists(Out + QStringLiteral("square_48_web.png")));
    EXPECT_TRUE(QFile::exists(Out + QStringLiteral("portrait-tiny.jpg")));
}

TEST_F(SizeSets, AKeptOutputStillLetsItsSetsBeMadeAndTheDryRunListsThemInOrder)
{
    Job.OnExists = oeAutoSkip;
    const QString kept = Out + QStringLiteral("landscape_web.jpg");
    // The temporary QFile creates an empty file and closes it at the end of the statement. A JPEG
    // is never empty, so a rewrite would show in the check further down.
    ASSERT_TRUE(QFile(kept).open(QIODevice::WriteOnly));
    const QList<TDryRunItem> items = PlanBatch(Job, {Files.at(0)});
    const struct {
        const char *Target;
        int SizeSet;
        int Width;
        int Height;
        TDryRunAction Action;
    } expected[] = {
        {"landscape_web.jpg", -1, 150, 100, daSkip},
        {"landscape_120_web.jpg", 0, 120, 80, daWrite},
        {"landscape_48_web.png", 1, 48, 32, daWrite},
        {"landscape-tiny.jpg", 2, 20, 13, daWrite},
    };
    // The output comes first with SizeSet -1, then its sets by index. A skipped item still carries
    // its planned size. For the smallest set, 200 * 20 / 300 = 13.3 gives a height of 13.
    ASSERT_EQ(items.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].Target);
        EXPECT_EQ(items.at(qsizetype(i)).Target, Out + QLatin1String(expected[i].Target));
        EXPECT_EQ(items.at(qsizetype(i)).SizeSet, expected[i].SizeSet);
        EXPECT_EQ(items.at(qsizetype(i)).Width, expected[i].Width);
        EXPECT_EQ(items.at(qsizetype(i)).Height, expected[i].Height);
        EXPECT_EQ(items.at(qsizetype(i)).Action, expected[i].Action);
    }
    const TRunResult result = RunBatch(Job, {Files.at(0)}, Observer, TRunOptions{1});
    ASSERT_EQ(result.Outcome, roCompleted);
    EXPECT_EQ(result.Counts.Written, 3);
    EXPECT_EQ(result.Counts.SkippedExisting, 1);
    EXPECT_EQ(FileBytes(kept), QByteArray()) << "kept as it was";
    TRasterImage tiny;
    LoadJpegFile(Out + QStringLiteral("landscape-tiny.jpg"), tiny);
    EXPECT_EQ(tiny.Width(), 20);
    EXPECT_EQ(tiny.Height(), 13);
}

TEST_F(SizeSets, ASetNamedLikeTheOutputStopsTheRunBeforeItReads)
{
    // With its own suffix equal to the output's, the first set also resolves to landscape_web.jpg.
    Job.SizeSets[0].OwnSuffix = true;
    Job.SizeSets[0].Suffix = QStringLiteral("_web");
    const std::uint64_t before = SourceReadCount();
    const TRunResult result = RunBatch(Job, Files, Observer, TRunOptions{1});
    EXPECT_EQ(result.Outcome, roFailed);
    // Only the beginning is compared, so the message may go on after the first clashing name.
    EXPECT_TRUE(result.ErrorText.startsWith(QStringLiteral("Deux fichiers de sortie auraient le même nom :\r\n") + Out
                                            + QStringLiteral("landscape_web.jpg\r\n")))
        << result.ErrorText.toStdString();
    EXPECT_EQ(SourceReadCount(), before);
    EXPECT_TRUE(QDir(Out).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

} // namespace
