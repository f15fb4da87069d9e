// SPDX-License-Identifier: GPL-3.0-or-later
// Camera raw sources in a run: written as JPEG when the output keeps the
// original format, turned upright exactly once, and read from their embedded
// preview only where the preview holds what the pass's box needs.
#include "BatchTestFolders.h"
#include "QuietObserver.h"
#include "batch/BatchRun.h"

#include "imaging/Codecs.h"
#include "imaging/ImageMetadata.h"

#include "../support/DngFile.h"

#include <QFile>

#include <exiv2/exiv2.hpp>

#include <gtest/gtest.h>

namespace {

// 64 x 48 stored pixels: red top-left quarter, white band on the right, grey
// elsewhere; with a blue 40 x 30 preview when asked.
QByteArray RawShot(int orientation, bool preview)
{
    TDngScene scene;
    scene.Width = 64;
    scene.Height = 48;
    scene.Neutral = {0.5, 1.0, 0.25};
    scene.Orientation = orientation;
    scene.Colour = [](int x, int y) {
        return x < 32 && y < 24 ? std::array<double, 3>{0.8, 0.1, 0.1}
            : x >= 48           ? std::array<double, 3>{1, 1, 1}
                                : std::array<double, 3>{0.18, 0.18, 0.18};
    };
    if (preview) {
        TRasterImage blue(40, 30, ifTrueColor);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
                blue.SetPixel(x, y, PackRGB(0x20, 0x30, 0xD0));
        const TEncodedImage jpeg = EncodeJpeg(blue, TJpegSaveOptions{95});
        scene.PreviewJpeg = QByteArray(reinterpret_cast<const char *>(jpeg.Bytes.data()), qsizetype(jpeg.Bytes.size()));
        scene.PreviewWidth = 40;
        scene.PreviewHeight = 30;
    }
    return DngBytes(scene);
}

void Write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray Head(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(3) : QByteArray();
}

bool IsBlue(TPixelRGB c) { return BlueOf(c) > 150 && RedOf(c) < 80; }
bool IsRed(TPixelRGB c) { return RedOf(c) > 150 && BlueOf(c) < 120; }

class RawSource : public TBatchFolderTest {
protected:
    void SetUp() override
    {
        TBatchFolderTest::SetUp();
        Job.OnExists = oeAutoErase;
        Job.Output.Width = 64;
        Job.Output.Height = 64;
    }
    TRunResult Run(const QStringList &files, int workers = 1)
    {
        TQuietObserver obs(eaNo);
        return RunBatch(Job, files, obs, TRunOptions{workers});
    }
};

// "As original" cannot write a raw format: the outputs are JPEG files,
// whatever the source turns out to hold.
TEST_F(RawSource, AsOriginalWritesJpeg)
{
    Write(In + QStringLiteral("/shot.dng"), RawShot(1, false));
    Write(In + QStringLiteral("/shot2.NEF"), RawShot(1, false));
    TRasterImage png(8, 6, ifTrueColor);
    const TEncodedImage pngBytes = EncodePng(png, TPngSaveOptions{});
    Write(In + QStringLiteral("/picture.cr2"),
          QByteArray(reinterpret_cast<const char *>(pngBytes.Bytes.data()), qsizetype(pngBytes.Bytes.size())));
    Job.Output.OutputFormat = ofOriginal;
    Job.MakeThumbnails = true;
    Job.ThumbnailSource = tsFromOutput;
    Job.Thumbnail.Width = 16;
    Job.Thumbnail.Height = 16;
    const TRunResult r = Run({In + QStringLiteral("/shot.dng"), In + QStringLiteral("/shot2.NEF"),
                              In + QStringLiteral("/picture.cr2")});
    ASSERT_EQ(r.Outcome, roCompleted) << r.ErrorText.toStdString();
    for (const char *name : {"shot.jpg", "shot2.jpg", "picture.jpg", "shot_min.jpg", "shot2_min.jpg", "picture_min.jpg"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Head(Out + QLatin1String(name)), QByteArray("\xFF\xD8\xFF"));
    }
    TRasterImage shot;
    LoadJpegFile(Out + QStringLiteral("shot.jpg"), shot);
    EXPECT_EQ(shot.Width(), 64);
    EXPECT_EQ(shot.Height(), 48);
    EXPECT_TRUE(IsRed(shot.GetPixel(8, 8)));
}

// libraw turns the picture by the file's orientation; the run must not turn
// it again, with or without the metadata copied, and a copied orientation
// says the pixels are upright.
TEST_F(RawSource, TurnedOnce)
{
    Write(In + QStringLiteral("/portrait.dng"), RawShot(6, false));
    Job.Output.OutputFormat = ofJpg;
    for (const bool metadata : {false, true}) {
        SCOPED_TRACE(metadata);
        Job.Processing.AutoOrient = true;
        Job.Processing.KeepMetadata = metadata;
        const TRunResult r = Run({In + QStringLiteral("/portrait.dng")});
        ASSERT_EQ(r.Outcome, roCompleted) << r.ErrorText.toStdString();
        TRasterImage out;
        LoadJpegFile(Out + QStringLiteral("portrait.jpg"), out);
        ASSERT_EQ(out.Width(), 48);
        ASSERT_EQ(out.Height(), 64);
        EXPECT_TRUE(IsRed(out.GetPixel(40, 8)));   // the stored top-left, now top-right
        EXPECT_FALSE(IsRed(out.GetPixel(8, 8)));
        EXPECT_EQ(ReadSourceMetadata(Out + QStringLiteral("portrait.jpg")).Orientation, 1);
        // The photograph's EXIF travels when asked; the raw data's layout does not.
        auto written = Exiv2::ImageFactory::open(QFile::encodeName(Out + QStringLiteral("portrait.jpg")).toStdString());
        written->readMetadata();
        const Exiv2::ExifData &exif = written->exifData();
        const auto value = [&](const char *key) {
            const auto it = exif.findKey(Exiv2::ExifKey(key));
            return it == exif.end() ? std::string() : it->toString();
        };
        EXPECT_EQ(value("Exif.Image.Make"), metadata ? "Brimzel" : "");
        EXPECT_EQ(value("Exif.Image.Artist"), metadata ? "Ada Brimzel" : "");
        EXPECT_EQ(value("Exif.Image.DateTime"), metadata ? "2026:12:24 10:30:00" : "");
        EXPECT_EQ(value("Exif.Image.DNGVersion"), "");
        EXPECT_EQ(value("Exif.Image.StripOffsets"), "");
        EXPECT_NE(value("Exif.Image.Orientation"), "6");
    }
}

// The preview serves a pass whose output it covers; a larger pass gets the
// full demosaic, also when both passes come from one read of the source.
TEST_F(RawSource, PreviewOnlyWhereItIsLargeEnough)
{
    Write(In + QStringLiteral("/shot.dng"), RawShot(1, true));
    Job.Output.OutputFormat = ofJpg;
    const struct {
        const char *name;
        bool option;
        int width, height;        // the output pass's box
        bool thumbnails;          // a 16 x 12 pass from the original too
        bool outputFromPreview;
    } rows[] = {
        {"option off", false, 32, 24, true, false},
        {"preview covers the box", true, 32, 24, false, true},
        {"preview exactly the output", true, 40, 30, false, true},
        {"preview smaller than the output", true, 64, 48, true, false},
        {"cut to fill a box the preview covers", true, 30, 30, false, true},
    };
    for (const auto &row : rows) {
        for (const int workers : {1, 2}) {
            SCOPED_TRACE(testing::Message() << row.name << ", workers " << workers);
            Job.Processing.RawPreview = row.option;
            Job.Output.Width = row.width;
            Job.Output.Height = row.height;
            Job.Output.CutIfKeepRatio = row.width == row.height;
            Job.MakeThumbnails = row.thumbnails;
            Job.ThumbnailSource = tsFromOriginal;
            Job.Thumbnail.Width = 16;
            Job.Thumbnail.Height = 12;
            const TRunResult r = Run({In + QStringLiteral("/shot.dng")}, workers);
            ASSERT_EQ(r.Outcome, roCompleted) << r.ErrorText.toStdString();
            TRasterImage out;
            LoadJpegFile(Out + QStringLiteral("shot.jpg"), out);
            EXPECT_EQ(out.Width(), std::min(row.width, 64));
            EXPECT_EQ(IsBlue(out.GetPixel(1, 1)), row.outputFromPreview);
            EXPECT_EQ(IsRed(out.GetPixel(1, 1)), !row.outputFromPreview);
            if (row.thumbnails) {
                TRasterImage thumb;
                LoadJpegFile(Out + QStringLiteral("shot_min.jpg"), thumb);
                EXPECT_EQ(IsBlue(thumb.GetPixel(1, 1)), row.option);
            }
            QFile::remove(Out + QStringLiteral("shot.jpg"));
            QFile::remove(Out + QStringLiteral("shot_min.jpg"));
        }
    }
}

} // namespace
