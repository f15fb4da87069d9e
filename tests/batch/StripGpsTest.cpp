// SPDX-License-Identifier: GPL-3.0-or-later
// Outputs that keep a photo's metadata but not where it was taken: read back
// with exiv2, the location is gone from EXIF, XMP and IPTC and everything
// else is still there, in every output format that carries metadata.
#include "BatchTestFolders.h"
#include "QuietObserver.h"
#include "batch/BatchRun.h"
#include "imaging/Codecs.h"

#include <QFile>

#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>

namespace {

// LocatedPhoto writes one JPEG into the input folder, RunBatch turns it into outputs, and
// TReadBack copies an output's metadata so keys can be looked up as text. Two tables drive the
// first test: keys in kLocationKeys must be absent exactly when StripGps is set, while kKeptValues
// must hold either way. Both tests run the job with the option off and then on over the same
// source. The two runs write the same file name, so each output is read before the next run
// replaces it.
std::string Native(const QString &path) { return QFile::encodeName(path).toStdString(); }

// A small photo that says where it was taken in every block, beside facts
// that must travel on.
QString LocatedPhoto(const QString &path)
{
    TRasterImage image(48, 32, ifTrueColor);
    // The largest values are 47 * 5 = 235 and 31 * 7 = 217, so neither cast wraps.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48; ++x)
            image.SetPixel(x, y, PackRGB(std::uint8_t(x * 5), std::uint8_t(y * 7), 90));
    // exiv2 edits the metadata of an existing file, so the pixels must be on disk before the photo
    // is opened.
    SaveJpegFile(image, path);
    Exiv2::Image::AutoPtr photo = Exiv2::ImageFactory::open(Native(path));
    photo->readMetadata();
    Exiv2::ExifData &exif = photo->exifData();
    exif["Exif.Image.Model"] = "Example Camera";
    exif["Exif.Image.Artist"] = "Ann Example";
    exif["Exif.Photo.DateTimeOriginal"] = "2024:05:17 09:30:00";
    exif["Exif.GPSInfo.GPSVersionID"] = "2 3 0 0";
    exif["Exif.GPSInfo.GPSLatitudeRef"] = "N";
    // Degrees, minutes and seconds as fractions: 2400/100 is 24 seconds, or 0.4 minutes, which
    // makes this the same latitude as 48,51.4N in the XMP block. The longitude agrees likewise:
    // 300/100 is 3 seconds, and 21 minutes 3 seconds is 21.05.
    exif["Exif.GPSInfo.GPSLatitude"] = "48/1 51/1 2400/100";
    exif["Exif.GPSInfo.GPSLongitudeRef"] = "E";
    exif["Exif.GPSInfo.GPSLongitude"] = "2/1 21/1 300/100";
    Exiv2::XmpData &xmp = photo->xmpData();
    xmp["Xmp.dc.creator"] = "Ann Example";
    xmp["Xmp.xmp.Rating"] = "4";
    xmp["Xmp.exif.GPSLatitude"] = "48,51.4N";
    xmp["Xmp.exif.GPSLongitude"] = "2,21.05E";
    xmp["Xmp.photoshop.City"] = "Paris";
    xmp["Xmp.photoshop.State"] = "Ile-de-France";
    xmp["Xmp.photoshop.Country"] = "France";
    xmp["Xmp.iptc.Location"] = "Ile de la Cite";
    xmp["Xmp.iptc.CountryCode"] = "FR";
    // The array has to exist before a path can reach into it, so an empty bag is added first.
    // Index 1 is the first element, since XMP arrays count from 1.
    Exiv2::XmpTextValue bag;
    bag.setXmpArrayType(Exiv2::XmpValue::xaBag);
    xmp.add(Exiv2::XmpKey("Xmp.iptcExt.LocationShown"), &bag);
    xmp["Xmp.iptcExt.LocationShown[1]/iptcExt:City"] = "Paris";
    Exiv2::IptcData &iptc = photo->iptcData();
    iptc["Iptc.Application2.Byline"] = "Ann Example";
    iptc["Iptc.Application2.Copyright"] = "(c) Ann";
    iptc["Iptc.Application2.City"] = "Paris";
    iptc["Iptc.Application2.SubLocation"] = "Ile de la Cite";
    iptc["Iptc.Application2.ProvinceState"] = "Ile-de-France";
    iptc["Iptc.Application2.CountryCode"] = "FRA";
    iptc["Iptc.Application2.CountryName"] = "France";
    // The three references above edit containers in memory; the file has none of it until this
    // call.
    photo->writeMetadata();
    return path;
}

// Every key of the three blocks, "(none)" for one that is not there.
struct TReadBack {
    // Held as copies because the image they come from is a local of the constructor and is gone
    // when it returns.
    Exiv2::ExifData Exif;
    Exiv2::XmpData Xmp;
    Exiv2::IptcData Iptc;

    explicit TReadBack(const QString &path)
    {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(Native(path));
        image->readMetadata();
        Exif = image->exifData();
        Xmp = image->xmpData();
        Iptc = image->iptcData();
    }
    std::string operator()(const std::string &key) const
    {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. A key with neither prefix is taken as an IPTC key.
        if (key.rfind("Exif.", 0) == 0) {
            const auto it = Exif.findKey(Exiv2::ExifKey(key));
            return it == Exif.end() ? "(none)" : it->toString();
        }
        if (key.rfind("Xmp.", 0) == 0) {
            const auto it = Xmp.findKey(Exiv2::XmpKey(key));
            return it == Xmp.end() ? "(none)" : it->toString();
        }
        const auto it = Iptc.findKey(Exiv2::IptcKey(key));
        return it == Iptc.end() ? "(none)" : it->toString();
    }
    int ExifGpsCount() const
    {
        // Counts any tag of the GPS group, so one that kLocationKeys does not list, such as
        // GPSVersionID, is caught too, as is the pointer to the group in the main image block.
        int n = 0;
        for (const Exiv2::Exifdatum &d : Exif)
            n += d.groupName() == "GPSInfo" || d.key() == "Exif.Image.GPSTag";
        return n;
    }
};

// Where the photo was taken, in each block.
const char *const kLocationKeys[] = {
    "Exif.GPSInfo.GPSLatitude",       "Exif.GPSInfo.GPSLongitude",         "Xmp.exif.GPSLatitude",
    "Xmp.exif.GPSLongitude",          "Xmp.photoshop.City",                "Xmp.photoshop.State",
    "Xmp.photoshop.Country",          "Xmp.iptc.Location",                 "Xmp.iptc.CountryCode",
    "Xmp.iptcExt.LocationShown[1]/iptcExt:City",
    "Iptc.Application2.City",         "Iptc.Application2.SubLocation",     "Iptc.Application2.ProvinceState",
    "Iptc.Application2.CountryCode",  "Iptc.Application2.CountryName",
};
// What must stay, with its value.
const std::pair<const char *, const char *> kKeptValues[] = {
    {"Exif.Image.Model", "Example Camera"},
    {"Exif.Image.Artist", "Ann Example"},
    {"Exif.Photo.DateTimeOriginal", "2024:05:17 09:30:00"},
    {"Xmp.dc.creator", "Ann Example"},
    {"Xmp.xmp.Rating", "4"},
    {"Iptc.Application2.Byline", "Ann Example"},
    {"Iptc.Application2.Copyright", "(c) Ann"},
};

class StripGps : public TBatchFolderTest {
protected:
    TQuietObserver Observer;
};

TEST_F(StripGps, TheLocationGoesAndEverythingElseStaysInEveryFormatThatKeepsMetadata)
{
    const QString source = LocatedPhoto(In + QStringLiteral("/photo.jpg"));
    Job.Output.Width = 24;
    Job.Output.Height = 24;
    // The run with the option on meets the file left by the run with it off and has to replace it.
    Job.OnExists = oeAutoErase;
    Job.Processing.KeepMetadata = true;
    // WebP files hold EXIF and XMP, no IPTC block.
    const struct {
        TOutputFormat Format;
        const char *Name;
        bool Iptc;
    } formats[] = {{ofJpg, "photo.jpg", true}, {ofPng, "photo.png", true}, {ofWebp, "photo.webp", false}};
    for (const auto &f : formats) {
        for (const bool strip : {false, true}) {
            SCOPED_TRACE(std::string(f.Name) + (strip ? ", location stripped" : ", everything kept"));
            Job.Output.OutputFormat = f.Format;
            Job.Processing.StripGps = strip;
            ASSERT_EQ(RunBatch(Job, {source}, Observer, TRunOptions{1}).Outcome, roCompleted);
            const TReadBack read(Out + QLatin1String(f.Name));
            // Leaves out IPTC keys where the format has no such block; there they would read
            // "(none)" even with the option off.
            const auto held = [&](const std::string &key) { return f.Iptc || key.rfind("Iptc.", 0) != 0; };
            for (const auto &[key, value] : kKeptValues)
                if (held(key))
                    EXPECT_EQ(read(key), value) << key;
            // Without the option the copy is whole: the fixture does say where.
            for (const char *key : kLocationKeys)
                if (held(key))
                    EXPECT_EQ(read(key) == "(none)", strip) << key << " = " << read(key);
            // Works in both directions: no GPS tag may survive stripping, and at least one must be
            // there without it.
            EXPECT_EQ(read.ExifGpsCount() == 0, strip);
        }
    }
}

TEST_F(StripGps, WithoutKeptMetadataTheOptionChangesNoByte)
{
    const QString source = LocatedPhoto(In + QStringLiteral("/photo.jpg"));
    Job.Output.Width = 24;
    Job.Output.Height = 24;
    Job.OnExists = oeAutoErase;
    // Gives back the output's bytes after one run, or an empty array if it cannot be opened. The
    // checks inside are EXPECT because ASSERT cannot be used where a value is returned.
    const auto bytes = [&](bool strip) {
        Job.Processing.StripGps = strip;
        EXPECT_EQ(RunBatch(Job, {source}, Observer, TRunOptions{1}).Outcome, roCompleted);
        QFile f(Out + QStringLiteral("photo.jpg"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray plain = bytes(false);
    // Two unreadable outputs would compare equal, so the first has to hold something.
    ASSERT_FALSE(plain.isEmpty());
    EXPECT_EQ(bytes(true), plain);
    // Reads the file of the second run. The camera model is no location, so its absence shows that
    // the metadata was not kept at all.
    EXPECT_EQ(TReadBack(Out + QStringLiteral("photo.jpg"))("Exif.Image.Model"), "(none)");
}

} // namespace
