// SPDX-License-Identifier: GPL-3.0-or-later
#include "watermark/WatermarkTransform.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Checks how TWatermarkTransform draws a picture onto an image, either in place with Apply or into
// a second image with ApplyOnDest. The tests fill small images with one colour, draw on them and
// compare single pixels. They cover the rounding of the blend, the transparent key colour,
// clipping at the edges, palette and black-and-white targets, and transparency planes on either
// side. The transform only points to its picture, so each test keeps the picture alive until the
// drawing is done.
TRasterImage Filled(int w, int h, TPixelRGB c, TPixelFormat format = ifTrueColor)
{
    TRasterImage img(w, h, format);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.SetPixel(x, y, c);
    return img;
}

// The argument is a channel value times a percentage, so 255 at 50 % comes in as 12750. An exact
// half goes to the even neighbour, and anything else to the nearest whole number.
TEST(DivRoundHalfEven100, HalvesGoToTheEvenNeighbour)
{
    EXPECT_EQ(DivRoundHalfEven100(12750), 128); // 127.5
    EXPECT_EQ(DivRoundHalfEven100(50), 0);      // 0.5
    EXPECT_EQ(DivRoundHalfEven100(150), 2);     // 1.5
    EXPECT_EQ(DivRoundHalfEven100(249), 2);
    EXPECT_EQ(DivRoundHalfEven100(251), 3);
}

TEST(WatermarkTransform, BlendsOnePixel)
{
    struct Row {
        const char *name;
        int opacity;
        TPixelRGB picture, image;
        bool keyed;
        TPixelRGB key;
        TPixelRGB expected;
    };
    // Picture and image are weighted and rounded separately, then added. White at 50 % gives
    // 127.5, rounded to 128, twice, and the sum of 256 has to be clamped. The key is compared with
    // the weighted picture colour: 1 at 40 % is 0.4 and rounds to 0, so it matches a black key,
    // and 4 at 50 % is 2.
    const Row rows[] = {
        {"50 % white on white: 128 + 128 clamps to 255", 50, 0xFFFFFF, 0xFFFFFF, false, 0, 0xFFFFFF},
        {"50 % mixes channel by channel", 50, 0xFF0000, 0x0000FF, false, 0, PackRGB(128, 0, 128)},
        {"opacity 0 leaves the image", 0, 0x123456, 0xA1B2C3, false, 0, 0xA1B2C3},
        {"opacity 100 copies the picture", 100, 0x123456, 0xA1B2C3, false, 0, 0x123456},
        {"above 100 counts as 100", 255, 0x123456, 0xA1B2C3, false, 0, 0x123456},
        {"30 %: round(76.5)=76 and round(178.5)=178", 30, PackRGB(255, 0, 0), PackRGB(0, 255, 0), false, 0,
         PackRGB(76, 178, 0)},
        {"key pixel is left out", 100, 0x00FF00, 0x333333, true, 0x00FF00, 0x333333},
        {"key black at 40 %: (1,1,1) becomes black and is left out", 40, 0x010101, 0x808080, true, 0,
         0x808080},
        {"key compares after premultiplying", 50, PackRGB(4, 4, 4), 0x808080, true, PackRGB(2, 2, 2), 0x808080},
        {"without the flag the key colour blends", 100, 0x00FF00, 0x333333, false, 0x00FF00, 0x00FF00},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TWatermarkPicture picture{Filled(1, 1, row.picture), row.keyed, row.key};
        TWatermarkTransform t;
        t.Opacity = std::uint8_t(row.opacity);
        t.Watermark = &picture;
        const TRasterImage source = Filled(1, 1, row.image);
        // The destination starts out empty, so ApplyOnDest has to give it size and content itself.
        TRasterImage dest;
        t.ApplyOnDest(source, dest);
        EXPECT_EQ(dest.GetPixel(0, 0), row.expected);
        // The source must come out unchanged, because the result goes to the destination only.
        EXPECT_EQ(source.GetPixel(0, 0), row.image);
    }
}

TEST(WatermarkTransform, DefaultsAndNoPicture)
{
    const TWatermarkTransform t;
    EXPECT_EQ(t.Opacity, 50);
    EXPECT_EQ(t.Watermark, nullptr);
    EXPECT_EQ(t.Position, QPoint(0, 0));
    const TRasterImage source = Filled(3, 2, 0x102030);
    TRasterImage dest;
    t.ApplyOnDest(source, dest);
    EXPECT_EQ(dest, source);
    // A picture without pixels counts the same as no picture: the destination is still filled with
    // a copy of the source.
    TWatermarkPicture empty;
    TWatermarkTransform withEmpty;
    withEmpty.Watermark = &empty;
    withEmpty.ApplyOnDest(source, dest);
    EXPECT_EQ(dest, source);
}

// Picture pixel (i, j) has value 1 + i + 10 j in red, so every touched image
// pixel tells which picture pixel landed on it.
TEST(WatermarkTransform, OnlyCoveredPixelsChange)
{
    struct Row {
        const char *name;
        QPoint position;
        int pictureWidth, pictureHeight;
    };
    // The rows cross each edge of the 6 x 5 image. {6, 0} starts exactly one column past the right
    // edge, and the last row uses the limits of int, where adding the picture size to the position
    // or subtracting the position could overflow.
    const Row rows[] = {
        {"inside", {1, 1}, 3, 2},        {"over the left and top edges", {-2, -1}, 4, 3},
        {"over the right and bottom", {4, 3}, 4, 4}, {"larger than the image", {-3, -3}, 12, 11},
        {"wholly outside", {6, 0}, 3, 3},  {"far outside", {INT_MIN, INT_MAX}, 3, 3},
    };
    const int W = 6, H = 5;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TWatermarkPicture picture;
        picture.Image.Allocate(row.pictureWidth, row.pictureHeight, ifTrueColor);
        // The largest picture reaches 1 + 11 + 10 * 10 = 112, which still fits in one channel.
        for (int j = 0; j < row.pictureHeight; ++j)
            for (int i = 0; i < row.pictureWidth; ++i)
                picture.Image.SetPixel(i, j, PackRGB(unsigned(1 + i + 10 * j), 0, 0));
        TWatermarkTransform t;
        // Full opacity copies the picture's pixels, so the expected values need no blending.
        t.Opacity = 100;
        t.Watermark = &picture;
        t.Position = row.position;
        TRasterImage img = Filled(W, H, 0x0000FF);
        t.Apply(img);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                // Worked out in 64 bits, because x - INT_MIN does not fit in an int.
                const long long i = (long long)x - row.position.x(), j = (long long)y - row.position.y();
                const bool covered = i >= 0 && j >= 0 && i < row.pictureWidth && j < row.pictureHeight;
                const TPixelRGB expected = covered ? PackRGB(unsigned(1 + i + 10 * j), 0, 0) : 0x0000FF;
                ASSERT_EQ(img.GetPixel(x, y), expected) << x << "," << y;
            }
    }
}

TEST(WatermarkTransform, PaletteImagesGetTheNearestEntry)
{
    // Of the 16 palette colours, pure red is the nearest to (250, 10, 5). The picture is two
    // pixels wide, so the third pixel of the image must stay black.
    TWatermarkPicture picture{Filled(2, 1, PackRGB(250, 10, 5)), false, 0};
    TWatermarkTransform t;
    t.Opacity = 100;
    t.Watermark = &picture;
    TRasterImage img = Filled(3, 1, 0x000000, ifColor16);
    t.Apply(img);
    // Drawing must not turn the image into another pixel format.
    EXPECT_EQ(img.PixelFormat(), ifColor16);
    EXPECT_EQ(img.GetPixel(0, 0), 0xFF0000u);
    EXPECT_EQ(img.GetPixel(1, 0), 0xFF0000u);
    EXPECT_EQ(img.GetPixel(2, 0), 0x000000u);
}

TEST(WatermarkTransform, BlackAndWhiteImagesGetTheDitheredPicturesBlackPixels)
{
    // Left half black, right half white, and a mid grey column the dithering
    // splits; opacity plays no part.
    TWatermarkPicture picture;
    picture.Image.Allocate(5, 4, ifTrueColor);
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 5; ++i)
            picture.Image.SetPixel(i, j, i < 2 ? 0x000000 : (i == 2 ? 0x808080 : 0xFFFFFF));
    // The expected pattern comes from the same conversion, done on a copy so that the picture
    // itself stays in true colour for the transform.
    TRasterImage dithered = picture.Image;
    dithered.ConvertToBlackWhite();

    // Opacity 0 is included on purpose: on a black-and-white image the black pixels are drawn even
    // then.
    for (int opacity : {0, 40, 100}) {
        SCOPED_TRACE(opacity);
        TRasterImage img(7, 5, ifBlackWhite);
        // A checkerboard underneath shows which pixels were written.
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x)
                img.SetPixel(x, y, (x + y) % 2 ? 0xFFFFFF : 0x000000);
        const TRasterImage before = img;
        TWatermarkTransform t;
        t.Opacity = std::uint8_t(opacity);
        t.Watermark = &picture;
        t.Position = QPoint(1, 2); // bottom row of the picture falls off
        t.Apply(img);
        EXPECT_EQ(img.PixelFormat(), ifBlackWhite);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x) {
                const int i = x - 1, j = y - 2;
                // Only black pixels of the dithered picture are written. Its white pixels leave
                // the checkerboard visible, as do the places outside the picture.
                const bool black = i >= 0 && j >= 0 && i < 5 && j < 4 && dithered.GetPixel(i, j) == 0;
                EXPECT_EQ(img.GetPixel(x, y), black ? 0u : before.GetPixel(x, y)) << x << "," << y;
            }
    }
}

TEST(WatermarkTransform, KeyOnBlackAndWhiteImagesSkipsKeyPixels)
{
    // The whole picture has the key colour. Without the key its black pixels would turn the image
    // black, so an image that stays white shows that they were skipped.
    TWatermarkPicture picture{Filled(2, 2, 0x000000), true, 0x000000};
    TWatermarkTransform t;
    t.Watermark = &picture;
    TRasterImage img = Filled(2, 2, 0xFFFFFF, ifBlackWhite);
    t.Apply(img);
    EXPECT_EQ(img, Filled(2, 2, 0xFFFFFF, ifBlackWhite));
}

} // namespace

// A picture with a transparency plane: each pixel weighs opacity x alpha;
// transparent pixels leave the image as it is, opaque ones blend exactly
// as a picture without a plane does.
TEST(WatermarkTransform, PicturesWithAlphaBlendByOpacityTimesAlpha)
{
    // The values include both ends and their direct neighbours, where a shortcut for fully clear
    // or fully opaque pixels could reach too far.
    const int alphas[] = {0, 1, 64, 128, 254, 255};
    const TPixelRGB colour = PackRGB(250, 10, 128), under = PackRGB(20, 240, 100);
    for (const int opacity : {100, 50, 37}) {
        SCOPED_TRACE(opacity);
        TWatermarkPicture withAlpha{Filled(6, 1, colour), false, 0};
        withAlpha.Image.AllocateAlpha();
        for (int i = 0; i < 6; ++i)
            withAlpha.Image.AlphaLine(0)[i] = std::uint8_t(alphas[i]);
        // The same colour without a plane gives the reference for the pixel whose alpha is 255.
        const TWatermarkPicture plain{Filled(6, 1, colour), false, 0};
        TWatermarkTransform t;
        t.Opacity = std::uint8_t(opacity);
        const TRasterImage source = Filled(6, 1, under);
        TRasterImage blended, reference;
        t.Watermark = &withAlpha;
        t.ApplyOnDest(source, blended);
        t.Watermark = &plain;
        t.ApplyOnDest(source, reference);
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE(alphas[i]);
            const TPixelRGB got = blended.GetPixel(i, 0);
            // An opaque pixel is compared with the plain blend, not with the formula below. The
            // plain blend rounds its two parts separately, while the formula rounds once, so they
            // can differ by one.
            if (alphas[i] == 255) {
                EXPECT_EQ(got, reference.GetPixel(i, 0));
                continue;
            }
            // 25500 is 100 times 255, the product at full opacity and full alpha. Opacity 50 with
            // alpha 128 gives a weight of about 0.251, so red becomes 250 * 0.251 + 20 * 0.749,
            // rounded to 78.
            const double w = opacity * alphas[i] / 25500.0;
            const auto mix = [w](unsigned s, unsigned d) { return unsigned(std::lround(s * w + d * (1 - w))); };
            EXPECT_EQ(got, PackRGB(mix(RedOf(colour), RedOf(under)), mix(GreenOf(colour), GreenOf(under)),
                                   mix(BlueOf(colour), BlueOf(under))));
        }
        EXPECT_EQ(blended.GetPixel(0, 0), under); // fully transparent: untouched
        // The picture's plane only steers the blend. The source has none, so the result gets none
        // either.
        EXPECT_FALSE(blended.HasAlpha());
    }
}

// Onto an image that is itself transparent, the picture is laid over it:
// what it covers becomes as opaque as the two together.
TEST(WatermarkTransform, OntoTransparentImagesThePictureAddsItsCover)
{
    // The three pixels cover three cases: opaque on clear, clear on clear, and opaque on opaque.
    TWatermarkPicture picture{Filled(3, 1, PackRGB(200, 0, 0)), false, 0};
    picture.Image.AllocateAlpha();
    picture.Image.AlphaLine(0)[0] = 255;
    picture.Image.AlphaLine(0)[1] = 0;
    picture.Image.AlphaLine(0)[2] = 255;
    TRasterImage image = Filled(3, 1, PackRGB(0, 0, 200));
    // The image starts fully clear, and only its third pixel is then made opaque.
    image.AllocateAlpha(0);
    image.AlphaLine(0)[2] = 255;
    TWatermarkTransform t;
    t.Opacity = 100;
    t.Watermark = &picture;
    t.Apply(image);
    ASSERT_TRUE(image.HasAlpha());
    // The blue hidden under a clear pixel must not bleed into the result, so the picture's red
    // arrives unmixed.
    EXPECT_EQ(image.GetPixel(0, 0), PackRGB(200, 0, 0));
    EXPECT_EQ(image.AlphaLine(0)[0], 255);
    EXPECT_EQ(image.GetPixel(1, 0), PackRGB(0, 0, 200)); // nothing laid on it
    EXPECT_EQ(image.AlphaLine(0)[1], 0);
    EXPECT_EQ(image.GetPixel(2, 0), PackRGB(200, 0, 0));
    EXPECT_EQ(image.AlphaLine(0)[2], 255);
}
