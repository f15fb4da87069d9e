// SPDX-License-Identifier: GPL-3.0-or-later
// The watermark codes filled from a photo's EXIF: read back from files whose
// EXIF the test writes with exiv2, in both languages' spellings.
#include "i18n/LangConsts.h"
#include "imaging/Codecs.h"
#include "imaging/CaptureFacts.h"
#include "watermark/PhotoCodes.h"

#include <QFile>
#include <QTemporaryDir>
#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Saves an 8 x 8 JPEG under the given name and, if `tags` holds a function, lets it fill a new
// EXIF block that is written into the same file. The returned path is valid only while the
// caller's temporary directory lives.
QString WriteJpeg(const QTemporaryDir &dir, const char *name, const std::function<void(Exiv2::ExifData &)> &tags)
{
    const QString path = dir.filePath(QString::fromLatin1(name));
    TRasterImage image(8, 8, ifTrueColor);
    SaveJpegFile(image, path);
    // A null `tags` converts to an empty std::function, which tests false, so the file stays as
    // SaveJpegFile left it.
    if (tags) {
        Exiv2::Image::AutoPtr file = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
        // Loads what the file already holds, so that the rewrite below replaces the EXIF block and
        // leaves other metadata in place.
        file->readMetadata();
        Exiv2::ExifData exif;
        tags(exif);
        file->setExifData(exif);
        // setExifData changes only the object in memory; without this call the file on disk would
        // have no tags.
        file->writeMetadata();
    }
    return path;
}

// The tags of one complete photo, shared by the tests that compare whole replaced texts. A changed
// value here changes the expected strings in both.
void CameraTags(Exiv2::ExifData &exif)
{
    exif["Exif.Image.Make"] = "NIKON CORPORATION";
    exif["Exif.Image.Model"] = "Z 6";
    exif["Exif.Photo.DateTimeOriginal"] = "2024:06:21 19:45:07";
    // Digits after the decimal point, not a count of milliseconds: "25" means 0.25 s, which the
    // `zzz` row below expects as 250.
    exif["Exif.Photo.SubSecTimeOriginal"] = "25";
    exif["Exif.Photo.LensModel"] = "NIKKOR Z 24-70mm f/4 S";
    exif["Exif.Photo.ExposureTime"] = Exiv2::URational(1, 250);
    exif["Exif.Photo.FNumber"] = Exiv2::URational(28, 10);
    // The cast selects exiv2's unsigned short assignment, the type EXIF defines for this tag.
    exif["Exif.Photo.ISOSpeedRatings"] = uint16_t(400);
}

// Googletest builds a new fixture for each test, so each gets its own directory, removed again
// with the fixture.
class PhotoCodes : public ::testing::Test {
protected:
    // Runs even after a failed ASSERT, so message state does not carry over into the next test.
    void TearDown() override { LangConsts::ResetMessages(); }
    QTemporaryDir FDir;
};

TEST_F(PhotoCodes, CodesOfAPhotoWithAndWithoutExif)
{
    ASSERT_TRUE(FDir.isValid());
    const TCaptureFacts facts = ReadCaptureFacts(WriteJpeg(FDir, "nikon.jpg", CameraTags));
    const TCaptureFacts none = ReadCaptureFacts(WriteJpeg(FDir, "bare.jpg", nullptr));
    // The `withoutExif` column rests on this: a photo without tags reads as default-constructed
    // facts.
    EXPECT_EQ(none, TCaptureFacts());
    // A fixed locale keeps "Friday" and "June" independent of the machine's settings.
    const QLocale english(QLocale::English, QLocale::UnitedKingdom);
    struct Row {
        const char *text;
        const char *withExif;
        const char *withoutExif;
    };
    // A code without a value becomes empty text while the characters around it stay, hence the two
    // leading spaces in "  ISO ". Codes match in either case. In the date formats `mm` is the
    // month and `nn` the minutes.
    const Row rows[] = {
        {"%TAKEN%yyyy-mm-dd hh:nn:ss%", "2024-06-21 19:45:07", ""},
        {"Taken %TAKEN%dddd d mmmm yyyy%", "Taken Friday 21 June 2024", "Taken "},
        {"%taken%hh:nn:ss zzz%", "19:45:07 250", ""},
        {"%CAMERA%", "Nikon Z 6", ""},
        {"%LENS%", "NIKKOR Z 24-70mm f/4 S", ""},
        {"%SHUTTER% %APERTURE% ISO %ISO%", "1/250 s f/2.8 ISO 400", "  ISO "},
        {"%Camera% + %lens%", "Nikon Z 6 + NIKKOR Z 24-70mm f/4 S", " + "},
        // As for the current date-time, a format must follow the code.
        {"%TAKEN%", "%TAKEN%", "%TAKEN%"},
        {"%TAKEN%dd.mm%", "%TAKEN%dd.mm%", "%TAKEN%dd.mm%"},
        {"no codes", "no codes", "no codes"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        const QString text = QString::fromUtf8(row.text);
        EXPECT_EQ(ReplaceBBCodePhoto(text, facts, TPhotoCodes::English(), english), QString::fromUtf8(row.withExif));
        EXPECT_EQ(ReplaceBBCodePhoto(text, none, TPhotoCodes::English(), english), QString::fromUtf8(row.withoutExif));
    }
}

// Uses the overload without codes or locale, which takes the spellings from the current language.
TEST_F(PhotoCodes, BothLanguagesSpellTheCodesInTheirOwnWords)
{
    ASSERT_TRUE(FDir.isValid());
    const TCaptureFacts facts = ReadCaptureFacts(WriteJpeg(FDir, "nikon.jpg", CameraTags));
    // The built-in catalog is French; English codes are accepted as well.
    const QString french = QStringLiteral("%APPAREIL%, %OBJECTIF%, %VITESSE%, %OUVERTURE%, %ISO% ISO, %PRISEDEVUE%yyyy%");
    EXPECT_TRUE(HasPhotoCodes(french));
    EXPECT_EQ(ReplaceBBCodePhoto(french, facts),
              QStringLiteral("Nikon Z 6, NIKKOR Z 24-70mm f/4 S, 1/250 s, f/2.8, 400 ISO, 2024"));
    EXPECT_EQ(ReplaceBBCodePhoto(QStringLiteral("%CAMERA%"), facts), QStringLiteral("Nikon Z 6"));
    // Codes of other kinds must not be reported as photo codes.
    EXPECT_FALSE(HasPhotoCodes(QStringLiteral("%YEAR% %ORIGINALNAME%")));
}

TEST(CaptureFacts, ExposureAndCameraTexts)
{
    struct Row {
        double seconds;
        const char *shutter;
    };
    // Short times read as a fraction with a whole denominator, but 0.4 s would be 1/2.5 and is
    // written as a decimal. Zero and negative times give an empty text.
    const Row shutters[] = {{1.0 / 8000, "1/8000 s"}, {1.0 / 60, "1/60 s"}, {0.4, "0.4 s"}, {2, "2 s"},
                            {30, "30 s"},             {0, ""},              {-1, ""}};
    for (const Row &row : shutters) {
        SCOPED_TRACE(row.seconds);
        EXPECT_EQ(FormatShutter(row.seconds), QString::fromLatin1(row.shutter));
    }
    struct Aperture {
        double f;
        const char *text;
    };
    // One decimal at most: 5.66 rounds to 5.7, and 8 is written without ".0". Zero stands for no
    // aperture and gives an empty text.
    const Aperture apertures[] = {{8, "f/8"}, {2.8, "f/2.8"}, {1.4, "f/1.4"}, {5.66, "f/5.7"}, {0, ""}};
    for (const Aperture &row : apertures) {
        SCOPED_TRACE(row.f);
        EXPECT_EQ(FormatAperture(row.f), QString::fromLatin1(row.text));
    }

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Camera {
        const char *make, *model, *expected;
    };
    // The make is put before the model unless the model already begins with it, as with Canon. An
    // all-capitals make is recased, and a missing make or model leaves no stray space.
    const Camera cameras[] = {{"Canon", "Canon EOS R5", "Canon EOS R5"},
                              {"FUJIFILM", "X-T5", "Fujifilm X-T5"},
                              {"SONY", "ILCE-7M4", "Sony ILCE-7M4"},
                              {"", "Pixel 8", "Pixel 8"},
                              {"Apple", "", "Apple"}};
    for (const Camera &row : cameras) {
        SCOPED_TRACE(row.expected);
        // Each pass writes camera.jpg anew, so tags of the previous row cannot remain. Capturing
        // `row` by reference is fine because WriteJpeg calls the lambda before it returns.
        const TCaptureFacts facts = ReadCaptureFacts(WriteJpeg(dir, "camera.jpg", [&](Exiv2::ExifData &exif) {
            // Skipping an empty string leaves the tag out altogether instead of storing an empty
            // value.
            if (*row.make)
                exif["Exif.Image.Make"] = row.make;
            if (*row.model)
                exif["Exif.Image.Model"] = row.model;
        }));
        EXPECT_EQ(facts.Camera, QString::fromLatin1(row.expected));
    }
    // A camera that wrote only the APEX aperture and the digitised time.
    const TCaptureFacts apex = ReadCaptureFacts(WriteJpeg(dir, "apex.jpg", [](Exiv2::ExifData &exif) {
        // An APEX aperture value is twice the base-2 logarithm of the f-number, so 6 gives 2^(6/2)
        // = 8.
        exif["Exif.Photo.ApertureValue"] = Exiv2::URational(6, 1); // f/8
        exif["Exif.Photo.DateTimeDigitized"] = "2020:01:02 03:04:05";
    }));
    EXPECT_EQ(apex.Aperture, QStringLiteral("f/8"));
    EXPECT_EQ(apex.Taken, QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5)));
    // Not a picture with EXIF at all.
    EXPECT_EQ(ReadCaptureFacts(dir.filePath(QStringLiteral("missing.jpg"))), TCaptureFacts());
}

} // namespace
