// SPDX-License-Identifier: GPL-3.0-or-later
// Loading and resizing in one go: a JPEG is resampled row by row while it is
// decoded. Exact mode must give the bytes of "load, crop, reference resample"
// for every plan, blame errors on the step a one-at-a-time run would, and
// give the same files with any number of workers; fast mode stays close to
// exact mode and is just as repeatable.
#include "ResampleReference.h"

#include "batch/BatchRun.h"
#include "batch/Pipeline.h"
#include "common/Error.h"
#include "imaging/Codecs.h"
#include "imaging/Resample.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Smooth colour fields, a few hard edges and a little noise, like a photo.
TRasterImage Photo(int width, int height, TPixelFormat format, unsigned seed)
{
    TRasterImage image(width, height, format);
    image.SetDpi(240, 180);
    // mt19937 yields the same numbers for a seed with every standard library, so a picture is
    // repeatable. The noise below is a plain remainder, from -3 to 3, where a library distribution
    // could differ between implementations.
    std::mt19937 rng(seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double fx = double(x) / width, fy = double(y) / height;
            int r = int(128 + 90 * std::sin(fx * 5.0 + seed)), g = int(120 + 80 * std::cos(fy * 4.0)),
                b = int(100 + 60 * std::sin((fx + fy) * 3.0));
            // This block gives the hard edges: for 301 x 203 it covers x 101 to 149 and y 51 to
            // 202. Red can fall to 38 - 70 = -32 here, so the clamp must work on signed values
            // before the conversion to unsigned.
            if (x > width / 3 && x < width / 2 && y > height / 4)
                r -= 70, g += 40;
            const int noise = int(rng() % 7) - 3;
            const auto clamp = [](int v) { return unsigned(std::clamp(v, 0, 255)); };
            image.SetPixel(x, y, PackRGB(clamp(r + noise), clamp(g + noise), clamp(b - noise)));
        }
    return image;
}

TPipelineParams Params(const QString &file, int w, int h, bool keepRatio, bool crop)
{
    TPipelineParams p;
    p.FFile = file;
    p.FFileExt = QStringLiteral(".jpg");
    p.FWidth = w;
    p.FHeight = h;
    p.FKeepRatio = keepRatio;
    p.FCutIfKeepRatio = crop;
    return p;
}

// What a one-at-a-time run makes of the file: decode all, crop, resample
// with the plain reference.
TRasterImage Expected(const TPipelineParams &params, TResizeStep resize)
{
    TRasterImage image;
    LoadSourceImage(image, params);
    if (resize == rsSkip)
        return image;
    // The plan works from the size of the loaded image. Its target size applies to what the crop
    // leaves, so the crop has to come before the resample.
    const TResizePlan plan = PlanResize(image.Width(), image.Height(), params);
    if (!plan.Resample)
        return image;
    if (plan.CropTop || plan.CropLeft || plan.CropBottom || plan.CropRight)
        image.Crop(plan.CropTop, plan.CropLeft, plan.CropBottom, plan.CropRight);
    ReferenceResample(image, plan.Width, plan.Height, kLanczos3Filter);
    return image;
}

// Peak signal-to-noise ratio over the three colour channels, in decibels. Both images must have
// the same size, as the loops follow that of a. Equal images would divide by zero, so they get 99.
// A result of 45 means a mean square error of about 2, or some 1.4 levels per channel.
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

class NullObserver : public TBatchObserver {
public:
    void ProgressMaximum(int) override {}
    void ProgressPosition(int) override {}
    void Information(const QString &) override {}
    TExistsAnswer AskExists(const QString &) override { return eaNo; }
    bool Cancelled() override { return false; }
};

class StreamedPipeline : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        Colour = Dir.filePath(QStringLiteral("colour.jpg"));
        Grey = Dir.filePath(QStringLiteral("grey.jpg"));
        // Neither side of 301 x 203 is a multiple of 8, so the last JPEG blocks are only partly
        // filled in both directions. The same holds for the grey file, an upright 173 x 260.
        SaveJpegFile(Photo(301, 203, ifTrueColor, 1), Colour);
        TRasterImage grey = Photo(173, 260, ifTrueColor, 2);
        TRasterImage greyImage(grey.Width(), grey.Height(), ifGray256);
        for (int y = 0; y < grey.Height(); ++y)
            for (int x = 0; x < grey.Width(); ++x)
                greyImage.SetIndex(x, y, GreenOf(grey.GetPixel(x, y)));
        SaveJpegFile(greyImage, Grey);
    }
    QTemporaryDir Dir;
    QString Colour, Grey;
};

} // namespace

// Runs each plan on a landscape colour file and an upright grey one, so that one row can take two
// paths: a 64 x 64 target cuts columns from 301 x 203, leaving 203 x 203, and rows from 173 x 260,
// leaving 173 x 173.
TEST_F(StreamedPipeline, ExactModeGivesTheReferenceBytesForEveryPlan)
{
    struct Row {
        const char *name;
        int w, h;
        bool keepRatio, crop;
        TResizeStep resize;
    };
    const Row rows[] = {
        {"fit", 64, 48, true, false, rsResize},
        {"crop rows or columns", 64, 64, true, true, rsResize},
        {"crop the other way", 90, 20, true, true, rsResize},
        {"stretch", 50, 70, false, false, rsResize},
        {"enlarge", 500, 400, true, false, rsResize},
        {"resize switched off", 64, 48, true, false, rsSkip},
    };
    for (const QString &file : {Colour, Grey}) {
        for (const Row &r : rows) {
            SCOPED_TRACE(file.toStdString() + ": " + r.name);
            const TPipelineParams params = Params(file, r.w, r.h, r.keepRatio, r.crop);
            TRasterImage streamed;
            LoadAndResizeImage(streamed, params, r.resize);
            EXPECT_TRUE(streamed == Expected(params, r.resize));
        }
    }
    // Already at the target size: untouched.
    TRasterImage same;
    // The target equals the size of the colour file, so the plan needs no resample and the plain
    // load is the expected image.
    const TPipelineParams params = Params(Colour, 301, 203, true, true);
    LoadAndResizeImage(same, params, rsResize);
    EXPECT_TRUE(same == Expected(params, rsSkip));
}

// The callback passed to the loader marks the end of the load step. A damaged or missing file must
// throw before it is called, a target too narrow to resample only afterwards.
TEST_F(StreamedPipeline, ErrorsBelongToTheStepThatWouldRaiseThem)
{
    struct Row {
        const char *name;
        QString file;
        int w, h;
        bool loaded; // the load step went through before the error
    };
    const QString broken = Dir.filePath(QStringLiteral("broken.jpg"));
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("\xFF\xD8\xFF\xE0 this is not the rest of a JPEG");
    f.close();
    const Row rows[] = {
        {"damaged file", broken, 64, 48, false},
        {"missing file", Dir.filePath(QStringLiteral("none.jpg")), 64, 48, false},
        {"collapsing target", Colour, 1, 48, true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        TRasterImage image;
        bool loaded = false;
        EXPECT_THROW(LoadAndResizeImage(image, Params(r.file, r.w, r.h, false, false), rsResize, [&] { loaded = true; }),
                     EBrimzel);
        EXPECT_EQ(loaded, r.loaded);
    }
}

// Each row is another way to treat the work the loader offers: the lender gets a task and returns
// whether it took it. Whatever becomes of the task, the image, the side result and the outcome for
// a truncated file must match a run without help.
TEST_F(StreamedPipeline, ResamplingHandedToAnotherThreadGivesTheSameBytes)
{
    // How the offered work is run: at once on a thread, on a thread that
    // begins late (the decoder may take it back meanwhile), only after the
    // load is over (it must then do nothing), or never taken.
    std::vector<std::thread> threads;
    std::vector<std::function<void()>> kept;
    int offers = 0;
    struct Row {
        const char *name;
        TLendWork lend;
    };
    const Row rows[] = {
        {"a thread at once",
         [&](std::function<void()> task) {
             ++offers;
             threads.emplace_back(std::move(task));
             return true;
         }},
        {"a thread that begins late",
         [&](std::function<void()> task) {
             ++offers;
             threads.emplace_back([task = std::move(task)] {
                 std::this_thread::sleep_for(std::chrono::milliseconds(30));
                 task();
             });
             return true;
         }},
        {"taken but run after the load",
         [&](std::function<void()> task) {
             ++offers;
             // The task is accepted but not started, so a loader that waited for it to begin would
             // never return.
             kept.push_back(std::move(task));
             return true;
         }},
        {"no thread free",
         [&](std::function<void()>) {
             ++offers;
             return false;
         }},
    };
    const QString cut = Dir.filePath(QStringLiteral("cut.jpg"));
    {
        // Both files close at the end of this block, so the shortened copy is complete on disk
        // before it is loaded.
        QFile whole(Colour), part(cut);
        ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
        ASSERT_TRUE(part.open(QIODevice::WriteOnly));
        part.write(whole.readAll().left(int(whole.size() * 2 / 3)));
    }
    // Turns a load into something comparable: the error text with an empty image, or an empty text
    // with the image. Either may come of a truncated file; the test asks only that a helper does
    // not change it.
    const auto outcome = [](const TPipelineParams &params, const TLendWork &lend) {
        TRasterImage image;
        try {
            LoadAndResizeImage(image, params, rsResize, {}, lend);
        } catch (const EBrimzel &e) {
            return std::make_pair(e.text(), TRasterImage());
        }
        return std::make_pair(QString(), image);
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        for (const QString &file : {Colour, Grey}) {
            const TPipelineParams params = Params(file, 64, 48, true, true);
            TRasterImage image;
            LoadAndResizeImage(image, params, rsResize, {}, r.lend);
            // The threads are not joined yet, so the image must be finished when the loader
            // returns.
            EXPECT_TRUE(image == Expected(params, rsResize));
        }
        // With a second result from the same rows.
        TSideResize side;
        // The side result fits the whole picture into 40 x 30 while the main one crops for 90 x
        // 20, so the two need different parts of the same decoded picture.
        side.Params = Params(Colour, 40, 30, true, false);
        side.MaxBytes = 1 << 20;
        TRasterImage image;
        LoadAndResizeImage(image, Params(Colour, 90, 20, true, true), rsResize, {}, side, r.lend);
        EXPECT_TRUE(image == Expected(Params(Colour, 90, 20, true, true), rsResize));
        ASSERT_TRUE(side.Made);
        EXPECT_TRUE(side.Image == Expected(side.Params, rsResize));
        // A file that ends early: the same outcome as without a helper.
        const auto alone = outcome(Params(cut, 64, 48, true, false), {});
        const auto helped = outcome(Params(cut, 64, 48, true, false), r.lend);
        EXPECT_EQ(helped.first, alone.first);
        EXPECT_TRUE(helped.second == alone.second);
        // A std::thread destroyed while joinable ends the program, so each is joined before the
        // vector is cleared.
        for (std::thread &t : threads)
            t.join();
        threads.clear();
        // These tasks run after their loads have returned, when the images of the file loop are
        // already destroyed, so a task that still wrote to its target would touch dead memory.
        for (const auto &task : kept)
            task();
        kept.clear();
        // Shows that the loader really offered work; one that ignored the lender would pass the
        // other checks.
        EXPECT_GT(offers, 0);
        offers = 0;
    }
}

TEST_F(StreamedPipeline, FastModeScalesOnlyWithTwiceTheTargetLeft)
{
    struct Row {
        int cropWidth, cropHeight, boxWidth, boxHeight, eighths;
    };
    // The last number is the decoding scale in eighths. From 4000 x 3000 to 640 x 480, 4/8 leaves
    // 2000 x 1500, at least twice the box, while 2/8 leaves 1000 x 750, too little. A width of
    // 2560 halves to exactly 1280 and is accepted; 2557 falls short and stays at 8. In the last
    // row the width alone forbids a shrink.
    const Row rows[] = {
        {4000, 3000, 640, 480, 4}, {4000, 3000, 128, 96, 1}, {4000, 3000, 400, 300, 2},
        {1632, 1224, 640, 480, 8}, {2560, 1920, 640, 480, 4}, {2557, 1920, 640, 480, 8},
        {4000, 3000, 4000, 100, 8},
    };
    for (const Row &r : rows)
        EXPECT_EQ(FastDecodeEighths(r.cropWidth, r.cropHeight, r.boxWidth, r.boxHeight), r.eighths)
            << r.cropWidth << "x" << r.cropHeight << " -> " << r.boxWidth << "x" << r.boxHeight;

    // A shrink is used here (301 x 203, or 203 x 203 after the crop, leave
    // 151 x 102 or 102 x 102 at 1/2): same size and crop as exact mode,
    // close to its pixels.
    for (bool crop : {false, true}) {
        SCOPED_TRACE(crop ? "crop" : "fit");
        TPipelineParams params = crop ? Params(Colour, 40, 40, true, true) : Params(Colour, 64, 48, true, false);
        TRasterImage exact, fast;
        LoadAndResizeImage(exact, params, rsResize);
        params.FFast = true;
        LoadAndResizeImage(fast, params, rsResize);
        ASSERT_EQ(fast.Width(), exact.Width());
        ASSERT_EQ(fast.Height(), exact.Height());
        EXPECT_EQ(fast.DpiX(), exact.DpiX());
        // If the images were equal, no shrink would have been used and the closeness check below
        // would prove nothing.
        EXPECT_FALSE(fast == exact);
        EXPECT_GE(Psnr(fast, exact), 45.0);
    }
    // Without room for a shrink, or without resizing, fast mode is exact mode.
    for (TResizeStep resize : {rsResize, rsSkip}) {
        // Half of 301 is about 151, below twice the target width of 200, so decoding stays at full
        // scale.
        TPipelineParams params = Params(Colour, 200, 150, true, false);
        TRasterImage exact, fast;
        LoadAndResizeImage(exact, params, resize);
        params.FFast = true;
        LoadAndResizeImage(fast, params, resize);
        EXPECT_TRUE(fast == exact);
    }
}

// Runs the same five files with one and with three workers. Exact outputs are checked against the
// reference; fast outputs are only compared between the two runs.
TEST_F(StreamedPipeline, BatchOutputsMatchTheReferenceAndEachOtherAtAnyWorkerCount)
{
    QStringList files;
    for (int i = 0; i < 5; ++i) {
        const QString path = Dir.filePath(QStringLiteral("in%1.jpg").arg(i));
        // Sizes go from 180 x 140 to 232 x 112, each with its own seed, so swapped results would
        // show. For the 60 x 40 box the first two lose rows and the others columns.
        SaveJpegFile(Photo(180 + 13 * i, 140 - 7 * i, ifTrueColor, unsigned(10 + i)), path);
        files << path;
    }
    TJobSettings job;
    job.OnExists = oeAutoErase;
    job.Output.Width = 60;
    job.Output.Height = 40;
    job.Output.CutIfKeepRatio = true;
    job.Output.OutputFormat = ofBmp; // lossless, so the pixels can be compared
    for (bool fast : {false, true}) {
        job.Fast = fast;
        QMap<QString, QByteArray> digests[2];
        const int workerCounts[2] = {1, 3};
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(std::string(fast ? "fast" : "exact") + ", workers " + std::to_string(workerCounts[run]));
            // Each mode and worker count has a folder of its own, such as out01/ for exact mode
            // with three workers, so no run finds another's files.
            job.OutputFolder = Dir.filePath(QStringLiteral("out%1%2/").arg(int(fast)).arg(run));
            QDir().mkpath(job.OutputFolder);
            NullObserver observer;
            ASSERT_EQ(RunBatch(job, files, observer, TRunOptions{workerCounts[run]}).Outcome, roCompleted);
            for (const QString &source : files) {
                const QString name = QFileInfo(source).completeBaseName() + QStringLiteral(".bmp");
                digests[run].insert(name, Digest(job.OutputFolder + name));
                if (fast)
                    continue;
                TRasterImage written;
                LoadBmpFile(job.OutputFolder + name, written);
                // These values must mirror the job settings above, since the reference is computed
                // from them.
                TPipelineParams params = Params(source, 60, 40, true, true);
                TRasterImage expected = Expected(params, rsResize);
                EXPECT_TRUE(written == expected) << name.toStdString();
            }
        }
        // The digests are keyed by file name, so the order in which workers finish plays no part.
        EXPECT_EQ(digests[0], digests[1]);
        EXPECT_EQ(digests[0].size(), 5);
    }
}
