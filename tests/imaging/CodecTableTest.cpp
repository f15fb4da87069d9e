// SPDX-License-Identifier: GPL-3.0-or-later
#include "CodecTestSupport.h"

#include "imaging/CodecTable.h"
#include "imaging/Codecs.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

// Equal means the same size, format and colours. Resolution is left out of the comparison, so
// images that came through different file formats can be compared.
bool SamePixels(const TRasterImage &a, const TRasterImage &b)
{
    // The sizes must agree before the loops, which use a's bounds to read from both images.
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat())
        return false;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            if (a.GetPixel(x, y) != b.GetPixel(x, y))
                return false;
    return true;
}

// QByteArray copies the bytes here, so the result stays valid after a temporary passed as e is
// gone.
QByteArray Encoded(const TEncodedImage &e)
{
    return QByteArray(reinterpret_cast<const char *>(e.Bytes.data()), qsizetype(e.Bytes.size()));
}

// GoogleTest makes a new fixture object for each test, so files written in one test are not there
// in the next; QTemporaryDir deletes its directory when it is destroyed.
class CodecTable : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    QString Path(const char *name) const { return Dir.filePath(QLatin1String(name)); }
};

// Stores the same picture as PNG, JPEG and BMP under misleading names, and expects the signature
// to decide both the codec found and the pixels loaded.
TEST_F(CodecTable, TheContentPicksTheReaderWhateverTheName)
{
    // Nine pixels of 3 bytes make 27, so each BMP row also needs a padding byte.
    const TRasterImage picture = PatternImage(9, 7, ifTrueColor);
    SaveBmpFile(picture, Path("written.bmp"));
    const QByteArray bmp = ReadBytes(Path("written.bmp"));
    const QByteArray png = Encoded(EncodePng(picture, TPngSaveOptions{}));
    const QByteArray jpeg = Encoded(EncodeJpeg(picture, TJpegSaveOptions{}));
    // JPEG is lossy, so a loaded JPEG cannot be compared with picture. Decoding the same bytes
    // directly gives the reference instead.
    TRasterImage jpegPixels;
    DecodeJpeg(jpeg, jpegPixels);
    const struct {
        const char *name;
        QByteArray bytes;
        const TImageCodec *codec;
        const TRasterImage *pixels;
    } rows[] = {
        {"png-named.jpg", png, &kPngCodec, &picture},
        {"jpeg-named.png", jpeg, &kJpegCodec, &jpegPixels},
        {"bmp-named.jfif", bmp, &kBmpCodec, &picture},
        {"jpeg.JPE", jpeg, &kJpegCodec, &jpegPixels},
        {"png-without-extension", png, &kPngCodec, &picture},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = Path(row.name);
        WriteBytes(path, row.bytes);
        EXPECT_EQ(CodecForContent(row.bytes), row.codec);
        // With no extension to go by, the content has to be enough.
        EXPECT_EQ(CodecForFile(path, QString()), row.codec);
        TRasterImage image;
        // The extension passed is .jpg for all rows, wrong for the PNG and BMP ones, and must not
        // override the signature.
        LoadImageFile(path, QStringLiteral(".jpg"), image);
        EXPECT_TRUE(SamePixels(image, *row.pixels));
    }
}

// A known extension is no fallback: when the content matches no reader, loading fails even for a
// file named .jpg or .png.
TEST_F(CodecTable, AFileNoReaderKnowsIsRefusedByName)
{
    // The GIF bytes need an explicit length because they contain zeros, at which a plain C string
    // would end.
    const struct {
        const char *name;
        QByteArray bytes;
        const char *extension;
    } rows[] = {
        {"gif.jpg", QByteArray("GIF89a\x01\x00\x01\x00", 10), ".jpg"},
        {"empty.png", QByteArray(), ".png"},
        {"short.jpg", QByteArray("\xFF\xD8", 2), ".jpg"}, // too short for a JPEG signature
        {"text.bmp", QByteArray("hello"), ".bmp"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = Path(row.name);
        WriteBytes(path, row.bytes);
        // The 3 x 2 size serves as a marker that shows whether a failed load replaced the image.
        TRasterImage image(3, 2, ifGray256);
        EXPECT_EQ(ThrownText([&] { LoadImageFile(path, QLatin1String(row.extension), image); }),
                  "Unable to determine graphic format");
        EXPECT_EQ(image.Width(), 3); // the caller's image is untouched
    }
    // A missing file gives the codecs' own file error.
    const QString missing = Path("missing.jpg");
    // The path and the system's reason must come through here, rather than the text for an unknown
    // format.
    EXPECT_EQ(ThrownText([&] {
                  TRasterImage image;
                  LoadImageFile(missing, QStringLiteral(".jpg"), image);
              }),
              (missing + QStringLiteral(": No such file or directory")).toStdString());
}

// Identical bytes are written under two names, so the extension is the sole difference between the
// file that is recognised and the one that is not.
TEST_F(CodecTable, TargaHasNoSignatureAndIsFoundByItsName)
{
    TBytes b;
    // The 18-byte header of an uncompressed true-colour Targa: type 2, no colour map, 1 x 1 pixel,
    // 24 bits. Descriptor 0x20 puts the first row at the top.
    b.U8(0).U8(0).U8(2).U16(0).U16(0).U8(0).U16(0).U16(0).U16(1).U16(1).U8(24).U8(0x20);
    // Targa stores blue, green, red, so these bytes read back as PackRGB(0x10, 0x20, 0x30).
    b.U8(0x30).U8(0x20).U8(0x10);
    WriteBytes(Path("dot.tga"), b.Data);
    WriteBytes(Path("dot.dat"), b.Data);
    EXPECT_EQ(CodecForFile(Path("dot.tga"), QStringLiteral(".tga")), &kTgaCodec);
    EXPECT_EQ(CodecForFile(Path("dot.dat"), QStringLiteral(".dat")), nullptr);
    TRasterImage image;
    LoadImageFile(Path("dot.tga"), QStringLiteral(".tga"), image);
    EXPECT_EQ(image.GetPixel(0, 0), PackRGB(0x10, 0x20, 0x30));
}

// The suite has its own name because GoogleTest does not allow TEST and TEST_F to share one.
TEST(CodecTableRows, ExtensionsAndListSourcesComeFromTheRows)
{
    // The comparison covers order as well as content, so moving a codec or an extension fails
    // here. The extensions .ico and .tga are absent although both have a codec below: they can be
    // opened but are not list sources.
    EXPECT_EQ(ListSourceExtensions(), QStringList({QStringLiteral(".jpg"), QStringLiteral(".jpeg"),
                                                   QStringLiteral(".jpe"), QStringLiteral(".jfif"),
                                                   QStringLiteral(".png"), QStringLiteral(".bmp"),
                                                   QStringLiteral(".webp"), QStringLiteral(".heic"),
                                                   QStringLiteral(".heif"), QStringLiteral(".hif"),
                                                   QStringLiteral(".avif"), QStringLiteral(".jxl"),
                                                   QStringLiteral(".tif"), QStringLiteral(".tiff"),
                                                   QStringLiteral(".cr2"),
                                                   QStringLiteral(".cr3"), QStringLiteral(".nef"),
                                                   QStringLiteral(".arw"), QStringLiteral(".dng"),
                                                   QStringLiteral(".orf"), QStringLiteral(".rw2"),
                                                   QStringLiteral(".raf"), QStringLiteral(".pef"),
                                                   QStringLiteral(".srw")}));
    // An extension without a codec and an empty one both give null, not a default reader.
    const struct {
        const char *extension;
        const TImageCodec *codec;
    } rows[] = {
        {".jpg", &kJpegCodec}, {".jfif", &kJpegCodec}, {".jpe", &kJpegCodec}, {".png", &kPngCodec},
        {".bmp", &kBmpCodec},  {".ico", &kIcoCodec},   {".tif", &kTiffCodec}, {".tiff", &kTiffCodec},
        {".tga", &kTgaCodec},  {".webp", &kWebpCodec}, {".gif", nullptr},      {"", nullptr},
        {".nef", &kRawCodec},  {".cr3", &kRawCodec},   {".srw", &kRawCodec},
        {".heic", &kHeicCodec}, {".heif", &kHeicCodec}, {".hif", &kHeicCodec}, {".avif", &kAvifCodec},
        {".jxl", &kJxlCodec},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.extension);
        EXPECT_EQ(CodecForExtension(QLatin1String(row.extension)), row.codec);
    }
    // Every row is whole: a name, extensions, a reader; writers where the
    // program writes the format (camera raw sources are written as JPEG).
    std::size_t count = 0;
    // ImageCodecs fills in count, so it has to run before the loop uses it.
    const TImageCodec *const *codecs = ImageCodecs(count);
    for (std::size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(codecs[i]->Name);
        EXPECT_NE(codecs[i]->Extensions[0], nullptr);
        EXPECT_NE(codecs[i]->Load, nullptr);
        EXPECT_NE(codecs[i]->Decode, nullptr);
        // Works in both directions: a list source other than camera raw must have a writer, and
        // any remaining row must have none. A new format therefore needs Save and ListSource set
        // together.
        EXPECT_EQ(codecs[i]->Save != nullptr, codecs[i]->ListSource && codecs[i] != &kRawCodec);
    }
}

} // namespace
