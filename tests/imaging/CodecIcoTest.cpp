// SPDX-License-Identifier: GPL-3.0-or-later
#include "CodecTestSupport.h"

#include "imaging/Codecs.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One BMP-style icon entry: info header with doubled height, palette,
// colour rows bottom-up, then the AND mask rows bottom-up.
QByteArray BitmapEntry(int width, int height, int bits, const std::vector<TPixelRGB> &palette,
                       const QByteArray &colourRows, const QByteArray &maskRows)
{
    // Adds no padding of its own: both row arrays must already be filled up to multiples of 4
    // bytes, as the bitmap layout wants.
    TBytes b;
    // The height is doubled because the header counts colour and mask rows together: a 2 x 2 icon
    // says 4.
    b.U32(40).U32(std::uint32_t(width)).U32(std::uint32_t(height * 2)).U16(1).U16(unsigned(bits));
    b.U32(0).U32(std::uint32_t(colourRows.size() + maskRows.size())).U32(0).U32(0).U32(std::uint32_t(palette.size())).U32(0);
    // Palette entries are stored blue, green, red and a zero byte, the reverse of how TPixelRGB
    // reads in hex.
    for (TPixelRGB c : palette)
        b.U8(BlueOf(c)).U8(GreenOf(c)).U8(RedOf(c)).U8(0);
    return b.Raw(colourRows).Raw(maskRows).Data;
}

// Width, height and bits go into the directory only and data is stored as given, so a test can let
// the two disagree.
struct TIcoEntrySpec {
    int width, height, bits;
    QByteArray data;
};

QByteArray MakeIco(const std::vector<TIcoEntrySpec> &entries)
{
    TBytes b;
    b.U16(0).U16(1).U16(unsigned(entries.size()));
    // Image data starts after the 6-byte header and 16 bytes per directory entry, so with two
    // entries the first lies at 38.
    std::uint32_t offset = 6 + 16 * std::uint32_t(entries.size());
    for (const TIcoEntrySpec &e : entries) {
        // The directory has one byte per dimension; the mask turns 256 into 0, which is how the
        // format writes that size.
        b.U8(unsigned(e.width) & 0xFF).U8(unsigned(e.height) & 0xFF).U8(0).U8(0).U16(1).U16(unsigned(e.bits));
        b.U32(std::uint32_t(e.data.size())).U32(offset);
        offset += std::uint32_t(e.data.size());
    }
    // Must follow the directory's order, because the offsets above were summed in it.
    for (const TIcoEntrySpec &e : entries)
        b.Raw(e.data);
    return b.Data;
}

QByteArray PngBytes(const TRasterImage &image)
{
    // The directory is removed on return, after the file's bytes have been read.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("entry.png"));
    SavePngFile(image, path);
    return ReadBytes(path);
}

TEST(CodecIco, TheLargestEntryIsDecodedWhetherBitmapOrPng)
{
    TRasterImage big(4, 4, ifTrueColor);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            big.SetPixel(x, y, PackRGB(x * 60, y * 60, 99));
    // A 24-bit row of 2 pixels takes 6 bytes, padded to 8, so two rows need 16; the mask needs 4
    // bytes per row.
    const QByteArray smallBitmap =
        BitmapEntry(2, 2, 24, {}, QByteArray(16, '\x11'), QByteArray(8, '\0'));
    const QByteArray bigBitmap = BitmapEntry(4, 4, 24, {}, QByteArray(48, '\x22'), QByteArray(16, '\0'));

    // The last row lists the 1-bit entry first. Its pixels are all palette index 0, black, so
    // 0x111111 can only come from the 24-bit entry.
    const struct {
        const char *name;
        QByteArray file;
        int width;
        TPixelRGB corner; // bottom-right pixel
    } rows[] = {
        {"PNG entry is the largest", MakeIco({{2, 2, 24, smallBitmap}, {4, 4, 32, PngBytes(big)}}), 4, PackRGB(180, 180, 99)},
        {"bitmap entry is the largest", MakeIco({{2, 2, 24, smallBitmap}, {4, 4, 24, bigBitmap}}), 4, 0x222222},
        {"more bits win at equal size", MakeIco({{2, 2, 1, BitmapEntry(2, 2, 1, {0, 0xFFFFFF}, QByteArray(8, '\0'), QByteArray(8, '\0'))},
                                                 {2, 2, 24, smallBitmap}}), 2, 0x111111},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        TRasterImage image;
        ASSERT_EQ(ThrownText([&] { DecodeIco(row.file, image); }), "");
        EXPECT_EQ(image.PixelFormat(), ifTrueColor);
        ASSERT_EQ(image.Width(), row.width);
        EXPECT_EQ(image.GetPixel(row.width - 1, row.width - 1), row.corner);
    }
}

TEST(CodecIco, TransparentPartsKeepTheirAlpha)
{
    // 2 x 1 pixels; mask rows are 4 bytes each, bit 7 is the left pixel.
    const QByteArray maskRight = QByteArray("\x40\0\0\0", 4);
    // Bitmap bytes run blue, green, red: 01 02 03 becomes 0x030201. The mask byte 0x40 sets bit 6,
    // so only the right pixel turns transparent.
    const struct {
        const char *name;
        QByteArray entry;
        TPixelRGB left, right;
        std::vector<int> alpha; // empty: no plane
    } rows[] = {
        {"8-bit with mask", BitmapEntry(2, 1, 8, {0x0000FF, 0x00FF00}, QByteArray("\x01\x00\0\0", 4), maskRight),
         0x00FF00, 0x0000FF, {255, 0}},
        {"24-bit with mask", BitmapEntry(2, 1, 24, {}, QByteArray("\x01\x02\x03\x04\x05\x06\0\0", 8), maskRight),
         0x030201, 0x060504, {255, 0}},
        {"32-bit alpha, mask ignored", BitmapEntry(2, 1, 32, {}, QByteArray("\x32\x64\xC8\x33\x10\x20\x30\xFF", 8), maskRight),
         PackRGB(200, 100, 50), 0x302010, {0x33, 255}},
        {"32-bit without alpha uses the mask", BitmapEntry(2, 1, 32, {}, QByteArray("\x10\x20\x30\x00\x10\x20\x30\x00", 8), maskRight),
         0x302010, 0x302010, {255, 0}},
        {"mask cut off: shown whole", BitmapEntry(2, 1, 24, {}, QByteArray("\x01\x02\x03\x04\x05\x06\0\0", 8), QByteArray()),
         0x030201, 0x060504, {}},
        {"empty mask: opaque", BitmapEntry(2, 1, 24, {}, QByteArray("\x01\x02\x03\x04\x05\x06\0\0", 8), QByteArray(4, '\0')),
         0x030201, 0x060504, {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        TRasterImage image;
        // The directory says 24 bits for every row, so the 8-bit and 32-bit rows depend on the
        // depth in the entry's own header.
        ASSERT_EQ(ThrownText([&] { DecodeIco(MakeIco({{2, 1, 24, row.entry}}), image); }), "");
        EXPECT_EQ(image.GetPixel(0, 0), row.left);
        EXPECT_EQ(image.GetPixel(1, 0), row.right);
        // Stops the row on a mismatch, so that AlphaLine is not read without a plane.
        ASSERT_EQ(image.HasAlpha(), !row.alpha.empty());
        for (int x = 0; x < int(row.alpha.size()); ++x)
            EXPECT_EQ(image.AlphaLine(0)[x], row.alpha[std::size_t(x)]) << "x " << x;
    }
}

TEST(CodecIco, BrokenFilesGiveInvalidBitmap)
{
    const QByteArray entry = BitmapEntry(2, 1, 24, {}, QByteArray(8, '\x05'), QByteArray(4, '\0'));
    QByteArray outside = MakeIco({{2, 1, 24, entry}});
    // Byte 18 is the low byte of the first entry's offset (6 + 12). The offset grows from 22 to
    // 127, while the file has 22 + 52 = 74 bytes.
    outside[18] = char(0x7F); // entry offset far past the end
    // Cutting at 12 ends inside the directory entry, which runs to byte 22. Cutting the entry at
    // 44 leaves the 40-byte header and 4 of the 8 colour bytes.
    const struct {
        const char *name;
        QByteArray file;
    } rows[] = {
        {"garbage", QByteArray("definitely not an icon file")},
        {"no entries", TBytes().U16(0).U16(1).U16(0).Data},
        {"entry outside the file", outside},
        {"directory cut off", MakeIco({{2, 1, 24, entry}}).left(12)},
        {"entry pixels cut off", MakeIco({{2, 1, 24, entry.left(44)}})},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Starts in a format no icon here decodes to, so the last check shows that a failed decode
        // left the image alone.
        TRasterImage image(1, 1, ifGray16);
        EXPECT_EQ(ThrownText([&] { DecodeIco(row.file, image); }), "Invalid bitmap");
        EXPECT_EQ(image.PixelFormat(), ifGray16);
    }
}

} // namespace
