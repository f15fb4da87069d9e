// SPDX-License-Identifier: GPL-3.0-or-later
// The resampling options end to end: the chosen kernel, linear light and the
// unsharp mask reach the outputs on every way a source is read (a whole
// image, JPEG rows streamed through the resampler, a thumbnail made from the
// same read, fast mode's reduced decode).
#include "BatchTestFolders.h"
#include "QuietObserver.h"
#include "ResampleReference.h"

#include "batch/BatchRun.h"
#include "batch/Pipeline.h"
#include "imaging/CodecTable.h"
#include "imaging/Codecs.h"
#include "imaging/Resample.h"
#include "imaging/Sharpen.h"
#include "watermark/DrawWatermark.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

namespace {

// Smooth shapes with fine noise: every kernel gives it different bytes.
TRasterImage PhotoLike(int width, int height, unsigned seed)
{
    std::mt19937 rng(seed);
    TRasterImage image(width, height, ifTrueColor);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned n = rng() % 24;
            image.SetPixel(x, y, PackRGB((x * 5 + n) % 256, (y * 7 + 2 * n) % 256, ((x ^ y) * 3 + n) % 256));
        }
    return image;
}

struct TChoice {
    const char *Name;
    TResizeFilter Filter;
    int Kernel;
};
constexpr TChoice kChoices[] = {
    {"lanczos3", rfLanczos3, kLanczos3Filter}, {"lanczos2", rfLanczos2, kLanczos2Filter},
    {"mitchell", rfMitchell, kMitchellFilter}, {"catmull-rom", rfCatmullRom, kCatmullRomFilter},
    {"bilinear", rfBilinear, kBilinearFilter}, {"nearest", rfNearest, kNearestFilter},
};

class ResampleOptions : public TBatchFolderTest {
protected:
    TQuietObserver Observer;

    void SetUp() override
    {
        TBatchFolderTest::SetUp();
        Job.OnExists = oeAutoErase;
        Job.Output.Width = 40;
        Job.Output.Height = 30;
        Job.Output.KeepRatio = false;
        Job.Output.OutputFormat = ofPng;
    }
    TRasterImage Written(const QString &name)
    {
        TRasterImage image;
        LoadPngFile(Out + name, image);
        return image;
    }
    // The source as the run decodes it, resampled the plain way.
    static TRasterImage Reference(const QString &path, int width, int height, int kernel, bool linear)
    {
        TRasterImage image;
        LoadImageFile(path, path.endsWith(QLatin1String(".jpg")) ? QStringLiteral(".jpg") : QStringLiteral(".png"),
                      image);
        ReferenceResample(image, width, height, kernel, linear);
        return image;
    }
};

TEST_F(ResampleOptions, KernelAndLinearLightReachEveryWayASourceIsRead)
{
    const QString png = In + QStringLiteral("/p.png"), jpeg = In + QStringLiteral("/j.jpg");
    SavePngFile(PhotoLike(97, 71, 1), png);
    SaveJpegFile(PhotoLike(97, 71, 2), jpeg);
    // Thumbnails from the originals: the output pass's read makes them too.
    Job.MakeThumbnails = true;
    Job.Thumbnail.Width = 23;
    Job.Thumbnail.Height = 17;
    Job.Thumbnail.KeepRatio = false;
    Job.Thumbnail.OutputFormat = ofPng;
    for (const TChoice &c : kChoices)
        for (bool linear : {false, true})
            for (int workers : {1, 3}) {
                SCOPED_TRACE(std::string(c.Name) + (linear ? " linear" : "") + ", workers " + std::to_string(workers));
                Job.Processing.Filter = c.Filter;
                Job.Processing.LinearLight = linear;
                ASSERT_EQ(RunBatch(Job, {png, jpeg}, Observer, TRunOptions{workers}).Outcome, roCompleted);
                for (const QString &base : {QStringLiteral("p"), QStringLiteral("j")}) {
                    SCOPED_TRACE(base.toStdString());
                    const QString source = base == u"p" ? png : jpeg;
                    EXPECT_TRUE(Written(base + QStringLiteral(".png")) == Reference(source, 40, 30, c.Kernel, linear));
                    EXPECT_TRUE(Written(base + QStringLiteral("_min.png"))
                                == Reference(source, 23, 17, c.Kernel, linear));
                }
            }
}

TEST_F(ResampleOptions, FastModeKeepsEachKernelCloseToTheExactResult)
{
    // Decoded at half size first, then resampled with the chosen kernel on
    // the full-size image's placement: nearest neighbour included, whose
    // pixels are squares over the stored ones.
    const QString jpeg = In + QStringLiteral("/f.jpg");
    TRasterImage smooth(400, 300, ifTrueColor);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x)
            smooth.SetPixel(x, y, PackRGB(unsigned(std::abs((x * 3) % 510 - 255)),
                                          unsigned(std::abs((y * 3) % 510 - 255)), 128));
    SaveJpegFile(smooth, jpeg);
    Job.Output.Width = 100;
    Job.Output.Height = 75;
    for (const TChoice &c : kChoices)
        for (bool linear : {false, true}) {
            SCOPED_TRACE(std::string(c.Name) + (linear ? " linear" : ""));
            Job.Processing.Filter = c.Filter;
            Job.Processing.LinearLight = linear;
            Job.Fast = false;
            ASSERT_EQ(RunBatch(Job, {jpeg}, Observer, TRunOptions{1}).Outcome, roCompleted);
            const TRasterImage exact = Written(QStringLiteral("f.png"));
            Job.Fast = true;
            ASSERT_EQ(RunBatch(Job, {jpeg}, Observer, TRunOptions{1}).Outcome, roCompleted);
            const TRasterImage fast = Written(QStringLiteral("f.png"));
            ASSERT_EQ(fast.Width(), 100);
            EXPECT_FALSE(fast == exact) << "the reduced decode was not used";
            double error = 0;
            for (int y = 0; y < 75; ++y)
                for (int x = 0; x < 100; ++x) {
                    const TPixelRGB a = fast.GetPixel(x, y), b = exact.GetPixel(x, y);
                    error += std::abs(int(RedOf(a)) - int(RedOf(b))) + std::abs(int(GreenOf(a)) - int(GreenOf(b)));
                }
            // Slopes of 3 levels per source pixel: the kernels stay within a
            // third of a level on average. Nearest picks one decoded pixel
            // (the mean of two stored ones, half a pixel from the one exact
            // mode picks), about 1.3; on the other kernels' placement,
            // 1.5 source pixels off at the edges, it would be 2.7.
            EXPECT_LT(error / (2 * 75 * 100), c.Filter == rfNearest ? 2.0 : 0.5);
        }
}

TEST_F(ResampleOptions, SharpeningComesAfterTheResizeAndBeforeTheWatermark)
{
    const QString png = In + QStringLiteral("/s.png");
    SavePngFile(PhotoLike(120, 90, 3), png);
    TWatermarkStyle style = Job.Output.WatermarkStyle;
    style.WatermarkType = wtText;
    style.FontSize = 12;
    style.Text.Assign(QStringLiteral("Sharp"));
    Job.Output.WatermarkStyle = style;
    Job.Processing.Sharpen = true;
    Job.Processing.SharpenAmount = 150;
    Job.Processing.SharpenRadius = 1.2;
    Job.Processing.SharpenThreshold = 4;
    ASSERT_EQ(RunBatch(Job, {png}, Observer, TRunOptions{1}).Outcome, roCompleted);
    TRasterImage expected = Reference(png, 40, 30, kLanczos3Filter, false);
    const TRasterImage unsharpened = expected;
    UnsharpMask(expected, TUnsharpMask{1.5, 1.2, 4});
    ASSERT_FALSE(expected == unsharpened);
    DrawWatermark(expected, style, TWatermarkCacheUse::Free);
    EXPECT_TRUE(Written(QStringLiteral("s.png")) == expected);

    // A pass that does not resize writes the source as it is.
    Job.Output.Resize = false;
    ASSERT_EQ(RunBatch(Job, {png}, Observer, TRunOptions{1}).Outcome, roCompleted);
    TRasterImage source;
    LoadPngFile(png, source);
    DrawWatermark(source, style, TWatermarkCacheUse::Free);
    EXPECT_TRUE(Written(QStringLiteral("s.png")) == source);
}

} // namespace
