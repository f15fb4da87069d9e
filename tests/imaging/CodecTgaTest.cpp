// SPDX-License-Identifier: GPL-3.0-or-later
#include "CodecTestSupport.h"

#include "imaging/Codecs.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Builds Targa files byte by byte, runs them through DecodeTga and checks the pixels, the
// transparency plane and the error texts that come back. MakeTga writes an 18-byte header, a
// three-byte id, the colour map and the pixel bytes just as given, without checking that they
// agree, so a row can also describe a file whose header contradicts its data. Both tests walk a
// table of such files: the first expects decoded images, the second a thrown text and a target
// that kept its format.
QByteArray MakeTga(unsigned type, int width, int height, int depth, unsigned descriptor, const QByteArray &pixels,
                   int mapFirst = 0, int mapLength = 0, int mapBits = 0, const QByteArray &map = {})
{
    TBytes b;
    // The map flag follows mapLength, so a call that leaves out the map arguments produces a file
    // that declares no colour map.
    b.U8(3).U8(mapLength > 0 ? 1 : 0).U8(type).U16(unsigned(mapFirst)).U16(unsigned(mapLength)).U8(unsigned(mapBits));
    b.U16(0).U16(0).U16(unsigned(width)).U16(unsigned(height)).U8(unsigned(depth)).U8(descriptor);
    // The header announces three id bytes; a decoder that did not skip them would take these
    // letters for map or pixel data.
    b.Raw("abc"); // image id
    return b.Raw(map).Raw(pixels).Data;
}

// Flags in the descriptor byte. Its low four bits give the number of alpha bits per pixel, hence
// the 8 and the 1 in the alpha rows below.
constexpr unsigned kTopDown = 0x20;
constexpr unsigned kRightToLeft = 0x10;

TEST(CodecTga, DecodesEveryStorageKind)
{
    // With a first entry of 5, pixel value 6 selects entry 6 - 5 = 1, green, and value 5 selects
    // entry 0, red.
    const QByteArray map24("\x00\x00\xFF\x00\xFF\x00", 6); // red, green (B, G, R)
    // In the RLE rows a packet byte of 0x83 repeats one pixel 3 + 1 = 4 times, so in an image
    // three wide the red run fills row 0 and spills into row 1; 0x01 then announces two literal
    // pixels. One-row images list their row twice, since their first and last rows are the same.
    const struct {
        const char *name;
        QByteArray file;
        TPixelFormat format;
        int width, height;
        std::vector<TPixelRGB> topRowThenBottom; // row 0 left to right, then the last row
        std::vector<int> alpha = {};             // row 0's transparency plane; empty: none
    } rows[] = {
        {"24-bit, bottom-up", MakeTga(2, 2, 2, 24, 0, QByteArray("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C", 12)),
         ifTrueColor, 2, 2, {0x090807, 0x0C0B0A, 0x030201, 0x060504}},
        {"24-bit RLE, top-down, packets across rows",
         MakeTga(10, 3, 2, 24, kTopDown, QByteArray("\x83\x00\x00\xFF\x01\x00\xFF\x00\xFF\x00\x00", 11)),
         ifTrueColor, 3, 2, {0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000, 0x00FF00, 0x0000FF}},
        {"colour-mapped with first entry 5", MakeTga(1, 2, 1, 8, kTopDown, QByteArray("\x06\x05", 2), 5, 2, 24, map24),
         ifColor256, 2, 1, {0x00FF00, 0xFF0000, 0x00FF00, 0xFF0000}},
        {"grey RLE", MakeTga(11, 2, 2, 8, kTopDown, QByteArray("\x81\x10\x01\x20\x30", 5)), ifGray256, 2, 2,
         {0x101010, 0x101010, 0x202020, 0x303030}},
        {"16-bit", MakeTga(2, 1, 1, 16, 0, QByteArray("\x1F\x7C", 2)), ifTrueColor, 1, 1, {0xFF00FF, 0xFF00FF}},
        {"right to left", MakeTga(2, 2, 1, 24, kRightToLeft, QByteArray("\x01\x02\x03\x04\x05\x06", 6)), ifTrueColor, 2, 1,
         {0x060504, 0x030201, 0x060504, 0x030201}},
        {"32-bit alpha kept", MakeTga(2, 2, 1, 32, kTopDown | 8, QByteArray("\x10\x20\x30\xFF\x10\x20\x30\x00", 8)),
         ifTrueColor, 2, 1, {0x302010, 0x302010, 0x302010, 0x302010}, {255, 0}},
        {"16-bit alpha bit kept", MakeTga(2, 2, 1, 16, 1, QByteArray("\x1F\xFC\x1F\x00", 4)), ifTrueColor, 2, 1,
         {0xFF00FF, 0x0000FF, 0xFF00FF, 0x0000FF}, {255, 0}},
        {"32-bit with unused alpha stays opaque", MakeTga(2, 2, 1, 32, kTopDown | 8, QByteArray("\x10\x20\x30\x00\x10\x20\x30\x00", 8)),
         ifTrueColor, 2, 1, {0x302010, 0x302010, 0x302010, 0x302010}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        TRasterImage image;
        ASSERT_EQ(ThrownText([&] { DecodeTga(row.file, image); }), "");
        ASSERT_EQ(image.PixelFormat(), row.format);
        ASSERT_EQ(image.Width(), row.width);
        ASSERT_EQ(image.Height(), row.height);
        const int w = row.width;
        for (int x = 0; x < w; ++x) {
            EXPECT_EQ(image.GetPixel(x, 0), row.topRowThenBottom[std::size_t(x)]) << "top " << x;
            EXPECT_EQ(image.GetPixel(x, row.height - 1), row.topRowThenBottom[std::size_t(w + x)]) << "bottom " << x;
        }
        // Fatal on purpose of the loop below: AlphaLine is read only once the plane is known to
        // exist.
        ASSERT_EQ(image.HasAlpha(), !row.alpha.empty());
        for (int x = 0; x < int(row.alpha.size()); ++x)
            EXPECT_EQ(image.AlphaLine(0)[x], row.alpha[std::size_t(x)]) << "alpha " << x;
    }
}

TEST(CodecTga, BrokenFilesGiveClearTexts)
{
    // 18 header bytes, 3 id bytes and 12 pixel bytes make 33, so dropping one leaves the last
    // pixel incomplete, and the first 10 end before the width field.
    const QByteArray good = MakeTga(2, 2, 2, 24, 0, QByteArray(12, '\x44'));
    const struct {
        const char *name;
        QByteArray file;
        const char *text;
    } rows[] = {
        {"pixels cut off", good.left(good.size() - 1), "Invalid image format"},
        {"header cut off", good.left(10), "Invalid image format"},
        {"RLE cut off", MakeTga(10, 4, 1, 24, 0, QByteArray("\x83\x01\x02", 3)), "Invalid image format"},
        {"huge RLE claim in a tiny file", MakeTga(10, 65535, 65535, 24, 0, QByteArray("\xFF\x01\x02\x03", 4)),
         "Invalid image format"},
        {"unknown type", MakeTga(5, 1, 1, 24, 0, QByteArray(3, '\0')), "Invalid image format"},
        {"zero width", MakeTga(2, 0, 1, 24, 0, QByteArray(3, '\0')), "Invalid image format"},
        {"8-bit true colour", MakeTga(2, 1, 1, 8, 0, QByteArray(1, '\0')), "TGA image must be true color or 8 bit"},
        {"16-bit grey", MakeTga(3, 1, 1, 16, 0, QByteArray(2, '\0')), "TGA image must be true color or 8 bit"},
        {"colour-mapped without a map", MakeTga(1, 1, 1, 8, 0, QByteArray(1, '\0')), "TGA image must be true color or 8 bit"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // The target starts in a format that the decoding table never expects, so a decoder that
        // changed it before failing would show up below.
        TRasterImage image(1, 1, ifColor16);
        EXPECT_EQ(ThrownText([&] { DecodeTga(row.file, image); }), row.text);
        EXPECT_EQ(image.PixelFormat(), ifColor16);
    }
}

} // namespace
