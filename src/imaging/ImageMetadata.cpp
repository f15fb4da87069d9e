/*
 * Reads orientation and ICC profile from a source image, and carries its EXIF, XMP and IPTC data
 * over to another file through exiv2. Copying loads the three sets from the source, corrects the
 * fields that describe the pixels, then writes them into the target, which must already exist. An
 * unreadable source is tolerated without an error, while a failure on the target throws EBrimzel.
 */
#include "imaging/ImageMetadata.h"

#include "common/Error.h"

#include <QFile>

#include <exiv2/exiv2.hpp>

#include <mutex>

namespace {

// exiv2's XMP toolkit must be set up once before threads use it, and its
// warnings would go to stderr of a program that reports through its own
// front end.
void InitExiv2()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::XmpParser::initialize();
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    });
}

std::string LocalPath(const QString &path) { return std::string(QFile::encodeName(path).constData()); }

void UpdateExif(Exiv2::ExifData &exif, const TMetadataCopy &copy)
{
    // The embedded thumbnail still shows the source's picture, so it is not carried over.
    Exiv2::ExifThumb(exif).erase();
    if (copy.ResetOrientation) {
        auto it = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
        if (it != exif.end())
            *it = uint16_t(1);
    }
    // Changes a tag only where the source had it. Setting the value from text keeps the tag's own
    // type, so a short stays short and a long stays long.
    auto setDimension = [&](const char *key, int value) {
        auto it = exif.findKey(Exiv2::ExifKey(key));
        if (it != exif.end())
            it->setValue(std::to_string(value));
    };
    setDimension("Exif.Image.ImageWidth", copy.Width);
    setDimension("Exif.Image.ImageLength", copy.Height);
    // The dimensions of the compressed image are always stated in EXIF.
    exif["Exif.Photo.PixelXDimension"] = uint32_t(copy.Width);
    // Unlike the lookups above, indexing by key adds the tag when it is absent.
    exif["Exif.Photo.PixelYDimension"] = uint32_t(copy.Height);
}

void UpdateXmp(Exiv2::XmpData &xmp, const TMetadataCopy &copy)
{
    auto setIfPresent = [&](const char *key, long value) {
        auto it = xmp.findKey(Exiv2::XmpKey(key));
        if (it != xmp.end())
            it->setValue(std::to_string(value));
    };
    if (copy.ResetOrientation)
        setIfPresent("Xmp.tiff.Orientation", 1);
    setIfPresent("Xmp.tiff.ImageWidth", copy.Width);
    setIfPresent("Xmp.tiff.ImageLength", copy.Height);
    setIfPresent("Xmp.exif.PixelXDimension", copy.Width);
    setIfPresent("Xmp.exif.PixelYDimension", copy.Height);
}

} // namespace

TSourceMetadata ReadSourceMetadata(const QString &path)
{
    InitExiv2();
    TSourceMetadata result;
    try {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(LocalPath(path));
        if (image.get() == nullptr)
            return result;
        image->readMetadata();
        const Exiv2::ExifData &exif = image->exifData();
        auto it = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
        // A tag can be present without a value, so the count is checked before the first one is
        // read. Numbers outside EXIF's 1 to 8, such as 0 or 9, leave the default orientation.
        if (it != exif.end() && it->count() > 0) {
            const long value = it->toLong();
            if (value >= 1 && value <= 8)
                result.Orientation = int(value);
        }
        if (image->iccProfileDefined()) {
            const Exiv2::DataBuf *icc = image->iccProfile();
            // Copies the bytes, because the buffer belongs to the image object, which is gone
            // after this block.
            result.IccProfile = QByteArray(reinterpret_cast<const char *>(icc->pData_), int(icc->size_));
        }
    } catch (const std::exception &) {
        // A fresh result, so an orientation read before the failure is not returned half-complete.
        return TSourceMetadata{};
    }
    return result;
}

void CopyImageMetadata(const QString &sourcePath, const QString &targetPath, const TMetadataCopy &copy)
{
    InitExiv2();
    Exiv2::ExifData exif;
    Exiv2::XmpData xmp;
    Exiv2::IptcData iptc;
    try {
        Exiv2::Image::AutoPtr source = Exiv2::ImageFactory::open(LocalPath(sourcePath));
        if (source.get() == nullptr)
            return;
        source->readMetadata();
        exif = source->exifData();
        xmp = source->xmpData();
        iptc = source->iptcData();
    } catch (const std::exception &) {
        return; // nothing readable to carry on
    }
    if (exif.empty() && xmp.empty() && iptc.empty())
        return;
    // The check also keeps UpdateExif from adding dimension tags, and so a new EXIF block, when
    // the source had none.
    if (!exif.empty())
        UpdateExif(exif, copy);
    if (!xmp.empty())
        UpdateXmp(xmp, copy);
    try {
        Exiv2::Image::AutoPtr target = Exiv2::ImageFactory::open(LocalPath(targetPath));
        target->readMetadata(); // keeps what the encoder wrote (ICC profile)
        // Each call replaces the target's whole set, so a set that is empty in the source ends up
        // empty in the target too.
        target->setExifData(exif);
        target->setXmpData(xmp);
        target->setIptcData(iptc);
        target->writeMetadata();
    } catch (const std::exception &e) {
        throw EBrimzel(QString::fromLocal8Bit(e.what()) + QStringLiteral(": ") + targetPath);
    }
}
