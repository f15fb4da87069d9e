// SPDX-License-Identifier: GPL-3.0-or-later
// Sources are read by what they hold, not by their names; the names only
// decide which files the list takes and which writer an output asks for.
#include "BatchTestFolders.h"
#include "QuietObserver.h"
#include "batch/BatchRun.h"
#include "batch/ImageFiles.h"

#include "imaging/Codecs.h"
#include "imaging/ImageMetadata.h"
#include "imaging/MetadataBlocks.h"

#include "../support/ExifJpeg.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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

TEST(ListedExtensions, TheJpegNamesJpeAndJfifAreTakenLikeJpg)
{
    for (const char *ext : {".jpg", ".jpeg", ".jpe", ".jfif", ".png", ".bmp", ".webp", ".heic", ".heif", ".hif", ".avif", ".nef", ".cr3", ".dng"})
        EXPECT_TRUE(ExtAllowed(QLatin1String(ext))) << ext;
    for (const char *ext : {".gif", ".tif", ".ico", ".tga", "", ".jp"})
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
              QStringLiteral("|*.jpg;*.jpeg;*.jpe;*.jfif;*.png;*.bmp;*.webp;*.heic;*.heif;*.hif;*.avif;*.cr2;*.cr3;*.nef;*.arw;*.dng;*.orf;*.rw2;*.raf;"
                             "*.pef;*.srw|Images JPEG|*.jpg;*.jpeg;*.jpe;*.jfif|Images PNG|*.png|Images BMP|*.bmp|Images WebP|"
                             "*.webp|Images HEIC|*.heic;*.heif;*.hif|Images AVIF|*.avif|Images RAW|*.cr2;*.cr3;*.nef;*.arw;*.dng;*.orf;*.rw2;*.raf;*.pef;*.srw"));
}

} // namespace
