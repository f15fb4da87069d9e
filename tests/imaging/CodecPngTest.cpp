// SPDX-License-Identifier: GPL-3.0-or-later
#include "CodecTestSupport.h"

#include "imaging/Codecs.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <QByteArray>
#include <cmath>
#include <map>
#include <optional>
#include <vector>

namespace {

// What a test PNG holds; rows are packed samples without filter bytes.
struct TPngFixture {
    // The defaults describe one 8-bit RGB pixel with no optional chunks, so a test sets just the
    // fields it is about. Three bytes in Samples then complete the picture.
    int Width = 1;
    int Height = 1;
    int Depth = 8;
    int ColorType = PNG_COLOR_TYPE_RGB;
    // Each row starts on a byte boundary. MakePng checks the total size against Width, Height,
    // Depth and ColorType.
    std::vector<std::uint8_t> Samples;
    std::vector<png_color> Palette;
    // May be shorter than Palette: the PNG format treats entries past its end as opaque. {51} on a
    // two-colour palette gives the alphas 51 and 255.
    std::vector<png_byte> PaletteAlpha;
    // The initialiser order is index, red, green, blue, gray. Values are in the file's own depth,
    // so white in a 1-bit grey file is gray = 1, not 255.
    std::optional<png_color_16> TransparentColour;
    std::optional<png_color_16> Background;
    // Fixed point in units of 1/100000: 45455 stands for 0.45455. Zero leaves gAMA out.
    png_fixed_point Gamma = 0;
    bool Srgb = false;
    // Optional rather than zero for "none", because PNG_RESOLUTION_UNKNOWN is itself 0 and has to
    // be distinguishable from a file without pHYs.
    std::optional<int> PhysUnit;
};

// Write callback for libpng, which hands the file over in many small pieces. The io pointer is the
// QByteArray that MakePng registered, so that array must outlive the write struct.
void AppendToVector(png_structp png, png_bytep data, std::size_t size)
{
    auto *out = static_cast<QByteArray *>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char *>(data), qsizetype(size));
}

// Encodes the fixture in memory with libpng. Each optional chunk is set on the info struct
// beforehand, because png_write_info puts them out ahead of the image data.
QByteArray MakePng(const TPngFixture &f)
{
    QByteArray out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, AppendToVector, nullptr);
    // The header goes in first: libpng reads the colour type and depth from it when it checks the
    // palette size.
    png_set_IHDR(png, info, png_uint_32(f.Width), png_uint_32(f.Height), f.Depth, f.ColorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!f.Palette.empty())
        png_set_PLTE(png, info, f.Palette.data(), int(f.Palette.size()));
    // tRNS has two forms: an alpha table for palette images, one transparent colour for grey and
    // RGB. The form that is not in use is passed as null, with a count of 0 for the table.
    if (!f.PaletteAlpha.empty() || f.TransparentColour) {
        png_color_16 colour = f.TransparentColour.value_or(png_color_16{});
        png_set_tRNS(png, info, f.PaletteAlpha.empty() ? nullptr : f.PaletteAlpha.data(), int(f.PaletteAlpha.size()),
                     f.TransparentColour ? &colour : nullptr);
    }
    if (f.Background) {
        png_color_16 bg = *f.Background;
        png_set_bKGD(png, info, &bg);
    }
    if (f.Gamma != 0)
        png_set_gAMA_fixed(png, info, f.Gamma);
    if (f.Srgb)
        png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    // The two axes differ, so a reader that swaps them is noticed.
    if (f.PhysUnit)
        png_set_pHYs(png, info, 3780, 2835, *f.PhysUnit);
    png_write_info(png, info);
    // Palette and plain grey images both fall through to one sample per pixel.
    const int channels = f.ColorType == PNG_COLOR_TYPE_RGB ? 3
        : f.ColorType == PNG_COLOR_TYPE_RGB_ALPHA          ? 4
        : f.ColorType == PNG_COLOR_TYPE_GRAY_ALPHA         ? 2
                                                           : 1;
    // Rounds the row up to whole bytes: 3 pixels of 4 bits are 12 bits, (12 + 7) / 8 = 2 bytes,
    // with the last half byte unused.
    const std::size_t rowBytes = (std::size_t(f.Width) * channels * f.Depth + 7) / 8;
    // The loop below takes rowBytes from Samples for each row, so a fixture must supply exactly
    // that much, padding bits included.
    EXPECT_EQ(f.Samples.size(), rowBytes * std::size_t(f.Height));
    for (int y = 0; y < f.Height; ++y)
        png_write_row(png, const_cast<png_bytep>(f.Samples.data() + rowBytes * std::size_t(y)));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Chunk type -> data of the first chunk of that type, and the order seen.
struct TChunks {
    // emplace leaves an existing key alone, which is why a repeated type such as IDAT keeps the
    // data of its first chunk.
    std::map<std::string, QByteArray> First;
    std::vector<std::string> Order;
};

// Walks the chunk list without libpng, so the writer is checked against the bytes in the file and
// not against the library's view of them. Checksums are not compared.
TChunks ReadChunks(const QByteArray &file)
{
    TChunks chunks;
    // The chunks start after the 8-byte signature.
    int at = 8;
    // A length and a type take 8 bytes. After IEND, at equals the file size and the loop ends.
    while (at + 8 <= file.size()) {
        const int length = int(BeU32(file, at));
        const std::string type = file.mid(at + 4, 4).toStdString();
        chunks.Order.push_back(type);
        chunks.First.emplace(type, file.mid(at + 8, length));
        // Length, type and checksum are 4 bytes each around the data; the length field counts the
        // data alone. A 13-byte IHDR therefore moves at from 8 to 33.
        at += 12 + length;
    }
    return chunks;
}

// A file whose IHDR carries the given depth and colour type (CRC valid).
QByteArray PngWithHeader(int depth, int colorType)
{
    // Built by hand because libpng refuses to write the illegal combinations the tests need. The
    // type is put in front of the data here since a chunk's checksum covers both, but not the
    // length.
    QByteArray ihdr("IHDR");
    TBytes body;
    // Thirteen bytes: width 1 and height 1 as big-endian 32-bit numbers, depth, colour type, then
    // zero for compression, filter and interlace method.
    body.U8(0).U8(0).U8(0).U8(1).U8(0).U8(0).U8(0).U8(1).U8(unsigned(depth)).U8(unsigned(colorType)).U8(0).U8(0).U8(0);
    ihdr += body.Data;
    // A correct checksum lets a reader get as far as judging the depth and colour type instead of
    // stopping at a damaged chunk.
    const uLong crc = crc32(0, reinterpret_cast<const Bytef *>(ihdr.constData()), uInt(ihdr.size()));
    QByteArray file("\x89PNG\r\n\x1a\n", 8);
    // The size is given explicitly because the literal starts with zero bytes, which would
    // otherwise end it. 0x0D is the 13 bytes of data.
    file += QByteArray("\0\0\0\x0D", 4) + ihdr;
    // Most significant byte first. Starting from a QByteArray makes each + append a character
    // rather than add integers.
    file += QByteArray(1, char(crc >> 24)) + char(crc >> 16) + char(crc >> 8) + char(crc);
    return file;
}

// Checks the written file twice: chunk by chunk through ReadChunks, then by loading it again. The
// second part alone would miss a mistake that writer and reader share.
TEST(CodecPng, EveryFormatIsWrittenInterlacedWithGammaAndResolutionAndReadsBackIdentical)
{
    const struct {
        TPixelFormat format;
        int depth;
        int colorType;
    } rows[] = {
        {ifBlackWhite, 1, PNG_COLOR_TYPE_GRAY}, {ifGray16, 4, PNG_COLOR_TYPE_GRAY},
        {ifGray256, 8, PNG_COLOR_TYPE_GRAY},    {ifColor16, 4, PNG_COLOR_TYPE_PALETTE},
        {ifColor256, 8, PNG_COLOR_TYPE_PALETTE}, {ifTrueColor, 8, PNG_COLOR_TYPE_RGB},
    };
    QTemporaryDir dir;
    for (const auto &row : rows) {
        SCOPED_TRACE(FormatName(row.format));
        // A width of 19 fills no whole number of bytes at 1 bit (2 bytes and 3 bits) or at 4 bits
        // (9 and a half), so the handling of partly used bytes is exercised too.
        TRasterImage image = PatternImage(19, 11, row.format);
        image.SetDpi(96, 300);
        const QString path = dir.filePath(QStringLiteral("out.png"));
        SavePngFile(image, path);

        const TChunks chunks = ReadChunks(ReadBytes(path));
        const QByteArray ihdr = chunks.First.at("IHDR");
        // In the IHDR data, width and height take bytes 0 to 7, depth is byte 8, colour type byte
        // 9 and interlace method byte 12.
        EXPECT_EQ(int(std::uint8_t(ihdr[8])), row.depth);
        EXPECT_EQ(int(std::uint8_t(ihdr[9])), row.colorType);
        EXPECT_EQ(int(std::uint8_t(ihdr[12])), PNG_INTERLACE_ADAM7);
        // 50000 is a file gamma of 0.5. Against the display gamma of 2.0 used in decoding the
        // product is 1, so reading back changes no sample.
        EXPECT_EQ(BeU32(chunks.First.at("gAMA"), 0), 50000u);
        const QByteArray phys = chunks.First.at("pHYs");
        EXPECT_EQ(BeU32(phys, 0), 3780u); // rnd(96 / 0.0254)
        EXPECT_EQ(BeU32(phys, 4), 11811u); // rnd(300 / 0.0254)
        // Unit 1 is the metre, the one unit for which the decoder takes over a resolution.
        EXPECT_EQ(int(phys[8]), 1);
        EXPECT_EQ(chunks.First.count("PLTE"), row.colorType == PNG_COLOR_TYPE_PALETTE ? 1u : 0u);
        if (row.colorType == PNG_COLOR_TYPE_PALETTE) {
            EXPECT_EQ(chunks.First.at("PLTE").size(), qsizetype(image.Palette().size() * 3));
        }
        for (const char *absent : {"bKGD", "tRNS", "tEXt", "zTXt", "iTXt", "sRGB"})
            EXPECT_EQ(chunks.First.count(absent), 0u) << absent;

        TRasterImage back;
        LoadPngFile(path, back);
        EXPECT_EQ(back.PixelFormat(), row.format);
        EXPECT_TRUE(back == image);
    }
}

// A grey or two-colour format can carry a palette that a plain grey PNG cannot express. The
// colours must survive, even where the format read back is a different one.
TEST(CodecPng, GreyFormatsWithOtherPalettesKeepTheirColours)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.png"));
    // Sixteen equal greys are not the standard ramp, so that image returns as ifColor16.
    // Two-colour images stay ifBlackWhite whatever their two colours are.
    const struct {
        const char *name;
        TPixelFormat format;
        std::vector<TPixelRGB> palette;
        TPixelFormat readBack;
    } rows[] = {
        {"white on red two-colour", ifBlackWhite, {0xFF0000, 0xFFFFFF}, ifBlackWhite},
        {"inverted black and white", ifBlackWhite, {0xFFFFFF, 0x000000}, ifBlackWhite},
        {"sixteen greys, brighter", ifGray16, std::vector<TPixelRGB>(16, 0x808080), ifColor16},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        TRasterImage image = PatternImage(9, 3, row.format);
        image.SetPalette(row.palette);
        SavePngFile(image, path);
        TRasterImage back;
        LoadPngFile(path, back);
        EXPECT_EQ(back.PixelFormat(), row.readBack);
        // Colours are compared pixel by pixel, since the format and so the image as a whole may
        // differ after the round trip.
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 9; ++x)
                EXPECT_EQ(back.GetPixel(x, y), image.GetPixel(x, y)) << x << "," << y;
    }
}

// One decoding case. The length of pixels doubles as the expected width, and alpha is either empty
// or has one value per pixel.
struct DecodeRow {
    const char *name;
    TPngFixture fixture;
    TPixelFormat format;
    std::vector<TPixelRGB> pixels; // row 0, left to right
    std::vector<int> alpha = {};   // row 0's transparency plane; empty: the image has none
};

// Builds one small file per colour type, decodes it and compares format, colours and transparency
// plane. The fixtures come first; some are altered copies of others, so a change to rgba,
// greyAlpha or paletteAlpha reaches the opaque or unused variants as well.
TEST(CodecPng, DecodesColourTypesTransparencyAndDepths)
{
    auto rgba = [] {
        TPngFixture f;
        f.Width = 3;
        f.ColorType = PNG_COLOR_TYPE_RGB_ALPHA;
        // One colour at three alphas: opaque, fully transparent and 51, a fifth of 255. Any mixing
        // would show: red 200 scaled by 51 / 255 would come out as 40.
        f.Samples = {200, 100, 50, 255, /**/ 200, 100, 50, 0, /**/ 200, 100, 50, 51};
        return f;
    };
    TPngFixture rgbaOnBlue = rgba();
    // Blue occurs in none of the pixels, so composing onto the background would turn the
    // transparent pixel into 0, 0, 255.
    rgbaOnBlue.Background = png_color_16{0, 0, 0, 255, 0};

    TPngFixture greyAlpha;
    greyAlpha.Width = 2;
    greyAlpha.ColorType = PNG_COLOR_TYPE_GRAY_ALPHA;
    greyAlpha.Samples = {90, 255, 90, 0};

    TPngFixture deep;
    deep.Width = 2;
    deep.Depth = 16;
    // Both bytes of each 16-bit sample are equal, 0xABAB being 0xAB * 257, so dropping the low
    // byte and rounding give the same 8-bit value.
    deep.Samples = {0xAB, 0xAB, 0x12, 0x12, 0xFF, 0xFF, /**/ 0, 0, 0x80, 0x80, 0x01, 0x01};

    TPngFixture onePalette;
    onePalette.Width = 3;
    onePalette.Depth = 1;
    onePalette.ColorType = PNG_COLOR_TYPE_PALETTE;
    onePalette.Palette = {{255, 0, 0}, {0, 255, 0}};
    onePalette.Samples = {0x40}; // 0, 1, 0

    TPngFixture twoGrey;
    twoGrey.Width = 4;
    twoGrey.Depth = 2;
    twoGrey.ColorType = PNG_COLOR_TYPE_GRAY;
    // 0x1B is 00 01 10 11 in binary. Spread over 0 to 255 the steps are 85, which gives 0, 0x55,
    // 0xAA and 0xFF.
    twoGrey.Samples = {0x1B}; // 0, 1, 2, 3

    TPngFixture oneGreyTransparent;
    oneGreyTransparent.Width = 2;
    oneGreyTransparent.Depth = 1;
    oneGreyTransparent.ColorType = PNG_COLOR_TYPE_GRAY;
    oneGreyTransparent.Samples = {0x40}; // 0, 1
    oneGreyTransparent.TransparentColour = png_color_16{0, 0, 0, 0, 1};

    TPngFixture fourPaletteAlpha;
    fourPaletteAlpha.Width = 3;
    fourPaletteAlpha.Depth = 4;
    fourPaletteAlpha.ColorType = PNG_COLOR_TYPE_PALETTE;
    fourPaletteAlpha.Palette = {{10, 20, 30}, {255, 255, 255}, {0, 0, 200}};
    // Covers entries 0 and 1 of three; entry 2 is opaque by default, hence the expected alphas
    // 255, 0, 255.
    fourPaletteAlpha.PaletteAlpha = {255, 0};
    fourPaletteAlpha.Background = png_color_16{2, 0, 0, 0, 0};
    fourPaletteAlpha.Samples = {0x01, 0x20}; // 0, 1, 2
    fourPaletteAlpha.Srgb = true;

    TPngFixture eightPalette;
    eightPalette.Width = 2;
    eightPalette.ColorType = PNG_COLOR_TYPE_PALETTE;
    eightPalette.Palette = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    eightPalette.Samples = {2, 1};

    TPngFixture rgbTransparent;
    rgbTransparent.Width = 2;
    rgbTransparent.Samples = {1, 2, 3, 9, 9, 9};
    // Matches the second pixel alone, so the plane must read 255, 0 while the colour 9, 9, 9 is
    // kept.
    rgbTransparent.TransparentColour = png_color_16{0, 9, 9, 9, 0};

    TPngFixture paletteAlpha;
    paletteAlpha.Width = 2;
    paletteAlpha.ColorType = PNG_COLOR_TYPE_PALETTE;
    paletteAlpha.Palette = {{200, 100, 50}, {1, 2, 3}};
    paletteAlpha.PaletteAlpha = {51};
    paletteAlpha.Samples = {0, 1};

    // Transparency is kept as stored: colours unmixed, alpha in the plane,
    // whatever bKGD says. A file that only could be transparent (every
    // pixel opaque, or no pixel on a transparent entry) reads as before.
    TPngFixture opaqueRgba = rgba();
    opaqueRgba.Samples = {200, 100, 50, 255, /**/ 1, 2, 3, 255, /**/ 9, 8, 7, 255};
    TPngFixture opaqueGreyAlpha = greyAlpha;
    opaqueGreyAlpha.Samples = {90, 255, 7, 255};
    TPngFixture opaqueGreyAlphaSrgb = opaqueGreyAlpha;
    opaqueGreyAlphaSrgb.Srgb = true;
    TPngFixture opaqueRgbaSrgb = opaqueRgba;
    opaqueRgbaSrgb.Srgb = true;
    TPngFixture paletteAlphaUnused = paletteAlpha;
    // Both pixels use entry 1, which has no alpha of its own. The translucent entry 0 stays unused
    // and the picture remains an ifColor256 image.
    paletteAlphaUnused.Samples = {1, 1};

    const DecodeRow rows[] = {
        {"RGBA keeps its alpha", rgba(), ifTrueColor, {PackRGB(200, 100, 50), PackRGB(200, 100, 50), PackRGB(200, 100, 50)},
         {255, 0, 51}},
        {"RGBA with a bKGD keeps its alpha too", rgbaOnBlue, ifTrueColor,
         {PackRGB(200, 100, 50), PackRGB(200, 100, 50), PackRGB(200, 100, 50)}, {255, 0, 51}},
        {"opaque RGBA: no plane", opaqueRgba, ifTrueColor, {PackRGB(200, 100, 50), PackRGB(1, 2, 3), PackRGB(9, 8, 7)}},
        {"palette alpha in true colour", paletteAlpha, ifTrueColor, {PackRGB(200, 100, 50), PackRGB(1, 2, 3)}, {51, 255}},
        {"palette alpha no pixel uses: the palette image", paletteAlphaUnused, ifColor256,
         {PackRGB(1, 2, 3), PackRGB(1, 2, 3)}},
        {"8-bit grey with alpha", greyAlpha, ifTrueColor, {PackRGB(90, 90, 90), PackRGB(90, 90, 90)}, {255, 0}},
        {"opaque 8-bit grey with alpha: grey", opaqueGreyAlpha, ifGray256, {PackRGB(90, 90, 90), PackRGB(7, 7, 7)}},
        {"opaque sRGB grey with alpha: grey", opaqueGreyAlphaSrgb, ifGray256, {PackRGB(90, 90, 90), PackRGB(7, 7, 7)}},
        {"opaque sRGB RGBA: no plane", opaqueRgbaSrgb, ifTrueColor, {PackRGB(200, 100, 50), PackRGB(1, 2, 3), PackRGB(9, 8, 7)}},
        {"16-bit RGB reduced", deep, ifTrueColor, {PackRGB(0xAB, 0x12, 0xFF), PackRGB(0, 0x80, 0x01)}},
        {"1-bit palette keeps the file's colours", onePalette, ifBlackWhite, {0xFF0000, 0x00FF00, 0xFF0000}},
        {"2-bit grey", twoGrey, ifGray16, {0, 0x555555, 0xAAAAAA, 0xFFFFFF}},
        {"1-bit grey, transparent white", oneGreyTransparent, ifTrueColor, {0, 0xFFFFFF}, {255, 0}},
        {"4-bit palette, transparent entry", fourPaletteAlpha, ifTrueColor,
         {PackRGB(10, 20, 30), PackRGB(255, 255, 255), PackRGB(0, 0, 200)}, {255, 0, 255}},
        {"8-bit palette", eightPalette, ifColor256, {PackRGB(7, 8, 9), PackRGB(4, 5, 6)}},
        {"RGB with a transparent colour", rgbTransparent, ifTrueColor, {PackRGB(1, 2, 3), PackRGB(9, 9, 9)}, {255, 0}},
    };
    for (const DecodeRow &row : rows) {
        SCOPED_TRACE(row.name);
        TRasterImage image;
        // The asserts here leave the whole test at the first failure, so the pixel checks below do
        // not run on an image that was not decoded.
        ASSERT_EQ(ThrownText([&] { DecodePng(MakePng(row.fixture), image); }), "");
        ASSERT_EQ(image.PixelFormat(), row.format);
        ASSERT_EQ(image.Width(), int(row.pixels.size()));
        for (int x = 0; x < image.Width(); ++x) {
            // One level of slack per channel for libpng's 8-bit gamma tables.
            const TPixelRGB got = image.GetPixel(x, 0), want = row.pixels[std::size_t(x)];
            EXPECT_NEAR(RedOf(got), RedOf(want), 1.0) << "x " << x;
            EXPECT_NEAR(GreenOf(got), GreenOf(want), 1.0) << "x " << x;
            EXPECT_NEAR(BlueOf(got), BlueOf(want), 1.0) << "x " << x;
        }
        // Checked before the plane is read: AlphaLine is used just for rows that expect a plane,
        // as the loop below is empty for the others.
        ASSERT_EQ(image.HasAlpha(), !row.alpha.empty());
        for (int x = 0; x < int(row.alpha.size()); ++x)
            EXPECT_EQ(image.AlphaLine(0)[x], row.alpha[std::size_t(x)]) << "x " << x;
    }
}

TEST(CodecPng, GammaIsAppliedUnlessTheFileIsSrgbOrOfLowDepth)
{
    // Display gamma 2.0 against a file gamma of 1/2.2: samples darken by the
    // power 1 / (0.45455 * 2.0).
    const double expected128 = std::floor(255.0 * std::pow(128 / 255.0, 1.0 / (0.45455 * 2.0)) + 0.5);
    // expected128 works out at 119: 128 / 255 to the power 1.1 is about 0.4685, times 255 is
    // 119.5, and the image's tolerance of 1 keeps it well apart from 128. A gAMA of 0.5 gives the
    // exponent 1 and changes nothing. The 2-bit sample would drop from 170 to about 163 if gamma
    // were applied.
    const struct {
        const char *name;
        png_fixed_point gamma;
        bool srgb;
        int depth;
        std::uint8_t sample;
        double want;
    } rows[] = {
        {"gAMA 1/2.2", 45455, false, 8, 128, expected128},
        {"gAMA 1/2.2 with sRGB", 45455, true, 8, 128, 128},
        {"no gAMA", 0, false, 8, 128, 128},
        {"gAMA 0.5", 50000, false, 8, 128, 128},
        {"2-bit grey with gAMA 1/2.2", 45455, false, 2, 0x80, 170}, // sample 2 of 3
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        TPngFixture f;
        f.ColorType = PNG_COLOR_TYPE_GRAY;
        f.Depth = row.depth;
        f.Gamma = row.gamma;
        f.Srgb = row.srgb;
        f.Samples = {row.sample};
        TRasterImage image;
        DecodePng(MakePng(f), image);
        // The file is grey, so one channel is enough.
        EXPECT_NEAR(double(RedOf(image.GetPixel(0, 0))), row.want, 1.0);
    }
}

// A pHYs chunk with an unknown unit states just the pixel's aspect ratio, so it must yield no
// resolution.
TEST(CodecPng, ResolutionComesFromMetrePhysOnly)
{
    const struct {
        const char *name;
        std::optional<int> unit;
        int ppmX, ppmY;
    } rows[] = {
        {"metre", PNG_RESOLUTION_METER, 3780, 2835},
        {"unknown unit", PNG_RESOLUTION_UNKNOWN, 0, 0},
        {"no pHYs", std::nullopt, 0, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        TPngFixture f;
        f.Samples = {1, 2, 3};
        f.PhysUnit = row.unit;
        TRasterImage image(1, 1, ifTrueColor);
        // Starts from a resolution that no row expects. The zeros then prove that decoding resets
        // an old value and does not merely leave it.
        image.SetPpm(1, 1);
        DecodePng(MakePng(f), image);
        EXPECT_EQ(image.PpmX(), row.ppmX);
        EXPECT_EQ(image.PpmY(), row.ppmY);
    }
}

// Damaged files and files without image data get the general text, while an illegal depth or
// colour type in an intact header gets a specific one. In each case the caller's image must keep
// its format.
TEST(CodecPng, BrokenFilesGiveTheDecoderTexts)
{
    TPngFixture f;
    f.Width = 8;
    f.Height = 8;
    f.Samples.assign(8 * 8 * 3, 0);
    for (std::size_t i = 0; i < f.Samples.size(); ++i)
        f.Samples[i] = std::uint8_t(i * 37);
    const QByteArray good = MakePng(f);
    QByteArray badCrc = good;
    // The signature's 8 bytes and IHDR's 25 put IDAT at offset 33, with its type in bytes 37 to
    // 40. This turns the final T into 0x01, so neither the chunk name nor its checksum holds any
    // more.
    badCrc[40] = char(badCrc[40] ^ 0x55);
    // IEND carries no data and is exactly 12 bytes long, so cutting 12 bytes leaves all pixels in
    // place and the file must still be refused. Depth 3 exists for no colour type; 4 bits are
    // legal for grey but not RGB, and 16 bits are not legal for a palette.
    const struct {
        const char *name;
        QByteArray file;
        const char *text;
    } rows[] = {
        {"truncated in the image data", good.left(good.size() / 2 + 20), "PNG file is not valid or corrupted"},
        {"without the end chunk", good.left(good.size() - 12), "PNG file is not valid or corrupted"},
        {"damaged chunk", badCrc, "PNG file is not valid or corrupted"},
        {"not a PNG", QByteArray("GIF89a and then some more bytes here"), "PNG file is not valid or corrupted"},
        {"empty", QByteArray(), "PNG file is not valid or corrupted"},
        {"bit depth 3", PngWithHeader(3, PNG_COLOR_TYPE_GRAY), "Invalid bit depth"},
        {"RGB of 4 bits", PngWithHeader(4, PNG_COLOR_TYPE_RGB), "Invalid color type for bit depth"},
        {"palette of 16 bits", PngWithHeader(16, PNG_COLOR_TYPE_PALETTE), "Invalid color type for bit depth"},
        {"colour type 5", PngWithHeader(8, 5), "Invalid color type for bit depth"},
        {"header only", PngWithHeader(8, PNG_COLOR_TYPE_GRAY), "PNG file is not valid or corrupted"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // ifColor16 is a format none of these files would decode to, so an image replaced before
        // the failure would be noticed.
        TRasterImage image(2, 2, ifColor16);
        EXPECT_EQ(ThrownText([&] { DecodePng(row.file, image); }), row.text);
        EXPECT_EQ(image.PixelFormat(), ifColor16);
    }
}

} // namespace
