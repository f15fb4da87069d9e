// SPDX-License-Identifier: GPL-3.0-or-later
// Sources are read by what they hold, not by their names; the names only
// decide which files the list takes and which writer an output asks for.
#include "BatchTestFolders.h"
#include "QuietObserver.h"
#include "batch/BatchRun.h"
#include "batch/ImageFiles.h"

#include "imaging/CodecTable.h"
#include "imaging/Codecs.h"
#include "imaging/ColourProfile.h"
#include "imaging/ImageMetadata.h"
#include "imaging/MetadataBlocks.h"

#include "../support/ExifJpeg.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

TRasterImage Picture(int w, int h)
{
    TRasterImage image(w, h, ifTrueColor);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.SetPixel(x, y, PackRGB(x * 4, y * 5, 90));
    return image;
}

class ContentFormat : public TBatchFolderTest {};

TEST_F(ContentFormat, EveryNameOfEveryFormatIsReadByItsContent)
{
    const struct {
        const char *name;
        void (*save)(const TRasterImage &, const QString &);
        const char *output; // written as the original format: the name's extension
    } rows[] = {
        {"png-named.jpg", [](const TRasterImage &i, const QString &p) { SavePngFile(i, p); }, "png-named.jpg"},
        {"jpeg-named.png", [](const TRasterImage &i, const QString &p) { SaveJpegFile(i, p); }, "jpeg-named.png"},
        {"bmp-named.jpeg", SaveBmpFile, "bmp-named.jpeg"},
        {"photo.jfif", [](const TRasterImage &i, const QString &p) { SaveJpegFile(i, p); }, "photo.jfif"},
        {"photo.JPE", [](const TRasterImage &i, const QString &p) { SaveJpegFile(i, p); }, "photo.jpe"},
        {"webp-named.jpg", [](const TRasterImage &i, const QString &p) { SaveWebpFile(i, p, TWebpSaveOptions{}); },
         "webp-named.jpg"},
        {"photo.webp", [](const TRasterImage &i, const QString &p) { SaveWebpFile(i, p, TWebpSaveOptions{}); },
         "photo.webp"},
        {"jxl-named.png", [](const TRasterImage &i, const QString &p) { SaveJxlFile(i, p, TJxlSaveOptions{}); },
         "jxl-named.png"},
        {"photo.JXL", [](const TRasterImage &i, const QString &p) { SaveJxlFile(i, p, TJxlSaveOptions{}); },
         "photo.jxl"},
        {"scan.tiff", [](const TRasterImage &i, const QString &p) { SaveTiffFile(i, p, TTiffSaveOptions{}); },
         "scan.tiff"},
        {"tiff-named.jpg", [](const TRasterImage &i, const QString &p) { SaveTiffFile(i, p, TTiffSaveOptions{}); },
         "tiff-named.jpg"},
    };
    QStringList files;
    for (const auto &row : rows) {
        const QString path = In + QLatin1Char('/') + QLatin1String(row.name);
        row.save(Picture(64, 48), path);
        files << path;
    }
    Job.Output.Width = 32;
    Job.Output.Height = 24;
    for (int workers : {1, 3}) {
        SCOPED_TRACE(workers);
        QDir(Out).removeRecursively();
        QDir().mkpath(Out);
        TQuietObserver obs(eaNo);
        const TRunResult r = RunBatch(Job, files, obs, TRunOptions{workers});
        ASSERT_EQ(r.Outcome, roCompleted) << r.ErrorText.toStdString();
        for (const auto &row : rows) {
            SCOPED_TRACE(row.name);
            // The writer follows the output name: a JPEG for .jpg/.jfif/.JPE.
            const QByteArray head = [&] {
                QFile f(Out + QLatin1String(row.output));
                return f.open(QIODevice::ReadOnly) ? f.read(8) : QByteArray();
            }();
            const QString ext = FileExtension(QLatin1String(row.output));
            if (ext == u".png")
                EXPECT_TRUE(head.startsWith("\x89PNG"));
            else if (ext == u".webp")
                EXPECT_TRUE(head.startsWith("RIFF"));
            else if (ext == u".jxl")
                EXPECT_TRUE(head.startsWith("\xFF\x0A"));
            else if (ext == u".tiff")
                EXPECT_TRUE(head.startsWith("II*"));
            else
                EXPECT_TRUE(head.startsWith("\xFF\xD8\xFF"));
        }
    }
}

TEST_F(ContentFormat, AContentNoReaderKnowsFailsWithTheFormatMessage)
{
    const QString fake = In + QStringLiteral("/fake.jpg");
    QFile f(fake);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("GIF89a and then some bytes");
    f.close();
    TQuietObserver obs(eaNo);
    const TRunResult r = RunBatch(Job, {fake}, obs);
    EXPECT_EQ(r.Outcome, roFailed);
    EXPECT_EQ(r.ErrorText, QStringLiteral("Unable to determine graphic format"));
}

TEST_F(ContentFormat, WebpOutputsFollowTheirOptions)
{
    const QString source = In + QStringLiteral("/shot.png");
    SavePngFile(Picture(64, 48), source);
    Job.Output.Width = 32;
    Job.Output.Height = 24;
    Job.Output.OutputFormat = ofWebp;
    qint64 sizes[3] = {};
    const struct {
        int quality;
        bool lossless;
    } rows[] = {{30, false}, {95, false}, {80, true}};
    for (int i = 0; i < 3; ++i) {
        Job.Processing.WebpQuality = rows[i].quality;
        Job.Processing.WebpLossless = rows[i].lossless;
        Job.OnExists = oeAutoErase;
        TQuietObserver obs(eaNo);
        const TRunResult r = RunBatch(Job, {source}, obs);
        ASSERT_EQ(r.Outcome, roCompleted) << r.ErrorText.toStdString();
        sizes[i] = QFileInfo(Out + QStringLiteral("shot.webp")).size();
        TRasterImage back;
        LoadWebpFile(Out + QStringLiteral("shot.webp"), back);
        EXPECT_EQ(back.Width(), 32);
        EXPECT_EQ(back.Height(), 24);
    }
    EXPECT_LT(sizes[0], sizes[1]);
    // A cut file stops the run with the format's message (the front ends add the file's name).
    const QString cut = In + QStringLiteral("/cut.webp");
    {
        QFile whole(Out + QStringLiteral("shot.webp"));
        ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
        QFile f(cut);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(whole.readAll().chopped(20));
    }
    TQuietObserver obs(eaNo);
    const TRunResult r = RunBatch(Job, {cut}, obs);
    EXPECT_EQ(r.Outcome, roFailed);
    EXPECT_EQ(r.ErrorText, QStringLiteral("WebP file is not valid or corrupted"));
}

// Kept metadata reaches a WebP output in its EXIF chunk, and the file stays
// whole: the pixels decode at the new size.
TEST_F(ContentFormat, KeptMetadataGoesIntoTheWebpContainer)
{
    const QString source = In + QStringLiteral("/phone.jpg");
    ASSERT_TRUE(WriteOrientedJpeg(source, 60, 40, 6));
    Job.Output.Width = 30;
    Job.Output.Height = 30;
    Job.Output.OutputFormat = ofWebp;
    Job.Processing.KeepMetadata = true;
    TQuietObserver obs(eaNo);
    const TRunResult r = RunBatch(Job, {source}, obs);
    ASSERT_EQ(r.Outcome, roCompleted) << r.ErrorText.toStdString();
    QFile out(Out + QStringLiteral("phone.webp"));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    const QByteArray bytes = out.readAll();
    EXPECT_TRUE(bytes.contains("EXIF"));
    TRasterImage back;
    DecodeWebp(bytes, back);
    // Turned upright first (orientation 6), then fitted into the box.
    EXPECT_EQ(back.Width(), 20);
    EXPECT_EQ(back.Height(), 30);
}

// A phone's HEIC: its EXIF says "turn by 90 degrees", but in this container
// the tag describes the stored picture and the container's own turns (none
// here) decide how it shows. Turning by the tag would turn it twice on files
// whose container turns it already.
TEST_F(ContentFormat, AHeicIsNotTurnedByItsExifTag)
{
    const QString source = In + QStringLiteral("/phone.heic");
    THeicSaveOptions options;
    options.Quality = 80;
    options.Exif = QByteArray("MM\0*\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x06\0\0\0\0\0\0", 26);
    SaveHeicFile(Picture(60, 40), source, options);
    Job.Output.Width = 30;
    Job.Output.Height = 30;
    Job.Output.OutputFormat = ofJpg;
    Job.Processing.AutoOrient = true;
    Job.Processing.KeepMetadata = true;
    TQuietObserver obs(eaNo);
    const TRunResult r = RunBatch(Job, {source}, obs);
    ASSERT_EQ(r.Outcome, roCompleted) << r.ErrorText.toStdString();
    const QString output = Out + QStringLiteral("phone.jpg");
    TRasterImage back;
    LoadJpegFile(output, back);
    EXPECT_EQ(back.Width(), 30);
    EXPECT_EQ(back.Height(), 20);
    // The copied EXIF says upright, as the pixels are.
    const QByteArray parts = ReadMetadataParts(output);
    EXPECT_FALSE(MetadataBlocksOnly(reinterpret_cast<const std::uint8_t *>(parts.constData()), std::size_t(parts.size()),
                                    mkExif)
                     .isEmpty());
    EXPECT_EQ(ReadSourceMetadata(output).Orientation, 1);
}

TEST_F(ContentFormat, JxlOutputsFollowTheirOptions)
{
    const QString source = In + QStringLiteral("/shot.png");
    SavePngFile(Picture(64, 48), source);
    Job.Output.Width = 32;
    Job.Output.Height = 24;
    Job.OnExists = oeAutoErase;
    const auto run = [&](TOutputFormat format) {
        Job.Output.OutputFormat = format;
        TQuietObserver obs(eaNo);
        const TRunResult r = RunBatch(Job, {source}, obs);
        EXPECT_EQ(r.Outcome, roCompleted) << r.ErrorText.toStdString();
    };
    // The exact resampler's pixels, as the lossless PNG writer keeps them.
    run(ofPng);
    TRasterImage exact;
    LoadPngFile(Out + QStringLiteral("shot.png"), exact);
    const struct {
        const char *name;
        int quality;
        int effort;
        bool lossless;
    } rows[] = {{"quality 30", 30, 7, false}, {"quality 95", 95, 7, false}, {"effort 1", 80, 1, false},
                {"lossless", 80, 7, true}};
    qint64 sizes[std::size(rows)] = {};
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        Job.Processing.JxlQuality = rows[i].quality;
        Job.Processing.JxlEffort = rows[i].effort;
        Job.Processing.JxlLossless = rows[i].lossless;
        run(ofJxl);
        sizes[i] = QFileInfo(Out + QStringLiteral("shot.jxl")).size();
        TRasterImage back;
        LoadJxlFile(Out + QStringLiteral("shot.jxl"), back);
        EXPECT_EQ(back.Width(), 32);
        EXPECT_EQ(back.Height(), 24);
        if (rows[i].lossless)
            EXPECT_TRUE(back == exact);
    }
    EXPECT_LT(sizes[0], sizes[1]);
    // A cut file stops the run with the format's message (the front ends add the file's name).
    const QString cut = In + QStringLiteral("/cut.jxl");
    {
        QFile whole(Out + QStringLiteral("shot.jxl"));
        ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
        QFile f(cut);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(whole.readAll().chopped(20));
    }
    TQuietObserver obs(eaNo);
    const TRunResult r = RunBatch(Job, {cut}, obs);
    EXPECT_EQ(r.Outcome, roFailed);
    EXPECT_EQ(r.ErrorText, QStringLiteral("JPEG XL file is not valid or corrupted"));
}

// A phone photo recompressed to JPEG XL by the reference encoder keeps its
// EXIF (orientation 6) in a box and turns the picture in the codestream's
// header: it is turned once, whether or not auto-orientation is on, and the
// kept EXIF says the output is upright.
TEST_F(ContentFormat, JxlSourcesAreTurnedOnceAndTheirMetadataTravels)
{
    const QString jpeg = In + QStringLiteral("/phone.jpg");
    ASSERT_TRUE(WriteOrientedJpeg(jpeg, 60, 40, 6));
    const QString source = In + QStringLiteral("/phone.jxl");
    QProcess cjxl;
    cjxl.start(QStringLiteral("cjxl"), {jpeg, source, QStringLiteral("--quiet")});
    ASSERT_TRUE(cjxl.waitForFinished(60000));
    ASSERT_EQ(cjxl.exitCode(), 0) << cjxl.readAllStandardError().toStdString();
    Job.Output.Width = 30;
    Job.Output.Height = 30;
    Job.OnExists = oeAutoErase;
    Job.Processing.KeepMetadata = true;
    const struct {
        const char *name;
        TOutputFormat format;
        bool autoOrient;
        const char *output;
    } rows[] = {{"JPEG, auto-orient", ofJpg, true, "phone.jpg"},
                {"JPEG, as stored", ofJpg, false, "phone.jpg"},
                {"JPEG XL", ofJxl, true, "phone.jxl"}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Job.Output.OutputFormat = row.format;
        Job.Processing.AutoOrient = row.autoOrient;
        TQuietObserver obs(eaNo);
        const TRunResult r = RunBatch(Job, {source}, obs);
        ASSERT_EQ(r.Outcome, roCompleted) << r.ErrorText.toStdString();
        const QString out = Out + QLatin1String(row.output);
        TRasterImage back;
        LoadImageFile(out, FileExtension(out), back);
        ASSERT_EQ(back.Width(), 20);
        ASSERT_EQ(back.Height(), 30);
        // The stored top-left red quarter is at the top right once turned.
        const TPixelRGB topRight = back.GetPixel(back.Width() - 2, 1);
        EXPECT_GT(RedOf(topRight), 200u);
        EXPECT_LT(GreenOf(topRight), 60u);
        EXPECT_GT(GreenOf(back.GetPixel(1, 1)), 200u);
        const TSourceMetadata kept = ReadSourceMetadata(out);
        EXPECT_EQ(kept.Orientation, 1);
        EXPECT_TRUE(ReadMetadataParts(out).contains("Exif"));
    }
}

// A phone photo turned upright, fitted and written as AVIF and HEIC with its
// profile and EXIF: the container holds them, the EXIF says upright and
// gives the new size.
TEST_F(ContentFormat, AvifAndHeicOutputsHoldTheProfileAndTheMetadata)
{
    // Made once: a profile made later may carry another creation time.
    const QByteArray profile = SrgbProfile();
    std::vector<std::uint8_t> jpeg = EncodeJpeg(Picture(60, 40), TJpegSaveOptions{90, false, profile}).Bytes;
    const QByteArray exif = ExifOrientationSegment(6);
    ASSERT_TRUE(InsertJpegSegments(jpeg, std::vector<std::uint8_t>(exif.begin(), exif.end())));
    const QString source = In + QStringLiteral("/phone.jpg");
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char *>(jpeg.data()), qint64(jpeg.size()));
    }
    Job.Output.Width = 30;
    Job.Output.Height = 30;
    Job.Processing.AutoOrient = true;
    Job.Processing.KeepMetadata = true;
    Job.Processing.KeepIcc = true;
    Job.Processing.AvifSpeed = 9;
    for (const auto &[format, name] : {std::pair{ofAvif, "phone.avif"}, {ofHeic, "phone.heic"}}) {
        SCOPED_TRACE(name);
        Job.Output.OutputFormat = format;
        TQuietObserver obs(eaNo);
        const TRunResult r = RunBatch(Job, {source}, obs);
        ASSERT_EQ(r.Outcome, roCompleted) << r.ErrorText.toStdString();
        const QString output = Out + QLatin1String(name);
        TRasterImage back;
        LoadImageFile(output, QString(), back);
        EXPECT_EQ(back.Width(), 20);
        EXPECT_EQ(back.Height(), 30);
        const TSourceMetadata metadata = ReadSourceMetadata(output);
        EXPECT_EQ(metadata.IccProfile, profile);
        EXPECT_EQ(metadata.Orientation, 1);
        const QByteArray parts = ReadMetadataParts(output);
        const QByteArray exifOnly = MetadataBlocksOnly(reinterpret_cast<const std::uint8_t *>(parts.constData()),
                                                       std::size_t(parts.size()), mkExif);
        EXPECT_FALSE(exifOnly.isEmpty());
    }
}

// A logo with a clear border, fitted and written as AVIF and HEIC: the
// outputs keep their transparency (the encoders are lossy, so within a step
// or two), an opaque photo stays without it.
TEST_F(ContentFormat, AvifAndHeicOutputsKeepTransparency)
{
    QImage logo(64, 48, QImage::Format_RGBA8888);
    logo.fill(Qt::transparent);
    for (int y = 12; y < 36; ++y)
        for (int x = 16; x < 48; ++x)
            logo.setPixelColor(x, y, QColor(200, 40, 30, 255));
    const QString source = In + QStringLiteral("/logo.png");
    ASSERT_TRUE(logo.save(source));
    const QString photo = In + QStringLiteral("/photo.png");
    SavePngFile(Picture(64, 48), photo);
    Job.Output.Width = 32;
    Job.Output.Height = 24;
    Job.Processing.AvifSpeed = 9;
    for (const auto &[format, ext] : {std::pair{ofAvif, ".avif"}, {ofHeic, ".heic"}}) {
        SCOPED_TRACE(ext);
        Job.Output.OutputFormat = format;
        TQuietObserver obs(eaNo);
        const TRunResult r = RunBatch(Job, {source, photo}, obs);
        ASSERT_EQ(r.Outcome, roCompleted) << r.ErrorText.toStdString();
        TRasterImage back;
        LoadImageFile(Out + QStringLiteral("logo") + QLatin1String(ext), QString(), back);
        ASSERT_EQ(back.Width(), 32);
        ASSERT_TRUE(back.HasAlpha());
        EXPECT_LE(back.AlphaLine(1)[1], 2);     // the clear border
        EXPECT_GE(back.AlphaLine(12)[16], 253); // the middle of the opaque square
        TRasterImage opaque;
        LoadImageFile(Out + QStringLiteral("photo") + QLatin1String(ext), QString(), opaque);
        EXPECT_FALSE(opaque.HasAlpha());
    }
}

TEST(ListedExtensions, TheJpegNamesJpeAndJfifAreTakenLikeJpg)
{
    for (const char *ext : {".jpg", ".jpeg", ".jpe", ".jfif", ".png", ".bmp", ".webp", ".heic", ".heif", ".hif", ".avif", ".jxl", ".tif", ".tiff", ".nef", ".cr3", ".dng"})
        EXPECT_TRUE(ExtAllowed(QLatin1String(ext))) << ext;
    for (const char *ext : {".gif", ".ico", ".tga", "", ".jp"})
        EXPECT_FALSE(ExtAllowed(QLatin1String(ext))) << ext;
    QTemporaryDir dir;
    for (const char *name : {"a.JFIF", "b.jpe", "c.gif", "d.Jpeg", "e.NEF", "f.Rw2"})
        QFile(dir.filePath(QLatin1String(name))).open(QIODevice::WriteOnly);
    QStringList found = ListFolder(dir.path()).ImageFiles;
    found.sort();
    EXPECT_EQ(found, QStringList({dir.filePath(QStringLiteral("a.JFIF")), dir.filePath(QStringLiteral("b.jpe")),
                                  dir.filePath(QStringLiteral("d.Jpeg")), dir.filePath(QStringLiteral("e.NEF")),
                                  dir.filePath(QStringLiteral("f.Rw2"))}));
    EXPECT_EQ(ListDialogFilter(),
              QStringLiteral("|*.jpg;*.jpeg;*.jpe;*.jfif;*.png;*.bmp;*.webp;*.heic;*.heif;*.hif;*.avif;*.jxl;*.tif;*.tiff;*.cr2;*.cr3;*.nef;*.arw;*.dng;*.orf;*.rw2;*.raf;"
                             "*.pef;*.srw|Images JPEG|*.jpg;*.jpeg;*.jpe;*.jfif|Images PNG|*.png|Images BMP|*.bmp|Images WebP|"
                             "*.webp|Images HEIC|*.heic;*.heif;*.hif|Images AVIF|*.avif|Images JPEG XL|*.jxl|Images TIFF|*.tif;*.tiff|Images RAW|*.cr2;*.cr3;*.nef;*.arw;*.dng;*.orf;*.rw2;*.raf;*.pef;*.srw"));
}

} // namespace
