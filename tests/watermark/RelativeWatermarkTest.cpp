// SPDX-License-Identifier: GPL-3.0-or-later
// Watermarks sized and placed relative to the image, and text drawn with an
// opacity, a shadow or an outline.
#include "watermark/DrawWatermark.h"
#include "watermark/TextEffects.h"
#include "watermark/WatermarkImageCache.h"
#include "watermark/WatermarkPosition.h"
#include "watermark/WatermarkScale.h"
#include "watermark/WatermarkStyleBytes.h"

#include <QCryptographicHash>
#include <QFont>
#include <QRect>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

// Flat grounds for the drawing tests. The grey sits mid-range, so both darker and lighter drawing
// shows up against it.
constexpr TPixelRGB kGrey = 0x808080;
constexpr TPixelRGB kBlack = 0x000000;

// Gives a single-coloured true-colour image, so that a pixel of another value afterwards must have
// been drawn.
TRasterImage Filled(int w, int h, TPixelRGB c)
{
    TRasterImage img(w, h, ifTrueColor);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.SetPixel(x, y, c);
    return img;
}

// A bold text style on which the tests build; fields not set here keep their defaults. `color` is
// a TColor with red in the low byte, so 0x0000FFFF is yellow, whereas TPixelRGB holds red in the
// high byte.
TWatermarkStyle Text(const char *text, TColor color = 0x00FFFFFF)
{
    TWatermarkStyle s;
    s.WatermarkType = wtText;
    s.Text.Assign(QString::fromUtf8(text));
    s.FontName.Assign(QStringLiteral("DejaVu Sans"));
    s.FontSize = 40;
    s.FontStyle = fsBold;
    s.TextColor = color;
    s.BackgroundTransparent = true;
    return s;
}

// The smallest rectangle holding every pixel for which `take` is true.
QRect BoxOf(const TRasterImage &img, const std::function<bool(TPixelRGB)> &take)
{
    // Starts as a null rectangle. Uniting with a null rectangle yields the other one, so the first
    // hit sets the box; with no hit the result stays empty, which callers can test.
    QRect box;
    for (int y = 0; y < img.Height(); ++y)
        for (int x = 0; x < img.Width(); ++x)
            if (take(img.GetPixel(x, y)))
                box |= QRect(x, y, 1, 1);
    return box;
}

// Compares exactly, so even a faint anti-aliased pixel counts, while drawing in the background
// colour itself goes unseen.
QRect ChangedBox(const TRasterImage &img, TPixelRGB background)
{
    return BoxOf(img, [&](TPixelRGB p) { return p != background; });
}

// Hashes row by row and takes only width x 3 bytes of each, which keeps padding at the row ends
// out of the digest. This fits images of three bytes a pixel; a separate alpha plane is not
// covered.
QByteArray Md5(const TRasterImage &img)
{
    QCryptographicHash hash(QCryptographicHash::Md5);
    for (int y = 0; y < img.Height(); ++y)
        hash.addData(QByteArrayView(reinterpret_cast<const char *>(img.ScanLine(y)), qsizetype(img.Width()) * 3));
    return hash.result().toHex();
}

// Checks three stages of one style against the same number: the computed target width, the
// measured text box and the ink really drawn.
TEST(RelativeWatermark, TextSpansTheSameShareOfSmallAndLargeOutputs)
{
    struct Row {
        const char *name;
        int width, height;
        std::int32_t scale; // tenths of a percent
        TWatermarkScaleReference of;
        int expected; // pixels across
    };
    // Shares are rounded to the nearest pixel: 40 % of the short side 427 is 170.8, so 171, and 40
    // % of 2667 is 1066.8, so 1067. A scale of 125 means 12.5 %, which is 125 px of 1000.
    const Row rows[] = {
        {"thumbnail, 25 % of the width", 640, 427, 250, srWidth, 160},
        {"large output, 25 % of the width", 4000, 2667, 250, srWidth, 1000},
        {"portrait thumbnail, 40 % of the short side", 427, 640, 400, srShortEdge, 171},
        {"large landscape, 40 % of the short side", 4000, 2667, 400, srShortEdge, 1067},
        {"a tenth of a percent counts", 1000, 800, 125, srWidth, 125},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TWatermarkStyle s = Text("Brimzel 2027");
        s.Scale = row.scale;
        s.ScaleReference = row.of;
        s.TextPositionPredefined = TpMiddle;
        // The target is plain arithmetic and must match exactly; only measured and drawn widths
        // get a tolerance.
        EXPECT_EQ(WatermarkTargetWidth(s, row.width, row.height), row.expected);
        const QSize box = MeasureWatermarkTextOn(s, s.Text.ToString(), row.width, row.height);
        // Glyph advances come in whole pixels: within 2 % (and a pixel).
        EXPECT_NEAR(box.width(), row.expected, row.expected / 50 + 1);
        // White text on black makes the soft edges of the letters count as ink too.
        TRasterImage img = Filled(row.width, row.height, kBlack);
        DrawWatermark(img, s, TWatermarkCacheUse::Keep);
        const QRect ink = ChangedBox(img, kBlack);
        // The letters' ink lies inside the box less the side bearings.
        EXPECT_NEAR(ink.width(), row.expected, row.expected / 12 + 2);
        // The allowance grows with the width: 10 px for a target of 160, 52 px for 1000.
        EXPECT_NEAR(ink.center().x(), row.width / 2, row.expected / 20 + 2);
    }
}

TEST(RelativeWatermark, PictureIsResampledToTheShareAndKeepsItsProportions)
{
    FreeWatermarkImageCache();
    // Placed in the cache directly, so no picture file has to be decoded. The cache outlives a
    // test, hence the emptying before and at the end.
    WatermarkImageCache::Put(TWatermarkPicture{Filled(100, 50, 0xFF0000), false, 0});
    struct Row {
        const char *name;
        int width, height;
        std::int32_t scale, margin;
        TWatermarkScaleReference of;
        QRect expected;
    };
    // A scale of 0 keeps the picture's own 100 x 50 size, while the margin is still taken from the
    // image: 5 % of 640 = 32 px. On the portrait both shares come from the short side 3000, giving
    // 600 px across and a 60 px margin.
    const Row rows[] = {
        // 20 % of 640 = 128 x 64; a 2 % margin = 13 px from the right and bottom.
        {"thumbnail", 640, 480, 200, 20, srWidth, QRect(640 - 13 - 128, 480 - 13 - 64, 128, 64)},
        {"large output", 4000, 3000, 200, 20, srWidth, QRect(4000 - 80 - 800, 3000 - 80 - 400, 800, 400)},
        {"portrait, short side", 3000, 4000, 200, 20, srShortEdge, QRect(3000 - 60 - 600, 4000 - 60 - 300, 600, 300)},
        {"own size with a margin", 640, 480, 0, 50, srWidth, QRect(640 - 32 - 100, 480 - 32 - 50, 100, 50)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TWatermarkStyle s;
        s.WatermarkType = wtImage;
        s.Image.Assign(QStringLiteral(__FILE__)); // an existing file; the cache holds the picture
        s.TextPositionPredefined = TpBottomRight;
        s.Scale = row.scale;
        s.Margin = row.margin;
        s.ScaleReference = row.of;
        TRasterImage img = Filled(row.width, row.height, kGrey);
        DrawWatermark(img, s, TWatermarkCacheUse::Keep);
        // Exact, without tolerance: size and place must both be right to the pixel, and the
        // outermost red pixels must differ from the grey.
        EXPECT_EQ(ChangedBox(img, kGrey), row.expected);
        // Lanczos-3 brings a flat colour back within a few steps of itself.
        const TPixelRGB inside = img.GetPixel(row.expected.center().x(), row.expected.center().y());
        // Red may lose a few steps in resampling, but the mask requires green and blue to be
        // exactly zero.
        EXPECT_GE(RedOf(inside), 0xF8u);
        EXPECT_EQ(inside & 0xFFFFu, 0u);
    }
    FreeWatermarkImageCache();
}

TEST(RelativeWatermark, ScaledPictureKeepsItsKeyColourOut)
{
    // A red square with a key-coloured (green) middle: scaled up, the middle
    // still lets the photo through.
    TRasterImage picture = Filled(20, 20, 0xFF0000);
    // The hole covers source pixels 6 to 13 on each axis. Enlarged five times it spans 30 to 69,
    // so (50, 50) falls well inside it.
    for (int y = 6; y < 14; ++y)
        for (int x = 6; x < 14; ++x)
            picture.SetPixel(x, y, 0x00FF00);
    FreeWatermarkImageCache();
    // The flag turns on the key colour given after it; the other tests pass false there.
    WatermarkImageCache::Put(TWatermarkPicture{picture, true, 0x00FF00});
    TWatermarkStyle s;
    s.WatermarkType = wtImage;
    s.Image.Assign(QStringLiteral(__FILE__));
    s.Scale = 500; // 50 % of 200 = 100 px
    TRasterImage img = Filled(200, 200, kGrey);
    DrawWatermark(img, s, TWatermarkCacheUse::Keep);
    EXPECT_EQ(img.GetPixel(50, 50), kGrey);
    // This pixel comes from the solid border and must be pure red, with no green mixed in from the
    // key colour.
    EXPECT_EQ(img.GetPixel(5, 5), 0xFF0000u);
    // Outside the 100 px picture, which lies in the top left corner, so the photo is untouched.
    EXPECT_EQ(img.GetPixel(150, 150), kGrey);
    FreeWatermarkImageCache();
}

TEST(RelativeWatermark, ScaledTransparentPictureGetsNoDarkFringe)
{
    // A white logo on a transparent ground that hides black, scaled down
    // and up: wherever it shows, it is white laid over the photo.
    TRasterImage picture = Filled(40, 40, 0);
    // Makes the whole picture transparent first; the loop then turns only the middle 20 x 20
    // square white and opaque. The hidden colour stays black, and a resampler that averaged
    // colours without regard to alpha would mix it into the edges.
    picture.AllocateAlpha(0);
    for (int y = 10; y < 30; ++y)
        for (int x = 10; x < 30; ++x) {
            picture.SetPixel(x, y, 0xFFFFFF);
            picture.AlphaLine(y)[x] = 255;
        }
    // One step down and one up from 40 px: 13 % of 200 is 26 px, 90 % is 180 px.
    for (const int scale : {130, 900}) {
        SCOPED_TRACE(scale);
        FreeWatermarkImageCache();
        // Put back on each pass, since the cache was just emptied; this also keeps a result scaled
        // for the previous size from being reused.
        WatermarkImageCache::Put(TWatermarkPicture{picture, false, 0});
        TWatermarkStyle s;
        s.WatermarkType = wtImage;
        s.Image.Assign(QStringLiteral(__FILE__));
        s.Scale = scale;
        // At full opacity the inside of the logo reaches pure white, which the count below looks
        // for.
        s.Opacity = 100;
        TRasterImage img = Filled(200, 200, kGrey);
        DrawWatermark(img, s, TWatermarkCacheUse::Keep);
        int white = 0, darker = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 200; ++x) {
                const TPixelRGB p = img.GetPixel(x, y);
                white += p == 0xFFFFFF;
                // White laid over 0x80 grey can only raise a channel, so one below 0x80 reveals
                // black that bled in.
                darker += RedOf(p) < 0x80 || GreenOf(p) < 0x80 || BlueOf(p) < 0x80;
            }
        // Without this the test would also pass if nothing were drawn.
        EXPECT_GT(white, 0);
        EXPECT_EQ(darker, 0);
    }
    FreeWatermarkImageCache();
}

// Calls the position function directly, with no drawing. The margin is one pixel distance used on
// both axes: with srWidth the 25 px taken from the width also apply from the top and bottom. A
// centred axis ignores it, as in (1000 - 100) / 2 = 450.
TEST(RelativeWatermark, MarginKeepsPredefinedPositionsOffTheEdges)
{
    struct Row {
        const char *name;
        TTextPositionType type;
        TTextPosition at;
        TWatermarkScaleReference of;
        QPoint expected;
    };
    // 1000 x 600 image, box 100 x 40, margin 2.5 %: 25 px of the width, 15 of the short side.
    const Row rows[] = {
        {"top left", tptPredefined, TpTopLeft, srWidth, QPoint(25, 25)},
        {"top right", tptPredefined, TpTopRight, srWidth, QPoint(1000 - 100 - 25, 25)},
        {"bottom middle stays centred across", tptPredefined, TpBottomMiddle, srWidth, QPoint(450, 600 - 40 - 25)},
        {"middle has no edge to keep off", tptPredefined, TpMiddle, srWidth, QPoint(450, 280)},
        {"middle left", tptPredefined, TpMiddleLeft, srShortEdge, QPoint(15, 280)},
        {"bottom right, short side", tptPredefined, TpBottomRight, srShortEdge, QPoint(1000 - 100 - 15, 600 - 40 - 15)},
        {"offsets keep their own distances", tptPersonalized, TpTopLeft, srWidth, QPoint(7, 9)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TWatermarkStyle s;
        s.Margin = 25;
        s.ScaleReference = row.of;
        s.TextPositionType = row.type;
        s.TextPositionPredefined = row.at;
        // Set for all rows but expected to matter only in the personalized one, where the margin
        // must not be added to 7 and 9.
        s.TextPositionPersonalized.HorizontalValue = 7;
        s.TextPositionPersonalized.VerticalValue = 9;
        EXPECT_EQ(GetWatermarkPosition(s, 1000, 600, 100, 40), row.expected);
    }
}

// The scale is held between 0 and 100 % and the margin between 0 and 50 %, so an out-of-range
// stored value still gives a usable size: at most 800 px and 400 px on an image 800 wide.
TEST(RelativeWatermark, StoredValuesOutsideTheRangesAreBounded)
{
    TWatermarkStyle s;
    s.Scale = 999999;
    s.Margin = -40;
    EXPECT_EQ(WatermarkTargetWidth(s, 800, 600), 800);
    EXPECT_EQ(WatermarkMarginPixels(s, 800, 600), 0);
    s.Margin = 999999;
    EXPECT_EQ(WatermarkMarginPixels(s, 800, 600), 400);
    s.Scale = -5;
    // A negative scale counts as 0, the value with which a picture keeps its own size.
    EXPECT_EQ(WatermarkTargetWidth(s, 800, 600), 0);
}

// A style that sets none of the added fields draws exactly what it drew
// before they existed (pinned pixels of the plain drawing paths).
TEST(RelativeWatermark, UnsetFieldsDrawAsBefore)
{
    FreeWatermarkImageCache();
    TRasterImage picture(9, 7, ifTrueColor);
    // The colour changes with both x and y, so a shifted, mirrored or resampled picture would
    // alter the digest. The largest products, 224 and 216, fit in a byte.
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x)
            picture.SetPixel(x, y, PackRGB(std::uint8_t(x * 28), std::uint8_t(y * 36), 200));
    WatermarkImageCache::Put(TWatermarkPicture{picture, false, 0});
    // Red text on a blue box, as TColor has red in the low byte.
    TWatermarkStyle onBox = Text("Ab 12", 0x000000FF);
    onBox.BackgroundTransparent = false;
    onBox.BackgroundColor = 0x00FF0000;
    onBox.TextPositionPredefined = TpBottomRight;
    TWatermarkStyle bare = Text("Ab 12");
    bare.TextPositionPredefined = TpMiddle;
    TWatermarkStyle image;
    image.WatermarkType = wtImage;
    image.Image.Assign(QStringLiteral(__FILE__));
    image.Opacity = 60;
    image.TextPositionPredefined = TpTopRight;
    struct Row {
        const char *name;
        TWatermarkStyle style;
        const char *md5;
    };
    // The digests cover all pixels of the result, so a change of a single channel step fails the
    // test. The two text rows also depend on how the font's glyphs are rendered.
    const Row rows[] = {
        {"text on its box", onBox, "b6f03d3d062295d89bdde03d849c8afa"},
        {"text alone", bare, "37be8b7871c393a542ba81b962b3e872"},
        {"picture", image, "4c08c9686d7085424582c8aebf7dc5db"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A style with the added fields unset must also keep its fixed encoded length.
        EXPECT_EQ(EncodeWatermarkStyle(row.style).size(), kWatermarkStyleBytes);
        TRasterImage img(160, 90, ifTrueColor);
        // A gradient shows whether the photo is preserved and blended correctly at each place. The
        // largest sum, 159 + 89 = 248, stays within a byte.
        for (int y = 0; y < 90; ++y)
            for (int x = 0; x < 160; ++x)
                img.SetPixel(x, y, PackRGB(std::uint8_t(x), std::uint8_t(y * 2), std::uint8_t(x + y)));
        DrawWatermark(img, row.style, TWatermarkCacheUse::Keep);
        EXPECT_EQ(Md5(img), QByteArray(row.md5));
    }
    FreeWatermarkImageCache();
}

// The expected colours are the weighted mean of drawing and photo. For white at 50 % that is (255
// + 100) / 2 = 177.5, so 0xB2; at 25 % it is 100 + 155 / 4 = 138.75, so 0x8B. The blue box at 50 %
// gives 50, 50 and 178, which is 0x3232B2.
TEST(TextEffects, OpacityBlendsTheTextWithThePhoto)
{
    struct Row {
        const char *name;
        int opacity;
        bool box;
        TPixelRGB letters; // the inside of a stroke
        TPixelRGB boxColour; // beside the letters, when there is a box
    };
    // White letters, a blue box, on a grey photo of (100, 100, 100).
    const Row rows[] = {
        {"opaque on the layer", 100, false, 0xFFFFFF, 0},
        {"half", 50, false, 0xB2B2B2, 0},
        {"a quarter", 25, false, 0x8B8B8B, 0},
        {"half, with its box", 50, true, 0xB2B2B2, 0x3232B2},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TWatermarkStyle s = Text("I");
        s.FontSize = 60;
        s.TextOpacity = row.opacity;
        s.TextEffects = row.opacity == 100 ? teShadow : 0; // the layer, with a shadow away from the stroke's middle
        s.BackgroundTransparent = !row.box;
        s.BackgroundColor = 0x00FF0000;
        const TPixelRGB photo = 0x646464;
        TRasterImage img = Filled(120, 120, photo);
        DrawWatermark(img, s, TWatermarkCacheUse::Keep);
        // Picks the letter by being a neutral grey brighter than 0x70. The photo (0x64) and its
        // shadowed parts are too dark, and the blended box is not neutral.
        const QRect ink =
            BoxOf(img, [](TPixelRGB p) { return RedOf(p) > 0x70 && BlueOf(p) == RedOf(p) && GreenOf(p) == RedOf(p); });
        // The centre of an empty rectangle would be meaningless, so the test stops here.
        ASSERT_FALSE(ink.isEmpty());
        // The middle of the stroke of the "I", away from its anti-aliased edges.
        const TPixelRGB middle = img.GetPixel(ink.center().x() - 2, ink.center().y());
        // Compares each channel separately with one step of leeway for rounding in the blend.
        for (int shift : {0, 8, 16})
            EXPECT_NEAR(int((middle >> shift) & 0xFF), int((row.letters >> shift) & 0xFF), 1);
        if (row.box) {
            // Near the corner of the box, clear of the letter, so only the box colour and the
            // photo are mixed here.
            const TPixelRGB beside = img.GetPixel(1, 1);
            for (int shift : {0, 8, 16})
                EXPECT_NEAR(int((beside >> shift) & 0xFF), int((row.boxColour >> shift) & 0xFF), 1);
        }
    }
}

// Draws the same text with and without effects on equal canvases. The plain drawing tells where
// the letters are, and the effect's edge is then expected at distances derived from its own
// geometry.
TEST(TextEffects, ShadowAndOutlineLieWhereExpectedInAContrastingColour)
{
    struct Row {
        const char *name;
        TColor text;
        std::uint8_t effects;
        TPixelRGB edge; // the colour of the shadow and outline
    };
    const Row rows[] = {
        {"white text, shadow", 0x00FFFFFF, teShadow, 0x000000},
        {"white text, outline", 0x00FFFFFF, teOutline, 0x000000},
        {"black text, outline", 0x00000000, teOutline, 0xFFFFFF},
        {"yellow text, both", 0x0000FFFF, teShadow | teOutline, 0x000000},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TWatermarkStyle plain = Text("Hello", row.text);
        plain.FontSize = 36;
        plain.TextPositionPredefined = TpMiddle;
        TWatermarkStyle s = plain;
        s.TextEffects = row.effects;
        // Grey is neither of the two possible edge colours, so an exact match for `row.edge`
        // cannot come from the background.
        TRasterImage before = Filled(260, 120, kGrey);
        TRasterImage after = before;
        DrawWatermark(before, plain, TWatermarkCacheUse::Keep);
        DrawWatermark(after, s, TWatermarkCacheUse::Keep);
        const QRect letters = ChangedBox(before, kGrey);
        const QRect edge = BoxOf(after, [&](TPixelRGB p) { return p == row.edge; });
        ASSERT_FALSE(letters.isEmpty());
        ASSERT_FALSE(edge.isEmpty()) << "no pixel of the contrasting colour";
        // The geometry follows the pixel size of the font as used on this 260 x 120 image, so the
        // expected distances stay right if the font size changes.
        const TTextEffectGeometry g = TextEffectGeometry(s, WatermarkFontOn(s, s.Text.ToString(), 260, 120).pixelSize());
        ASSERT_GT(g.Reach(), 0);
        // The outline grows the letters by its half width on every side; the
        // shadow moves them down and right.
        const int grow = g.Outline;
        const int d = g.ShadowOffset;
        // With an outline the left and top edges are the outline's own. With a shadow alone `grow`
        // is 0 and they move inward by `d`. With both, say grow 2 and d 3, the left edge lies 2 px
        // further out and the right edge 5 px, because the outline is shadowed too.
        EXPECT_NEAR(edge.left(), letters.left() - grow + (grow ? 0 : d), 1);
        EXPECT_NEAR(edge.top(), letters.top() - grow + (grow ? 0 : d), 1);
        EXPECT_NEAR(edge.right(), letters.right() + grow + d, 1);
        EXPECT_NEAR(edge.bottom(), letters.bottom() + grow + d, 1);
        // Nothing beyond what the effects reach.
        EXPECT_TRUE(letters.adjusted(-grow - 1, -grow - 1, grow + d + 1, grow + d + 1).contains(ChangedBox(after, kGrey)));
    }
}

TEST(TextEffects, ContrastingColourFollowsTheTextsLightness)
{
    struct Row {
        TColor text, expected;
    };
    // The last two greys pin the switch between 127 and 128: the darker gets white, the lighter
    // black. Pure blue (0x00FF0000) counts as dark and yellow (0x0000FFFF) as light, so the
    // brightest channel alone does not decide.
    const Row rows[] = {{0x00FFFFFF, 0}, {0x00000000, 0x00FFFFFF}, {0x0000FFFF, 0}, {0x00FF0000, 0x00FFFFFF},
                        {0x00808080, 0}, {0x007F7F7F, 0x00FFFFFF}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(ContrastingColor(row.text), row.expected);
    }
}

} // namespace
