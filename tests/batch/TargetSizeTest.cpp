// SPDX-License-Identifier: GPL-3.0-or-later
// Outputs under a file size: the quality search lands under the limit with
// the highest quality that fits, within its bound of encodes, from any start;
// real JPEG and WebP outputs of a run keep the limit, shrink only when the
// lowest quality is too big, and an impossible limit says so.
#include "BatchTestFolders.h"
#include "QuietObserver.h"
#include "batch/BatchRun.h"
#include "batch/TargetSize.h"
#include "imaging/CodecTable.h"
#include "imaging/Codecs.h"

#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

// A stand-in encoder whose size grows with the quality, steeply near the top
// as lossy formats do, with steps of its own.
struct TFakeEncoder {
    double Base;
    double Growth;
    int Calls = 0;
    std::size_t Size(int q) const
    {
        return std::size_t(Base * std::exp(Growth * q + 0.0004 * q * q) + 37 * (q % 3));
    }
    std::vector<std::uint8_t> operator()(int q)
    {
        ++Calls;
        return std::vector<std::uint8_t>(Size(q), std::uint8_t(q));
    }
};

TEST(TargetSize, SearchFindsTheHighestQualityThatFitsWithinItsBound)
{
    const struct {
        const char *Name;
        double Base, Growth;
        std::uint64_t Limit;
        int Start;
    } rows[] = {
        {"generous limit: one encode at the setting", 1000, 0.02, 10'000'000, 80},
        {"answer below the start", 20000, 0.03, 90000, 80},
        {"answer just below the start", 20000, 0.03, 160000, 80},
        {"previous answer is this one's", 20000, 0.03, 120000, 76},
        {"previous answer far too low", 20000, 0.03, 150000, 41},
        {"steep encoder", 5000, 0.08, 400000, 80},
        {"flat encoder", 50000, 0.005, 70000, 80},
        {"nothing fits", 20000, 0.03, 1000, 80},
        {"only the lowest fits", 20000, 0.03, 69000, 60},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.Name);
        TFakeEncoder encoder{r.Base, r.Growth};
        const TQualityFound found =
            SearchQuality([&](int q) { return encoder(q); }, 40, 80, r.Limit, r.Start);
        int best = 0;
        for (int q = 40; q <= 80; ++q)
            if (encoder.Size(q) <= r.Limit)
                best = q;
        EXPECT_EQ(found.Quality, best);
        EXPECT_EQ(found.Encodes, encoder.Calls);
        EXPECT_LE(found.Encodes, kMaxSearchEncodes);
        if (best > 0) {
            EXPECT_EQ(found.Bytes.size(), encoder.Size(best));
            EXPECT_EQ(found.Bytes.front(), best); // the bytes of that very encode
        }
        if (best == 80 && r.Start == 80)
            EXPECT_EQ(found.Encodes, 1);
        if (best == r.Start && best < 80)
            EXPECT_EQ(found.Encodes, 2); // the answer and the one above it
    }
}

// Over a sweep of limits and starts the bound holds and the answer is the
// highest that fits; started from the previous answer, like photos of one
// batch cost about two encodes each.
TEST(TargetSize, SweepOfLimitsAndStarts)
{
    int encodes = 0, searches = 0;
    for (std::uint64_t limit = 30000; limit < 400000; limit += 7919) {
        for (int start : {40, 55, 70, 80}) {
            TFakeEncoder encoder{20000, 0.03};
            const TQualityFound found = SearchQuality([&](int q) { return encoder(q); }, 40, 80, limit, start);
            int best = 0;
            for (int q = 40; q <= 80; ++q)
                if (encoder.Size(q) <= limit)
                    best = q;
            ASSERT_EQ(found.Quality, best) << limit << " from " << start;
            ASSERT_LE(found.Encodes, kMaxSearchEncodes) << limit << " from " << start;
        }
        TFakeEncoder first{20000, 0.03};
        const int answer = SearchQuality([&](int q) { return first(q); }, 40, 80, limit, 80).Quality;
        TFakeEncoder alike{20000 * 1.01, 0.03};
        encodes += SearchQuality([&](int q) { return alike(q); }, 40, 80, limit, answer > 0 ? answer : 80).Encodes;
        ++searches;
    }
    EXPECT_LE(double(encodes) / searches, 3.0);
}

// Noise that compresses badly, so sizes respond to the quality.
QImage Noise(int w, int h, unsigned seed)
{
    QImage image(w, h, QImage::Format_RGB32);
    std::mt19937 random(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int v = int(random() % 64) + (x * 3 + y * 2) % 160;
            image.setPixel(x, y, qRgb(v, (v * 7) % 256, 255 - v));
        }
    return image;
}

class TargetSizeRun : public TBatchFolderTest {
protected:
    QStringList Files;
    void SetUp() override
    {
        TBatchFolderTest::SetUp();
        Job.OnExists = oeAutoErase;
        Job.Output.Resize = false;
        for (int i = 0; i < 3; ++i) {
            const QString path = In + QStringLiteral("/noise%1.png").arg(i);
            ASSERT_TRUE(Noise(320, 240, 7 + i).save(path));
            Files << path;
        }
    }
    struct TWritten {
        QList<TItemReport> Reports;
        TRunResult Result;
    };
    TWritten Run()
    {
        struct TReports : TQuietObserver {
            QList<TItemReport> Items;
            void ItemDone(const TItemReport &r) override { Items << r; }
        } observer;
        TWritten w;
        w.Result = RunBatch(Job, Files, observer);
        w.Reports = observer.Items;
        return w;
    }
};

TEST_F(TargetSizeRun, JpegAndWebpOutputsKeepTheLimitAtTheHighestQuality)
{
    for (const auto &[format, limit] : {std::pair{ofJpg, 30000}, {ofWebp, 45000}}) {
        SCOPED_TRACE(format == ofJpg ? "jpeg" : "webp");
        Job.Output.OutputFormat = format;
        Job.Processing.MaxFileSize = limit;
        const TWritten w = Run();
        ASSERT_EQ(w.Result.Outcome, roCompleted) << w.Result.ErrorText.toStdString();
        ASSERT_EQ(w.Reports.size(), 3);
        for (const TItemReport &r : w.Reports) {
            SCOPED_TRACE(r.Target.toStdString());
            EXPECT_LE(QFileInfo(r.Target).size(), limit);
            EXPECT_EQ(QSize(r.Width, r.Height), QSize(320, 240));
            ASSERT_GT(r.Quality, kMinSearchQuality);
            ASSERT_LT(r.Quality, 80);
            // The quality above the one chosen would not have fitted.
            TRasterImage source;
            LoadImageFile(r.Listed, QStringLiteral(".png"), source);
            const auto size = [&](int q) {
                return format == ofJpg ? EncodeJpeg(source, TJpegSaveOptions{q, false, {}}).Bytes.size()
                                       : EncodeWebp(source, TWebpSaveOptions{q, false, {}}).Bytes.size();
            };
            EXPECT_EQ(std::size_t(QFileInfo(r.Target).size()), size(r.Quality));
            EXPECT_GT(size(r.Quality + 1), std::size_t(limit));
        }
    }
}

TEST_F(TargetSizeRun, LimitsThatTheLowestQualityMissesShrinkTheImageOrSaySo)
{
    Job.Output.OutputFormat = ofJpg;
    Job.Processing.MaxFileSize = 6000;
    const TWritten shrunk = Run();
    ASSERT_EQ(shrunk.Result.Outcome, roCompleted) << shrunk.Result.ErrorText.toStdString();
    for (const TItemReport &r : shrunk.Reports) {
        EXPECT_LE(QFileInfo(r.Target).size(), 6000);
        EXPECT_EQ(r.Quality, kMinSearchQuality);
        EXPECT_LT(r.Width, 320);
        EXPECT_NEAR(double(r.Width) / r.Height, 320.0 / 240.0, 0.05);
        EXPECT_EQ(QImage(r.Target).size(), QSize(r.Width, r.Height));
    }
    // A limit below what any JPEG file needs.
    Job.Processing.MaxFileSize = 100;
    const TWritten impossible = Run();
    EXPECT_EQ(impossible.Result.Outcome, roFailed);
    EXPECT_TRUE(impossible.Result.ErrorText.startsWith(
        QStringLiteral("La sortie ne peut pas être rendue aussi petite que 100 octets, même en qualité 40 et à une "
                       "taille de ")))
        << impossible.Result.ErrorText.toStdString();
}

TEST_F(TargetSizeRun, NoLimitAndFormatsWithoutAQualityWriteAsBefore)
{
    Job.Output.OutputFormat = ofPng;
    Job.Processing.MaxFileSize = 100; // a PNG has no quality to search
    const TWritten png = Run();
    ASSERT_EQ(png.Result.Outcome, roCompleted);
    for (const TItemReport &r : png.Reports)
        EXPECT_EQ(r.Quality, 0);
    Job.Output.OutputFormat = ofJpg;
    Job.Processing.MaxFileSize = 0;
    const TWritten plain = Run();
    for (const TItemReport &r : plain.Reports)
        EXPECT_EQ(r.Quality, 0);
}

} // namespace
