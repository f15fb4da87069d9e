// SPDX-License-Identifier: GPL-3.0-or-later
// The files a run writes from JPEG, PNG and BMP sources into JPEG, PNG and BMP
// outputs, held to the digests the program wrote before formats were chosen
// by content: reorganising the codecs must not change a single byte, at any
// worker count.
#include "BatchTestFolders.h"
#include "batch/BatchRun.h"

#include "imaging/Codecs.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

class TQuietObserver : public TBatchObserver {
public:
    void ProgressMaximum(int) override {}
    void ProgressPosition(int) override {}
    void Information(const QString &) override {}
    TExistsAnswer AskExists(const QString &) override { return eaNo; }
    bool Cancelled() override { return false; }
};

// A picture with smooth areas, sharp edges and noise-like detail, so every
// stage of the codecs and the resampler leaves its mark on the bytes.
TRasterImage MakePicture(int w, int h, int seed)
{
    TRasterImage image(w, h, ifTrueColor);
    for (int y = 0; y < h; ++y) {
        std::uint8_t *row = image.ScanLine(y);
        for (int x = 0; x < w; ++x) {
            const unsigned hash = unsigned(x) * 73856093u ^ unsigned(y) * 19349663u ^ unsigned(seed) * 83492791u;
            row[3 * x + 0] = std::uint8_t((x * 255) / w);
            row[3 * x + 1] = std::uint8_t(((x / 7 + y / 5) & 1) ? 220 : 30);
            row[3 * x + 2] = std::uint8_t((y * 3 + (hash >> 7)) & 255);
        }
    }
    return image;
}

TRasterImage MakeGrey(int w, int h)
{
    TRasterImage image(w, h, ifGray256);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.ScanLine(y)[x] = std::uint8_t((x * x + y * 11) & 255);
    return image;
}

TRasterImage MakePalette(int w, int h)
{
    TRasterImage image(w, h, ifColor256);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.ScanLine(y)[x] = std::uint8_t((x / 3) * 16 + (y / 4));
    return image;
}

QByteArray Digest(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5).toHex();
}

struct TPinCase {
    const char *Name;
    TOutputFormat Format;
    bool Fast;
    bool Thumbnails;
    const char *Expected; // md5 of the "name digest" lines of every output
};

class OutputPin : public TBatchFolderTest, public ::testing::WithParamInterface<TPinCase> {
protected:
    // JPEG outputs hold grey or true colour only: a palette source fails
    // there today, so it is left out of those runs.
    QStringList MakeSources(bool palette)
    {
        QStringList files;
        auto path = [&](const char *name) { return In + QLatin1Char('/') + QLatin1String(name); };
        SaveJpegFile(MakePicture(97, 61, 1), path("colour.jpg"));
        TJpegSaveOptions fine;
        fine.Quality = 95;
        fine.Chroma444 = true;
        SaveJpegFile(MakePicture(45, 80, 2), path("fine.jpeg"), fine);
        SaveJpegFile(MakeGrey(70, 50), path("grey.jpg"));
        SavePngFile(MakePicture(83, 59, 3), path("shot.png"));
        TPngSaveOptions flat;
        flat.Interlace = false;
        flat.Level = 9;
        SavePngFile(MakeGrey(33, 41), path("grey.png"), flat);
        SaveBmpFile(MakePicture(51, 37, 4), path("true.bmp"));
        for (const char *name : {"colour.jpg", "fine.jpeg", "grey.jpg", "shot.png", "grey.png", "true.bmp"})
            files << path(name);
        if (palette) {
            SaveBmpFile(MakePalette(48, 40), path("palette.bmp"));
            files << path("palette.bmp");
        }
        return files;
    }
};

TEST_P(OutputPin, EveryOutputKeepsItsBytes)
{
    const TPinCase &c = GetParam();
    const QStringList files = MakeSources(c.Format != ofJpg);
    // Fast mode shrinks JPEG sources while decoding once they are twice the box.
    Job.Output.Width = c.Fast ? 20 : 40;
    Job.Output.Height = c.Fast ? 15 : 30;
    Job.Output.OutputFormat = c.Format;
    Job.Fast = c.Fast;
    Job.MakeThumbnails = c.Thumbnails;
    Job.Thumbnail.OutputFormat = c.Format;
    Job.Thumbnail.Width = 16;
    Job.Thumbnail.Height = 12;
    QByteArray lists[2];
    const int workerCounts[2] = {1, 4};
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(workerCounts[run]);
        const QString out = Dir.filePath(QStringLiteral("out%1/").arg(run));
        QDir().mkpath(out);
        TJobSettings job = Job;
        job.OutputFolder = out;
        TQuietObserver obs;
        const TRunResult r = RunBatch(job, files, obs, TRunOptions{workerCounts[run]});
        ASSERT_EQ(r.Outcome, roCompleted) << r.ErrorText.toStdString();
        for (const QString &name : QDir(out).entryList(QDir::Files, QDir::Name))
            lists[run] += name.toUtf8() + ' ' + Digest(out + name) + '\n';
    }
    EXPECT_EQ(lists[0], lists[1]);
    const QByteArray digest = QCryptographicHash::hash(lists[0], QCryptographicHash::Md5).toHex();
    EXPECT_EQ(digest.toStdString(), std::string(c.Expected)) << lists[0].toStdString();
}

// Digests written by the program before the codec table (the fast rows as
// fast mode writes since its decodes keep the full-size placement).
const TPinCase kPinCases[] = {
    {"Original", ofOriginal, false, true, "dcc37103be0aa9509734e728e343c744"},
    {"OriginalFast", ofOriginal, true, false, "db656c06019588676cbb98d8bc20cd05"},
    {"Jpeg", ofJpg, false, true, "35bc1c04061df32d27554c9f21d1b654"},
    {"JpegFast", ofJpg, true, true, "f8bb091bca1eeb7a7fddf94f388dfb2e"},
    {"Png", ofPng, false, true, "7c3523065941798bf239137985bf5a1c"},
    {"Bmp", ofBmp, false, false, "7d4e1d9b9534bea14530a6a76dbc5a2a"},
};

INSTANTIATE_TEST_SUITE_P(Formats, OutputPin, ::testing::ValuesIn(kPinCases),
                         [](const ::testing::TestParamInfo<TPinCase> &info) { return std::string(info.param.Name); });

} // namespace
