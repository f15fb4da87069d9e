// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/RasterImage.h"
#include "common/Error.h"

#include <gtest/gtest.h>

// Checks the raster image class on small images whose contents can be worked out by hand: row
// size, pixel and index access, cropping, the alpha plane, resolution, allocation limits and
// dithering. The tests share no state: those that need an image build their own, change it and
// read it back. Expected values come from plain arithmetic; 33 one-bit pixels, for instance, need
// 5 bytes and so take an 8-byte row.
TEST(RasterImage, RowsArePaddedToFourBytes)
{
    struct Row { int width; TPixelFormat format; std::size_t bytes; };
    const Row rows[] = {
        {1, ifBlackWhite, 4}, {33, ifBlackWhite, 8}, {9, ifGray16, 8}, {5, ifGray256, 8},
        {3, ifColor256, 4}, {1, ifTrueColor, 4}, {5, ifTrueColor, 16}, {4, ifTrueColor, 12},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.width);
        EXPECT_EQ(RowBytes(r.width, r.format), r.bytes);
    }
}

TEST(RasterImage, PixelsRoundTripInEveryFormat)
{
    for (TPixelFormat f : {ifBlackWhite, ifGray16, ifGray256, ifColor16, ifColor256, ifTrueColor}) {
        SCOPED_TRACE(int(f));
        TRasterImage img(13, 3, f);
        for (int x = 0; x < 13; ++x) {
            const TPixelRGB want = f == ifTrueColor ? PackRGB(x * 10, 255 - x, x * 3) : img.Palette()[x % img.Palette().size()];
            img.SetPixel(x, 1, want);
            EXPECT_EQ(img.GetPixel(x, 1), want) << x;
            // Row 0 is never written, so it must still read as the first palette entry, or black
            // in true colour; a write that strays into the row above shows here.
            EXPECT_EQ(img.GetPixel(x, 0), f == ifTrueColor ? 0u : img.Palette()[0]);
        }
    }
}

TEST(RasterImage, TrueColourBytesAreBlueGreenRed)
{
    TRasterImage img(2, 1, ifTrueColor);
    // Pixel 1 starts at byte 3, and its low byte 0x56 is the blue one, stored first.
    img.SetPixel(1, 0, 0x123456);
    EXPECT_EQ(img.ScanLine(0)[3], 0x56);
    EXPECT_EQ(img.ScanLine(0)[4], 0x34);
    EXPECT_EQ(img.ScanLine(0)[5], 0x12);
}

TEST(RasterImage, NearestEntryIsUsedForPaletteFormats)
{
    TRasterImage img(1, 1, ifGray16);
    img.SetPixel(0, 0, PackRGB(20, 20, 20)); // between 17 and 34: 17 is nearer
    EXPECT_EQ(img.GetIndex(0, 0), 1u);
    TRasterImage bw(1, 1, ifBlackWhite);
    bw.SetPixel(0, 0, PackRGB(200, 200, 100));
    EXPECT_EQ(bw.GetPixel(0, 0), 0xFFFFFFu);
}

TEST(RasterImage, CropKeepsTheInnerRectangle)
{
    for (TPixelFormat f : {ifBlackWhite, ifGray16, ifColor256, ifTrueColor}) {
        SCOPED_TRACE(int(f));
        TRasterImage img(10, 6, f);
        // The two resolutions differ so that a crop that swaps or resets them can be told apart.
        img.SetPpm(3780, 2835);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 10; ++x)
                if (f == ifTrueColor)
                    img.SetPixel(x, y, PackRGB(x, y, 0));
                else
                    img.SetIndex(x, y, unsigned(x + y) % 2);
        TRasterImage expected = img;
        // The arguments run top, left, bottom, right: 10 - 3 - 1 leaves 6 columns and 6 - 1 - 2
        // leaves 3 rows. A left cut of 3 is not on a byte boundary at one or four bits per pixel,
        // so the bits have to be shifted.
        img.Crop(1, 3, 2, 1);
        ASSERT_EQ(img.Width(), 6);
        ASSERT_EQ(img.Height(), 3);
        EXPECT_EQ(img.PpmX(), 3780);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 6; ++x)
                EXPECT_EQ(img.GetPixel(x, y), expected.GetPixel(x + 3, y + 1));
    }
}

// The transparency plane follows the pixels through a crop and counts in
// comparisons; a new allocation or a plane of opaque pixels only leaves none.
TEST(RasterImage, AlphaPlaneFollowsCropAndCountsInComparisons)
{
    TRasterImage img(5, 4, ifTrueColor);
    EXPECT_FALSE(img.HasAlpha());
    img.AllocateAlpha();
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            img.AlphaLine(y)[x] = std::uint8_t(10 * y + x);
    TRasterImage opaque(5, 4, ifTrueColor);
    EXPECT_FALSE(img == opaque);
    TRasterImage copy = img;
    EXPECT_TRUE(copy == img);
    // Cuts one row above, two columns on the left and one row below, so the new corner is old row
    // 1, column 2: alpha 10 * 1 + 2 = 12.
    copy.Crop(1, 2, 1, 0);
    ASSERT_TRUE(copy.HasAlpha());
    EXPECT_EQ(copy.AlphaLine(0)[0], 12);
    EXPECT_EQ(copy.AlphaLine(1)[2], 24);

    img.DropOpaqueAlpha();
    EXPECT_TRUE(img.HasAlpha());
    opaque.AllocateAlpha(255);
    opaque.DropOpaqueAlpha();
    EXPECT_FALSE(opaque.HasAlpha());
    img.Allocate(5, 4, ifTrueColor);
    EXPECT_FALSE(img.HasAlpha());
    // Palette images hold no plane.
    TRasterImage palette(3, 3, ifColor256);
    palette.AllocateAlpha();
    EXPECT_FALSE(palette.HasAlpha());
}

TEST(RasterImage, CropThatLeavesNothingIsRefused)
{
    TRasterImage img(4, 4, ifTrueColor);
    try {
        // Two rows off the top and two off the bottom of four leave a height of zero.
        img.Crop(2, 0, 2, 0);
        FAIL();
    } catch (const EBrimzel &e) {
        EXPECT_EQ(e.text(), "Invalid crop parameters");
    }
}

TEST(RasterImage, ResolutionIsReadAsWholeDpi)
{
    TRasterImage img;
    img.SetPpm(2835, 11811);
    // 11811 pixels per metre is 299.9994 dpi, so the value has to be rounded; cutting it off would
    // give 299.
    EXPECT_EQ(img.DpiX(), 72);
    EXPECT_EQ(img.DpiY(), 300);
    img.SetDpi(96, 0);
    EXPECT_EQ(img.PpmX(), 3780);
    EXPECT_EQ(img.DpiX(), 96);
}

TEST(RasterImage, AbsurdSizesFailWithAClearError)
{
    TRasterImage img;
    EXPECT_THROW(img.Allocate(1 << 30, 1 << 30, ifTrueColor), EBrimzel);
    EXPECT_TRUE(img.IsEmpty());
}

TEST(RasterImage, BlackWhiteDitherKeepsExtremesAndMixesGrey)
{
    TRasterImage img(16, 16, ifGray256);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            img.SetIndex(x, y, x < 4 ? 0 : x < 8 ? 255 : 128);
    img.ConvertToBlackWhite();
    ASSERT_EQ(img.PixelFormat(), ifBlackWhite);
    int whiteInGrey = 0;
    for (int y = 0; y < 16; ++y) {
        EXPECT_EQ(img.GetPixel(0, y), 0u);
        EXPECT_EQ(img.GetPixel(5, y), 0xFFFFFFu);
        for (int x = 8; x < 16; ++x)
            whiteInGrey += img.GetIndex(x, y);
    }
    // The grey area is 8 x 16 = 128 pixels at about half brightness, so about 64 of them should
    // have index 1.
    EXPECT_NEAR(whiteInGrey, 64, 8);
}
