// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/CaptureFacts.h"

#include "imaging/MetadataBlocks.h"

#include <exiv2/exiv2.hpp>

#include <QTime>
#include <cmath>
#include <mutex>

namespace {

// Turns the EXIF block of a photo into short display texts. ReadCaptureFacts collects a file's
// metadata parts and hands them to ReadCaptureFactsFromBytes, which narrows them to EXIF, lets
// Exiv2 parse them and passes the tags to FactsOf. Text and Number report a missing tag as an
// empty string or 0, so one absent tag leaves the other facts intact. Exiv2's log level is
// process-wide, so it is muted once, before parsing.
void MuteExiv2()
{
    static std::once_flag once;
    std::call_once(once, [] { Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute); });
}

// A text tag without the padding cameras leave (trailing blanks and NULs).
QString Text(const Exiv2::ExifData &exif, const char *key)
{
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    if (it == exif.end() || it->count() == 0)
        return QString();
    QString value = QString::fromUtf8(it->toString().c_str());
    const qsizetype nul = value.indexOf(QChar(0));
    if (nul >= 0)
        value.truncate(nul);
    // Runs of blanks inside the text shrink to one space too, not just those at the ends.
    return value.simplified();
}

// A rational or number tag; 0 when missing or not a positive finite number.
double Number(const Exiv2::ExifData &exif, const char *key)
{
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    if (it == exif.end() || it->count() == 0)
        return 0;
    const Exiv2::Rational r = it->toRational(0);
    // EXIF can store a rational with denominator 0, which has no value to divide out.
    if (r.second == 0)
        return 0;
    const double v = double(r.first) / double(r.second);
    return std::isfinite(v) && v > 0 ? v : 0;
}

// "YYYY:MM:DD HH:MM:SS", the one form EXIF dates take, and the fraction of
// a second its sub-second tag may add.
QDateTime ParseExifDate(const QString &text, const QString &subSeconds)
{
    QDateTime when = QDateTime::fromString(text.left(19), QStringLiteral("yyyy:MM:dd HH:mm:ss"));
    if (!when.isValid())
        return QDateTime();
    QString digits;
    for (const QChar c : subSeconds) {
        if (!c.isDigit())
            break;
        digits += c;
    }
    // Padding to three digits reads the tag as a decimal fraction: "5" becomes "500", 500 ms,
    // while "05" becomes "050", 50 ms. Digits past the third are cut, not rounded.
    if (!digits.isEmpty())
        when = when.addMSecs((digits + QStringLiteral("00")).left(3).toInt());
    return when;
}

QString CameraName(const QString &make, const QString &model)
{
    if (model.isEmpty())
        return make;
    // Only the maker's first word is compared, so "Canon" with "Canon EOS R" gives the model
    // alone.
    if (make.isEmpty() || model.startsWith(make.section(QLatin1Char(' '), 0, 0), Qt::CaseInsensitive))
        return model;
    // Makers write themselves in capitals and with their company form
    // ("NIKON CORPORATION"); the first word is the name people use.
    QString name = make.section(QLatin1Char(' '), 0, 0);
    // Names of up to three letters keep their capitals, as they are often initials.
    if (name == name.toUpper() && name.size() > 3)
        name = name.left(1) + name.mid(1).toLower();
    return name + QLatin1Char(' ') + model;
}

TCaptureFacts FactsOf(const Exiv2::ExifData &exif)
{
    TCaptureFacts facts;
    facts.Taken = ParseExifDate(Text(exif, "Exif.Photo.DateTimeOriginal"), Text(exif, "Exif.Photo.SubSecTimeOriginal"));
    // The digitizing time stands in only when the original date is missing or unparsable, and
    // brings its own sub-second tag.
    if (!facts.Taken.isValid())
        facts.Taken =
            ParseExifDate(Text(exif, "Exif.Photo.DateTimeDigitized"), Text(exif, "Exif.Photo.SubSecTimeDigitized"));
    facts.Camera = CameraName(Text(exif, "Exif.Image.Make"), Text(exif, "Exif.Image.Model"));
    facts.Lens = Text(exif, "Exif.Photo.LensModel");
    facts.Shutter = FormatShutter(Number(exif, "Exif.Photo.ExposureTime"));
    double f = Number(exif, "Exif.Photo.FNumber");
    if (f <= 0) {
        // The APEX value, where a camera wrote only that: f = 2^(Av / 2).
        const double av = Number(exif, "Exif.Photo.ApertureValue");
        // An Av of 6 gives 2^3, so f/8.
        f = av > 0 ? std::pow(2.0, av / 2) : 0;
    }
    facts.Aperture = FormatAperture(f);
    const double iso = Number(exif, "Exif.Photo.ISOSpeedRatings");
    if (iso >= 1 && iso < 1e7)
        facts.Iso = QString::number(std::llround(iso));
    return facts;
}

} // namespace

QString FormatShutter(double seconds)
{
    if (!(seconds > 0) || !std::isfinite(seconds))
        return QString();
    // From 0.3 s up the time is shown in seconds; 0.25 s still reads "1/4 s".
    if (seconds >= 0.3) {
        // Whole seconds without a fraction, others with one decimal.
        const double tenths = std::round(seconds * 10) / 10;
        return QString::number(tenths, 'g', 6) + QStringLiteral(" s");
    }
    return QStringLiteral("1/%1 s").arg(std::llround(1 / seconds));
}

QString FormatAperture(double fNumber)
{
    if (!(fNumber > 0) || !std::isfinite(fNumber) || fNumber > 1e6)
        return QString();
    const double tenths = std::round(fNumber * 10) / 10;
    // Seven significant digits keep values up to the 1e6 limit out of exponent notation.
    return QStringLiteral("f/") + QString::number(tenths, 'g', 7);
}

TCaptureFacts ReadCaptureFacts(const QString &path)
{
    return ReadCaptureFactsFromBytes(ReadMetadataParts(path));
}

TCaptureFacts ReadCaptureFactsFromBytes(const QByteArray &bytes)
{
    const auto *data = reinterpret_cast<const std::uint8_t *>(bytes.constData());
    const QByteArray only = MetadataBlocksOnly(data, std::size_t(bytes.size()), mkExif);
    if (only.isEmpty())
        return TCaptureFacts();
    MuteExiv2();
    try {
        // The image reads from the buffer of `only`, which must outlive it.
        Exiv2::Image::AutoPtr image =
            Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte *>(only.constData()), long(only.size()));
        if (image.get() == nullptr)
            return TCaptureFacts();
        image->readMetadata();
        return FactsOf(image->exifData());
    } catch (const std::exception &) {
        // A failure while tags are converted also lands here, and facts gathered so far are
        // dropped.
        return TCaptureFacts();
    }
}
