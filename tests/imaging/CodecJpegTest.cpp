// SPDX-License-Identifier: GPL-3.0-or-later
#include "CodecTestSupport.h"

#include "imaging/Codecs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <vector>

namespace {

// Writes a JPEG of `components` samples per pixel in `space` with libjpeg
// directly, for inputs our encoder never produces.
QByteArray WriteRawJpeg(int width, int height, int components, J_COLOR_SPACE space,
                        const std::vector<unsigned char> &samples, int densityUnit = 0, int density = 1)
{
    // Needs width * height * components samples, row by row without padding. The default error
    // handler ends the process, so the arguments must be ones libjpeg accepts.
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    // Has to be set before jpeg_create_compress, which may already report errors through it.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer libjpeg allocates the memory itself and enlarges it as needed; the caller
    // has to free it.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = components;
    cinfo.in_color_space = space;
    // Reads in_color_space, so that field is set first.
    jpeg_set_defaults(&cinfo);
    // Storing the file in the input's own space means no colour conversion takes place, so CMYK
    // samples stay as given.
    jpeg_set_colorspace(&cinfo, space);
    // Quality 100 brings the quantisation steps down to 1, which keeps decoded samples within
    // rounding of the input.
    jpeg_set_quality(&cinfo, 100, TRUE);
    // Set after jpeg_set_defaults, which would otherwise put back its own density.
    cinfo.density_unit = UINT8(densityUnit);
    cinfo.X_density = UINT16(density);
    cinfo.Y_density = UINT16(density);
    jpeg_start_compress(&cinfo, TRUE);
    for (int y = 0; y < height; ++y) {
        // libjpeg's row type is not const, but compression only reads the samples.
        JSAMPROW row = const_cast<unsigned char *>(samples.data()) + std::size_t(y) * width * components;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    // Writes out the last data and settles buffer and size, so both are read only after this call.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // Makes a copy of its own, which lets the buffer be freed next.
    QByteArray out(reinterpret_cast<const char *>(buffer), qsizetype(size));
    std::free(buffer);
    return out;
}

// Marker -> payload of its first segment, up to the start of scan.
std::map<int, QByteArray> Segments(const QByteArray &file)
{
    std::map<int, QByteArray> out;
    // Skips the two bytes of the start-of-image marker, which has no length field.
    int at = 2;
    while (at + 4 <= file.size() && std::uint8_t(file[at]) == 0xFF) {
        const int marker = std::uint8_t(file[at + 1]);
        // The big-endian length counts its own two bytes but not the marker. A length of 16
        // therefore means 14 payload bytes and a step of 18 to the next marker.
        const int length = (std::uint8_t(file[at + 2]) << 8) | std::uint8_t(file[at + 3]);
        // emplace leaves an existing key alone, so of several tables under one marker the first is
        // kept.
        out.emplace(marker, file.mid(at + 4, length - 2));
        // Compressed data follows the scan header without a length, so the walk cannot go on past
        // it.
        if (marker == 0xDA)
            break;
        at += 2 + length;
    }
    return out;
}

TEST(CodecJpeg, GreyAndColourRoundTripAsBaselineJfif)
{
    // The tolerance is the largest difference allowed in one channel. Colour gets more room
    // because it is also converted and its chrominance is stored at reduced resolution.
    const struct {
        TPixelFormat format;
        int components;
        int tolerance;
    } rows[] = {{ifGray256, 1, 4}, {ifTrueColor, 3, 10}};
    QTemporaryDir dir;
    for (const auto &row : rows) {
        SCOPED_TRACE(FormatName(row.format));
        // Smooth ramps survive compression closely.
        TRasterImage image(32, 24, row.format);
        // No ramp leaves 0 to 255: grey ends at 31 * 6 + 23 = 209, green at 40 + 23 * 8 = 224, and
        // blue falls to 200 - 93 = 107.
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 32; ++x)
                image.SetPixel(x, y, row.format == ifGray256 ? PackRGB(x * 6 + y, x * 6 + y, x * 6 + y)
                                                              : PackRGB(x * 7, 40 + y * 8, 200 - x * 3));
        // Different values for the two axes would reveal a swap.
        image.SetDpi(300, 150);
        const QString path = dir.filePath(QStringLiteral("out.jpg"));
        SaveJpegFile(image, path);

        const QByteArray file = ReadBytes(path);
        const auto segments = Segments(file);
        ASSERT_EQ(segments.count(0xE0), 1u);
        // After the 5-byte name come two version bytes, then the unit at 7 and the two big-endian
        // densities at 8 and 10.
        const QByteArray jfif = segments.at(0xE0);
        EXPECT_EQ(jfif.left(5), QByteArray("JFIF\0", 5));
        EXPECT_EQ(int(jfif[7]), 1); // dots per inch
        EXPECT_EQ((std::uint8_t(jfif[8]) << 8) | std::uint8_t(jfif[9]), 300);
        EXPECT_EQ((std::uint8_t(jfif[10]) << 8) | std::uint8_t(jfif[11]), 150);
        EXPECT_EQ(segments.count(0xC0), 1u); // baseline
        EXPECT_EQ(segments.count(0xC2), 0u); // not progressive
        // Precision, height and width fill bytes 0 to 4 and the component count is byte 5. Three
        // bytes per component follow (id, sampling, table), which puts the sampling of the first
        // two at 7 and 10.
        const QByteArray sof = segments.at(0xC0);
        EXPECT_EQ(int(sof[5]), row.components);
        if (row.components == 3) {
            EXPECT_EQ(std::uint8_t(sof[7]), 0x22); // luminance sampled 2 x 2
            EXPECT_EQ(std::uint8_t(sof[10]), 0x11);
        }
        // Quality 80 scales the standard luminance table by 40 %: 16 -> 6.
        EXPECT_EQ(int(segments.at(0xDB)[1]), 6);
        // Standard DC luminance Huffman table: code counts 0 1 5 1 1 1 1 1 1.
        EXPECT_EQ(segments.at(0xC4).mid(1, 9), QByteArray("\0\1\5\1\1\1\1\1\1", 9));

        TRasterImage back;
        LoadJpegFile(path, back);
        ASSERT_EQ(back.PixelFormat(), row.format);
        EXPECT_EQ(back.DpiX(), 300);
        EXPECT_EQ(back.DpiY(), 150);
        int worst = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 32; ++x) {
                const TPixelRGB a = image.GetPixel(x, y), b = back.GetPixel(x, y);
                // Keeps the largest difference over all pixels and channels, so one bad pixel is
                // enough to fail.
                worst = std::max({worst, std::abs(int(RedOf(a)) - int(RedOf(b))),
                                  std::abs(int(GreenOf(a)) - int(GreenOf(b))), std::abs(int(BlueOf(a)) - int(BlueOf(b)))});
            }
        EXPECT_LE(worst, row.tolerance);
    }
}

TEST(CodecJpeg, PaletteFormatsAreRefusedBeforeAFileExists)
{
    QTemporaryDir dir;
    for (TPixelFormat format : {ifBlackWhite, ifGray16, ifColor16, ifColor256}) {
        SCOPED_TRACE(FormatName(format));
        // Each format uses the same path, which works because no pass may leave a file behind.
        const QString path = dir.filePath(QStringLiteral("refused.jpg"));
        EXPECT_EQ(ThrownText([&] { SaveJpegFile(TRasterImage(4, 4, format), path); }),
                  "JPEG image must be gray scale or true color");
        EXPECT_FALSE(QFile::exists(path));
    }
}

TEST(CodecJpeg, DensityUnitsGiveDotsPerInch)
{
    // 118 dots per centimetre are 118 * 2.54 = 299.72, rounded to 300. Without a unit the density
    // is only a pixel ratio, so no resolution is expected.
    const struct {
        const char *name;
        int unit, density, dpi;
    } rows[] = {{"dots per inch", 1, 72, 72}, {"dots per centimetre", 2, 118, 300}, {"no unit", 0, 3, 0}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        TRasterImage image;
        DecodeJpeg(WriteRawJpeg(8, 8, 1, JCS_GRAYSCALE, std::vector<unsigned char>(64, 128), row.unit, row.density), image);
        EXPECT_EQ(image.DpiX(), row.dpi);
        EXPECT_EQ(image.DpiY(), row.dpi);
    }
}

TEST(CodecJpeg, CmykIsConvertedFromInvertedSamples)
{
    // Samples are inverted, 255 being no ink, and each channel is ink + k - 255 with a floor of 0.
    // Red of the first row is 200 + 180 - 255 = 125; in the second, 50 + 100 - 255 falls below
    // zero.
    const struct {
        const char *name;
        unsigned char c, m, y, k;
        TPixelRGB rgb;
    } rows[] = {
        {"mid tones", 200, 100, 250, 180, PackRGB(125, 25, 175)},
        {"clamped at zero", 50, 255, 0, 100, PackRGB(0, 100, 0)},
        {"no ink", 255, 255, 255, 255, PackRGB(255, 255, 255)},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // A single flat colour leaves no detail for the compression to lose, so a tolerance of 2
        // is enough.
        std::vector<unsigned char> samples;
        for (int i = 0; i < 16 * 16; ++i)
            samples.insert(samples.end(), {row.c, row.m, row.y, row.k});
        TRasterImage image;
        DecodeJpeg(WriteRawJpeg(16, 16, 4, JCS_CMYK, samples), image);
        ASSERT_EQ(image.PixelFormat(), ifTrueColor);
        const TPixelRGB got = image.GetPixel(7, 7);
        EXPECT_NEAR(RedOf(got), RedOf(row.rgb), 2.0);
        EXPECT_NEAR(GreenOf(got), GreenOf(row.rgb), 2.0);
        EXPECT_NEAR(BlueOf(got), BlueOf(row.rgb), 2.0);
    }
}

TEST(CodecJpeg, BrokenFilesGiveTheDecoderTexts)
{
    // 8 x 8 pixels of two samples make the 128 values.
    const QByteArray twoComponents = WriteRawJpeg(8, 8, 2, JCS_UNKNOWN, std::vector<unsigned char>(128, 9));
    const struct {
        const char *name;
        QByteArray file;
        const char *text;
    } rows[] = {
        {"two components", twoComponents, "Unsupported color space"},
        {"not a JPEG", QByteArray("\x00\x01 hello", 8), "Not a JPEG file: starts with 0x00 0x01"},
        {"empty", QByteArray(), "Empty input file"},
        {"only the start marker", QByteArray("\xFF\xD8", 2), "JPEG datastream contains no image"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // The odd starting format makes it visible if a failed decode touches the image.
        TRasterImage image(2, 2, ifColor16);
        EXPECT_EQ(ThrownText([&] { DecodeJpeg(row.file, image); }), row.text);
        EXPECT_EQ(image.PixelFormat(), ifColor16);
    }
}

} // namespace
