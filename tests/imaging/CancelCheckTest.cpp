// SPDX-License-Identifier: GPL-3.0-or-later
// A cancelled step stops inside the decoders, the resampler and the encoders
// (which look at the thread's cancel flag once a block of rows), throws
// ECancelled and writes nothing; with the flag clear the same calls succeed.
#include "CodecTestSupport.h"
#include "JpegKinds.h"

#include "imaging/CancelCheck.h"
#include "imaging/Codecs.h"
#include "imaging/ColourProfile.h"
#include "imaging/Orientation.h"
#include "imaging/Resample.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace {

enum TOutcome { ocDone, ocCancelled, ocOtherError };

TOutcome Outcome(const std::function<void()> &call)
{
    try {
        call();
    } catch (const ECancelled &) {
        return ocCancelled;
    } catch (const EBrimzel &) {
        return ocOtherError;
    }
    return ocDone;
}

} // namespace

TEST(CancelCheck, LongStepsStopWhenTheirThreadIsCancelled)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString baseline = dir.filePath(QStringLiteral("baseline.jpg"));
    const QString progressive = dir.filePath(QStringLiteral("progressive.jpg"));
    const QString png = dir.filePath(QStringLiteral("interlaced.png"));
    const QString written = dir.filePath(QStringLiteral("written"));
    const TRasterImage source = PatternImage(96, 80, ifTrueColor);
    SaveJpegFile(source, baseline);
    WriteBytes(progressive, WriteJpegKind(96, 80, TJpegKind{.Progressive = true}));
    SavePngFile(source, png);

    struct TRow {
        const char *Name;
        std::function<void()> Call;
        bool Writes; // leaves `written` behind when it succeeds
    };
    const std::vector<TRow> rows = {
        {"baseline JPEG", [&] { TRasterImage image; LoadJpegFile(baseline, image); }, false},
        {"progressive JPEG (its scans)", [&] { TRasterImage image; LoadJpegFile(progressive, image); }, false},
        {"JPEG rows", [&] {
             TJpegRowReader reader(baseline);
             std::vector<std::uint8_t> row(std::size_t(reader.Width()) * 3);
             std::uint8_t *rows[1] = {row.data()};
             while (reader.RowsRead() < reader.Height())
                 reader.ReadRows(rows, 1);
         }, false},
        {"interlaced PNG", [&] { TRasterImage image; LoadPngFile(png, image); }, false},
        {"resampling", [&] { TRasterImage image = source; ResampleImage(image, 300, 250); }, false},
        {"turning upright", [&] { TRasterImage image = source; ApplyExifOrientation(image, 6); }, false},
        {"conversion to sRGB", [&] { TRasterImage image = source; ConvertToSrgb(image, SrgbProfile()); }, false},
        {"JPEG encoding", [&] { SaveJpegFile(source, written); }, true},
        {"PNG encoding", [&] { SavePngFile(source, written); }, true},
    };
    for (const TRow &row : rows) {
        SCOPED_TRACE(row.Name);
        QFile::remove(written);
        std::atomic<bool> cancel{true};
        {
            const TCancelScope scope(cancel);
            EXPECT_EQ(Outcome(row.Call), ocCancelled);
            EXPECT_FALSE(QFileInfo::exists(written));
            cancel = false;
            EXPECT_EQ(Outcome(row.Call), ocDone);
            EXPECT_EQ(QFileInfo::exists(written), row.Writes);
        }
        // Out of the scope, and on a thread that never had one, a set flag
        // stops nothing.
        cancel = true;
        EXPECT_EQ(Outcome(row.Call), ocDone);
        TOutcome other = ocOtherError;
        std::thread([&] { other = Outcome(row.Call); }).join();
        EXPECT_EQ(other, ocDone);
    }
}

// A large PNG buffer is compressed on a thread of its own while its step can
// be cancelled (so the cancel need not wait for it): the bytes are those of
// the same call made in place.
TEST(CancelCheck, PngCompressedAsideGivesTheSameBytes)
{
    const TRasterImage image = PatternImage(1500, 1000, ifTrueColor); // 4.5 MB of filtered rows
    for (int level : {5, 9}) {
        SCOPED_TRACE(level);
        const TPngSaveOptions options{level, true, {}};
        const TEncodedImage inPlace = EncodePng(image, options);
        std::atomic<bool> cancel{false};
        const TCancelScope scope(cancel);
        EXPECT_EQ(EncodePng(image, options).Bytes, inPlace.Bytes);
    }
}
