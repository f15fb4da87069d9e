// SPDX-License-Identifier: GPL-3.0-or-later
#include "CodecTestSupport.h"

#include "imaging/Codecs.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <vector>

namespace {

struct TTiffLayout {
    int Width = 2;
    int Height = 1;
    int Samples = 3;
    int Photometric = PHOTOMETRIC_RGB;
    int ExtraSample = -1; // EXTRASAMPLE_* for a fourth sample
    std::vector<std::uint8_t> Data;
};

void WriteTiff(const QString &path, const TTiffLayout &layout)
{
    TIFF *tif = TIFFOpen(path.toLocal8Bit().constData(), "w");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, std::uint32_t(layout.Width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, std::uint32_t(layout.Height));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(layout.Samples));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, std::uint16_t(8));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, std::uint16_t(layout.Photometric));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, std::uint16_t(PLANARCONFIG_CONTIG));
    TIFFSetField(tif, TIFFTAG_COMPRESSION, std::uint16_t(COMPRESSION_LZW));
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, std::uint32_t(layout.Height));
    if (layout.ExtraSample >= 0) {
        const std::uint16_t extra = std::uint16_t(layout.ExtraSample);
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, std::uint16_t(1), &extra);
    }
    const std::size_t rowBytes = std::size_t(layout.Width) * std::size_t(layout.Samples);
    for (int y = 0; y < layout.Height; ++y)
        ASSERT_EQ(TIFFWriteScanline(tif, const_cast<std::uint8_t *>(layout.Data.data()) + rowBytes * std::size_t(y), std::uint32_t(y), 0), 1);
    TIFFClose(tif);
}

TEST(CodecTiff, ReadsAsOpaqueTrueColour)
{
    const struct {
        const char *name;
        TTiffLayout layout;
        std::vector<TPixelRGB> pixels; // row 0 then row 1 when present
    } rows[] = {
        {"RGB", {2, 2, 3, PHOTOMETRIC_RGB, -1, {10, 20, 30, 40, 50, 60, 70, 80, 90, 1, 2, 3}},
         {PackRGB(10, 20, 30), PackRGB(40, 50, 60), PackRGB(70, 80, 90), PackRGB(1, 2, 3)}},
        {"grey", {2, 1, 1, PHOTOMETRIC_MINISBLACK, -1, {0, 200}}, {0, PackRGB(200, 200, 200)}},
        {"unassociated alpha laid over black", {2, 1, 4, PHOTOMETRIC_RGB, EXTRASAMPLE_UNASSALPHA, {200, 100, 50, 255, 200, 100, 50, 0}},
         {PackRGB(200, 100, 50), 0}},
    };
    QTemporaryDir dir;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = dir.filePath(QStringLiteral("in.tif"));
        WriteTiff(path, row.layout);
        TRasterImage image;
        ASSERT_EQ(ThrownText([&] { LoadTiffFile(path, image); }), "");
        ASSERT_EQ(image.PixelFormat(), ifTrueColor);
        ASSERT_EQ(image.Width(), row.layout.Width);
        ASSERT_EQ(image.Height(), row.layout.Height);
        for (std::size_t i = 0; i < row.pixels.size(); ++i)
            EXPECT_EQ(image.GetPixel(int(i) % row.layout.Width, int(i) / row.layout.Width), row.pixels[i]) << i;
    }
}

TEST(CodecTiff, FailuresCarryLibtiffOrFileTexts)
{
    QTemporaryDir dir;
    const QString garbage = dir.filePath(QStringLiteral("garbage.tif"));
    WriteBytes(garbage, QByteArray("this is no TIFF at all"));
    const QString missing = dir.filePath(QStringLiteral("missing.tif"));
    const QString cut = dir.filePath(QStringLiteral("cut.tif"));
    WriteTiff(cut, {2, 2, 3, PHOTOMETRIC_RGB, -1, std::vector<std::uint8_t>(12, 7)});
    WriteBytes(cut, ReadBytes(cut).left(8));
    const struct {
        const char *name;
        QString path;
        QString text;
    } rows[] = {
        {"not a TIFF", garbage, QStringLiteral("Not a TIFF or MDI file, bad magic number 26740 (0x6874)")},
        {"missing file", missing, missing + QStringLiteral(": No such file or directory")},
        {"cut after the header", cut, QStringLiteral("Can not read TIFF directory count")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        TRasterImage image(1, 1, ifGray16);
        EXPECT_EQ(ThrownText([&] { LoadTiffFile(row.path, image); }), row.text.toStdString());
        EXPECT_EQ(image.PixelFormat(), ifGray16);
    }
}

} // namespace
