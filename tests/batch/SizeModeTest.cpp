// SPDX-License-Identifier: GPL-3.0-or-later
// The size modes beside the width x height box: the size each one gives
// landscapes, portraits and squares, how the other side is rounded, the
// megapixel budget, only shrink, and a run that sizes a mixed batch at once.
#include "BatchTestFolders.h"
#include "QuietObserver.h"
#include "batch/BatchRun.h"
#include "batch/DryRun.h"
#include "batch/Pipeline.h"
#include "imaging/Codecs.h"

#include <QImage>

#include <cmath>
#include <tuple>

#include <gtest/gtest.h>

namespace {

struct TRuleRow {
    const char *Name;
    int Width, Height;
    TSizeMode Mode;
    double Value;
    bool OnlyShrink;
    bool Resample;
    int ExpectedWidth, ExpectedHeight;
};

TEST(SizeModes, SizeOfLandscapesPortraitsAndSquares)
{
    const TRuleRow rows[] = {
        // Long edge: the longer side takes the number, whichever it is.
        {"long edge, landscape", 4000, 3000, smLongEdge, 1600, false, true, 1600, 1200},
        {"long edge, portrait", 3000, 4000, smLongEdge, 1600, false, true, 1200, 1600},
        {"long edge, square", 2000, 2000, smLongEdge, 1600, false, true, 1600, 1600},
        {"long edge, other side rounds half to even (down)", 1000, 125, smLongEdge, 100, false, true, 100, 12},
        {"long edge, other side rounds half to even (up)", 1000, 135, smLongEdge, 100, false, true, 100, 14},
        {"long edge, other side rounds to nearest", 1000, 333, smLongEdge, 640, false, true, 640, 213},
        {"long edge, enlarges a small image", 400, 300, smLongEdge, 1600, false, true, 1600, 1200},
        {"long edge, only shrink keeps a small image", 400, 300, smLongEdge, 1600, true, false, 0, 0},
        {"long edge, only shrink still shrinks", 4000, 3000, smLongEdge, 1600, true, true, 1600, 1200},
        {"long edge already met", 1600, 900, smLongEdge, 1600, false, false, 0, 0},
        // Short edge.
        {"short edge, landscape", 4000, 3000, smShortEdge, 1080, false, true, 1440, 1080},
        {"short edge, portrait", 3000, 4000, smShortEdge, 1080, false, true, 1080, 1440},
        {"short edge, square", 2000, 2000, smShortEdge, 1080, false, true, 1080, 1080},
        {"short edge, panorama", 9000, 2000, smShortEdge, 500, false, true, 2250, 500},
        {"short edge, only shrink keeps", 900, 1200, smShortEdge, 1080, true, false, 0, 0},
        // Percent: each side on its own.
        {"percent, landscape", 4000, 3000, smPercent, 50, false, true, 2000, 1500},
        {"percent, portrait, halves to even", 25, 35, smPercent, 50, false, true, 12, 18},
        {"percent, square, a fraction", 1000, 1000, smPercent, 12.5, false, true, 125, 125},
        {"percent, enlarging", 300, 200, smPercent, 250, false, true, 750, 500},
        {"percent, only shrink keeps", 300, 200, smPercent, 250, true, false, 0, 0},
        {"percent 100 leaves the image", 300, 200, smPercent, 100, false, false, 0, 0},
        // Megapixels: never over the budget.
        {"megapixels, landscape rounds down to stay inside", 4000, 3000, smMegapixels, 2, false, true, 1632, 1224},
        {"megapixels, portrait", 3000, 4000, smMegapixels, 2, false, true, 1224, 1632},
        {"megapixels, square rounds to nearest", 3000, 3000, smMegapixels, 2, false, true, 1414, 1414},
        {"megapixels, exact budget", 4000, 3000, smMegapixels, 3, false, true, 2000, 1500},
        {"megapixels, enlarging", 800, 600, smMegapixels, 1.92, false, true, 1600, 1200},
        {"megapixels, only shrink keeps", 800, 600, smMegapixels, 1.92, true, false, 0, 0},
        {"megapixels, budget already met", 2000, 1000, smMegapixels, 2, false, false, 0, 0},
    };
    for (const TRuleRow &r : rows) {
        SCOPED_TRACE(r.Name);
        TPipelineParams params;
        // The box and its flags play no part in these modes.
        params.FWidth = 640;
        params.FHeight = 480;
        params.FKeepRatio = false;
        params.FCutIfKeepRatio = true;
        params.FSizeMode = r.Mode;
        params.FSizeValue = r.Value;
        params.FOptions.OnlyShrink = r.OnlyShrink;
        const TResizePlan plan = PlanResize(r.Width, r.Height, params);
        EXPECT_EQ(plan.Resample, r.Resample);
        EXPECT_EQ(plan.CropTop + plan.CropLeft + plan.CropBottom + plan.CropRight, 0);
        if (r.Resample) {
            EXPECT_EQ(plan.Width, r.ExpectedWidth);
            EXPECT_EQ(plan.Height, r.ExpectedHeight);
            if (r.Mode == smMegapixels)
                EXPECT_LE(double(plan.Width) * plan.Height, r.Value * 1e6);
        }
    }
}

// However the sides round, a megapixel budget is never exceeded and the
// result is within a pixel of the exact scale on each side.
TEST(SizeModes, MegapixelBudgetHoldsForEverySize)
{
    for (int w = 7; w < 3000; w += 97) {
        for (int h = 5; h < 3000; h += 89) {
            for (double mp : {0.01, 0.3, 1.0, 2.5}) {
                const TRuleSize s = SizeByRule(w, h, smMegapixels, mp);
                const double scale = std::sqrt(mp * 1e6 / (double(w) * h));
                ASSERT_LE(double(s.Width) * s.Height, std::nearbyint(mp * 1e6)) << w << "x" << h << " " << mp;
                ASSERT_LE(std::abs(s.Width - w * scale), 1.0) << w << "x" << h << " " << mp;
                ASSERT_LE(std::abs(s.Height - h * scale), 1.0) << w << "x" << h << " " << mp;
            }
        }
    }
}

class SizeModeRun : public TBatchFolderTest {};

// One setting sizes portraits and landscapes of one batch, in both passes;
// the dry run foretells the same sizes.
TEST_F(SizeModeRun, LongEdgeSizesAMixedBatch)
{
    QStringList files;
    for (const auto &[name, w, h] : {std::tuple{"wide", 300, 200}, {"tall", 150, 250}, {"square", 120, 120}}) {
        QImage picture(w, h, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        const QString path = In + QStringLiteral("/%1.png").arg(QLatin1String(name));
        ASSERT_TRUE(picture.save(path));
        files << path;
    }
    Job.OnExists = oeAutoErase;
    Job.Output.SizeMode = smLongEdge;
    Job.Output.LongEdge = 100;
    Job.MakeThumbnails = true;
    Job.Thumbnail.SizeMode = smPercent;
    Job.Thumbnail.ScalePercent = 10;
    TQuietObserver observer;
    const TRunResult result = RunBatch(Job, files, observer);
    ASSERT_EQ(result.Outcome, roCompleted) << result.ErrorText.toStdString();
    const struct {
        const char *File;
        int W, H;
    } expected[] = {{"wide.png", 100, 67},   {"tall.png", 60, 100}, {"square.png", 100, 100},
                    {"wide_min.png", 30, 20}, {"tall_min.png", 15, 25}, {"square_min.png", 12, 12}};
    for (const auto &e : expected) {
        SCOPED_TRACE(e.File);
        const QImage written(Out + QLatin1String(e.File));
        EXPECT_EQ(written.size(), QSize(e.W, e.H));
    }
    const QList<TDryRunItem> items = PlanBatch(Job, files);
    ASSERT_EQ(items.size(), 6);
    EXPECT_EQ(QSize(items.at(1).Width, items.at(1).Height), QSize(60, 100));
    EXPECT_EQ(QSize(items.at(5).Width, items.at(5).Height), QSize(12, 12));
}

// A size set keeps its long edge whatever mode the output pass is in: the
// same size a run with that long edge gives.
TEST_F(SizeModeRun, SizeSetsKeepTheirLongEdgeBesideAPercentOutput)
{
    QImage picture(150, 250, QImage::Format_RGB32);
    picture.fill(Qt::darkMagenta);
    const QString path = In + QStringLiteral("/tall.png");
    ASSERT_TRUE(picture.save(path));
    Job.OnExists = oeAutoErase;
    Job.Output.SizeMode = smPercent;
    Job.Output.ScalePercent = 10;
    TSizeSet set;
    set.LongEdge = 100;
    Job.SizeSets = {set};
    TQuietObserver observer;
    const TRunResult result = RunBatch(Job, {path}, observer);
    ASSERT_EQ(result.Outcome, roCompleted) << result.ErrorText.toStdString();
    EXPECT_EQ(QImage(Out + QStringLiteral("tall.png")).size(), QSize(15, 25));
    EXPECT_EQ(QImage(Out + QStringLiteral("tall_100.png")).size(), QSize(60, 100));
}

} // namespace
