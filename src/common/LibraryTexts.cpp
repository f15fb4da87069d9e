// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/LibraryTexts.h"

#include <QHash>
#include <QReadWriteLock>
#include <vector>

namespace {

// Holds a process-wide table of message texts looked up by key, whose values can be replaced at
// run time while the set of keys stays fixed. The constant array is the source: the store copies
// it when first used and again on a reset, and text, setText and resetAll work on that copy under
// one read-write lock. builtIn and keys read the array itself, so they take no lock and never see
// a replaced value.
struct Entry {
    // Matched whole and case-sensitively, the leading @ included; decoded as Latin-1.
    const char *key;
    // Decoded as UTF-8. Placeholders such as %s and %d are kept as plain text; nothing here fills
    // them in or checks that a replacement has them too.
    const char *english;
};

// Reload order: the list component's copy caption, the imaging messages, then
// the progress window's Cancel.
const Entry kBuiltIn[] = {
    {"@cxEditConsts.cxSMenuItemCaptionCopy", "&Copy"},
    {"@EnMsg.msgCannotAssign", "Cannot assign"},
    {"@EnMsg.msgDcxHeaderIsFull", "DCX header is full"},
    {"@EnMsg.msgDelete", "Delete"},
    {"@EnMsg.msgDestTooSmall", "Destination graphic too small"},
    {"@EnMsg.msgDirectoryDoesNotExist", "Directory does not exist"},
    {"@EnMsg.msgEPSFileDoesNotHavePreview", "EPS file does not have a preview"},
    {"@EnMsg.msgFileFormatNotSupported", "Graphic files of %s format are not supported or not registered"},
    {"@EnMsg.msgFileNotFoundInAppOrSystemDirectory", "File not found in application or system directory"},
    {"@EnMsg.msgFrameDoesNotExist", "Frame does not exist"},
    {"@EnMsg.msgGraphicIsEmpty", "Graphic is empty"},
    {"@EnMsg.msgGraphicMustBeBlackAndWhite", "Graphic must be black and white"},
    {"@EnMsg.msgGrayScaleTransparentPngNotSupported", "Gray scale transparent PNG not supported"},
    {"@EnMsg.msgImageDoesNotHavePalette", "Image does not have a palette"},
    {"@EnMsg.msgInternalTigerOCRError", "Internal OCR error"},
    {"@EnMsg.msgInvalidBitDepth", "Invalid bit depth"},
    {"@EnMsg.msgInvalidBitmap", "Invalid bitmap"},
    {"@EnMsg.msgInvalidColorTypeForBitDepth", "Invalid color type for bit depth"},
    {"@EnMsg.msgInvalidCropParameters", "Invalid crop parameters"},
    {"@EnMsg.msgInvalidDcxHeader", "Invalid DCX header"},
    {"@EnMsg.msgInvalidImageFormat", "Invalid image format"},
    {"@EnMsg.msgInvalidPPMFile", "Invalid PPM file"},
    {"@EnMsg.msgInvalidRubberBandLineStyle", "Invalid rubber band line style"},
    {"@EnMsg.msgInvalidSampleCount", "Invalid number of samples"},
    {"@EnMsg.msgJpegMustBeTrueColorOrGrayscale", "JPEG image must be gray scale or true color"},
    {"@EnMsg.msgJpegTooManyScans", "JPEG file has more than %d scans"},
    {"@EnMsg.msgMethodNotImplemented", "Method not implemented"},
    {"@EnMsg.msgNotAGrayScaleFormat", "Not a gray scale format"},
    {"@EnMsg.msgNotAValidAvifFile", "AVIF file is not valid or corrupted"},
    {"@EnMsg.msgNotAValidHeifFile", "HEIF file is not valid or corrupted"},
    {"@EnMsg.msgNotAValidJxlFile", "JPEG XL file is not valid or corrupted"},
    {"@EnMsg.msgNotAValidPngFile", "PNG file is not valid or corrupted"},
    {"@EnMsg.msgNotAValidRawFile", "Camera raw file is not valid or corrupted"},
    {"@EnMsg.msgNotAValidWebpFile", "WebP file is not valid or corrupted"},
    {"@EnMsg.msgNotWritableAsAvif", "The AVIF encoder refused this picture"},
    {"@EnMsg.msgNotWritableAsHeic", "The HEIC encoder refused this picture"},
    {"@EnMsg.msgNotWritableAsJxl", "The image cannot be written as JPEG XL"},
    {"@EnMsg.msgNotWritableAsWebp", "WebP files hold at most 16383 x 16383 pixels"},
    {"@EnMsg.msgOcrInputFileFormatNotSpecified", "OCR input file format not specified"},
    {"@EnMsg.msgOcrProgramNotSpecified", "OCR program not specified"},
    {"@EnMsg.msgOnlyOneScannerObjectPermitted", "Only one scanner object permitted"},
    {"@EnMsg.msgOnlyOneTigerOcrEngineInstancePermitted", "Only one OCR engine instance permitted"},
    {"@EnMsg.msgOutOfResources", "Out of resources"},
    {"@EnMsg.msgPropertiesDialog", "Properties"},
    {"@EnMsg.msgRawFileTruncated", "Camera raw file is truncated"},
    {"@EnMsg.msgRawFormatNotSupported", "Camera raw file of a kind or camera that is not supported"},
    {"@EnMsg.msgRegionNotSelected", "Region not selected"},
    {"@EnMsg.msgRubberbandHandlerNotActive", "Rubber band handler not active"},
    {"@EnMsg.msgScannerIsBusy", "Scanner is busy"},
    {"@EnMsg.msgSingleImageFileFormat", "Single image file format"},
    {"@EnMsg.msgSourceTooSmall", "Source graphic too small"},
    {"@EnMsg.msgTGAMustBeTrueColorOr8Bit", "TGA image must be true color or 8 bit"},
    {"@EnMsg.msgTiffCompressionNotSupported", "TIFF compression not supported"},
    {"@EnMsg.msgTIFFInvalidData", "TIFF invalid data"},
    {"@EnMsg.msgTIFFInvalidPageNumber", "TIFF invalid page number"},
    {"@EnMsg.msgTIFFTagNotFound", "TIFF tag not found"},
    {"@EnMsg.msgTwainSourceMustBeOpen", "TWAIN source must be open"},
    {"@EnMsg.msgUnableToDetermineGraphicFormat", "Unable to determine graphic format"},
    {"@EnMsg.msgUnableToExecuteProgram", "Unable to execute program"},
    {"@EnMsg.msgUnableToGetTwainDefaultSource", "Unable to get TWAIN default source"},
    {"@EnMsg.msgUnableToLoadDLL", "Unable to load library"},
    {"@EnMsg.msgUnableToOpenTwainSource", "Unable to open TWAIN source"},
    {"@EnMsg.msgUnableToOpenTWAINSourceManager", "Unable to open TWAIN source manager"},
    {"@EnMsg.msgUnsupportedClipboardFormat", "Unsupported clipboard format"},
    {"@EnMsg.msgUnsupportedColorSpace", "Unsupported color space"},
    {"@EnMsg.msgUnsupportedCompressionTag", "Unsupported compression tag"},
    {"@EnMsg.msgUseNewImageToChangeSize", "Use NewImage to change size"},
    {"@JvResources.RsButtonCancelCaption", "Cancel"},
};

// The lock travels with the table it guards, but the struct does no locking of its own: the
// functions that reach it through store() take the lock.
struct Store {
    QReadWriteLock lock;
    // Holds exactly the keys of kBuiltIn after construction and ever after, since setText only
    // overwrites entries that exist.
    QHash<QString, QString> current;
    Store() { reset(); }
    // Takes no lock, because resetAll already holds it for writing and a QReadWriteLock is not
    // recursive by default: locking again here would deadlock. The constructor needs none, as no
    // other thread can have the object yet.
    void reset()
    {
        current.clear();
        for (const Entry &e : kBuiltIn)
            current.insert(QString::fromLatin1(e.key), QString::fromUtf8(e.english));
    }
};

Store &store()
{
    // Built on the first call; the language makes concurrent first calls wait until the table is
    // filled.
    static Store s;
    return s;
}

} // namespace

namespace LibraryTexts {

// An unknown key comes back as the text itself, so a lookup of "@No.such" gives "@No.such" rather
// than an empty string.
QString text(const QString &key)
{
    Store &s = store();
    // Held until the returned string has been copied out, so a writer cannot change the entry in
    // between; readers do not block each other.
    QReadLocker guard(&s.lock);
    auto it = s.current.constFind(key);
    return it == s.current.constEnd() ? key : *it;
}

// A key that is not in the table is ignored without an error. An empty value is stored like any
// other, and text then returns it empty, not the key.
void setText(const QString &key, const QString &value)
{
    Store &s = store();
    QWriteLocker guard(&s.lock);
    auto it = s.current.find(key);
    if (it != s.current.end())
        *it = value;
}

// Scans the array, so the result stays the same after setText. Unlike text, it answers an unknown
// key with a null string, which lets a caller tell the two cases apart.
QString builtIn(const QString &key)
{
    for (const Entry &e : kBuiltIn)
        if (key == QLatin1String(e.key))
            return QString::fromUtf8(e.english);
    return {};
}

// Follows the order of the array, which a walk over the hash would not keep.
QStringList keys()
{
    QStringList out;
    out.reserve(int(std::size(kBuiltIn)));
    for (const Entry &e : kBuiltIn)
        out << QString::fromLatin1(e.key);
    return out;
}

void resetAll()
{
    Store &s = store();
    // One write lock spans both the clearing and the refilling; a reader let in between would get
    // bare keys back as texts.
    QWriteLocker guard(&s.lock);
    s.reset();
}

} // namespace LibraryTexts
