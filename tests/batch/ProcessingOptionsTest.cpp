// SPDX-License-Identifier: GPL-3.0-or-later
// The processing options end to end through the run engine: each one changes
// what it promises, and at its default changes nothing.
#include "BatchTestFolders.h"
#include "../support/TestProfiles.h"
#include "batch/BatchRun.h"
#include "batch/DryRun.h"
#include "batch/Pipeline.h"
#include "common/Error.h"
#include "imaging/Codecs.h"
#include "imaging/ImageMetadata.h"
#include "imaging/Orientation.h"
#include "watermark/DrawWatermark.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSize>
#include <QTemporaryDir>

#include <exiv2/exiv2.hpp>
#include <lcms2.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <jpeglib.h>

namespace {

// Stands in for the user: it says yes to each exists question and reports no cancellation, so a
// run goes through without waiting. Tests read Questions and LastPosition afterwards; neither is
// reset between two runs of the same test.
class TQuietObserver : public TBatchObserver {
public:
    int Questions = 0;
    void ProgressMaximum(int) override {}
    // Only the latest position is kept, so after a run it holds the last value the engine
    // reported.
    void ProgressPosition(int position) override { LastPosition = position; }
    void Information(const QString &) override {}
    TExistsAnswer AskExists(const QString &) override
    {
        ++Questions;
        return eaYes;
    }
    bool Cancelled() override { return false; }
    int LastPosition = 0;
};

// A stored image whose top-left quarter is red and the rest blue, so the
// corner the red lands in tells how it was turned.
TRasterImage QuarterImage(int w, int h)
{
    // Integer halves set the red area: 8 x 4 gets red at x 0-3 and y 0-1, while an image one pixel
    // wide has w / 2 = 0 and comes out wholly blue.
    TRasterImage image(w, h, ifTrueColor);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.SetPixel(x, y, x < w / 2 && y < h / 2 ? PackRGB(230, 20, 20) : PackRGB(20, 20, 230));
    return image;
}

// Works on a file that already exists. The metadata is read before the edit, so kinds the edit
// leaves alone are written back, and nothing reaches the disk until the edit has returned.
void SetExif(const QString &path, const std::function<void(Exiv2::Image &)> &edit)
{
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    image->readMetadata();
    edit(*image);
    image->writeMetadata();
}

// The returned pointer owns the metadata. Callers keep it alive for as long as they use references
// or iterators taken from exifData(), xmpData() or iptcData().
Exiv2::Image::AutoPtr ReadBack(const QString &path)
{
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    image->readMetadata();
    return image;
}

// Which corner holds red: "TL", "TR", "BL", "BR".
QString RedCorner(const TRasterImage &image)
{
    // The probes sit a fifth of the way in from the corners, clear of the colour border in the
    // middle where JPEG blurs. For 8 x 4 they are (1, 0), (6, 0), (1, 3) and (6, 3).
    const int w = image.Width(), h = image.Height();
    const struct {
        const char *Name;
        int X, Y;
    } probes[] = {{"TL", w / 5, h / 5}, {"TR", w - 1 - w / 5, h / 5}, {"BL", w / 5, h - 1 - h / 5},
                  {"BR", w - 1 - w / 5, h - 1 - h / 5}};
    // Names are appended, so red in two corners gives "TLTR" and no red gives an empty string;
    // neither matches a single expected corner.
    QString found;
    for (const auto &p : probes) {
        // The two colours have red values of 230 and 20, so a limit of 150 leaves room for JPEG
        // loss on both sides.
        if (RedOf(image.GetPixel(p.X, p.Y)) > 150)
            found += QLatin1String(p.Name);
    }
    return found;
}

// A file that cannot be opened gives an empty array, the same result as an empty file.
QByteArray FileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Shared ground for the tests that run whole batches. A test changes Job and calls Run, and what
// it sets stays set for its later runs, so the order of assignments within a test matters.
class ProcessingOptions : public TBatchFolderTest {
protected:
    TQuietObserver Observer;

    void SetUp() override
    {
        // The base set-up goes first, so the values assigned below are the ones that stay.
        TBatchFolderTest::SetUp();
        // The box the expected sizes come from: an 80 x 40 photo fits as 64 x 32, and turned
        // upright to 40 x 80 it fits as 24 x 48.
        Job.Output.Width = 64;
        Job.Output.Height = 48;
        // Many tests write the same output name several times. Replacing it without a question
        // lets a loop check the newest result rather than the first.
        Job.OnExists = oeAutoErase;
    }
    TRunResult Run(const QStringList &files, int workers = 1)
    {
        // Takes Job as it stands at the moment of the call and reports to the one Observer of the
        // fixture.
        return RunBatch(Job, files, Observer, TRunOptions{workers});
    }
    TRasterImage LoadOut(const QString &name)
    {
        TRasterImage image;
        // Out is joined to the name directly, so it ends with a separator, whereas In does not and
        // tests add the slash themselves. A name that does not end in ".png" is read as JPEG.
        if (name.endsWith(QLatin1String(".png")))
            LoadPngFile(Out + name, image);
        else
            LoadJpegFile(Out + name, image);
        return image;
    }
    // A JPEG camera photo: 80 x 40 stored, the given orientation, an artist,
    // a caption in XMP, a copyright in IPTC and an EXIF thumbnail.
    QString CameraPhoto(const QString &name, int orientation)
    {
        const QString path = In + QLatin1Char('/') + name;
        // The picture has to be on disk before SetExif can open it. Saving it anew also means a
        // second call with the same name starts from a fresh file, not from the previous
        // orientation.
        SaveJpegFile(QuarterImage(80, 40), path);
        SetExif(path, [&](Exiv2::Image &image) {
            Exiv2::ExifData exif;
            // The cast picks the stored type: Exiv2 keeps a uint16_t as an EXIF Short and a
            // uint32_t as a Long.
            exif["Exif.Image.Orientation"] = uint16_t(orientation);
            exif["Exif.Image.Artist"] = "Ann Example";
            // These are the stored dimensions, so a test can tell whether the run replaced them
            // with the output's size.
            exif["Exif.Photo.PixelXDimension"] = uint32_t(80);
            exif["Exif.Photo.PixelYDimension"] = uint32_t(40);
            Exiv2::ExifThumb thumb(exif);
            // Still the plain JPEG saved above, because SetExif writes the metadata only after
            // this edit returns.
            const QByteArray tiny = FileBytes(path); // any JPEG will do as a thumbnail
            thumb.setJpegThumbnail(reinterpret_cast<const Exiv2::byte *>(tiny.constData()), long(tiny.size()));
            // setExifData copies, so the thumbnail must already be in exif by now; one added later
            // would not reach the file.
            image.setExifData(exif);
            Exiv2::XmpData xmp;
            xmp["Xmp.dc.description"] = "A quarter of red";
            // The orientation is recorded a second time here, so a run that corrects only the EXIF
            // tag is caught.
            xmp["Xmp.tiff.Orientation"] = uint16_t(orientation);
            image.setXmpData(xmp);
            Exiv2::IptcData iptc;
            iptc["Iptc.Application2.Copyright"] = "(c) Ann";
            image.setIptcData(iptc);
        });
        return path;
    }
};

TEST(ExifOrientation, EachValueTurnsTheStoredImageUpright)
{
    // Stored 8 x 4 with red top-left; where red shows after the viewer's
    // transform, and the upright size.
    const struct {
        int Orientation;
        const char *Corner;
        int W, H;
    } cases[] = {
        {1, "TL", 8, 4}, {2, "TR", 8, 4}, {3, "BR", 8, 4}, {4, "BL", 8, 4},
        {5, "TL", 4, 8}, {6, "TR", 4, 8}, {7, "BR", 4, 8}, {8, "BL", 4, 8},
        {0, "TL", 8, 4}, {9, "TL", 8, 4},
    };
    // Values 5 to 8 swap the sides, so 8 x 4 becomes 4 x 8. Value 6 is a quarter turn clockwise,
    // which carries the top-left red to the top right. 0 and 9 lie outside the range 1 to 8 and
    // must leave the image as it was.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Orientation);
        TRasterImage image = QuarterImage(8, 4);
        // Different resolutions across and down, so that a swap can be seen.
        image.SetPpm(1000, 2000);
        ApplyExifOrientation(image, c.Orientation);
        EXPECT_EQ(image.Width(), c.W);
        EXPECT_EQ(image.Height(), c.H);
        EXPECT_EQ(RedCorner(image), QLatin1String(c.Corner));
        // The resolution belongs to the picture's axes: when the sides swap, the 2000 that was
        // vertical becomes horizontal.
        EXPECT_EQ(image.PpmX(), c.Orientation >= 5 && c.Orientation <= 8 ? 2000 : 1000);
    }
}

TEST(ExifOrientation, PaletteImagesTurnByIndex)
{
    // One marked index is enough to follow the turn. A clockwise quarter turn takes (x, y) to
    // (height - 1 - y, x), so (0, 0) in a 3 x 2 image lands on (1, 0) of a 2 x 3 one.
    TRasterImage image(3, 2, ifColor16);
    image.SetIndex(0, 0, 5);
    ApplyExifOrientation(image, 6);
    ASSERT_EQ(image.Width(), 2);
    ASSERT_EQ(image.Height(), 3);
    EXPECT_EQ(image.GetIndex(1, 0), 5u);
    // This place is filled from the stored (0, 1), which was never set to 5.
    EXPECT_EQ(image.GetIndex(0, 0), 0u);
}

TEST_F(ProcessingOptions, AutoOrientTurnsJpegSourcesBeforeTheBox)
{
    // The sizes show the order of steps. Turning first gives 40 x 80, which fits the 64 x 48 box
    // at 0.6 as 24 x 48; fitting first and turning afterwards would give 32 x 64, taller than the
    // box.
    const struct {
        const char *Name;
        bool AutoOrient;
        int Orientation;
        int W, H;
        const char *Corner;
    } cases[] = {
        {"off: stored as is", false, 6, 64, 32, "TL"},
        {"orientation 1", true, 1, 64, 32, "TL"},
        {"orientation 6: upright, box applies to it", true, 6, 24, 48, "TR"},
        {"orientation 8", true, 8, 24, 48, "BL"},
        {"orientation 3", true, 3, 64, 32, "BR"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // The photo is written again under the same name for each case, and the run replaces the
        // output of the case before.
        const QString source = CameraPhoto(QStringLiteral("photo.jpg"), c.Orientation);
        Job.Processing.AutoOrient = c.AutoOrient;
        ASSERT_EQ(Run({source}).Outcome, roCompleted);
        const TRasterImage out = LoadOut(QStringLiteral("photo.jpg"));
        EXPECT_EQ(out.Width(), c.W);
        EXPECT_EQ(out.Height(), c.H);
        EXPECT_EQ(RedCorner(out), QLatin1String(c.Corner));
        // Metadata is dropped unless asked for, as always.
        EXPECT_TRUE(ReadBack(Out + QStringLiteral("photo.jpg"))->exifData().empty());
    }
}

// Turning photos upright (on by default) costs nothing for a photo that is
// upright already: it streams and decodes in fast mode as before.
TEST_F(ProcessingOptions, UprightPhotosKeepFastModeWhileAutoOrientIsOn)
{
    const QString source = In + QStringLiteral("/big.jpg");
    SaveJpegFile(QuarterImage(400, 200), source);
    // A tenfold reduction, from 400 x 200 to 40 x 20, is large enough for fast decoding to give
    // other bytes than exact decoding, which the check further down confirms.
    Job.Output.Width = 40;
    Job.Output.Height = 30;
    // Runs the same source with the two switches and returns the written bytes. EXPECT is used
    // because gtest's ASSERT macros return without a value and cannot stand in a lambda that
    // returns one.
    const auto bytes = [&](bool fast, bool orient) {
        Job.Fast = fast;
        Job.Processing.AutoOrient = orient;
        EXPECT_EQ(Run({source}).Outcome, roCompleted);
        return FileBytes(Out + QStringLiteral("big.jpg"));
    };
    const QByteArray exact = bytes(false, true);
    const QByteArray fastPlain = bytes(true, false);
    // Without a difference between the two modes, the comparison below would hold even if fast
    // mode had been lost.
    ASSERT_NE(exact, fastPlain);
    EXPECT_EQ(bytes(true, true), fastPlain);
}

TEST_F(ProcessingOptions, KeptMetadataReadsBackWithOrientationOneAndTheNewSize)
{
    const QString source = CameraPhoto(QStringLiteral("photo.jpg"), 6);
    Job.Processing.AutoOrient = true;
    Job.Processing.KeepMetadata = true;
    // The source is a JPEG in both rounds, so the PNG round also checks that the metadata survives
    // the change of format.
    for (TOutputFormat format : {ofJpg, ofPng}) {
        SCOPED_TRACE(format);
        Job.Output.OutputFormat = format;
        ASSERT_EQ(Run({source}).Outcome, roCompleted);
        const QString name = format == ofJpg ? QStringLiteral("photo.jpg") : QStringLiteral("photo.png");
        const auto image = ReadBack(Out + name);
        const Exiv2::ExifData &exif = image->exifData();
        // A missing tag gives "(none)", so a failed comparison says so instead of following an end
        // iterator.
        auto value = [&](const char *key) {
            auto it = exif.findKey(Exiv2::ExifKey(key));
            return it == exif.end() ? std::string("(none)") : it->toString();
        };
        EXPECT_EQ(value("Exif.Image.Orientation"), "1");
        // The upright size after fitting the box: 40 x 80 scaled by 0.6. The source said 80 x 40.
        EXPECT_EQ(value("Exif.Photo.PixelXDimension"), "24");
        EXPECT_EQ(value("Exif.Photo.PixelYDimension"), "48");
        EXPECT_EQ(value("Exif.Image.Artist"), "Ann Example");
        // An empty buffer means there is no thumbnail. The source's one shows the picture as
        // stored, which would not match the upright output.
        EXPECT_EQ(Exiv2::ExifThumbC(exif).copy().size_, 0) << "the embedded thumbnail is dropped";
        auto xmp = image->xmpData().findKey(Exiv2::XmpKey("Xmp.tiff.Orientation"));
        // ASSERT, not EXPECT, because the iterator is followed on the next line.
        ASSERT_NE(xmp, image->xmpData().end());
        EXPECT_EQ(xmp->toString(), "1");
        auto iptc = image->iptcData().findKey(Exiv2::IptcKey("Iptc.Application2.Copyright"));
        ASSERT_NE(iptc, image->iptcData().end());
        EXPECT_EQ(iptc->toString(), "(c) Ann");
        // The pixels are the upright ones.
        EXPECT_EQ(RedCorner(LoadOut(name)), QStringLiteral("TR"));
    }
}

TEST_F(ProcessingOptions, MetadataWithoutTurningKeepsTheOrientationTheSourceNeeds)
{
    // The pixels stay as stored, so a viewer still needs the orientation to
    // show them upright.
    const QString source = CameraPhoto(QStringLiteral("photo.jpg"), 6);
    Job.Processing.AutoOrient = false;
    Job.Processing.KeepMetadata = true;
    ASSERT_EQ(Run({source}).Outcome, roCompleted);
    const auto image = ReadBack(Out + QStringLiteral("photo.jpg"));
    EXPECT_EQ(image->exifData().findKey(Exiv2::ExifKey("Exif.Image.Orientation"))->toLong(), 6);
    // The size tags follow the output even when the picture is not turned: 80 x 40 fits the box as
    // 64 x 32, so the width reads 64.
    EXPECT_EQ(image->exifData().findKey(Exiv2::ExifKey("Exif.Photo.PixelXDimension"))->toLong(), 64);
}

TEST_F(ProcessingOptions, AdobeRgbSourceConvertedToSrgbIsMoreSaturated)
{
    // A muted Adobe RGB green; the same numbers read as sRGB look duller than
    // the colour meant, so the conversion spreads the channels further apart.
    TRasterImage flat(32, 32, ifTrueColor);
    // One flat colour, so JPEG's blocks and coarser chroma have no edges to smear into the pixel
    // compared later.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            flat.SetPixel(x, y, PackRGB(90, 160, 70));
    const QByteArray adobe = AdobeRgbProfile();
    // With an empty profile the "none" and "source" cases could not be told apart.
    ASSERT_FALSE(adobe.isEmpty());
    const QString source = In + QStringLiteral("/adobe.jpg");
    TJpegSaveOptions withProfile;
    withProfile.Quality = 95;
    withProfile.IccProfile = adobe;
    SaveJpegFile(flat, source, withProfile);
    // Confirms that the profile was embedded and can be read back before the output's profile is
    // judged against it.
    ASSERT_EQ(ReadSourceMetadata(source).IccProfile, adobe);

    // Without resizing the output stays 32 x 32, so (16, 16) is a pixel in the middle.
    Job.Output.Resize = false;
    Job.Output.OutputFormat = ofPng; // lossless, so pixels compare exactly
    const struct {
        const char *Name;
        bool ToSrgb;
        bool KeepIcc;
        const char *Profile; // "none", "source", "srgb"
    } cases[] = {
        {"default: numbers kept, no profile", false, false, "none"},
        {"keep ICC only", false, true, "source"},
        {"to sRGB only", true, false, "none"},
        {"to sRGB and keep ICC: the sRGB profile", true, true, "srgb"},
    };
    // Keyed by ToSrgb alone: four cases leave two entries, and the later case of each pair
    // overwrites the earlier.
    QMap<bool, TPixelRGB> pixel;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        Job.Processing.ToSrgb = c.ToSrgb;
        Job.Processing.KeepIcc = c.KeepIcc;
        ASSERT_EQ(Run({source}).Outcome, roCompleted);
        pixel[c.ToSrgb] = LoadOut(QStringLiteral("adobe.png")).GetPixel(16, 16);
        const QByteArray kept = ReadSourceMetadata(Out + QStringLiteral("adobe.png")).IccProfile;
        // The last branch asks only that some profile is there and that it is not the source's; it
        // does not compare it with a particular sRGB profile.
        if (qstrcmp(c.Profile, "none") == 0)
            EXPECT_TRUE(kept.isEmpty());
        else if (qstrcmp(c.Profile, "source") == 0)
            EXPECT_EQ(kept, adobe);
        else
            EXPECT_TRUE(!kept.isEmpty() && kept != adobe);
    }
    const TPixelRGB raw = pixel[false], converted = pixel[true];
    SCOPED_TRACE(QStringLiteral("raw %1 converted %2").arg(raw, 6, 16).arg(converted, 6, 16).toStdString());
    // The casts make the subtraction signed. The raw gap between green and red is about 160 - 90 =
    // 70, and the conversion has to widen it.
    EXPECT_GT(int(GreenOf(converted)) - int(RedOf(converted)), int(GreenOf(raw)) - int(RedOf(raw)));
    EXPECT_LT(RedOf(converted), RedOf(raw));
}

TEST(OnlyShrink, NeverEnlargesOnEitherSide)
{
    // The box is 640 x 480. For 1000 x 300, fitting scales by 0.64 to 640 x 192, while stretching
    // limits each side by itself to 640 x 300. Cropping takes the 4:3 shape at height 300, which
    // is 400 wide, and cuts (1000 - 400) / 2 = 300 from each side.
    const struct {
        const char *Name;
        bool KeepRatio, Crop;
        int W, H;
        bool Resample;
        int OutW, OutH;
        int CropLeft, CropRight;
    } cases[] = {
        {"inside the box: own size", true, false, 320, 240, false, 0, 0, 0, 0},
        {"inside the box, stretch", false, false, 320, 240, false, 0, 0, 0, 0},
        {"inside the box, crop", true, true, 320, 240, false, 0, 0, 0, 0},
        {"larger: as without the option", true, false, 4000, 3000, true, 640, 480, 0, 0},
        {"wide and low: fit unchanged", true, false, 1000, 300, true, 640, 192, 0, 0},
        {"wide and low, stretch: height kept", false, false, 1000, 300, true, 640, 300, 0, 0},
        // Larger on one side only: the largest region of the box's shape,
        // not enlarged.
        {"wide and low, crop: the box's shape at the source's height", true, true, 1000, 300, true, 400, 300, 300,
         300},
        {"larger on both sides, crop: as without the option", true, true, 1000, 600, true, 640, 480, 100, 100},
        {"one side equal, crop: the box itself", true, true, 1000, 480, true, 640, 480, 180, 180},
    };
    // When both sides exceed the box the crop is the usual one: 1000 x 600 scales by 0.8, so the
    // box covers 800 source columns and 100 go on each side. With 480 rows the scale is 1 and
    // (1000 - 640) / 2 = 180 go.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TPipelineParams params;
        params.FWidth = 640;
        params.FHeight = 480;
        params.FKeepRatio = c.KeepRatio;
        params.FCutIfKeepRatio = c.Crop;
        params.FOptions.OnlyShrink = true;
        const TResizePlan plan = PlanResize(c.W, c.H, params);
        EXPECT_EQ(plan.Resample, c.Resample);
        // A plan that does not resample leaves the source as it is, so the zeros in those rows are
        // fillers and are not compared.
        if (c.Resample) {
            EXPECT_EQ(plan.Width, c.OutW);
            EXPECT_EQ(plan.Height, c.OutH);
            EXPECT_EQ(plan.CropLeft, c.CropLeft);
            EXPECT_EQ(plan.CropRight, c.CropRight);
        }
    }
}

// A tall source narrower than the box, written: cut to the box's shape at
// its own width, the odd row from the top.
TEST(OnlyShrink, CropToFillOnATallNarrowSourceKeepsItsWidth)
{
    TPipelineParams params;
    params.FWidth = 640;
    params.FHeight = 480;
    params.FKeepRatio = true;
    params.FCutIfKeepRatio = true;
    params.FOptions.OnlyShrink = true;
    // The width of 500 in the box's shape gives 500 * 480 / 640 = 375 rows. Of the 325 rows left
    // over, 163 go from the top and 162 from the bottom.
    const TResizePlan plan = PlanResize(500, 700, params);
    EXPECT_TRUE(plan.Resample);
    EXPECT_EQ(QSize(plan.Width, plan.Height), QSize(500, 375));
    EXPECT_EQ(plan.CropTop, 163);
    EXPECT_EQ(plan.CropBottom, 162);
    EXPECT_EQ(plan.CropLeft + plan.CropRight, 0);
}

TEST_F(ProcessingOptions, OnlyShrinkWithCropWritesTheBoxShapeWithoutEnlarging)
{
    // The "wide and low, crop" case of the plan test, taken through a real file: 1000 x 300 must
    // come out as 400 x 300.
    const QString source = In + QStringLiteral("/strip.png");
    SavePngFile(QuarterImage(1000, 300), source);
    Job.Output.Width = 640;
    Job.Output.Height = 480;
    Job.Output.CutIfKeepRatio = true;
    Job.Processing.OnlyShrink = true;
    ASSERT_EQ(Run({source}).Outcome, roCompleted);
    const TRasterImage out = LoadOut(QStringLiteral("strip.png"));
    EXPECT_EQ(QSize(out.Width(), out.Height()), QSize(400, 300));
}

// A strip one pixel wide cut to fill a wide box loses every row: the
// resize step says the source is too small, decoded whole or streamed.
TEST_F(ProcessingOptions, CropThatLeavesNoRowIsASourceTooSmall)
{
    // Calls the loading step directly instead of running a batch, so the error itself can be
    // caught and its text compared.
    for (const char *ext : {".png", ".jpg"}) {
        SCOPED_TRACE(ext);
        TPipelineParams params;
        params.FFile = In + QStringLiteral("/strip") + QLatin1String(ext);
        params.FFileExt = QLatin1String(ext);
        params.FWidth = 640;
        params.FHeight = 200;
        params.FKeepRatio = true;
        params.FCutIfKeepRatio = true;
        if (params.FFileExt == u".png")
            SavePngFile(QuarterImage(1, 1000), params.FFile);
        else
            SaveJpegFile(QuarterImage(1, 1000), params.FFile);
        const TResizePlan plan = PlanResize(1, 1000, params);
        // Sets up the premise: one column in the shape 640 x 200 allows 200 / 640 of a row, which
        // is none, so the crop takes all 1000 rows.
        ASSERT_EQ(plan.CropTop + plan.CropBottom, 1000);
        TRasterImage image;
        try {
            LoadAndResizeImage(image, params, rsResize);
            // Reached only when nothing was thrown. An exception of another type is not caught
            // here and fails the test by itself.
            ADD_FAILURE() << "no error";
        } catch (const EBrimzel &e) {
            EXPECT_EQ(e.text(), QStringLiteral("Source graphic too small"));
        }
    }
}

TEST_F(ProcessingOptions, OnlyShrinkWritesASmallSourceAtItsOwnSize)
{
    const QString source = In + QStringLiteral("/small.png");
    SavePngFile(QuarterImage(320, 240), source);
    Job.Output.Width = 640;
    Job.Output.Height = 480;
    // Without the option 320 x 240 doubles to fill the 640 x 480 box; with it the size stays. The
    // second run overwrites the first one's file, so a leftover 640 x 480 would show up as a
    // failure.
    for (bool onlyShrink : {false, true}) {
        SCOPED_TRACE(onlyShrink);
        Job.Processing.OnlyShrink = onlyShrink;
        ASSERT_EQ(Run({source}).Outcome, roCompleted);
        const TRasterImage out = LoadOut(QStringLiteral("small.png"));
        EXPECT_EQ(out.Width(), onlyShrink ? 320 : 640);
        EXPECT_EQ(out.Height(), onlyShrink ? 240 : 480);
    }
}

// The first luminance quantisation value and the luma sampling factors of a
// JPEG file, as libjpeg reads them.
struct TJpegTables {
    int Luma0 = 0;
    int HSamp = 0;
    int VSamp = 0;
};
// Reads the header only, without decoding pixels. The path must name a real JPEG, since libjpeg's
// standard error handler ends the process on a fatal error.
TJpegTables ReadTables(const QString &path)
{
    // jpeg_mem_src reads from this buffer without copying it, so it must live until the
    // decompressor is destroyed.
    const QByteArray bytes = FileBytes(path);
    jpeg_decompress_struct info;
    jpeg_error_mgr err;
    // The error handler has to be in place before the decompressor is created, because creating it
    // can already report an error.
    info.err = jpeg_std_error(&err);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(bytes.constData()), bytes.size());
    jpeg_read_header(&info, TRUE);
    // The values are copied out here, since destroying the decompressor frees the tables they come
    // from.
    TJpegTables t{info.quant_tbl_ptrs[0]->quantval[0], info.comp_info[0].h_samp_factor,
                  info.comp_info[0].v_samp_factor};
    jpeg_destroy_decompress(&info);
    return t;
}

TEST_F(ProcessingOptions, EncoderSettingsShowInTheWrittenFiles)
{
    const QString source = In + QStringLiteral("/q.png");
    SavePngFile(QuarterImage(64, 48), source);
    Job.Output.Resize = false;
    // libjpeg scales the standard table (first entry 16) by 5000/q below 50
    // and by 200 - 2q above.
    const struct {
        // The expected first entries, with libjpeg's rounding: quality 80 scales by 40%, (16 * 40
        // + 50) / 100 = 6; quality 95 by 10%, which gives 2; quality 100 gives 0, raised to the
        // minimum of 1; quality 50 leaves 16.
        const char *Name;
        int Quality;
        TJpegSubsampling Sub;
        int Luma0, HSamp;
    } jpegCases[] = {
        {"default", 80, jsSub420, 6, 2},
        {"quality 95", 95, jsSub420, 2, 2},
        {"quality 100", 100, jsSub420, 1, 2},
        {"quality 50, 4:4:4", 50, jsSub444, 16, 1},
    };
    Job.Output.OutputFormat = ofJpg;
    for (const auto &c : jpegCases) {
        SCOPED_TRACE(c.Name);
        Job.Processing.JpegQuality = c.Quality;
        Job.Processing.JpegSubsampling = c.Sub;
        ASSERT_EQ(Run({source}).Outcome, roCompleted);
        const TJpegTables t = ReadTables(Out + QStringLiteral("q.jpg"));
        EXPECT_EQ(t.Luma0, c.Luma0);
        EXPECT_EQ(t.HSamp, c.HSamp);
        // The same number is expected down as across: 4:2:0 halves the chroma both ways (2 x 2),
        // and 4:4:4 halves neither (1 x 1).
        EXPECT_EQ(t.VSamp, c.HSamp);
    }

    // PNG: IHDR's interlace byte and zlib's level class in the first IDAT.
    const struct {
        const char *Name;
        int Level;
        bool Interlace;
        int LevelClass; // FLEVEL: 0 for 0-1, 1 for 2-5, 2 for 6, 3 for 7-9
    } pngCases[] = {
        {"default", 5, true, 1},
        {"level 9, not interlaced", 9, false, 3},
        {"level 1", 1, true, 0},
    };
    Job.Output.OutputFormat = ofPng;
    for (const auto &c : pngCases) {
        SCOPED_TRACE(c.Name);
        Job.Processing.PngLevel = c.Level;
        Job.Processing.PngInterlace = c.Interlace;
        ASSERT_EQ(Run({source}).Outcome, roCompleted);
        const QByteArray png = FileBytes(Out + QStringLiteral("q.png"));
        // Makes sure the fixed offset read next lies inside the data.
        ASSERT_GT(png.size(), 40);
        // 8 bytes of signature, 8 of chunk length and name, then 12 of width, height, depth,
        // colour type, compression and filter put the interlace byte at offset 28.
        EXPECT_EQ(int(png.at(8 + 8 + 12)), c.Interlace ? 1 : 0);
        const qsizetype idat = png.indexOf("IDAT");
        ASSERT_GT(idat, 0);
        // The four letters of the chunk name are followed by the zlib header's two bytes. The
        // second one, at idat + 5, holds the level class in its top two bits.
        EXPECT_EQ((quint8(png.at(idat + 5)) >> 6), c.LevelClass);
    }
}

TEST_F(ProcessingOptions, DefaultOptionsWriteTheClassicBytes)
{
    // The same file through the classic encoder and through the run with a
    // default option set: identical.
    const QString source = In + QStringLiteral("/c.png");
    SavePngFile(QuarterImage(64, 48), source);
    Job.Output.Resize = false;
    for (TOutputFormat format : {ofJpg, ofPng}) {
        SCOPED_TRACE(format);
        Job.Output.OutputFormat = format;
        ASSERT_EQ(Run({source}).Outcome, roCompleted);
        // The name has no extension because the function called picks the format. The file is
        // overwritten in the second round.
        const QString classic = Dir.filePath(QStringLiteral("classic"));
        TRasterImage image;
        // The picture is loaded from the same source the run reads, so a difference in bytes can
        // come only from the encoding.
        LoadPngFile(source, image);
        if (format == ofJpg)
            SaveJpegFile(image, classic);
        else
            SavePngFile(image, classic);
        EXPECT_EQ(FileBytes(Out + (format == ofJpg ? QStringLiteral("c.jpg") : QStringLiteral("c.png"))),
                  FileBytes(classic));
    }
}

TEST_F(ProcessingOptions, ContinueOnErrorLeavesEveryOtherOutputAndReportsTheFailure)
{
    QStringList files;
    for (int i = 0; i < 5; ++i) {
        files << In + QStringLiteral("/p%1.png").arg(i);
        SavePngFile(QuarterImage(64 + i, 48), files.last());
    }
    {
        // Replaces the good third file with text. The inner block closes the file, so the content
        // is on disk before a run reads it.
        QFile bad(files[2]);
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
        bad.write("not a png at all");
    }
    Job.MakeThumbnails = true;
    Job.Thumbnail.Width = 16;
    Job.Thumbnail.Height = 12;
    for (int workers : {1, 3}) {
        SCOPED_TRACE(workers);
        // Outputs of the previous round would make the check for a missing p3.png fail. The folder
        // itself is removed too, so it has to be created again.
        QDir(Out).removeRecursively();
        QDir().mkpath(Out);
        Job.Processing.ContinueOnError = false;
        TRunResult stop = Run(files, workers);
        EXPECT_EQ(stop.Outcome, roFailed);
        // p3 comes after the broken p2 in the list, and it must leave no output with three workers
        // either.
        EXPECT_FALSE(QFile::exists(Out + QStringLiteral("p3.png"))) << "default: the run stops";

        Job.Processing.ContinueOnError = true;
        Job.OnExists = oeAutoErase;
        // The stopped run may have left some outputs behind; they are replaced, so they count as
        // written here and not as skipped.
        const TRunResult result = Run(files, workers);
        EXPECT_EQ(result.Outcome, roCompleted);
        for (int i : {0, 1, 3, 4}) {
            EXPECT_TRUE(QFile::exists(Out + QStringLiteral("p%1.png").arg(i))) << i;
            EXPECT_TRUE(QFile::exists(Out + QStringLiteral("p%1_min.png").arg(i))) << i;
        }
        // Four good files in two passes, pictures and thumbnails.
        EXPECT_EQ(result.Counts.Written, 8);
        ASSERT_EQ(result.Failures.size(), 2); // once per pass
        EXPECT_EQ(result.Failures[0].Path, files[2]);
        EXPECT_FALSE(result.Failures[0].Error.isEmpty());
        // Five files in two passes make ten items, and 20 is two steps for each, the broken file's
        // included.
        EXPECT_EQ(Observer.LastPosition, 20) << "the failed item's steps count as done";
    }
}

TEST_F(ProcessingOptions, SubfoldersMirrorUnderTheDestination)
{
    const QStringList rel = {QStringLiteral("a.png"), QStringLiteral("2024/b.png"),
                             QStringLiteral("2024/june/c.png")};
    QStringList files;
    for (const QString &r : rel) {
        files << In + QLatin1Char('/') + r;
        // The source subfolders have to exist before a picture can be saved into them.
        QDir().mkpath(QFileInfo(files.last()).absolutePath());
        SavePngFile(QuarterImage(64, 48), files.last());
    }
    Job.MakeThumbnails = true;
    // Thumbnails are made from the outputs, so they are expected beside them in the mirrored
    // folders.
    Job.ThumbnailSource = tsFromOutput;
    Job.Thumbnail.Width = 16;
    Job.Thumbnail.Height = 12;
    Job.Processing.Subfolders = true;
    // The three came with their folder; one more file was added on its own.
    for (const QString &file : files)
        Job.MirrorRoots.insert(file, In + QLatin1Char('/'));
    // Lies in the same folder as c.png but has no entry in MirrorRoots, so it goes straight into
    // the destination, not under 2024/june.
    const QString single = In + QStringLiteral("/2024/june/single.png");
    SavePngFile(QuarterImage(64, 48), single);
    ASSERT_EQ(Run(files + QStringList{single}).Outcome, roCompleted);
    for (const QString &name :
         {QStringLiteral("a.png"), QStringLiteral("2024/b.png"), QStringLiteral("2024/june/c.png"),
          QStringLiteral("a_min.png"), QStringLiteral("2024/b_min.png"), QStringLiteral("2024/june/c_min.png"),
          QStringLiteral("single.png"), QStringLiteral("single_min.png")})
        EXPECT_TRUE(QFile::exists(Out + name)) << name.toStdString();
    EXPECT_FALSE(QFile::exists(Out + QStringLiteral("b.png")));
    EXPECT_FALSE(QFile::exists(Out + QStringLiteral("2024/june/single.png")));

    EXPECT_EQ(CommonSourceFolder(files), In + QLatin1Char('/'));
    // "x" and "xy" begin with the same letter but are different folders, so the common part has to
    // end at a separator.
    EXPECT_EQ(CommonSourceFolder({In + QStringLiteral("/x/1.jpg"), In + QStringLiteral("/xy/2.jpg")}),
              In + QLatin1Char('/'));
    // For a single file the common folder is the one that holds it.
    EXPECT_EQ(CommonSourceFolder({In + QStringLiteral("/x/1.jpg")}), In + QStringLiteral("/x/"));
}

TEST_F(ProcessingOptions, SkipUpToDateKeepsNewerOutputsWithoutAsking)
{
    const QString fresh = In + QStringLiteral("/fresh.png"), stale = In + QStringLiteral("/stale.png");
    SavePngFile(QuarterImage(64, 48), fresh);
    SavePngFile(QuarterImage(64, 48), stale);
    // Content no encoder would write, so an output that still equals it was not touched.
    const QByteArray marker("kept");
    for (const QString &name : {QStringLiteral("fresh.png"), QStringLiteral("stale.png")}) {
        QFile f(Out + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(marker);
    }
    // One moment for all four files, so the gaps between them are fixed at 90 seconds however long
    // the test takes.
    const QDateTime now = QDateTime::currentDateTime();
    auto touch = [](const QString &path, const QDateTime &when) {
        QFile f(path);
        // ReadWrite keeps the content, where WriteOnly alone would empty the file. A failed ASSERT
        // in here leaves only the lambda, not the test.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
    };
    touch(fresh, now.addSecs(-100));
    touch(Out + QStringLiteral("fresh.png"), now.addSecs(-10)); // newer than its source
    touch(stale, now.addSecs(-10));
    touch(Out + QStringLiteral("stale.png"), now.addSecs(-100)); // older than its source

    // Replaces the fixture's automatic overwriting, so an existing output that is not skipped as
    // up to date leads to a question. The observer says yes, and the stale file is written again.
    Job.OnExists = oeAskWhatDo;
    Job.Processing.SkipUpToDate = true;
    const TRunResult result = Run({fresh, stale});
    EXPECT_EQ(result.Outcome, roCompleted);
    EXPECT_EQ(FileBytes(Out + QStringLiteral("fresh.png")), marker);
    EXPECT_NE(FileBytes(Out + QStringLiteral("stale.png")), marker);
    EXPECT_EQ(Observer.Questions, 1) << "only the stale output is asked about";
    EXPECT_EQ(result.Counts.SkippedExisting, 1);
}

TEST_F(ProcessingOptions, DryRunListsTheRightPathsAndWritesNothing)
{
    const QString big = In + QStringLiteral("/big.png"), small = In + QStringLiteral("/small.png");
    SavePngFile(QuarterImage(400, 300), big);
    SavePngFile(QuarterImage(32, 24), small);
    // An empty file is enough: the plan should see that the name is taken, and oeAutoSkip then
    // turns the item into a skip.
    QFile existing(Out + QStringLiteral("small.jpg"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    Job.Output.OutputFormat = ofJpg;
    Job.OnExists = oeAutoSkip;
    Job.MakeThumbnails = true;
    Job.ThumbnailSource = tsFromOutput;
    Job.Thumbnail.Width = 16;
    Job.Thumbnail.Height = 16;
    Job.Processing.OnlyShrink = true;
    const QStringList files = {big, small, In + QStringLiteral("/gone.png")};
    const QList<TDryRunItem> items = PlanBatch(Job, files);
    const struct {
        // The order is the order of the passes, pictures first and then thumbnails. big.jpg does
        // not exist yet and small.jpg is empty, so the thumbnail sizes follow from the planned
        // ones: 64 x 48 and 32 x 24 both fit 16 x 16 as 16 x 12. The missing source carries over
        // to its thumbnail.
        QString Source, Target;
        int W, H;
        TDryRunAction Action;
    } expected[] = {
        {big, Out + QStringLiteral("big.jpg"), 64, 48, daWrite},
        {small, Out + QStringLiteral("small.jpg"), 32, 24, daSkip},
        {In + QStringLiteral("/gone.png"), Out + QStringLiteral("gone.jpg"), 0, 0, daMissingSource},
        {Out + QStringLiteral("big.jpg"), Out + QStringLiteral("big_min.jpg"), 16, 12, daWrite},
        {Out + QStringLiteral("small.jpg"), Out + QStringLiteral("small_min.jpg"), 16, 12, daWrite},
        {Out + QStringLiteral("gone.jpg"), Out + QStringLiteral("gone_min.jpg"), 0, 0, daMissingSource},
    };
    // Stops here on a different count, because the loop uses the same index in both lists.
    ASSERT_EQ(items.size(), std::size(expected));
    for (qsizetype i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(items[i].Source, expected[i].Source);
        EXPECT_EQ(items[i].Target, expected[i].Target);
        EXPECT_EQ(items[i].Width, expected[i].W);
        EXPECT_EQ(items[i].Height, expected[i].H);
        EXPECT_EQ(items[i].Action, expected[i].Action);
    }
    EXPECT_TRUE(FormatDryRun(items).contains(QStringLiteral(" -> ") + Out + QStringLiteral("big.jpg (64 x 48): write")));
    // The one file present is the one the test itself put there.
    EXPECT_EQ(QDir(Out).entryList(QDir::Files), QStringList{QStringLiteral("small.jpg")});
}

// The dry run reads each source with the reader the run would use (chosen by
// the extension, as the run chooses it): what the run cannot read is
// "unreadable", with the very reason the run would stop with.
TEST_F(ProcessingOptions, DryRunCallsUnreadableWhatTheRunCannotRead)
{
    auto write = [](const QString &path, const QByteArray &bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    const QString png = In + QStringLiteral("/real.png");
    SavePngFile(QuarterImage(40, 30), png);
    QFile pngFile(png);
    ASSERT_TRUE(pngFile.open(QIODevice::ReadOnly));
    // Held in memory so that cut and renamed copies can be made from it below.
    const QByteArray pngBytes = pngFile.readAll();
    const QString jpeg = In + QStringLiteral("/real.jpg");
    SaveJpegFile(QuarterImage(40, 30), jpeg);
    QFile jpegFile(jpeg);
    ASSERT_TRUE(jpegFile.open(QIODevice::ReadOnly));
    const QByteArray jpegBytes = jpegFile.readAll();
    const struct {
        // The first 20 bytes of a PNG reach only to the end of the width in its header, so the
        // signature is recognised but the header is not whole. The JPEG loses its last 8 bytes,
        // the end marker among them.
        const char *Name;
        QByteArray Bytes;
        QString Reason;
    } rows[] = {
        // No reader knows the content, whatever the name says.
        {"broken.jpg", "not a picture", QStringLiteral("Unable to determine graphic format")},
        {"cut.png", pngBytes.left(20), QStringLiteral("PNG file is not valid or corrupted")},
        // Its header is whole: only reading its data to the end finds the cut.
        {"cut.jpg", jpegBytes.left(jpegBytes.size() - 8),
         In + QStringLiteral("/cut.jpg: Premature end of JPEG file")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Name);
        const QString path = In + QLatin1Char('/') + QLatin1String(row.Name);
        write(path, row.Bytes);
        const QList<TDryRunItem> items = PlanBatch(Job, {path});
        ASSERT_EQ(items.size(), 1);
        EXPECT_EQ(items[0].Action, daUnreadable);
        EXPECT_EQ(items[0].Width, 0);
        // The same text is compared again with the run's ErrorText below, which ties the plan's
        // reason to the run's.
        EXPECT_EQ(items[0].Reason, row.Reason);
        // An unreadable item is listed without a size, unlike the "(64 x 48)" of one that would be
        // written.
        EXPECT_EQ(FormatDryRun(items), path + QStringLiteral(" -> ") + Out + QLatin1String(row.Name)
                                           + QStringLiteral(": unreadable (") + row.Reason + QStringLiteral(")\n"));
        const TRunResult run = Run({path});
        EXPECT_EQ(run.Outcome, roFailed);
        EXPECT_EQ(run.ErrorText, row.Reason);
    }
    // The real PNG reads, with its size, also under a JPEG name: the
    // content picks the reader.
    const QString pngNamedJpg = In + QStringLiteral("/png-named.jpg");
    write(pngNamedJpg, pngBytes);
    for (const QString &path : {png, pngNamedJpg}) {
        SCOPED_TRACE(path.toStdString());
        const QList<TDryRunItem> items = PlanBatch(Job, {path});
        ASSERT_EQ(items.size(), 1);
        EXPECT_EQ(items[0].Action, daWrite);
        EXPECT_TRUE(items[0].Reason.isEmpty());
    }
}

TEST_F(ProcessingOptions, ThreeShardsWriteWhatOneRunWrites)
{
    QStringList files;
    // Different sizes make the pictures distinct, so outputs swapped between items would not
    // compare equal.
    for (int i = 0; i < 7; ++i) {
        files << In + QStringLiteral("/s%1.png").arg(i);
        SavePngFile(QuarterImage(60 + i, 40 + i), files.last());
    }
    Job.MakeThumbnails = true;
    Job.ThumbnailSource = tsFromOutput;
    Job.Thumbnail.Width = 16;
    Job.Thumbnail.Height = 12;
    Job.Output.WatermarkStyle.WatermarkType = wtText;
    // The text depends on the source's name, so the bytes also show whether a sharded run still
    // ties each item to its own name.
    Job.Output.WatermarkStyle.Text.Assign(QStringLiteral("%ORIGINALNAME%"));

    const QString single = Dir.filePath(QStringLiteral("single")) + QLatin1Char('/');
    QDir().mkpath(single);
    // The unsharded run comes first, because the shard settings made below stay in Job.
    Job.OutputFolder = single;
    ASSERT_EQ(Run(files, 2).Outcome, roCompleted);

    Job.OutputFolder = Out;
    for (int k = 0; k < 3; ++k) {
        // Items are dealt out in turn: shard 0 takes 0, 3 and 6, and the other two take two items
        // each. Three runs into one folder thus make up the seven pictures and seven thumbnails.
        Job.Processing.ShardIndex = k;
        Job.Processing.ShardCount = 3;
        ASSERT_EQ(Run(files, 2).Outcome, roCompleted);
        if (k == 0) {
            EXPECT_EQ(QDir(Out).entryList(QDir::Files).size(), 6) << "items 0, 3 and 6 with thumbnails";
        }
    }
    // Both lists are sorted by name, so they can be compared as they are.
    const QStringList names = QDir(single).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(names.size(), 14);
    EXPECT_EQ(QDir(Out).entryList(QDir::Files, QDir::Name), names);
    for (const QString &name : names)
        EXPECT_EQ(FileBytes(Out + name), FileBytes(single + name)) << name.toStdString();
}

} // namespace

namespace {

TEST_F(ProcessingOptions, AWatermarkTextOutsideWindows1252IsDrawnWhole)
{
    const QString source = In + QStringLiteral("/w.png");
    TRasterImage white(200, 60, ifTrueColor);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 200; ++x)
            white.SetPixel(x, y, PackRGB(255, 255, 255));
    SavePngFile(white, source);
    // The two escaped letters are not in Windows-1252. An escape takes exactly four digits, so the
    // "c" after the first one belongs to the text.
    const QString full = QStringLiteral("Zdj\u0119cie: \u0141ukasz");
    TWatermarkStyle style = Job.Output.WatermarkStyle;
    style.WatermarkType = wtText;
    style.FontSize = 14;
    style.Text.Assign(full);
    // The premise of the test: the style's own text has already lost both letters to question
    // marks, so the whole text can reach the run only through WatermarkFullText.
    ASSERT_EQ(style.Text.ToString(), QStringLiteral("Zdj?cie: ?ukasz"));
    Job.Output.WatermarkStyle = style;
    Job.Output.WatermarkFullText = full;
    Job.Output.Resize = false;
    ASSERT_EQ(Run({source}).Outcome, roCompleted);
    const TRasterImage out = LoadOut(QStringLiteral("w.png"));

    // Both versions are drawn in memory on the same white picture. The output is a PNG that was
    // not resized, so it can be compared pixel for pixel.
    TRasterImage whole = white, lossy = white;
    DrawWatermark(whole, style, TWatermarkCacheUse::Free, full);
    DrawWatermark(lossy, style, TWatermarkCacheUse::Free);
    EXPECT_TRUE(out == whole);
    // Shows that the two drawings differ, without which the match above would prove nothing.
    EXPECT_FALSE(out == lossy);
}

} // namespace
