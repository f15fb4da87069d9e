// SPDX-License-Identifier: GPL-3.0-or-later
#include "CodecTestSupport.h"

#include "imaging/Codecs.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A bitmap file around a 40-byte info header (or `headerSize` bytes, the
// extra ones zero), with the pixel offset pointing right after the palette
// and `extra` (bit masks) between header and palette.
QByteArray MakeBmp(int width, int height, int bits, std::uint32_t compression, const std::vector<TPixelRGB> &palette,
                   const QByteArray &pixels, std::uint32_t headerSize = 40, const QByteArray &extra = {})
{
    // With a 40-byte header the masks lie outside it and push the palette and pixels back. For the
    // 5-6-5 file this gives 12 extra bytes and a pixel offset of 14 + 40 + 12 = 66. In a larger
    // header they are already counted in `headerSize`, so a V5 file starts its pixels at 14 + 124
    // = 138.
    const std::uint32_t extraOutside = headerSize > 40 ? 0 : std::uint32_t(extra.size());
    const std::uint32_t offset = 14 + headerSize + extraOutside + std::uint32_t(palette.size()) * 4;
    TBytes b;
    b.U8('B').U8('M').U32(offset + std::uint32_t(pixels.size())).U32(0).U32(offset);
    // The cast keeps a negative height as its two's complement pattern: -2 is stored as
    // 0xFFFFFFFE, which is how a bitmap says that its rows run top-down.
    b.U32(headerSize).U32(std::uint32_t(width)).U32(std::uint32_t(height)).U16(1).U16(unsigned(bits));
    // The two resolutions differ on purpose, so a decoder that swaps the axes is caught. The
    // colour count is the palette's real size, so a 4- or 8-bit file can carry fewer entries than
    // its depth allows.
    b.U32(compression).U32(std::uint32_t(pixels.size())).U32(2835).U32(3780).U32(std::uint32_t(palette.size())).U32(0);
    if (headerSize > 40) {
        // Masks sit inside the larger headers.
        QByteArray rest(int(headerSize) - 40, '\0');
        // Copies the masks to file offset 54, the place they also have after a 40-byte header.
        // Anything that does not fit into the rest of the header is dropped, and the remaining
        // bytes stay zero.
        for (int i = 0; i < extra.size() && i < rest.size(); ++i)
            rest[i] = extra[i];
        b.Raw(rest);
    } else {
        b.Raw(extra);
    }
    // Palette entries are stored blue first, with a fourth byte of zero.
    for (TPixelRGB c : palette)
        b.U8(BlueOf(c)).U8(GreenOf(c)).U8(RedOf(c)).U8(0);
    b.Raw(pixels);
    return b.Data;
}

// The three masks go in as 12 bytes, red first. Callers that need a fourth mask for alpha build
// their own 16 bytes.
QByteArray Masks(std::uint32_t r, std::uint32_t g, std::uint32_t b)
{
    return TBytes().U32(r).U32(g).U32(b).Data;
}

// Checks the bytes on disk before reading them back, because a writer and a reader that share the
// same mistake would still agree with each other.
TEST(CodecBmp, EveryFormatIsWrittenWithExactHeadersAndReadsBackIdentical)
{
    QTemporaryDir dir;
    for (TPixelFormat format : kCodecFormats) {
        SCOPED_TRACE(FormatName(format));
        // An odd width makes row padding matter: 13 true-colour pixels take 39 bytes, which the
        // format rounds up to 40.
        const int width = 13, height = 5;
        TRasterImage image = PatternImage(width, height, format);
        // Horizontal and vertical values differ, so offsets 38 and 42 below cannot be exchanged
        // unnoticed.
        image.SetPpm(3780, 2835);
        const QString path = dir.filePath(QStringLiteral("out.bmp"));
        SaveBmpFile(image, path);
        const QByteArray file = ReadBytes(path);

        // True-colour files carry no palette, so their pixels begin at 54, right after the 14-byte
        // file header and the 40-byte info header.
        const std::uint32_t entries = format == ifTrueColor ? 0 : std::uint32_t(image.Palette().size());
        const std::uint32_t stride = std::uint32_t(RowBytes(width, format));
        const std::uint32_t pixelBytes = stride * height;
        // The size has to be right before anything else is looked at, since the checks below read
        // at fixed offsets in these bytes.
        ASSERT_EQ(file.size(), qsizetype(54 + entries * 4 + pixelBytes));
        EXPECT_EQ(file.left(2), QByteArray("BM"));
        EXPECT_EQ(LeU32(file, 2), 54 + entries * 4 + pixelBytes);
        EXPECT_EQ(LeU32(file, 6), 0u);
        EXPECT_EQ(LeU32(file, 10), 54 + entries * 4);
        EXPECT_EQ(LeU32(file, 14), 40u);
        EXPECT_EQ(LeU32(file, 18), std::uint32_t(width));
        EXPECT_EQ(LeU32(file, 22), std::uint32_t(height));
        EXPECT_EQ(LeU16(file, 26), 1u);
        EXPECT_EQ(LeU16(file, 28), unsigned(BitsPerPixel(format)));
        EXPECT_EQ(LeU32(file, 30), 0u);
        EXPECT_EQ(LeU32(file, 34), pixelBytes);
        EXPECT_EQ(LeU32(file, 38), 3780u);
        EXPECT_EQ(LeU32(file, 42), 2835u);
        EXPECT_EQ(LeU32(file, 46), entries);
        EXPECT_EQ(LeU32(file, 50), 0u);
        // Entry 1 is a better witness than entry 0, because a palette shifted by one entry shows
        // there. The guard keeps true colour out, where offset 58 already holds pixels.
        if (entries > 1) {
            const TPixelRGB c = image.Palette()[1];
            EXPECT_EQ(LeU32(file, 54 + 4), c); // B, G, R, 0 little-endian is the packed colour
        }
        // Bottom-up: the first stored row is the image's last.
        EXPECT_EQ(file.mid(int(54 + entries * 4), int(stride)),
                  QByteArray(reinterpret_cast<const char *>(image.ScanLine(height - 1)), int(stride)));

        TRasterImage back;
        LoadBmpFile(path, back);
        EXPECT_TRUE(back == image);
        EXPECT_EQ(back.PixelFormat(), format);
    }
}

// One case of the decode table: a complete file in memory and what must come out of it. The listed
// pixels are samples, so a pixel that matters has to be named in the row.
struct DecodeRow {
    const char *name;
    QByteArray file;
    // Depths of 8 bits and less keep an indexed format here, while 16-, 24- and 32-bit files
    // become true colour.
    TPixelFormat format;
    int width, height;
    // pixels to check: x, y (top-down) and colour
    std::vector<std::tuple<int, int, TPixelRGB>> pixels;
};

TEST(CodecBmp, DecodesTheCommonVariants)
{
    // Indices 0 to 3 are black, red, green and blue, so a wrong index in the run-length rows shows
    // as a plainly different colour.
    const std::vector<TPixelRGB> pal4 = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
    // The byte strings are given with their length because they contain zeros, at which a plain C
    // string would end. In the 5-6-5 row, 0x8410 holds 16 of 31 in red and blue and 32 of 63 in
    // green, which scale to 132, 130, 132. In the RLE8 row, the pixels skipped by the delta or
    // left after the end mark must read as index 0.
    const DecodeRow rows[] = {
        {"24-bit top-down", MakeBmp(2, -2, 24, 0, {}, QByteArray("\x01\x02\x03\x04\x05\x06\0\0\x07\x08\x09\x0A\x0B\x0C\0\0", 16)),
         ifTrueColor, 2, 2, {{0, 0, 0x030201}, {1, 0, 0x060504}, {0, 1, 0x090807}, {1, 1, 0x0C0B0A}}},
        {"24-bit bottom-up", MakeBmp(1, 2, 24, 0, {}, QByteArray("\x01\x02\x03\0\x04\x05\x06\0", 8)),
         ifTrueColor, 1, 2, {{0, 0, 0x060504}, {0, 1, 0x030201}}},
        // RLE8: row 0 (bottom): run of 3 x index 1, then absolute 2, 3, 1 (padded);
        // end of line; row 1: delta right 2, one index 2; end of bitmap.
        {"RLE8", MakeBmp(6, 2, 8, 1, pal4, QByteArray("\x03\x01\x00\x03\x02\x03\x01\x00\x00\x00\x00\x02\x02\x00\x01\x02\x00\x01", 18)),
         ifColor256, 6, 2, {{0, 1, 0xFF0000}, {2, 1, 0xFF0000}, {3, 1, 0x00FF00}, {4, 1, 0x0000FF}, {5, 1, 0xFF0000},
                            {0, 0, 0x000000}, {2, 0, 0x00FF00}, {3, 0, 0x000000}}},
        // RLE4: run of 4 alternating 1,2; absolute 3 nibbles 3,0,1 (padded); end of bitmap.
        {"RLE4", MakeBmp(7, 1, 4, 2, pal4, QByteArray("\x04\x12\x00\x03\x30\x10\x00\x01", 8)),
         ifColor16, 7, 1, {{0, 0, 0xFF0000}, {1, 0, 0x00FF00}, {3, 0, 0x00FF00}, {4, 0, 0x0000FF},
                           {5, 0, 0x000000}, {6, 0, 0xFF0000}}},
        {"16-bit 5-5-5", MakeBmp(2, 1, 16, 0, {}, TBytes().U16(0x7C00).U16(0x001F).Data),
         ifTrueColor, 2, 1, {{0, 0, 0xFF0000}, {1, 0, 0x0000FF}}},
        {"16-bit bit fields 5-6-5", MakeBmp(2, 1, 16, 3, {}, TBytes().U16(0x07E0).U16(0x8410).Data, 40, Masks(0xF800, 0x07E0, 0x001F)),
         ifTrueColor, 2, 1, {{0, 0, 0x00FF00}, {1, 0, PackRGB(132, 130, 132)}}},
        {"32-bit", MakeBmp(1, 1, 32, 0, {}, QByteArray("\x11\x22\x33\xFF", 4)), ifTrueColor, 1, 1, {{0, 0, 0x332211}}},
        {"32-bit bit fields in a V5 header", MakeBmp(1, 1, 32, 3, {}, QByteArray("\x11\x22\x33\x44", 4), 124, Masks(0xFF, 0xFF00, 0xFF0000)),
         ifTrueColor, 1, 1, {{0, 0, 0x112233}}},
        {"1-bit keeps its palette", MakeBmp(3, 1, 1, 0, {0xFFFFFF, 0x123456}, QByteArray("\x40\0\0\0", 4)),
         ifBlackWhite, 3, 1, {{0, 0, 0xFFFFFF}, {1, 0, 0x123456}, {2, 0, 0xFFFFFF}}},
        {"8-bit colour palette", MakeBmp(1, 1, 8, 0, pal4, QByteArray("\x03\0\0\0", 4)), ifColor256, 1, 1, {{0, 0, 0x0000FF}}},
    };
    for (const DecodeRow &row : rows) {
        SCOPED_TRACE(row.name);
        TRasterImage image;
        // A refused file stops the test here, as the checks below would then describe an image
        // that was not decoded.
        ASSERT_EQ(ThrownText([&] { DecodeBmp(row.file, image); }), "");
        ASSERT_EQ(image.PixelFormat(), row.format);
        ASSERT_EQ(image.Width(), row.width);
        ASSERT_EQ(image.Height(), row.height);
        // These are the values `MakeBmp` writes into each header, horizontal first.
        EXPECT_EQ(image.PpmX(), 2835);
        EXPECT_EQ(image.PpmY(), 3780);
        for (const auto &[x, y, colour] : row.pixels)
            EXPECT_EQ(image.GetPixel(x, y), colour) << x << "," << y;
    }
}

// Bit fields that name an alpha channel (V4/V5 headers, ALPHABITFIELDS) fill
// the transparency plane; the reserved fourth byte of plain 32-bit rows
// does not, and neither does a named mask every pixel leaves at 0.
TEST(CodecBmp, AlphaMasksFillTheTransparencyPlane)
{
    // The masks are in file order: red, green, blue, alpha. The 40-byte case places these 16 bytes
    // after the header, the V5 cases inside it.
    const QByteArray masks = TBytes().U32(0xFF0000).U32(0xFF00).U32(0xFF).U32(0xFF000000).Data;
    // Two pixels in blue, green, red, alpha order. Their fourth bytes are 0x80 and 0xFF, hence the
    // expected 128 and 255.
    const QByteArray pixels("\x11\x22\x33\x80\x44\x55\x66\xFF", 8);
    // In the 16-bit row alpha is a single bit, which must spread to the full range: 0x7C00 has it
    // clear and gives 0, 0x801F has it set and gives 255. A channel that is 255 throughout leaves
    // no plane either, like one that is 0 throughout.
    const struct {
        const char *Name;
        QByteArray File;
        std::vector<int> Alpha; // empty: no plane
    } rows[] = {
        {"V5 header", MakeBmp(2, 1, 32, 3, {}, pixels, 124, masks), {128, 255}},
        {"ALPHABITFIELDS", MakeBmp(2, 1, 32, 6, {}, pixels, 40, masks), {128, 255}},
        {"16-bit 1-5-5-5 in a V4 header",
         MakeBmp(2, 1, 16, 3, {}, TBytes().U16(0x7C00).U16(0x801F).Data, 108,
                 TBytes().U32(0x7C00).U32(0x03E0).U32(0x001F).U32(0x8000).Data),
         {0, 255}},
        {"mask named, never used", MakeBmp(2, 1, 32, 3, {}, QByteArray("\x11\x22\x33\0\x44\x55\x66\0", 8), 124, masks), {}},
        {"every pixel opaque", MakeBmp(2, 1, 32, 3, {}, QByteArray("\x11\x22\x33\xFF\x44\x55\x66\xFF", 8), 124, masks), {}},
        {"plain 32-bit: the fourth byte is reserved", MakeBmp(2, 1, 32, 0, {}, pixels), {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Name);
        TRasterImage image;
        ASSERT_EQ(ThrownText([&] { DecodeBmp(row.File, image); }), "");
        ASSERT_EQ(image.Width(), 2);
        // The 16-bit row has colours of its own and is recognised by its name, so the name must
        // keep that text. The other rows share the same colour bytes, which must come out alike
        // whatever the fourth byte holds.
        if (std::string(row.Name).find("16-bit") == std::string::npos) {
            EXPECT_EQ(image.GetPixel(0, 0), 0x332211u);
            EXPECT_EQ(image.GetPixel(1, 0), 0x665544u);
        }
        // This must stop the test on a mismatch, because the loop below reads the alpha row. For
        // an empty list the loop does nothing.
        ASSERT_EQ(image.HasAlpha(), !row.Alpha.empty());
        for (int x = 0; x < int(row.Alpha.size()); ++x)
            EXPECT_EQ(image.AlphaLine(0)[x], row.Alpha[std::size_t(x)]) << x;
    }
}

TEST(CodecBmp, CoreHeaderIsRead)
{
    // 12-byte header: 16-bit width and height, palette entries of three bytes.
    TBytes b;
    // `MakeBmp` writes the fields of the 40-byte header, so this file is put together by hand.
    // Pixels start at 14 + 12 + 6 = 32 and the whole file has 36 bytes.
    b.U8('B').U8('M').U32(14 + 12 + 6 + 4).U32(0).U32(14 + 12 + 6);
    b.U32(12).U16(2).U16(1).U16(1).U16(1);
    b.U8(0).U8(0).U8(0).U8(0xFF).U8(0xFF).U8(0xFF); // black, white
    // 0x40 is binary 01000000: pixel 0 takes index 0 (black) and pixel 1 takes index 1 (white).
    // Three bytes pad the row to four.
    b.U8(0x40).U8(0).U8(0).U8(0);
    TRasterImage image;
    DecodeBmp(b.Data, image);
    EXPECT_EQ(image.PixelFormat(), ifBlackWhite);
    EXPECT_EQ(image.GetPixel(0, 0), 0u);
    EXPECT_EQ(image.GetPixel(1, 0), 0xFFFFFFu);
}

TEST(CodecBmp, GreyRampPalettesGiveGreyFormats)
{
    // A full ramp of 16 greys steps by 17, from 0 to 15 * 17 = 255. The second palette differs in
    // one blue value, 254 instead of 255, so a near match must still count as colour.
    std::vector<TPixelRGB> ramp16, almost16;
    for (unsigned i = 0; i < 16; ++i) {
        ramp16.push_back(PackRGB(i * 17, i * 17, i * 17));
        almost16.push_back(PackRGB(i * 17, i * 17, i == 15 ? 254 : i * 17));
    }
    TRasterImage image;
    DecodeBmp(MakeBmp(1, 1, 4, 0, ramp16, QByteArray(4, '\0')), image);
    EXPECT_EQ(image.PixelFormat(), ifGray16);
    // The same image is used again, so the format found by the first decode must be replaced and
    // not kept.
    DecodeBmp(MakeBmp(1, 1, 4, 0, almost16, QByteArray(4, '\0')), image);
    EXPECT_EQ(image.PixelFormat(), ifColor16);
}

TEST(CodecBmp, BrokenFilesGiveInvalidBitmapAndKeepTheImage)
{
    // Two rows of 6 bytes padded to 8 make 16 pixel bytes, 70 in the whole file. The damaged
    // variants below start from this one.
    const QByteArray good = MakeBmp(2, 2, 24, 0, {}, QByteArray(16, '\x7F'));
    QByteArray badMagic = good;
    badMagic[0] = 'X';
    QByteArray badHeader = good;
    // Byte 14 is the low byte of the header size, so the 40 becomes 20.
    badHeader[14] = 20;
    // Each row breaks one thing. The huge bitmap claims about 30 GB of pixels and brings 64 bytes.
    // The early-ending RLE stream fills two pixels of the first row, ends the line and has no end
    // mark. The cut palette loses the last two of its 62 bytes.
    const struct {
        const char *name;
        QByteArray file;
    } rows[] = {
        {"empty", QByteArray()},
        {"garbage", QByteArray("this is not a picture at all, just words")},
        {"wrong magic", badMagic},
        {"unknown header size", badHeader},
        {"truncated pixels", good.left(good.size() - 5)},
        {"truncated header", good.left(30)},
        {"huge claim in a tiny file", MakeBmp(100000, 100000, 24, 0, {}, QByteArray(64, '\0'))},
        {"zero width", MakeBmp(0, 1, 24, 0, {}, QByteArray(4, '\0'))},
        {"RLE stream ends early", MakeBmp(4, 2, 8, 1, {0, 0xFFFFFF}, QByteArray("\x02\x01\x00\x00", 4))},
        {"RLE8 with 4 bits", MakeBmp(4, 1, 4, 1, {0, 0xFFFFFF}, QByteArray("\x00\x01", 2))},
        {"embedded JPEG", MakeBmp(1, 1, 24, 4, {}, QByteArray(4, '\0'))},
        {"bit count 7", MakeBmp(1, 1, 7, 0, {}, QByteArray(4, '\0'))},
        {"palette cut off", MakeBmp(1, 1, 8, 0, {0, 0xFFFFFF}, QByteArray()).left(60)},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // None of the files describes a 3 x 3 grey picture, so a decoder that touches its target
        // before the whole file has proved good is caught here.
        TRasterImage image(3, 3, ifGray256);
        EXPECT_EQ(ThrownText([&] { DecodeBmp(row.file, image); }), "Invalid bitmap");
        EXPECT_EQ(image.Width(), 3);
        EXPECT_EQ(image.PixelFormat(), ifGray256);
    }
}

TEST(CodecBmp, FileErrorsCarryPathAndSystemText)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing.bmp"));
    TRasterImage image;
    EXPECT_EQ(ThrownText([&] { LoadBmpFile(missing, image); }),
              (missing + QStringLiteral(": No such file or directory")).toStdString());
    // The folder is not created beforehand, and saving must report that instead of making it.
    const QString intoMissingFolder = dir.filePath(QStringLiteral("nowhere/out.bmp"));
    EXPECT_EQ(ThrownText([&] { SaveBmpFile(TRasterImage(1, 1, ifTrueColor), intoMissingFolder); }),
              (intoMissingFolder + QStringLiteral(": No such file or directory")).toStdString());
}

} // namespace
