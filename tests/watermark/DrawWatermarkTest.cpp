// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/Error.h"
#include "imaging/Codecs.h"
#include "watermark/DrawWatermark.h"
#include "watermark/WatermarkImageCache.h"
#include "watermark/WatermarkPosition.h"

#include <QFile>
#include <QFont>
#include <QFontInfo>
#include <QRect>
#include <QSize>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

// The marker for untouched pixels. Its three channels are equal, so it reads the same with red in
// the highest or the lowest byte.
constexpr TPixelRGB kGrey = 0x808080;

// In a palette format a pixel may come back as the nearest palette colour instead of the one
// given, so callers that need the exact background read it back from the image.
TRasterImage Filled(int w, int h, TPixelRGB c, TPixelFormat format = ifTrueColor)
{
    TRasterImage img(w, h, format);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.SetPixel(x, y, c);
    return img;
}

// Red text (0x000000FF as a colour value is red) on blue, DejaVu Sans bold.
TWatermarkStyle TextStyle(const char *text)
{
    TWatermarkStyle s;
    s.WatermarkType = wtText;
    s.Text.Assign(QString::fromUtf8(text));
    s.FontName.Assign(QStringLiteral("DejaVu Sans"));
    s.FontSize = 20;
    s.FontStyle = fsBold;
    s.TextColor = 0x000000FF;
    // Style colours keep red in the lowest byte, so this is blue. Pixels keep red in the highest
    // byte, where the same number would be red.
    s.BackgroundColor = 0x00FF0000;
    return s;
}

TEST(PointsToPixels, RoundsHalvesAwayFromZero)
{
    struct Row {
        int points, dpi, expected;
    };
    // The size is points times dpi over 72. For example 10 at 120 is 16.67 and gives 17, 3 at 84
    // is exactly 3.5 and gives 4, and -3 at 84 gives -4, away from zero. 1 at 36 is 0.5 and gives
    // 1, not 0.
    const Row rows[] = {{12, 96, 16}, {9, 96, 12}, {1, 96, 1}, {10, 120, 17}, {3, 84, 4},
                        {-3, 84, -4}, {1, 36, 1},  {0, 96, 0}, {5, 72, 5}};
    for (const Row &row : rows) {
        SCOPED_TRACE(::testing::Message() << row.points << "pt at " << row.dpi);
        EXPECT_EQ(PointsToPixels(row.points, row.dpi), row.expected);
    }
}

TEST(WatermarkFont, FaceSizeAndFlags)
{
    TWatermarkStyle s = TextStyle("x");
    s.FontSize = 12;
    // Bold is left out on purpose of the check below: each flag must reach the font on its own.
    s.FontStyle = fsItalic | fsUnderline | fsStrikeOut;
    const QFont font = WatermarkFont(s);
    EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("DejaVu Sans"));
    // The expected size goes through the same screen resolution as the font, so the test holds at
    // whatever resolution is in use.
    EXPECT_EQ(font.pixelSize(), PointsToPixels(12, WatermarkScreenDpi()));
    EXPECT_FALSE(font.bold());
    EXPECT_TRUE(font.italic());
    EXPECT_TRUE(font.underline());
    EXPECT_TRUE(font.strikeOut());
    // Size 0 keeps a usable default size; an empty face keeps the default face.
    TWatermarkStyle plain;
    EXPECT_GT(WatermarkFont(plain).pixelSize(), 0);
    EXPECT_EQ(WatermarkFont(plain).family(), QFont().family());
}

TEST(DrawWatermark, DrawsNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    FreeWatermarkImageCache();
    // With a picture already in the cache, a row that got as far as drawing one would leave red
    // pixels. The empty, missing and folder names must therefore be turned away before the cached
    // picture is used.
    WatermarkImageCache::Put(TWatermarkPicture{Filled(2, 2, 0xFF0000), false, 0});
    struct Row {
        const char *name;
        TWatermarkStyle style;
    };
    TWatermarkStyle none = TextStyle("hidden");
    none.WatermarkType = wtNone;
    TWatermarkStyle unknown = TextStyle("hidden");
    // A number outside the named types must fall through to drawing nothing, just like no
    // watermark.
    unknown.WatermarkType = TWatermarkType(3);
    TWatermarkStyle emptyText = TextStyle("");
    TWatermarkStyle emptyPicture;
    emptyPicture.WatermarkType = wtImage;
    TWatermarkStyle missingPicture = emptyPicture;
    missingPicture.Image.Assign(dir.filePath(QStringLiteral("missing.png")));
    TWatermarkStyle folderPicture = emptyPicture;
    // The folder exists, so a bare test for existence would let it pass; it has to be a file.
    folderPicture.Image.Assign(dir.path());
    const Row rows[] = {{"freshly initialised style", TWatermarkStyle()},
                        {"no watermark", none},
                        {"unknown type", unknown},
                        {"empty text", emptyText},
                        {"empty picture name", emptyPicture},
                        {"missing picture file", missingPicture},
                        {"picture name is a folder", folderPicture}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TRasterImage img = Filled(8, 6, kGrey);
        DrawWatermark(img, row.style, TWatermarkCacheUse::Keep);
        // The whole image is compared, so a single changed pixel fails the row.
        EXPECT_EQ(img, Filled(8, 6, kGrey));
    }
    FreeWatermarkImageCache();
}

TEST(DrawWatermark, DefaultStyleSwitchedToTextIsBlackOnWhiteAtTopLeft)
{
    TWatermarkStyle s;
    s.WatermarkType = wtText;
    s.Text.Assign(QStringLiteral("Hi"));
    // The image is made 20 pixels larger than the measured box in both directions. The strip to
    // the right and below must stay grey, which proves the default position is the top left
    // corner.
    const QSize box = MeasureWatermarkText(s, QStringLiteral("Hi"));
    TRasterImage img = Filled(box.width() + 20, box.height() + 20, kGrey);
    DrawWatermark(img, s, TWatermarkCacheUse::Keep);
    unsigned darkest = 255;
    for (int y = 0; y < img.Height(); ++y)
        for (int x = 0; x < img.Width(); ++x) {
            const TPixelRGB p = img.GetPixel(x, y);
            // The box starts at 0, 0, so its size is also its first column and row outside. Inside
            // it, smoothed edges between black and white may give any neutral grey except the
            // untouched one.
            const bool inBox = x < box.width() && y < box.height();
            if (!inBox)
                ASSERT_EQ(p, kGrey) << x << "," << y;
            else
                ASSERT_TRUE(RedOf(p) == GreenOf(p) && GreenOf(p) == BlueOf(p) && p != kGrey) << x << "," << y;
            darkest = std::min(darkest, RedOf(p));
        }
    // Thin or smoothed strokes need not reach full black, so a dark enough pixel will do. The grey
    // outside the box is 128 and can't satisfy this by itself.
    EXPECT_LT(darkest, 64u);
    EXPECT_EQ(img.GetPixel(0, 0), 0xFFFFFFu); // the background box, white
}

// Where a text watermark draws: text-coloured pixels inside the measured box at
// the computed position, the box filled unless transparent, nothing outside.
TEST(DrawWatermark, TextStaysInItsMeasuredBox)
{
    // These are pixel values, with red in the highest byte. They match the style's 0x000000FF and
    // 0x00FF0000.
    const TPixelRGB red = 0xFF0000, blue = 0x0000FF;
    struct Row {
        const char *name;
        TTextPosition position;
        bool transparent;
        TPixelFormat format;
    };
    const Row rows[] = {
        {"middle, solid", TpMiddle, false, ifTrueColor},
        {"bottom right, transparent", TpBottomRight, true, ifTrueColor},
        {"top middle, palette image", TpTopMiddle, false, ifColor256},
        {"middle left, 16 colours, transparent", TpMiddleLeft, true, ifColor16},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TWatermarkStyle s = TextStyle("Brimzel 2013");
        s.TextPositionPredefined = row.position;
        s.BackgroundTransparent = row.transparent;
        const QSize box = MeasureWatermarkText(s, s.Text.ToString());
        ASSERT_GT(box.width(), 40);
        ASSERT_GT(box.height(), PointsToPixels(20, WatermarkScreenDpi()));
        const int W = box.width() + 31, H = box.height() + 17;
        // The expected place comes from the program's own position function. The test shows that
        // drawing agrees with it, not that its arithmetic is right.
        const QPoint at = GetWatermarkPosition(s, W, H, box.width(), box.height());
        const QRect inBox(at, box);
        TRasterImage img = Filled(W, H, kGrey, row.format);
        const TPixelRGB grey = img.GetPixel(0, 0); // the palette's nearest to grey
        DrawWatermark(img, s, TWatermarkCacheUse::Keep);
        // Drawing text must not turn a palette image into true colour.
        ASSERT_EQ(img.PixelFormat(), row.format);
        int textPixels = 0, greyInBox = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const TPixelRGB p = img.GetPixel(x, y);
                if (!inBox.contains(x, y)) {
                    // ASSERT stops at the first wrong pixel instead of reporting thousands of
                    // them.
                    ASSERT_EQ(p, grey) << x << "," << y;
                    continue;
                }
                textPixels += p == red;
                greyInBox += p == grey;
                // A solid box covers every pixel, gaps between letters included, so no grey may be
                // left inside it.
                if (!row.transparent) {
                    ASSERT_NE(p, grey) << x << "," << y;
                }
            }
        EXPECT_GT(textPixels, 10);
        // Without a background only the strokes change pixels, and they cover less than half of
        // the box.
        if (row.transparent)
            EXPECT_GT(greyInBox, box.width() * box.height() / 2);
        else
            EXPECT_EQ(img.GetPixel(at.x(), at.y()), blue); // box corner: background
    }
}

TEST(DrawWatermark, TextPartlyOutsideIsClipped)
{
    TWatermarkStyle s = TextStyle("Brimzel");
    s.TextPositionType = tptPersonalized;
    // Offsets of -15 and -7 from the top left corner push the box partly off the image, which is
    // exactly as large as the box. What remains visible is 15 columns narrower and 7 rows lower.
    s.TextPositionPersonalized = {hpLeft, vpTop, -15, -7, pptPixels, pptPixels};
    const QSize box = MeasureWatermarkText(s, s.Text.ToString());
    TRasterImage img = Filled(box.width(), box.height(), kGrey);
    DrawWatermark(img, s, TWatermarkCacheUse::Keep);
    for (int y = 0; y < img.Height(); ++y)
        for (int x = 0; x < img.Width(); ++x) {
            const bool inBox = x < box.width() - 15 && y < box.height() - 7;
            // Comparing the two conditions checks both directions at once: pixels in the visible
            // part must have changed and all others must not.
            ASSERT_EQ(img.GetPixel(x, y) == kGrey, !inBox) << x << "," << y;
        }

    // Far outside the image: nothing, and no overflow on the way.
    s.TextPositionPersonalized = {hpRight, vpBottom, INT_MIN, INT_MIN, pptPixels, pptPixels};
    TRasterImage far = Filled(5, 5, kGrey);
    DrawWatermark(far, s, TWatermarkCacheUse::Keep);
    EXPECT_EQ(far, Filled(5, 5, kGrey));
}

// On an image that is transparent, the text and its box are laid over the
// see-through parts: they show in the alpha, the rest stays clear.
TEST(DrawWatermark, TextOnTransparentPartsBecomesOpaque)
{
    for (const bool boxed : {true, false}) {
        SCOPED_TRACE(boxed);
        TWatermarkStyle s = TextStyle("Brimzel");
        s.BackgroundTransparent = !boxed;
        const QSize box = MeasureWatermarkText(s, s.Text.ToString());
        TRasterImage img = Filled(box.width() + 20, box.height() + 20, 0);
        // Everything starts fully clear, so any alpha above 0 afterwards was put there by the
        // drawing.
        img.AllocateAlpha(0);
        DrawWatermark(img, s, TWatermarkCacheUse::Keep);
        ASSERT_TRUE(img.HasAlpha());
        const QPoint at = GetWatermarkPosition(s, img.Width(), img.Height(), box.width(), box.height());
        int opaqueRed = 0, opaqueBlue = 0, touchedOutside = 0;
        for (int y = 0; y < img.Height(); ++y)
            for (int x = 0; x < img.Width(); ++x) {
                const int a = img.AlphaLine(y)[x];
                // Smoothed glyph edges may spill a little over the measured box, so pixels count
                // as outside only beyond a margin of 4.
                if (!QRect(at, box).adjusted(-4, -4, 4, 4).contains(x, y))
                    touchedOutside += a != 0;
                // Only fully opaque pixels in the exact colour count; the smoothed edges are
                // partly transparent or mixed and are left out.
                opaqueRed += a == 255 && img.GetPixel(x, y) == 0xFF0000u;
                opaqueBlue += a == 255 && img.GetPixel(x, y) == 0x0000FFu;
            }
        EXPECT_GT(opaqueRed, 10);
        // One line covers both cases: with a box, blue must fill more than a quarter of its area;
        // without one, it must not.
        EXPECT_EQ(opaqueBlue > box.width() * box.height() / 4, boxed);
        EXPECT_EQ(touchedOutside, 0);
    }
}

TEST(DrawWatermark, BlackAndWhiteImageGetsBlackTextInTheBox)
{
    TWatermarkStyle s = TextStyle("Brimzel");
    s.TextColor = 0;
    s.BackgroundTransparent = true;
    s.TextPositionPredefined = TpMiddle;
    const QSize box = MeasureWatermarkText(s, s.Text.ToString());
    // Only two colours exist here, so smoothed edges must end up black or white. Every black pixel
    // comes from the text, as the image starts white.
    TRasterImage img = Filled(box.width() + 10, box.height() + 10, 0xFFFFFF, ifBlackWhite);
    DrawWatermark(img, s, TWatermarkCacheUse::Keep);
    const QRect inBox(GetWatermarkPosition(s, img.Width(), img.Height(), box.width(), box.height()), box);
    int black = 0;
    for (int y = 0; y < img.Height(); ++y)
        for (int x = 0; x < img.Width(); ++x)
            if (img.GetPixel(x, y) == 0) {
                ASSERT_TRUE(inBox.contains(x, y)) << x << "," << y;
                ++black;
            }
    EXPECT_GT(black, 10);
}

// Picture watermarks, through a picture placed in the cache.
class PictureWatermark : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FreeWatermarkImageCache();
        FStyle.WatermarkType = wtImage;
        // The file is empty but has to exist, since a missing picture file draws nothing. The
        // picture itself comes from the cache or from the loader a test installs.
        FStyle.Image.Assign(Touch(QStringLiteral("logo.png")));
    }
    void TearDown() override
    {
        // Test loaders capture local variables by reference, so none may stay installed after its
        // test. Later tests also need the normal loading from files.
        WatermarkImageCache::SetLoader({});
        FreeWatermarkImageCache();
    }
    QString Touch(const QString &name)
    {
        const QString path = FDir.filePath(name);
        QFile f(path);
        // EXPECT is used because ASSERT can't return from a function with a result. The file is
        // closed when it goes out of scope.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        return path;
    }

    QTemporaryDir FDir;
    TWatermarkStyle FStyle;
};

TEST_F(PictureWatermark, OpacityIsTheLowByteOfTheStyleValue)
{
    struct Row {
        const char *name;
        int opacity;
        TPixelRGB expected;
    };
    // Picture (200, 100, 50) on black.
    const Row rows[] = {{"100", 100, PackRGB(200, 100, 50)}, {"0", 0, 0}, {"50", 50, PackRGB(100, 50, 25)},
                        {"300 blends at 44", 300, PackRGB(88, 44, 22)},
                        {"-1 is 255, counted as 100", -1, PackRGB(200, 100, 50)}};
    // One picture serves all rows, because each draws with Keep and leaves it in the cache. The
    // opacity is therefore applied while drawing and not stored in the picture: 300 keeps its low
    // byte, 44, and 200 becomes 88.
    WatermarkImageCache::Put(TWatermarkPicture{Filled(2, 2, PackRGB(200, 100, 50)), false, 0});
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        FStyle.Opacity = row.opacity;
        FStyle.TextPositionPredefined = TpBottomRight;
        TRasterImage img = Filled(4, 3, 0);
        DrawWatermark(img, FStyle, TWatermarkCacheUse::Keep);
        // A 2 by 2 picture at the bottom right of a 4 by 3 image starts at column 2, row 1.
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(img.GetPixel(x, y), (x >= 2 && y >= 1) ? row.expected : 0u) << x << "," << y;
    }
}

TEST_F(PictureWatermark, KeepAndFreeTheCache)
{
    int loads = 0;
    // This loader ignores the name and counts its calls, so the count shows when the cache was
    // used instead.
    WatermarkImageCache::SetLoader([&loads](const QString &, TRasterImage &image) {
        ++loads;
        image = Filled(1, 1, 0xFFFFFF);
    });
    TRasterImage img = Filled(2, 2, 0);
    DrawWatermark(img, FStyle, TWatermarkCacheUse::Keep);
    DrawWatermark(img, FStyle, TWatermarkCacheUse::Keep);
    EXPECT_EQ(loads, 1);
    ASSERT_NE(WatermarkImageCache::Peek(), nullptr);

    // The cache is not keyed by name: another file still gets the first picture.
    FStyle.Image.Assign(Touch(QStringLiteral("other.png")));
    // Free still draws from the cached picture and empties the cache only afterwards, so the count
    // stays at 1.
    DrawWatermark(img, FStyle, TWatermarkCacheUse::Free);
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(WatermarkImageCache::Peek(), nullptr);
    // The cache is empty now, so this call has to load again, and it leaves nothing behind.
    DrawWatermark(img, FStyle, TWatermarkCacheUse::Free);
    EXPECT_EQ(loads, 2);
    EXPECT_EQ(WatermarkImageCache::Peek(), nullptr);
    FreeWatermarkImageCache(); // on an empty cache: nothing
}

TEST_F(PictureWatermark, TransparentColourFromTheStyle)
{
    // The key is given as a colour value (red lowest) and compared as a pixel.
    WatermarkImageCache::SetLoader([](const QString &, TRasterImage &image) {
        image = Filled(2, 1, PackRGB(10, 20, 30));
        image.SetPixel(1, 0, PackRGB(0xAA, 0xBB, 0xCC));
    });
    FStyle.UseTransparency = true;
    // Red is 0xAA in the lowest byte, then green 0xBB and blue 0xCC, so this equals the second
    // pixel set above. Compared without swapping the bytes, it would match nothing and that pixel
    // would be drawn.
    FStyle.ColorTransparency = 0x00CCBBAA;
    TRasterImage img = Filled(2, 1, kGrey);
    DrawWatermark(img, FStyle, TWatermarkCacheUse::Free);
    EXPECT_EQ(img.GetPixel(0, 0), PackRGB(10, 20, 30));
    EXPECT_EQ(img.GetPixel(1, 0), kGrey);
}

TEST_F(PictureWatermark, FilesLoadByExtension)
{
    TRasterImage picture = Filled(3, 2, PackRGB(1, 2, 3));
    // One odd pixel in the last corner shows up a picture read upside down or mirrored.
    picture.SetPixel(2, 1, PackRGB(250, 128, 7));
    struct Row {
        const char *name;
        const char *file;
        void (*save)(const TRasterImage &, const QString &);
    };
    const Row rows[] = {{"PNG, mixed case", "logo.PnG", SavePngFile}, {"BMP is accepted", "logo.bmp", SaveBmpFile}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = FDir.filePath(QString::fromUtf8(row.file));
        row.save(picture, path);
        FStyle.Image.Assign(path);
        TRasterImage img = Filled(4, 3, 0);
        // Free matters here: the cache isn't keyed by name, so with Keep the second row would be
        // drawn from the first row's picture.
        DrawWatermark(img, FStyle, TWatermarkCacheUse::Free);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(img.GetPixel(x, y), (x < 3 && y < 2) ? picture.GetPixel(x, y) : 0u) << x << "," << y;
    }

    // A two-pixel Targa file with an upper-case extension.
    const QString tga = FDir.filePath(QStringLiteral("logo.TGA"));
    QFile f(tga);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    const char header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 24, 0x20};
    // The length is given because the header holds zero bytes, and a write that treats it as text
    // would stop at the first one.
    f.write(header, 18);
    f.write("\x03\x02\x01\x30\x20\x10", 6); // blue, green, red
    // The file must be closed before drawing reads it, or the bytes could still be in the buffer.
    f.close();
    FStyle.Image.Assign(tga);
    TRasterImage img = Filled(3, 1, 0);
    DrawWatermark(img, FStyle, TWatermarkCacheUse::Free);
    EXPECT_EQ(img.GetPixel(0, 0), PackRGB(1, 2, 3));
    EXPECT_EQ(img.GetPixel(1, 0), PackRGB(0x10, 0x20, 0x30));
    EXPECT_EQ(img.GetPixel(2, 0), 0u);
}

// Logos with transparency, read from the formats that carry it: the
// transparent corners leave the image alone, the half-transparent pixels
// blend by half, whatever colour the file keeps under them.
TEST_F(PictureWatermark, TransparentLogosLeaveTheirClearPartsUntouched)
{
    TRasterImage logo = Filled(3, 1, PackRGB(200, 40, 0));
    logo.SetPixel(0, 0, 0); // black under the clear pixel, as many editors store it
    logo.AllocateAlpha();
    // The three pixels end up clear, half transparent and opaque; only the first two need their
    // alpha set here.
    logo.AlphaLine(0)[0] = 0;
    logo.AlphaLine(0)[1] = 128;
    const QString png = FDir.filePath(QStringLiteral("logo.png"));
    SavePngFile(logo, png);
    const QString webp = FDir.filePath(QStringLiteral("logo.webp"));
    SaveWebpFile(logo, webp, TWebpSaveOptions{80, true, {}});
    const QString tga = FDir.filePath(QStringLiteral("logo.tga"));
    {
        // The inner block closes the file before the loop loads it.
        QFile f(tga);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const char header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 1, 0, 32, 0x28};
        f.write(header, 18);
        f.write("\x00\x00\x00\x00\x00\x28\xC8\x80\x00\x28\xC8\xFF", 12); // blue, green, red, alpha
    }
    for (const QString &file : {png, webp, tga}) {
        SCOPED_TRACE(file.toStdString());
        FStyle.Image.Assign(file);
        FStyle.Opacity = 100;
        TRasterImage img = Filled(3, 1, PackRGB(0, 100, 250));
        // The cache is emptied after each file, so each format goes through its own reader.
        DrawWatermark(img, FStyle, TWatermarkCacheUse::Free);
        EXPECT_EQ(img.GetPixel(0, 0), PackRGB(0, 100, 250));
        // Red goes from 0 towards 200 and reaches 100, green from 100 down towards 40 and reaches
        // 70, blue from 250 towards 0 and reaches 125, each rounded.
        EXPECT_EQ(img.GetPixel(1, 0), PackRGB(100, 70, 125)); // 128/255 of the way
        EXPECT_EQ(img.GetPixel(2, 0), PackRGB(200, 40, 0));
    }
}

TEST_F(PictureWatermark, UnregisteredExtensionIsAnError)
{
    struct Row {
        const char *file;
        const char *message;
    };
    // The message repeats the extension as typed, with its dot and letter case. Without an
    // extension that place is blank, which leaves two spaces in a row.
    const Row rows[] = {
        {"logo.gif", "Graphic files of .gif format are not supported or not registered"},
        {"logo.Psd", "Graphic files of .Psd format are not supported or not registered"},
        {"logo", "Graphic files of  format are not supported or not registered"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.file);
        // The file has to exist, because a missing one is passed over silently and would never
        // raise this error.
        FStyle.Image.Assign(Touch(QString::fromUtf8(row.file)));
        TRasterImage img = Filled(2, 2, kGrey);
        try {
            DrawWatermark(img, FStyle, TWatermarkCacheUse::Free);
            ADD_FAILURE() << "no error";
        } catch (const EBrimzel &e) {
            EXPECT_EQ(e.text(), QString::fromUtf8(row.message));
        }
        // The error must come before any pixel is changed, and it must leave no half-loaded
        // picture in the cache.
        EXPECT_EQ(img, Filled(2, 2, kGrey));
        EXPECT_EQ(WatermarkImageCache::Peek(), nullptr);
    }
}

// The picture's content picks its reader: a WebP picture, and a PNG under a
// JPEG name, load like any other; a known name on unknown content says so.
TEST_F(PictureWatermark, PicturesAreReadByTheirContent)
{
    TRasterImage dot(3, 2, ifTrueColor);
    dot.SetPixel(2, 1, PackRGB(10, 200, 30));
    TWebpSaveOptions lossless;
    // The colour is compared exactly below, so the picture must be saved without loss.
    lossless.Lossless = true;
    SaveWebpFile(dot, FDir.filePath(QStringLiteral("mark.webp")), lossless);
    SavePngFile(dot, FDir.filePath(QStringLiteral("png-named.jpg")));
    for (const char *name : {"mark.webp", "png-named.jpg"}) {
        SCOPED_TRACE(name);
        TRasterImage image;
        // Loads directly, without cache or drawing, so the result depends on the reader alone.
        LoadWatermarkPicture(FDir.filePath(QLatin1String(name)), image);
        EXPECT_EQ(image.Width(), 3);
        EXPECT_EQ(image.GetPixel(2, 1), PackRGB(10, 200, 30));
    }
    TRasterImage image;
    try {
        // The extension is a known one, so the error comes from the empty content and differs from
        // the one for an unregistered extension.
        LoadWatermarkPicture(Touch(QStringLiteral("empty.webp")), image);
        ADD_FAILURE() << "no error";
    } catch (const EBrimzel &e) {
        EXPECT_EQ(e.text(), QStringLiteral("Unable to determine graphic format"));
    }
}

TEST_F(PictureWatermark, FreeCacheEmptiesItAfterAFailedLoad)
{
    // A picture left from an earlier call is dropped even when this call fails.
    WatermarkImageCache::SetLoader([](const QString &, TRasterImage &) { throw EBrimzel(QStringLiteral("bad file")); });
    TRasterImage img = Filled(2, 2, kGrey);
    // A failed load must not be stored, even with Keep; otherwise later calls would draw from it.
    EXPECT_THROW(DrawWatermark(img, FStyle, TWatermarkCacheUse::Keep), EBrimzel);
    EXPECT_EQ(WatermarkImageCache::Peek(), nullptr);
    WatermarkImageCache::Put(TWatermarkPicture{Filled(1, 1, 0), false, 0});
    TWatermarkStyle broken = FStyle;
    broken.Image.Assign(Touch(QStringLiteral("broken.gif")));
    FreeWatermarkImageCache();
    EXPECT_THROW(DrawWatermark(img, broken, TWatermarkCacheUse::Free), EBrimzel);
    EXPECT_EQ(WatermarkImageCache::Peek(), nullptr);
}

// Worker threads of one pass share the cache: one load, identical results, and
// text drawing at the same time.
TEST_F(PictureWatermark, ThreadsShareOneLoad)
{
    // Atomic because the loader runs on a worker thread, and on several at once if the sharing
    // broke.
    std::atomic<int> loads{0};
    WatermarkImageCache::SetLoader([&loads](const QString &, TRasterImage &image) {
        ++loads;
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // let the others arrive
        image = Filled(3, 3, PackRGB(200, 0, 0));
    });
    FStyle.Opacity = 50;
    const TWatermarkStyle text = TextStyle("Brimzel");
    constexpr int kThreads = 4;
    // Each thread gets its own image, so the cache is what they share. The vectors have their full
    // size before the first thread starts, so no element moves while being drawn on.
    std::vector<TRasterImage> pictures(kThreads, Filled(5, 5, kGrey));
    std::vector<TRasterImage> texts(kThreads, Filled(150, 40, kGrey));
    std::vector<std::thread> workers;
    // The loop counter is copied into each thread because it changes while they run. Everything
    // else is captured by reference and stays alive until the joins.
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([&, t] {
            DrawWatermark(pictures[std::size_t(t)], FStyle, TWatermarkCacheUse::Keep);
            DrawWatermark(texts[std::size_t(t)], text, TWatermarkCacheUse::Keep);
        });
    // All threads must have finished before their images are read.
    for (std::thread &w : workers)
        w.join();
    // Threads that arrive during the first load must wait for its picture instead of loading their
    // own.
    EXPECT_EQ(loads.load(), 1);
    // Drawn on a single thread, this is the reference that each threaded text must match pixel for
    // pixel.
    TRasterImage expectedText = Filled(150, 40, kGrey);
    DrawWatermark(expectedText, text, TWatermarkCacheUse::Keep);
    for (int t = 0; t < kThreads; ++t) {
        // At opacity 50, half of red 200 plus half of grey 128 is 164; green and blue get only the
        // grey's half, 64.
        EXPECT_EQ(pictures[std::size_t(t)].GetPixel(0, 0), PackRGB(100 + 64, 64, 64));
        // The picture covers 3 by 3 pixels from the top left, so this corner stays untouched.
        EXPECT_EQ(pictures[std::size_t(t)].GetPixel(4, 4), kGrey);
        EXPECT_EQ(texts[std::size_t(t)], expectedText);
    }
}

} // namespace
