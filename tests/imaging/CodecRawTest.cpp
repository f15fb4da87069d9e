// SPDX-License-Identifier: GPL-3.0-or-later
#include "CodecTestSupport.h"
#include "../support/DngFile.h"

#include "imaging/CodecTable.h"
#include "imaging/Codecs.h"
#include "imaging/RawCodec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

using TRgb = std::array<double, 3>;

// 8-bit sRGB of a linear value.
int Srgb(double v)
{
    const double s = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
    return int(std::lround(255 * s));
}

// A scene of 64 x 48 stored pixels: a red patch in the top-left quarter, a
// white band on the right (so libraw's brightness leaves the levels as they
// are), mid grey elsewhere.
const TRgb kRed = {0.8, 0.1, 0.1};
const TRgb kGrey = {0.18, 0.18, 0.18};
const TRgb kWhite = {1, 1, 1};
TDngScene PatchScene()
{
    TDngScene scene;
    scene.Width = 64;
    scene.Height = 48;
    scene.Colour = [](int x, int y) { return x < 32 && y < 24 ? kRed : x >= 48 ? kWhite : kGrey; };
    return scene;
}

void ExpectColour(const TRasterImage &image, int x, int y, const TRgb &linear)
{
    SCOPED_TRACE(testing::Message() << "pixel " << x << ", " << y);
    ASSERT_LT(x, image.Width());
    ASSERT_LT(y, image.Height());
    const TPixelRGB c = image.GetPixel(x, y);
    EXPECT_NEAR(int(RedOf(c)), Srgb(linear[0]), 3);
    EXPECT_NEAR(int(GreenOf(c)), Srgb(linear[1]), 3);
    EXPECT_NEAR(int(BlueOf(c)), Srgb(linear[2]), 3);
}

TRasterImage SolidImage(int width, int height, TPixelRGB colour)
{
    TRasterImage image(width, height, ifTrueColor);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.SetPixel(x, y, colour);
    return image;
}

QByteArray JpegBytes(const TRasterImage &image)
{
    const TEncodedImage e = EncodeJpeg(image, TJpegSaveOptions{95});
    return QByteArray(reinterpret_cast<const char *>(e.Bytes.data()), qsizetype(e.Bytes.size()));
}

class CodecRaw : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    QString Path(const char *name) const { return Dir.filePath(QLatin1String(name)); }
};

} // namespace

// The mosaic is demosaicked with the camera's white balance and matrix into
// sRGB, and turned by the file's orientation once: each row gives where the
// stored top-left patch and the right-hand band land in the upright picture.
TEST(RawDecode, ColoursSizeAndOrientation)
{
    const struct {
        const char *name;
        int orientation;
        TRgb neutral;
        int width, height;
        int redX, redY;     // inside the red patch, upright
        int whiteX, whiteY; // inside the white band
        int greyX, greyY;
    } rows[] = {
        {"upright", 1, {1, 1, 1}, 64, 48, 8, 8, 60, 40, 40, 40},
        {"camera white balance", 1, {0.5, 1.0, 0.25}, 64, 48, 8, 8, 60, 40, 40, 40},
        {"upside down", 3, {0.5, 1.0, 0.25}, 64, 48, 55, 39, 3, 8, 24, 8},
        {"turned right", 6, {0.5, 1.0, 0.25}, 48, 64, 39, 8, 8, 60, 8, 40},
        {"turned left", 8, {1, 1, 1}, 48, 64, 8, 55, 40, 3, 40, 24},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        TDngScene scene = PatchScene();
        scene.Orientation = row.orientation;
        scene.Neutral = row.neutral;
        TRasterImage image;
        EXPECT_EQ(DecodeRaw(DngBytes(scene), image), rpFull);
        ASSERT_EQ(image.Width(), row.width);
        ASSERT_EQ(image.Height(), row.height);
        ASSERT_EQ(image.PixelFormat(), ifTrueColor);
        ExpectColour(image, row.redX, row.redY, kRed);
        ExpectColour(image, row.whiteX, row.whiteY, kWhite);
        ExpectColour(image, row.greyX, row.greyY, kGrey);
    }
}

// The embedded preview is taken only when the caller finds it large enough;
// it is asked with the upright sizes, and the preview is turned like the
// sensor data.
TEST(RawDecode, PreviewWhenLargeEnough)
{
    const TPixelRGB blue = PackRGB(0x20, 0x30, 0xD0);
    const struct {
        const char *name;
        int orientation;
        bool take;
        TRawPicture picture;
        int width, height;
    } rows[] = {
        {"taken", 1, true, rpPreview, 40, 30},
        {"taken, turned", 6, true, rpPreview, 30, 40},
        {"too small", 1, false, rpFull, 64, 48},
        {"too small, turned", 6, false, rpFull, 48, 64},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        TDngScene scene = PatchScene();
        scene.Orientation = row.orientation;
        // Blue, with a red top-left corner to see the turn.
        TRasterImage preview = SolidImage(40, 30, blue);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                preview.SetPixel(x, y, PackRGB(0xFF, 0, 0));
        scene.PreviewJpeg = JpegBytes(preview);
        scene.PreviewWidth = 40;
        scene.PreviewHeight = 30;
        std::vector<std::array<int, 4>> asked;
        TRawReadOptions options;
        options.UsePreview = [&](int fw, int fh, int pw, int ph) {
            asked.push_back({fw, fh, pw, ph});
            return row.take;
        };
        TRasterImage image;
        EXPECT_EQ(DecodeRaw(DngBytes(scene), image, options), row.picture);
        ASSERT_EQ(image.Width(), row.width);
        ASSERT_EQ(image.Height(), row.height);
        const bool across = row.orientation == 6;
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(asked[0], (std::array<int, 4>{across ? 48 : 64, across ? 64 : 48, across ? 30 : 40, across ? 40 : 30}));
        if (row.picture == rpPreview) {
            const TPixelRGB corner = image.GetPixel(across ? image.Width() - 2 : 1, 1);
            const TPixelRGB far = image.GetPixel(across ? 1 : image.Width() - 2, image.Height() - 2);
            EXPECT_GT(int(RedOf(corner)), 200);
            EXPECT_LT(std::abs(int(BlueOf(far)) - 0xD0), 8);
            EXPECT_LT(int(RedOf(far)), 0x40);
        } else {
            ExpectColour(image, across ? 39 : 8, 8, kRed);
        }
    }
    // Without a preview in the file, nothing is asked.
    bool askedAtAll = false;
    TRawReadOptions options;
    options.UsePreview = [&](int, int, int, int) { return askedAtAll = true; };
    TRasterImage image;
    EXPECT_EQ(DecodeRaw(DngBytes(PatchScene()), image, options), rpFull);
    EXPECT_FALSE(askedAtAll);
}

// A raw file cut short or damaged fails with a text that says so, and the
// caller's image stays as it was.
TEST_F(CodecRaw, DamagedFilesFailCleanly)
{
    const QByteArray whole = DngBytes(PatchScene());
    TDngScene flat = PatchScene();
    flat.WhiteLevel = kDngBlack + 1;
    TDngScene tinted = PatchScene();
    tinted.Neutral = {1.0, 0.0005, 1.0}; // a white balance no camera measures
    ASSERT_GT(whole.size(), 6000);
    QByteArray garbled = whole;
    for (int i = 8; i < 160; ++i)
        garbled[i] = char(0xA5 ^ i);
    const struct {
        const char *name;
        QByteArray bytes;
        const char *text;
    } rows[] = {
        {"header only", whole.left(16), "Camera raw file is truncated"},
        {"cut in the directory", whole.left(120), "Camera raw file is truncated"},
        {"cut in the image data", whole.left(whole.size() / 2), "Camera raw file is truncated"},
        {"last bytes missing", whole.left(whole.size() - 2), "Camera raw file is truncated"},
        {"directory overwritten", garbled, "Camera raw file of a kind or camera that is not supported"},
        {"white level at the black level", DngBytes(flat), "Camera raw file is not valid or corrupted"},
        {"channels thousands of times apart", DngBytes(tinted), "Camera raw file is not valid or corrupted"},
        {"a TIFF signature and nothing else", QByteArray("II*\0", 4), "Camera raw file is truncated"},
        {"an ORF signature and nothing else", QByteArray("IIRO\x08\0\0\0", 8), "Camera raw file is truncated"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = Path("cut.dng");
        WriteBytes(path, row.bytes);
        TRasterImage image(3, 2, ifGray256);
        EXPECT_EQ(ThrownText([&] { LoadImageFile(path, QStringLiteral(".dng"), image); }), row.text);
        EXPECT_EQ(image.Width(), 3);
    }
}

// Which reader a file gets: the raw signatures by content alone, the TIFF
// signature by the name, and any other content by what it is.
TEST_F(CodecRaw, TheReaderFollowsContentAndName)
{
    const QByteArray dng = DngBytes(PatchScene());
    const TRasterImage picture = SolidImage(6, 4, PackRGB(10, 200, 30));
    const TEncodedImage png = EncodePng(picture, TPngSaveOptions{});
    const QByteArray pngBytes(reinterpret_cast<const char *>(png.Bytes.data()), qsizetype(png.Bytes.size()));
    // A plain RGB TIFF, as a scanner writes it.
    const QString tiffPath = Path("scan.tif");
    {
        TIFF *tif = TIFFOpen(tiffPath.toLocal8Bit().constData(), "w");
        ASSERT_NE(tif, nullptr);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 6u);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 4u);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 4u);
        std::vector<std::uint8_t> rgb(6 * 4 * 3);
        for (std::size_t i = 0; i < rgb.size(); i += 3) {
            rgb[i] = 10;
            rgb[i + 1] = 200;
            rgb[i + 2] = 30;
        }
        TIFFWriteEncodedStrip(tif, 0, rgb.data(), tmsize_t(rgb.size()));
        TIFFClose(tif);
    }
    const QByteArray tiff = ReadBytes(tiffPath);
    const struct {
        const char *name;
        QByteArray bytes;
        const char *extension;
        const TImageCodec *codec;
        int width; // what loads
    } rows[] = {
        {"shot.dng", dng, ".dng", &kRawCodec, 64},
        {"shot.nef", dng, ".nef", &kRawCodec, 64},
        {"shot.tif", dng, ".tif", &kTiffCodec, 0},
        {"shot", dng, "", &kTiffCodec, 0},
        {"picture.nef", pngBytes, ".nef", &kPngCodec, 6},
        {"scan.arw", tiff, ".arw", &kRawCodec, 6}, // libraw knows no camera in it: read as TIFF
        {"olympus.tif", QByteArray("IIRO\x08\0\0\0", 8), ".tif", &kRawCodec, 0},
        {"panasonic.jpg", QByteArray("IIU\0\x08\0\0\0", 8), ".jpg", &kRawCodec, 0},
        {"fuji.raf", QByteArray("FUJIFILMCCD-RAW 0201", 20), ".raf", &kRawCodec, 0},
        {"canon.cr3", QByteArray("\0\0\0\x18" "ftypcrx \0\0\0\x01", 16), ".cr3", &kRawCodec, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = Path(row.name);
        WriteBytes(path, row.bytes);
        EXPECT_EQ(CodecForFile(path, QLatin1String(row.extension)), row.codec);
        if (row.width == 0)
            continue;
        TRasterImage image;
        LoadImageFile(path, QLatin1String(row.extension), image);
        EXPECT_EQ(image.Width(), row.width);
        if (row.width == 6)
            EXPECT_EQ(image.GetPixel(2, 2), PackRGB(10, 200, 30));
    }
}
