// SPDX-License-Identifier: GPL-3.0-or-later
// Fast mode decodes a JPEG at 1/2, 1/4 or 1/8 of its size. Its output must
// sit where exact mode's does (a decoded pixel stands for a block of stored
// pixels, centred in the block), and it must stay fast with the options that
// act before the box: the reduced image is turned and converted instead of
// falling back to a full-size decode. Exact mode with those options keeps
// its bytes: load, turn, convert, crop, resample.
#include "BatchTestFolders.h"
#include "../support/TestProfiles.h"
#include "QuietObserver.h"
#include "ResampleReference.h"

#include "batch/BatchRun.h"
#include "batch/Pipeline.h"
#include "batch/SourceOptions.h"
#include "imaging/Codecs.h"
#include "imaging/ColourProfile.h"
#include "imaging/ImageMetadata.h"
#include "imaging/Orientation.h"
#include "imaging/Resample.h"

#include <QCryptographicHash>
#include <QFile>
#include <QMap>

#include <exiv2/exiv2.hpp>
#include <lcms2.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

namespace {

// Hard-edged blocks and one-pixel lines over a gradient, with noise: where
// a grid shifted by a fraction of a decoded pixel shows most.
TRasterImage EdgyPhoto(int width, int height, unsigned seed)
{
    TRasterImage image(width, height, ifTrueColor);
    image.SetDpi(300, 300);
    std::mt19937 rng(seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool block = ((x / 37) + (y / 29)) % 2 == 0;
            const bool line = x % 23 == 0 || y % 19 == 0;
            int r = 60 + x * 120 / width, g = 80 + y * 100 / height, b = 140;
            if (block)
                r += 70, g -= 40, b -= 60;
            if (line)
                r = g = b = 240;
            const int noise = int(rng() % 9) - 4;
            const auto clamp = [](int v) { return unsigned(std::clamp(v, 0, 255)); };
            image.SetPixel(x, y, PackRGB(clamp(r + noise), clamp(g - noise), clamp(b + noise)));
        }
    return image;
}

double Psnr(const TRasterImage &a, const TRasterImage &b)
{
    double squares = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            for (int shift : {0, 8, 16}) {
                const double d = double((a.GetPixel(x, y) >> shift) & 0xFF) - double((b.GetPixel(x, y) >> shift) & 0xFF);
                squares += d * d;
            }
    const double mse = squares / (3.0 * a.Width() * a.Height());
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

QByteArray Digest(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5).toHex()
                                       : QByteArray();
}

void SetOrientation(const QString &path, int orientation)
{
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    image->readMetadata();
    Exiv2::ExifData exif;
    exif["Exif.Image.Orientation"] = uint16_t(orientation);
    image->setExifData(exif);
    image->writeMetadata();
}

TPipelineParams Params(const QString &file, int w, int h, bool crop)
{
    TPipelineParams p;
    p.FFile = file;
    p.FFileExt = QStringLiteral(".jpg");
    p.FWidth = w;
    p.FHeight = h;
    p.FKeepRatio = true;
    p.FCutIfKeepRatio = crop;
    return p;
}

} // namespace

TEST(FastMode, ReducedDecodeSitsWhereTheFullSizeOneDoes)
{
    // Sides that are not multiples of 8, so the last decoded block is partial.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("edgy.jpg"));
    TJpegSaveOptions q90;
    q90.Quality = 90;
    SaveJpegFile(EdgyPhoto(1021, 765, 3), file, q90);
    const struct {
        const char *Name;
        int W, H;
        bool Crop;
    } cases[] = {
        {"1/8, fit", 60, 45, false},
        {"1/4, fit", 128, 96, false},
        {"1/2, fit", 250, 180, false},
        {"1/4, crop to fill", 90, 90, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TPipelineParams params = Params(file, c.W, c.H, c.Crop);
        TRasterImage exact, fast;
        LoadAndResizeImage(exact, params, rsResize);
        params.FFast = true;
        LoadAndResizeImage(fast, params, rsResize);
        ASSERT_EQ(fast.Width(), exact.Width());
        ASSERT_EQ(fast.Height(), exact.Height());
        EXPECT_FALSE(fast == exact) << "decoded at a reduced scale";
        // Decoded pixels taken as centred at N j instead of N j + (N - 1) / 2
        // gave 30-33 dB here.
        EXPECT_GE(Psnr(fast, exact), 35.0);
        // Decoded whole (as before a turn or a conversion, here one that
        // finds no profile) it gives the bytes of the rows streamed.
        TPipelineParams prepared = params;
        prepared.FOptions.ToSrgb = true;
        TRasterImage whole;
        LoadPreparedImage(whole, prepared, rsResize);
        EXPECT_TRUE(whole == fast);
    }
}

class FastModeOptions : public TBatchFolderTest {};

TEST_F(FastModeOptions, TurnsAndConvertsTheReducedImage)
{
    // Every orientation, on a source with a wide-gamut profile, in one batch.
    const QByteArray profile = AdobeRgbProfile();
    ASSERT_FALSE(profile.isEmpty());
    TJpegSaveOptions withProfile;
    withProfile.Quality = 90;
    withProfile.IccProfile = profile;
    QStringList files;
    for (int orientation = 1; orientation <= 8; ++orientation) {
        const QString path = In + QStringLiteral("/o%1.jpg").arg(orientation);
        SaveJpegFile(EdgyPhoto(1021, 765, 7), path, withProfile);
        SetOrientation(path, orientation);
        ASSERT_EQ(ReadSourceMetadata(path).Orientation, orientation);
        files << path;
    }
    Job.OnExists = oeAutoErase;
    Job.Output.Width = 128;
    Job.Output.Height = 96;
    Job.Output.OutputFormat = ofBmp; // lossless, so the pixels compare
    Job.Processing.AutoOrient = true;
    Job.Processing.ToSrgb = true;

    const auto run = [&](bool fast, int workers) {
        Job.Fast = fast;
        Job.OutputFolder = Dir.filePath(QStringLiteral("out-%1-%2/").arg(fast).arg(workers));
        QDir().mkpath(Job.OutputFolder);
        TQuietObserver observer;
        EXPECT_EQ(RunBatch(Job, files, observer, TRunOptions{workers}).Outcome, roCompleted);
        return Job.OutputFolder;
    };
    const auto digests = [&](const QString &folder) {
        QMap<QString, QByteArray> all;
        for (const QString &source : files) {
            const QString name = QFileInfo(source).completeBaseName() + QStringLiteral(".bmp");
            all.insert(name, Digest(folder + name));
        }
        return all;
    };
    const QString exactOne = run(false, 1), fastOne = run(true, 1), fastMany = run(true, 3);
    EXPECT_EQ(digests(fastOne), digests(fastMany));

    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE("orientation " + std::to_string(orientation));
        const QString name = QStringLiteral("o%1.bmp").arg(orientation);
        TRasterImage exact, fast;
        LoadBmpFile(exactOne + name, exact);
        LoadBmpFile(fastOne + name, fast);

        // Exact mode: the full-size image turned, converted and resampled.
        TRasterImage expected;
        LoadJpegFile(files[orientation - 1], expected);
        ApplyExifOrientation(expected, orientation);
        ASSERT_TRUE(ConvertToSrgb(expected, profile));
        ReferenceResample(expected, exact.Width(), exact.Height(), kLanczos3Filter);
        EXPECT_TRUE(exact == expected);

        // Fast mode: upright at the same size, close to exact mode at every
        // turn (a partial last block that a turn puts first included), and
        // really decoded reduced.
        const bool across = orientation >= 5;
        EXPECT_EQ(fast.Width() < fast.Height(), across);
        ASSERT_EQ(fast.Width(), exact.Width());
        ASSERT_EQ(fast.Height(), exact.Height());
        EXPECT_FALSE(fast == exact);
        // Without the partial block moved first: 23-28 dB on the turns that
        // run a side backwards.
        EXPECT_GE(Psnr(fast, exact), 35.0);
    }
}
