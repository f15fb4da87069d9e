// What outputs carry from their sources when a profile or metadata is odd:
// the pixels are always written, what was read is kept, and what was left
// out is named in the run's warnings (the built-in, French, texts here).
#include "BatchTestFolders.h"
#include "batch/BatchRun.h"
#include "imaging/Codecs.h"
#include "imaging/ColourProfile.h"
#include "imaging/ImageMetadata.h"
#include "imaging/MetadataBlocks.h"

#include <QFile>

#include <exiv2/exiv2.hpp>
#include <lcms2.h>
#include <gtest/gtest.h>

namespace {

class TQuietObserver : public TBatchObserver {
public:
    void ProgressMaximum(int) override {}
    void ProgressPosition(int) override {}
    void Information(const QString &) override {}
    TExistsAnswer AskExists(const QString &) override { return eaYes; }
    bool Cancelled() override { return false; }
};

QByteArray FileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray ProfileBytes(cmsHPROFILE profile)
{
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    QByteArray bytes(qsizetype(size), '\0');
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

QByteArray GreyProfile()
{
    cmsToneCurve *gamma = cmsBuildGamma(nullptr, 2.2);
    const QByteArray bytes = ProfileBytes(cmsCreateGrayProfile(cmsD50_xyY(), gamma));
    cmsFreeToneCurve(gamma);
    return bytes;
}

// A printer's profile as far as its header goes: device samples CMYK.
QByteArray CmykProfile()
{
    QByteArray bytes = SrgbProfile();
    bytes.replace(16, 4, "CMYK");
    return bytes;
}

QByteArray JpegSegment(unsigned marker, const QByteArray &payload)
{
    const int length = int(payload.size()) + 2;
    QByteArray out;
    out.append(char(0xFF)).append(char(marker)).append(char(length >> 8)).append(char(length & 0xFF));
    return out + payload;
}

// 80 x 40 stored, left half red: turned upright by orientation 6 it is 40
// wide and 80 high.
TRasterImage Halves()
{
    TRasterImage image(80, 40, ifTrueColor);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 80; ++x)
            image.SetPixel(x, y, x < 40 ? PackRGB(230, 20, 20) : PackRGB(20, 20, 230));
    return image;
}

Exiv2::Image::AutoPtr ReadBack(const QString &path)
{
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    image->readMetadata();
    return image;
}

void Edit(const QString &path, const std::function<void(Exiv2::Image &)> &edit)
{
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    image->readMetadata();
    edit(*image);
    image->writeMetadata();
}

class MetadataWarnings : public TBatchFolderTest {
protected:
    TQuietObserver Observer;

    void SetUp() override
    {
        TBatchFolderTest::SetUp();
        Job.Output.Width = 64;
        Job.Output.Height = 64;
        Job.OnExists = oeAutoErase;
    }
    TRunResult Run(const QStringList &files) { return RunBatch(Job, files, Observer, TRunOptions{1}); }
    QString Source(const QString &name) const { return In + QLatin1Char('/') + name; }
};

TEST_F(MetadataWarnings, AProfileInOddChunksNeverCostsTheOrientationOrTheExif)
{
    const QByteArray profile = SrgbProfile();
    const qsizetype half = profile.size() / 2;
    const auto chunk = [&](int sequence, const QByteArray &part) {
        return JpegSegment(0xE2, QByteArray("ICC_PROFILE", 12) + char(sequence) + char(2) + part);
    };
    const struct {
        const char *Name;
        QByteArray Chunks;
        bool ProfileKept;
        QString Warning;
    } cases[] = {
        {"second chunk first", chunk(2, profile.mid(half)) + chunk(1, profile.left(half)), true, {}},
        {"both chunks twice", chunk(1, profile.left(half)) + chunk(2, profile.mid(half)) + chunk(1, profile.left(half))
                                  + chunk(2, profile.mid(half)),
         true, {}},
        {"two different second chunks",
         chunk(1, profile.left(half)) + chunk(2, profile.mid(half)) + chunk(2, QByteArray(profile.size() - half, 'x')),
         false,
         QStringLiteral("le profil de couleurs est enregistré deux fois avec des contenus différents ; il n'a pas été "
                        "repris")},
    };
    Job.Processing.AutoOrient = true;
    Job.Processing.KeepMetadata = true;
    Job.Processing.KeepIcc = true;
    Job.Processing.ToSrgb = true;
    Job.Output.OutputFormat = ofJpg;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString source = Source(QStringLiteral("photo.jpg"));
        SaveJpegFile(Halves(), source);
        Edit(source, [](Exiv2::Image &image) {
            Exiv2::ExifData exif;
            exif["Exif.Image.Orientation"] = uint16_t(6);
            exif["Exif.Image.Artist"] = "Ann Example";
            image.setExifData(exif);
        });
        QByteArray bytes = FileBytes(source);
        bytes.insert(2, c.Chunks);
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();

        const TRunResult result = Run({source});
        ASSERT_EQ(result.Outcome, roCompleted) << result.ErrorText.toStdString();
        TRasterImage out;
        LoadJpegFile(Out + QStringLiteral("photo.jpg"), out);
        EXPECT_LT(out.Width(), out.Height()) << "turned upright";
        const auto image = ReadBack(Out + QStringLiteral("photo.jpg"));
        const auto artist = image->exifData().findKey(Exiv2::ExifKey("Exif.Image.Artist"));
        ASSERT_NE(artist, image->exifData().end());
        EXPECT_EQ(artist->toString(), "Ann Example");
        EXPECT_EQ(ReadSourceMetadata(Out + QStringLiteral("photo.jpg")).IccProfile,
                  c.ProfileKept ? profile : QByteArray());
        if (c.Warning.isEmpty()) {
            EXPECT_TRUE(result.Warnings.isEmpty());
        } else {
            EXPECT_EQ(result.Warnings, (QList<TRunWarning>{{source, c.Warning}}));
            EXPECT_EQ(result.Counts.Warned, 1);
        }
    }
}

TEST_F(MetadataWarnings, AProfileOfOtherSamplesIsLeftOutAndThePixelsWritten)
{
    const struct {
        const char *Name;
        QByteArray Profile;
        const char *Space; // empty: the profile fits and is kept
    } profiles[] = {
        {"RGB", SrgbProfile(), ""},
        {"CMYK", CmykProfile(), "CMYK"},
        {"Lab", ProfileBytes(cmsCreateLab4Profile(nullptr)), "Lab"},
        {"grey", GreyProfile(), "Gray"},
    };
    Job.Processing.KeepIcc = true;
    Job.Output.Resize = false;
    for (TOutputFormat format : {ofPng, ofJpg}) {
        for (const auto &p : profiles) {
            SCOPED_TRACE(std::string(p.Name) + (format == ofPng ? " into PNG" : " into JPEG"));
            ASSERT_FALSE(p.Profile.isEmpty());
            const QString source = Source(QStringLiteral("colour.jpg"));
            TJpegSaveOptions options;
            options.IccProfile = p.Profile;
            SaveJpegFile(Halves(), source, options);
            ASSERT_EQ(ReadSourceMetadata(source).IccProfile, p.Profile);
            Job.Output.OutputFormat = format;
            const TRunResult result = Run({source});
            ASSERT_EQ(result.Outcome, roCompleted) << result.ErrorText.toStdString();
            const QString written = Out + (format == ofPng ? QStringLiteral("colour.png") : QStringLiteral("colour.jpg"));
            TRasterImage out;
            if (format == ofPng)
                LoadPngFile(written, out);
            else
                LoadJpegFile(written, out);
            EXPECT_EQ(out.Width(), 80);
            const bool fits = *p.Space == '\0';
            EXPECT_EQ(ReadSourceMetadata(written).IccProfile, fits ? p.Profile : QByteArray());
            if (fits) {
                EXPECT_TRUE(result.Warnings.isEmpty());
            } else {
                EXPECT_EQ(result.Warnings,
                          (QList<TRunWarning>{{source, QStringLiteral("le profil de couleurs (%1) ne décrit pas les "
                                                                      "pixels écrits ; il n'a pas été repris")
                                                           .arg(QLatin1String(p.Space))}}));
            }
        }
    }
}

TEST_F(MetadataWarnings, XmpLargerThanOneJpegMarkerTravelsAsExtendedXmp)
{
    // Photo editors keep their history in XMP: hundreds of kilobytes.
    const std::string history(200000, 'h');
    const QString source = Source(QStringLiteral("edited.png"));
    SavePngFile(Halves(), source);
    Edit(source, [&](Exiv2::Image &image) {
        Exiv2::XmpData xmp;
        xmp["Xmp.dc.title"] = "lang=\"x-default\" Harbour";
        xmp["Xmp.photoshop.Instructions"] = history;
        image.setXmpData(xmp);
    });
    Job.Processing.KeepMetadata = true;
    Job.Output.OutputFormat = ofJpg;
    const TRunResult result = Run({source});
    ASSERT_EQ(result.Outcome, roCompleted) << result.ErrorText.toStdString();
    EXPECT_TRUE(result.Warnings.isEmpty());

    // The main packet fits its marker, keeps the small property and names
    // the extended part, which holds the large one under its MD5.
    const QString jpeg = Out + QStringLiteral("edited.jpg");
    const auto image = ReadBack(jpeg);
    const Exiv2::XmpData &main = image->xmpData();
    EXPECT_LE(image->xmpPacket().size(), 65504u);
    ASSERT_NE(main.findKey(Exiv2::XmpKey("Xmp.dc.title")), main.end());
    EXPECT_EQ(main.findKey(Exiv2::XmpKey("Xmp.photoshop.Instructions")), main.end());
    const auto guid = main.findKey(Exiv2::XmpKey("Xmp.xmpNote.HasExtendedXMP"));
    ASSERT_NE(guid, main.end());
    const QByteArray bytes = FileBytes(jpeg);
    const QByteArray extended = ReadJpegExtendedXmp(reinterpret_cast<const std::uint8_t *>(bytes.constData()),
                                                    std::size_t(bytes.size()), QByteArray::fromStdString(guid->toString()));
    EXPECT_TRUE(extended.contains(QByteArray::fromStdString(history)));

    // Read back as a source, the two parts are one XMP again.
    const QString again = Source(QStringLiteral("edited.jpg"));
    ASSERT_TRUE(QFile::copy(jpeg, again));
    Job.Output.OutputFormat = ofPng;
    Job.Output.Suffix = QStringLiteral("_again");
    ASSERT_EQ(Run({again}).Outcome, roCompleted);
    const auto png = ReadBack(Out + QStringLiteral("edited_again.png"));
    const auto instructions = png->xmpData().findKey(Exiv2::XmpKey("Xmp.photoshop.Instructions"));
    ASSERT_NE(instructions, png->xmpData().end());
    EXPECT_EQ(instructions->toString(), history);
    EXPECT_EQ(png->xmpData().findKey(Exiv2::XmpKey("Xmp.xmpNote.HasExtendedXMP")), png->xmpData().end());
}

} // namespace
