// SPDX-License-Identifier: GPL-3.0-or-later
// Palette indices beyond a short palette read as black, and such images are
// written as PNG with the palette padded up to the highest index.
#include "CodecTestSupport.h"

#include "imaging/Codecs.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

// An 8-bit bitmap of 4 x 2 pixels whose palette has two colours (biClrUsed 2)
// while its pixels use indices up to 252.
QByteArray ShortPaletteBmp()
{
    const unsigned pixelOffset = 14 + 40 + 2 * 4;
    TBytes bmp;
    bmp.U8('B').U8('M').U32(pixelOffset + 8).U32(0).U32(pixelOffset);
    bmp.U32(40).U32(4).U32(2).U16(1).U16(8).U32(0).U32(8).U32(2835).U32(2835).U32(2).U32(0);
    bmp.U32(0x00FF0000).U32(0x0000FF00); // red, green (stored B G R 0)
    bmp.U8(0).U8(1).U8(252).U8(7);       // bottom row
    bmp.U8(1).U8(0).U8(2).U8(200);       // top row
    return bmp.Data;
}

} // namespace

TEST(PalettePadding, IndicesBeyondThePaletteReadBlackAndSaveAsPng)
{
    QTemporaryDir dir;
    TRasterImage image;
    DecodeBmp(ShortPaletteBmp(), image);
    ASSERT_EQ(image.PixelFormat(), ifColor256);
    EXPECT_EQ(image.GetPixel(0, 1), PackRGB(255, 0, 0));
    EXPECT_EQ(image.GetPixel(2, 1), 0u); // index 252
    EXPECT_EQ(image.GetPixel(3, 0), 0u); // index 200

    const QString path = dir.filePath(QStringLiteral("out.png"));
    EXPECT_EQ(ThrownText([&] { SavePngFile(image, path); }), "");
    TRasterImage back;
    LoadPngFile(path, back);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            EXPECT_EQ(back.GetPixel(x, y), image.GetPixel(x, y));
        }
}

TEST(PalettePadding, FourBitImageWithTwoEntries)
{
    QTemporaryDir dir;
    TRasterImage image(5, 1, ifColor16);
    image.SetPalette({PackRGB(1, 2, 3), PackRGB(250, 251, 252)});
    for (int x = 0; x < 5; ++x)
        image.SetIndex(x, 0, unsigned(x * 3)); // 0, 3, 6, 9, 12
    const QString path = dir.filePath(QStringLiteral("out.png"));
    EXPECT_EQ(ThrownText([&] { SavePngFile(image, path); }), "");
    TRasterImage back;
    LoadPngFile(path, back);
    EXPECT_EQ(back.GetPixel(0, 0), PackRGB(1, 2, 3));
    for (int x = 1; x < 5; ++x)
        EXPECT_EQ(back.GetPixel(x, 0), 0u) << x;
}
