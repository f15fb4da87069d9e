// SPDX-License-Identifier: GPL-3.0-or-later
#include "CodecTestSupport.h"

#include "imaging/Codecs.h"
#include "imaging/ImageMetadata.h"
#include "imaging/MetadataBlocks.h"
#include "imaging/Resample.h"

#include "../support/ExifJpeg.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <vector>

namespace {

// Checks the TIFF reader and writer against libtiff. WriteTiff turns a TTiffLayout into a file for
// LoadTiffFile to read, and in the other direction ReadBack uses libtiff to examine what
// SaveTiffFile wrote, so an error shared by the project's reader and writer does not cancel itself
// out. Further tests add metadata to encoded bytes before they reach the disk, and compare the
// texts thrown for unusable files. Files live in a temporary folder made by the test, and table
// rows reuse one file name, each overwriting the last.
struct TTiffLayout {
    int Width = 2;
    // The page height, and also the rows per strip, so a page is stored as a single strip.
    int Height = 1;
    int Samples = 3;
    int Photometric = PHOTOMETRIC_RGB;
    int ExtraSample = -1; // EXTRASAMPLE_* for the last sample
    // Must hold Width * Height * Samples values, row by row with the samples of a pixel side by
    // side; WriteTiff indexes it without a length check.
    std::vector<std::uint8_t> Data; // 8-bit samples; 16-bit files store each as v * 257
    int Bits = 8;
    std::vector<std::uint16_t> Map; // palette: red, green and blue maps of 1 << Bits entries each
    int Pages = 1;                  // later pages hold the samples inverted
};

// Writes the layout's pages with libtiff as LZW-compressed, interleaved samples. The ASSERT macros
// return from this function only, which is why it has to be void; a caller carries on after a
// failure here.
void WriteTiff(const QString &path, const TTiffLayout &layout)
{
    TIFF *tif = TIFFOpen(path.toLocal8Bit().constData(), "w");
    ASSERT_NE(tif, nullptr);
    // Tags belong to a single directory, so they are set again for each page.
    for (int page = 0; page < layout.Pages; ++page) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, std::uint32_t(layout.Width));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, std::uint32_t(layout.Height));
        // Samples and bits per sample come before the colour map and extra samples, because
        // libtiff uses them to size the map and to check the extra sample count.
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(layout.Samples));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, std::uint16_t(layout.Bits));
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, std::uint16_t(layout.Photometric));
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, std::uint16_t(PLANARCONFIG_CONTIG));
        TIFFSetField(tif, TIFFTAG_COMPRESSION, std::uint16_t(COMPRESSION_LZW));
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, std::uint32_t(layout.Height));
        if (layout.Photometric == PHOTOMETRIC_SEPARATED)
            TIFFSetField(tif, TIFFTAG_INKSET, std::uint16_t(INKSET_CMYK));
        if (!layout.Map.empty()) {
            // The three maps lie one after another. For 8-bit indices the vector has 768 entries,
            // so n is 256 and green starts at 256, blue at 512.
            const std::size_t n = layout.Map.size() / 3;
            TIFFSetField(tif, TIFFTAG_COLORMAP, layout.Map.data(), layout.Map.data() + n, layout.Map.data() + 2 * n);
        }
        if (layout.ExtraSample >= 0) {
            const std::uint16_t extra = std::uint16_t(layout.ExtraSample);
            TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, std::uint16_t(1), &extra);
        }
        const std::size_t count = std::size_t(layout.Width) * std::size_t(layout.Samples);
        std::vector<std::uint8_t> row8(count);
        std::vector<std::uint16_t> row16(count);
        for (int y = 0; y < layout.Height; ++y) {
            for (std::size_t i = 0; i < count; ++i) {
                const std::uint8_t v = layout.Data[count * std::size_t(y) + i];
                // Inverting later pages makes a wrong page visible: a first sample of 10 would
                // come back as 245.
                row8[i] = page == 0 ? v : std::uint8_t(255 - v);
                // Multiplying by 257 repeats the byte in both halves, so 10 becomes 0x0A0A and 255
                // becomes 0xFFFF. Reducing the sample to 8 bits then has an exact expected answer.
                row16[i] = std::uint16_t(row8[i] * 257);
            }
            void *row = layout.Bits == 16 ? static_cast<void *>(row16.data()) : static_cast<void *>(row8.data());
            ASSERT_EQ(TIFFWriteScanline(tif, row, std::uint32_t(y), 0), 1);
        }
        // Finishes the current page; the next round of the loop starts a new directory.
        ASSERT_TRUE(TIFFWriteDirectory(tif));
    }
    TIFFClose(tif);
}

std::vector<std::uint16_t> GreyAndRedMap()
{
    // Holds 256 red, then 256 green, then 256 blue values of 16 bits. Entries not set below stay
    // black, including entry 0, which the palette row uses.
    std::vector<std::uint16_t> map(3 * 256, 0);
    map[1] = 0xFFFF;                 // entry 1: red
    map[256 + 2] = 0xFFFF;           // entry 2: green
    // 0x8080 is 128 * 257, hence the expected blue of 128.
    map[512 + 3] = 0x8080;           // entry 3: mid blue
    return map;
}

TEST(CodecTiff, ReadsEveryKindIntoColoursAndAlpha)
{
    const int opaque = 255;
    // Associated colours are divided by their alpha and rounded: with alpha 128, 100 * 255 / 128 =
    // 199.2 gives 199 and 50 * 255 / 128 = 99.6 gives 100. Unassociated colours must pass through
    // unchanged, even at alpha 3, where a trip through premultiplied values would lose nearly all
    // detail. In the CMYK row no ink is white, while full cyan and yellow make green. A pixel
    // value of -1u means that the colour is not compared.
    const struct {
        const char *name;
        TTiffLayout layout;
        std::vector<TPixelRGB> pixels; // straight colours, row 0 then row 1
        std::vector<int> alpha;        // empty: no plane expected
    } rows[] = {
        {"RGB", {2, 2, 3, PHOTOMETRIC_RGB, -1, {10, 20, 30, 40, 50, 60, 70, 80, 90, 1, 2, 3}},
         {PackRGB(10, 20, 30), PackRGB(40, 50, 60), PackRGB(70, 80, 90), PackRGB(1, 2, 3)}, {}},
        {"16-bit RGB reduced to 8 bits", {2, 1, 3, PHOTOMETRIC_RGB, -1, {10, 20, 30, 250, 128, 0}, 16},
         {PackRGB(10, 20, 30), PackRGB(250, 128, 0)}, {}},
        {"grey", {2, 1, 1, PHOTOMETRIC_MINISBLACK, -1, {0, 200}}, {0, PackRGB(200, 200, 200)}, {}},
        {"16-bit grey", {2, 1, 1, PHOTOMETRIC_MINISBLACK, -1, {7, 200}, 16}, {PackRGB(7, 7, 7), PackRGB(200, 200, 200)}, {}},
        {"palette", {4, 1, 1, PHOTOMETRIC_PALETTE, -1, {0, 1, 2, 3}, 8, GreyAndRedMap()},
         {0, PackRGB(255, 0, 0), PackRGB(0, 255, 0), PackRGB(0, 0, 128)}, {}},
        {"CMYK inks", {2, 1, 4, PHOTOMETRIC_SEPARATED, -1, {0, 0, 0, 0, 255, 0, 255, 0}},
         {PackRGB(255, 255, 255), PackRGB(0, 255, 0)}, {}},
        {"unassociated alpha kept straight", {2, 1, 4, PHOTOMETRIC_RGB, EXTRASAMPLE_UNASSALPHA, {200, 100, 50, 255, 201, 99, 7, 3}},
         {PackRGB(200, 100, 50), PackRGB(201, 99, 7)}, {opaque, 3}},
        {"16-bit unassociated alpha", {2, 1, 4, PHOTOMETRIC_RGB, EXTRASAMPLE_UNASSALPHA, {200, 100, 50, 128, 9, 8, 7, 0}, 16},
         {PackRGB(200, 100, 50), -1u}, {128, 0}},
        {"associated alpha divided out", {2, 1, 4, PHOTOMETRIC_RGB, EXTRASAMPLE_ASSOCALPHA, {100, 50, 25, 128, 10, 20, 30, 255}},
         {PackRGB(199, 100, 50), PackRGB(10, 20, 30)}, {128, opaque}},
        {"grey with alpha", {2, 1, 2, PHOTOMETRIC_MINISBLACK, EXTRASAMPLE_UNASSALPHA, {90, 60, 30, 255}},
         {PackRGB(90, 90, 90), PackRGB(30, 30, 30)}, {60, opaque}},
        {"opaque alpha leaves no plane", {2, 1, 4, PHOTOMETRIC_RGB, EXTRASAMPLE_UNASSALPHA, {1, 2, 3, 255, 4, 5, 6, 255}},
         {PackRGB(1, 2, 3), PackRGB(4, 5, 6)}, {}},
        {"two pages: the first", {2, 1, 3, PHOTOMETRIC_RGB, -1, {10, 20, 30, 40, 50, 60}, 8, {}, 2},
         {PackRGB(10, 20, 30), PackRGB(40, 50, 60)}, {}},
    };
    QTemporaryDir dir;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = dir.filePath(QStringLiteral("in.tif"));
        WriteTiff(path, row.layout);
        TRasterImage image;
        ASSERT_EQ(ThrownText([&] { LoadTiffFile(path, image); }), "");
        // Grey and palette files are expected as true colour too, so one comparison by colour
        // serves all rows.
        ASSERT_EQ(image.PixelFormat(), ifTrueColor);
        ASSERT_EQ(image.Width(), row.layout.Width);
        ASSERT_EQ(image.Height(), row.layout.Height);
        // An alpha channel that is 255 throughout must leave no plane. Stopping here on a mismatch
        // also keeps the loop from reading a plane that does not exist.
        ASSERT_EQ(image.HasAlpha(), !row.alpha.empty());
        for (std::size_t i = 0; i < row.pixels.size(); ++i) {
            // Turns the position in the flat list into coordinates: with width 2, index 3 is x 1,
            // y 1.
            const int x = int(i) % row.layout.Width, y = int(i) / row.layout.Width;
            if (row.pixels[i] != -1u) // a fully transparent pixel's colour is free
                EXPECT_EQ(image.GetPixel(x, y), row.pixels[i]) << i;
            if (!row.alpha.empty())
                EXPECT_EQ(image.AlphaLine(y)[x], row.alpha[i]) << i;
        }
    }
}

// What libtiff itself reads from a written file: 8-bit samples, row by row.
struct TTiffBack {
    // The -1 defaults stand for a tag that was not found, which no real value of these tags can be
    // mistaken for.
    int Width = 0, Height = 0, Samples = 0, Photometric = -1, Compression = -1, ExtraSample = -1;
    std::vector<std::uint8_t> Data;
    float XRes = 0;
    QByteArray Icc;
};
// Opens the file with libtiff and copies out its tags and samples. A file that cannot be opened
// gives the default result, whose width of 0 fails the caller's first size check.
TTiffBack ReadBack(const QString &path)
{
    TTiffBack back;
    TIFF *tif = TIFFOpen(path.toLocal8Bit().constData(), "r");
    if (tif == nullptr)
        return back;
    std::uint32_t w = 0, h = 0;
    std::uint16_t samples = 0, photometric = 0, compression = 0, count = 0, *extras = nullptr;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
    // The array returned here belongs to libtiff and is not to be freed, so its first value is
    // taken while the file is open.
    if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &count, &extras) && count > 0)
        back.ExtraSample = extras[0];
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &back.XRes);
    std::uint32_t iccSize = 0;
    void *icc = nullptr;
    // The profile pointer is libtiff's as well; the bytes are copied because they do not outlive
    // TIFFClose.
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &iccSize, &icc))
        back.Icc = QByteArray(static_cast<const char *>(icc), qsizetype(iccSize));
    back.Width = int(w);
    back.Height = int(h);
    back.Samples = samples;
    back.Photometric = photometric;
    back.Compression = compression;
    // Reserves one byte per sample, so this helper suits files with 8-bit interleaved samples
    // only.
    back.Data.resize(std::size_t(w) * h * samples);
    for (std::uint32_t y = 0; y < h; ++y)
        if (TIFFReadScanline(tif, back.Data.data() + std::size_t(y) * w * samples, y, 0) != 1)
            back.Data.clear();
    TIFFClose(tif);
    return back;
}

// The resampler's pixels (and alpha) come back exactly, whatever the
// compression, as libtiff reads them.
TEST(CodecTiff, OutputsKeepTheResamplersPixels)
{
    const struct {
        const char *name;
        TPixelFormat format;
        bool alpha;
        TTiffCompression compression;
        int samples, photometric, tag;
    } rows[] = {
        {"deflate", ifTrueColor, false, tcDeflate, 3, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE},
        {"LZW", ifTrueColor, false, tcLzw, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW},
        {"none", ifTrueColor, false, tcNone, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE},
        {"alpha, unassociated", ifTrueColor, true, tcDeflate, 4, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE},
        {"grey as grey", ifGray256, false, tcLzw, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW},
        {"palette as RGB", ifColor256, false, tcDeflate, 3, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE},
    };
    QTemporaryDir dir;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        TRasterImage image = PatternImage(37, 23, row.format);
        // Only true colour goes through the resampler, shrinking to 17 x 11; the grey and palette
        // rows keep their 37 x 23 pattern.
        if (row.format == ifTrueColor)
            ResampleImage(image, 17, 11, kLanczos3Filter);
        // Alpha is added after resampling, so its values are known exactly and fit the final size.
        // The largest is 16 * 15 + 10 = 250, which still fits a byte.
        if (row.alpha) {
            image.AllocateAlpha();
            for (int y = 0; y < image.Height(); ++y)
                for (int x = 0; x < image.Width(); ++x)
                    image.AlphaLine(y)[x] = std::uint8_t(x * 15 + y);
        }
        image.SetDpi(300, 300);
        TTiffSaveOptions options;
        options.Compression = row.compression;
        // Arbitrary bytes will do, as the test only asks that they arrive unchanged.
        options.IccProfile = QByteArray("not read by anyone here", 23);
        const QString path = dir.filePath(QStringLiteral("out.tif"));
        SaveTiffFile(image, path, options);
        const TTiffBack back = ReadBack(path);
        ASSERT_EQ(back.Width, image.Width());
        ASSERT_EQ(back.Height, image.Height());
        EXPECT_EQ(back.Samples, row.samples);
        EXPECT_EQ(back.Photometric, row.photometric);
        EXPECT_EQ(back.Compression, row.tag);
        EXPECT_EQ(back.ExtraSample, row.alpha ? EXTRASAMPLE_UNASSALPHA : -1);
        // The file is expected to hold dots per centimetre: 300 / 2.54 is about 118.11. The
        // tolerance allows for the stored fraction and the float.
        EXPECT_NEAR(back.XRes, 300 / 2.54, 0.1);
        EXPECT_EQ(back.Icc, options.IccProfile);
        ASSERT_FALSE(back.Data.empty());
        // Mismatches are counted so that a broken codec reports one number instead of a message
        // per pixel.
        int wrong = 0;
        for (int y = 0; y < back.Height; ++y)
            for (int x = 0; x < back.Width; ++x) {
                const std::uint8_t *p = back.Data.data() + (std::size_t(y) * back.Width + x) * back.Samples;
                // A single grey sample is spread over the three colours to compare it with
                // GetPixel.
                const TPixelRGB c = back.Samples == 1 ? PackRGB(p[0], p[0], p[0]) : PackRGB(p[0], p[1], p[2]);
                // The fourth sample is looked at only in the alpha row, since the other rows have
                // no such byte in a pixel.
                wrong += c != image.GetPixel(x, y) || (row.alpha && p[3] != image.AlphaLine(y)[x]);
            }
        EXPECT_EQ(wrong, 0);
        // Our own reader gives the same image back.
        TRasterImage ours;
        LoadTiffFile(path, ours);
        // Grey and palette sources are left out of the whole-image comparison because the reader
        // is expected to return true colour for them.
        if (row.format == ifTrueColor)
            EXPECT_TRUE(ours == image);
    }
}

// Kept metadata goes into a TIFF output as an EXIF directory beside the
// image's own tags, which stay readable.
TEST(CodecTiff, KeptMetadataJoinsTheOutput)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("phone.jpg"));
    ASSERT_TRUE(WriteOrientedJpeg(source, 60, 40, 6));
    TRasterImage image = PatternImage(20, 30, ifTrueColor);
    // Encoding comes first, as EmbedImageMetadata works on the finished bytes and changes them in
    // place.
    TEncodedImage encoded = EncodeTiff(image, TTiffSaveOptions{});
    TMetadataNotes notes;
    EmbedImageMetadata(encoded.Bytes, ReadMetadataParts(source), TMetadataCopy{20, 30, true}, notes);
    // An entry in the notes would mean that the embedding had something to report.
    EXPECT_TRUE(notes.isEmpty());
    const QString out = dir.filePath(QStringLiteral("out.tif"));
    WriteBytes(out, QByteArray(reinterpret_cast<const char *>(encoded.Bytes.data()), qsizetype(encoded.Bytes.size())));
    TIFF *tif = TIFFOpen(out.toLocal8Bit().constData(), "r");
    ASSERT_NE(tif, nullptr);
    toff_t exif = 0;
    std::uint16_t orientation = 0;
    EXPECT_TRUE(TIFFGetField(tif, TIFFTAG_EXIFIFD, &exif));
    // The defaulted getter yields top-left when the tag is absent, so the check accepts a missing
    // tag as well as an explicit one. It rejects the source's orientation 6 being carried over to
    // the image.
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    EXPECT_EQ(orientation, ORIENTATION_TOPLEFT);
    TIFFClose(tif);
    TRasterImage back;
    LoadTiffFile(out, back);
    // Adding the directory must not disturb the strips or the tags that locate them.
    EXPECT_TRUE(back == image);
}

TEST(CodecTiff, FailuresCarryLibtiffOrFileTexts)
{
    QTemporaryDir dir;
    const QString garbage = dir.filePath(QStringLiteral("garbage.tif"));
    WriteBytes(garbage, QByteArray("this is no TIFF at all"));
    const QString missing = dir.filePath(QStringLiteral("missing.tif"));
    const QString cut = dir.filePath(QStringLiteral("cut.tif"));
    WriteTiff(cut, {2, 2, 3, PHOTOMETRIC_RGB, -1, std::vector<std::uint8_t>(12, 7)});
    // A classic TIFF header is 8 bytes long and ends with the offset of the first directory, so
    // what remains points at a directory beyond the end of the file.
    WriteBytes(cut, ReadBytes(cut).left(8));
    // The first two bytes of the garbage, 't' and 'h', are 0x74 and 0x68. Read as a little-endian
    // number they make 0x6874, the 26740 in the expected text.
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
        // A failed load must leave the caller's image in its old format.
        EXPECT_EQ(image.PixelFormat(), ifGray16);
    }
}

} // namespace
