// SPDX-License-Identifier: GPL-3.0-or-later
// Thumbnails from the originals are made while the output pass reads each
// source and kept for the thumbnail pass. A run that keeps them must write
// the same files and tell its front end the same things as a run that reads
// every source again, with any number of workers; a source that changed
// between the passes, or thumbnails beyond the memory bound, are read again.
#include "BatchTestFolders.h"
#include "batch/BatchRun.h"
#include "imaging/Codecs.h"
#include "imaging/DecodeBudget.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>

#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <tuple>

namespace {

// Everything a run tells its front end, with written files by name only so
// runs into different folders compare.
class TRecordingObserver : public TBatchObserver {
public:
    QStringList Events;
    void ProgressMaximum(int maximum) override { Events << QStringLiteral("max %1").arg(maximum); }
    void ProgressPosition(int position) override { Events << QStringLiteral("pos %1").arg(position); }
    void Information(const QString &text) override { Events << QStringLiteral("info ") + text; }
    TExistsAnswer AskExists(const QString &question) override
    {
        Events << QStringLiteral("ask ") + question;
        return eaYes;
    }
    bool Cancelled() override { return false; }
    void FileWritten(const QString &path) override
    {
        Events << QStringLiteral("wrote ") + QFileInfo(path).fileName();
    }
};

// What a run left behind and said.
struct TRunRecord {
    QMap<QString, QString> Files; // name -> digest
    QStringList Events;
    TRunOutcome Outcome = roCompleted;
    QString ErrorText, ErrorFile;
    TRunCounts Counts;
    QStringList Failures;
    int Reads = 0; // sources decoded (decoder admissions)
};

// Smooth fields, an edge and some texture, so resampling errors would show.
QImage Picture(int w, int h, int seed)
{
    QImage img(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int r = int(128 + 100 * std::sin(x * 0.05 + seed)), g = int(120 + 90 * std::cos(y * 0.07));
            const int b = (x > w / 3 && y > h / 4) ? 40 : (x * y + seed * 13) & 255;
            img.setPixel(x, y, qRgb(r, g, b));
        }
    return img;
}

class ThumbnailReuse : public TBatchFolderTest {
protected:
    QStringList Sources;

    void SetUp() override
    {
        TBatchFolderTest::SetUp();
        Job.OnExists = oeAutoErase;
        Job.MakeThumbnails = true;
        Job.ThumbnailSource = tsFromOriginal;
        Job.Output.Width = 64;
        Job.Output.Height = 48;
        Job.Thumbnail.Width = 24;
        Job.Thumbnail.Height = 18;
        // Stored as they are unless a row turns them: the turned JPEG then
        // streams like the other one, which the read counts below assume.
        Job.Processing.AutoOrient = false;
        MakeSources();
    }

    // Two JPEGs (one turned by its EXIF orientation), a true-colour PNG and
    // a palette PNG.
    void MakeSources()
    {
        Sources.clear();
        const QString photo = In + QStringLiteral("/photo.jpg");
        ASSERT_TRUE(Picture(301, 203, 1).save(photo, "JPEG", 90));
        const QString turned = In + QStringLiteral("/turned.jpg");
        ASSERT_TRUE(Picture(180, 240, 2).save(turned, "JPEG", 85));
        auto exif = Exiv2::ImageFactory::open(QFile::encodeName(turned).toStdString());
        exif->readMetadata();
        Exiv2::ExifData data;
        data["Exif.Image.Orientation"] = uint16_t(6);
        exif->setExifData(data);
        exif->writeMetadata();
        const QString png = In + QStringLiteral("/colour.png");
        ASSERT_TRUE(Picture(150, 110, 3).save(png));
        const QString palette = In + QStringLiteral("/palette.png");
        ASSERT_TRUE(Picture(97, 61, 4).convertToFormat(QImage::Format_Indexed8).save(palette));
        Sources = {photo, turned, png, palette};
    }

    // Runs the job into a folder of its own; holdBytes as TRunOptions takes it.
    TRunRecord Run(const QString &name, int workers, std::int64_t holdBytes, QStringList files = {})
    {
        if (files.isEmpty())
            files = Sources;
        TJobSettings job = Job;
        if (job.OutputFolder == Out) {
            job.OutputFolder = Out + name + QLatin1Char('/');
            QDir().mkpath(job.OutputFolder);
        }
        std::atomic<int> reads{0};
        SetDecodeObserver([&](const TDecodeRequest &, TDecodeVerdict verdict) {
            if (verdict == dvAllowed)
                ++reads;
        });
        TRecordingObserver observer;
        TRunOptions options;
        options.Workers = workers;
        options.ThumbnailHoldBytes = holdBytes;
        const TRunResult result = RunBatch(job, files, observer, options);
        SetDecodeObserver({});
        TRunRecord record;
        record.Events = observer.Events;
        record.Outcome = result.Outcome;
        record.ErrorText = result.ErrorText;
        record.ErrorFile = result.ErrorFile;
        record.Counts = result.Counts;
        for (const TFailedItem &f : result.Failures)
            record.Failures << f.Path + QStringLiteral(": ") + f.Error;
        record.Reads = reads.load();
        QDirIterator it(job.OutputFolder, QDir::Files);
        while (it.hasNext()) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadOnly))
                record.Files[it.fileName()] =
                    QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5).toHex());
        }
        return record;
    }

    static void ExpectSame(const TRunRecord &got, const TRunRecord &want)
    {
        EXPECT_EQ(got.Files, want.Files);
        EXPECT_EQ(got.Events, want.Events);
        EXPECT_EQ(got.Outcome, want.Outcome);
        EXPECT_EQ(got.ErrorText, want.ErrorText);
        EXPECT_EQ(got.ErrorFile, want.ErrorFile);
        EXPECT_TRUE(got.Counts == want.Counts);
        EXPECT_EQ(got.Failures, want.Failures);
    }
};

} // namespace

TEST_F(ThumbnailReuse, KeptThumbnailsAreTheFilesOfASecondRead)
{
    struct Row {
        const char *name;
        std::function<void(TJobSettings &)> set;
        int reads; // sources decoded with reuse; 8 means every source twice
    };
    const Row rows[] = {
        {"fit", [](TJobSettings &) {}, 4},
        {"crop to fill, stretched outputs, PNG thumbnails",
         [](TJobSettings &j) {
             j.Thumbnail.CutIfKeepRatio = true;
             j.Output.KeepRatio = false;
             j.Thumbnail.OutputFormat = ofPng;
         },
         4},
        {"auto-orient with metadata and profile kept",
         [](TJobSettings &j) {
             j.Processing.AutoOrient = true;
             j.Processing.KeepMetadata = true;
             j.Processing.KeepIcc = true;
         },
         4},
        {"watermark on the thumbnails",
         [](TJobSettings &j) {
             TWatermarkStyle &w = j.Thumbnail.WatermarkStyle;
             w.WatermarkType = wtText;
             w.FontName.Assign(QStringLiteral("DejaVu Sans"));
             w.FontSize = 7;
             w.TextPositionPredefined = TpBottomRight;
             w.Text.Assign(QStringLiteral("%NOMORIGINAL%"));
         },
         4},
        // Whole-size thumbnails come from a PNG's whole image; a JPEG output
        // pass never holds its whole source, so those are read again.
        {"thumbnails not resized", [](TJobSettings &j) { j.Thumbnail.Resize = false; }, 6},
        // Both boxes decode the JPEGs at a quarter: the same rows serve both.
        {"fast mode at one scale",
         [](TJobSettings &j) {
             j.Fast = true;
             j.Output.Width = 36;
             j.Output.Height = 24;
         },
         4},
        // The thumbnails alone would decode the JPEGs at a quarter, the
        // outputs at half: thumbnails from the original decode as the outputs
        // do, so one read still serves both.
        {"fast mode, boxes of two scales", [](TJobSettings &j) { j.Fast = true; }, 4},
        // A thumbnail box larger than the output box: the upright JPEG still
        // decodes at a quarter for both, the portrait one's thumbnail needs a
        // larger scale than its output and is read again.
        {"fast mode, thumbnails larger than the outputs",
         [](TJobSettings &j) {
             j.Fast = true;
             j.Output.Width = 20;
             j.Output.Height = 14;
         },
         5},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const TJobSettings saved = Job;
        r.set(Job);
        const TRunRecord reference = Run(QStringLiteral("reference"), 1, 0);
        EXPECT_EQ(reference.Reads, 8);
        EXPECT_EQ(reference.Counts.Written, 8);
        for (int workers : {1, 3}) {
            SCOPED_TRACE(workers);
            const TRunRecord kept = Run(QStringLiteral("kept%1").arg(workers), workers, -1);
            ExpectSame(kept, reference);
            EXPECT_EQ(kept.Reads, r.reads);
        }
        Job = saved;
        QDir(Out).removeRecursively();
        QDir().mkpath(Out);
    }
}

TEST_F(ThumbnailReuse, ChangedSourcesAndTheMemoryBoundMeanASecondRead)
{
    struct Row {
        const char *name;
        bool overwriteSources; // the outputs replace their sources
        std::int64_t holdBytes;
        int reads; // with one worker
    };
    const Row rows[] = {
        {"sources replaced by their outputs", true, -1, 8},
        {"bound below one thumbnail", false, 1, 8},
        {"bound for the first thumbnail only", false, 1200, 7},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const TJobSettings saved = Job;
        if (r.overwriteSources) {
            Job.OutputFolder = In + QLatin1Char('/');
            Job.Output.Suffix.clear();
        }
        QMap<QString, TRunRecord> runs;
        for (const auto &[name, workers, hold] : {std::tuple{"reference", 1, std::int64_t(0)},
                                                  std::tuple{"kept1", 1, r.holdBytes},
                                                  std::tuple{"kept3", 3, r.holdBytes}}) {
            if (r.overwriteSources)
                MakeSources();
            runs[QLatin1String(name)] = Run(QLatin1String(name), workers, hold);
        }
        const TRunRecord &reference = runs[QStringLiteral("reference")];
        EXPECT_EQ(reference.Counts.Written, 8);
        ExpectSame(runs[QStringLiteral("kept1")], reference);
        ExpectSame(runs[QStringLiteral("kept3")], reference);
        EXPECT_EQ(runs[QStringLiteral("kept1")].Reads, r.reads);
        Job = saved;
        MakeSources();
    }
}

TEST_F(ThumbnailReuse, ADamagedSourceFailsAsItDidWithoutKeptThumbnails)
{
    // Cut short half way: the output pass decodes part of it before failing.
    QFile photo(Sources.at(0));
    ASSERT_TRUE(photo.open(QIODevice::ReadOnly));
    const QByteArray bytes = photo.readAll();
    const QString broken = In + QStringLiteral("/broken.jpg");
    QFile cut(broken);
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write(bytes.left(bytes.size() / 2));
    cut.close();
    const QStringList files = {Sources.at(0), broken, Sources.at(2)};
    for (bool goOn : {false, true}) {
        SCOPED_TRACE(goOn ? "the run goes on" : "the run stops");
        Job.Processing.ContinueOnError = goOn;
        const TRunRecord reference = Run(QStringLiteral("reference%1").arg(goOn), 1, 0, files);
        EXPECT_EQ(reference.Outcome, goOn ? roCompleted : roFailed);
        EXPECT_EQ(reference.Failures.size(), goOn ? 2 : 0); // once in each pass
        for (int workers : {1, 3}) {
            SCOPED_TRACE(workers);
            ExpectSame(Run(QStringLiteral("kept%1_%2").arg(goOn).arg(workers), workers, -1, files), reference);
        }
    }
}
