// SPDX-License-Identifier: GPL-3.0-or-later
// Transparent sources through a whole run: the alpha reaches PNG and WebP
// outputs with the resampler's own values, and JPEG and BMP outputs show the
// image laid over the background colour. Opaque files that merely could be
// transparent give exactly the outputs of their plain twins.
#include "BatchTestFolders.h"
#include "QuietObserver.h"
#include "batch/BatchRun.h"

#include "imaging/CodecTable.h"
#include "imaging/Codecs.h"
#include "imaging/Resample.h"

#include <QFile>

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <vector>

namespace {

// The tests build PNG sources in memory, save them to the input folder, run the batch job and load
// what it wrote. Expected images come from the same loader and ResampleImage, so a difference
// points at the run and not at the reference. Over then supplies the flattened picture for outputs
// without alpha, and LargestDifference measures how far lossy formats may stray. The twin test
// needs no reference image: it compares the raw bytes of two outputs instead.
QByteArray Contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Write callback for libpng, called with each piece of the file. The io pointer is the QByteArray
// that LibpngFile registers, which must outlive the writing.
void AppendBytes(png_structp png, png_bytep data, std::size_t size)
{
    static_cast<QByteArray *>(png_get_io_ptr(png))->append(reinterpret_cast<const char *>(data), qsizetype(size));
}

// A PNG written by libpng itself: 8-bit samples of `colorType`, rows packed.
QByteArray LibpngFile(int w, int h, int colorType, const std::vector<std::uint8_t> &samples,
                      const std::vector<png_color> &palette = {}, const std::vector<png_byte> &paletteAlpha = {})
{
    QByteArray out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // The last argument is the flush callback; memory needs none.
    png_set_write_fn(png, &out, AppendBytes, nullptr);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, colorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The palette goes in before its transparency, as tRNS refers to palette entries.
    if (!palette.empty())
        png_set_PLTE(png, info, palette.data(), int(palette.size()));
    // One alpha per palette entry, from entry 0. The single transparent colour is null because it
    // applies to images without a palette.
    if (!paletteAlpha.empty())
        png_set_tRNS(png, info, paletteAlpha.data(), int(paletteAlpha.size()), nullptr);
    png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(png, info);
    // Derived from the data, so one loop serves each colour type: 40 x 30 RGBA gives 4800 / 30 =
    // 160 bytes a row, and the 3 x 2 palette icon 6 / 2 = 3. The sample count must be a multiple
    // of h.
    const std::size_t rowBytes = samples.size() / std::size_t(h);
    for (int y = 0; y < h; ++y)
        png_write_row(png, const_cast<png_bytep>(samples.data() + rowBytes * std::size_t(y)));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A logo: an opaque gradient, a transparent area whose hidden colour is
// black, and a band of partial alpha between.
std::vector<std::uint8_t> LogoSamples(int w, int h, bool opaque)
{
    std::vector<std::uint8_t> s;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // For w = 40 the columns 0 to 19 are opaque, 20 to 25 fall through 230, 190, 150, 110,
            // 70 and 30, and 26 onwards are fully transparent. The band is six columns wide
            // whatever the width.
            const int alpha = opaque ? 255 : x < w / 2 ? 255 : x < w / 2 + 6 ? 230 - 40 * (x - w / 2) : 0;
            const bool hidden = alpha == 0;
            // Black under the transparent area is a trap: a resampler that averaged colours
            // without weighing them by alpha would darken the edge of the band.
            s.push_back(hidden ? 0 : std::uint8_t(40 + x * 4));
            s.push_back(hidden ? 0 : std::uint8_t(200 - y * 3));
            s.push_back(hidden ? 0 : std::uint8_t(90 + (x * y) % 50));
            s.push_back(std::uint8_t(alpha));
        }
    return s;
}

// Laid over `background` the plain way.
TRasterImage Over(TRasterImage image, TPixelRGB background)
{
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x) {
            // Needs an image that has an alpha plane. The parameter is a copy, so the caller's
            // image keeps its own pixels and alpha.
            const int a = image.AlphaLine(y)[x];
            const TPixelRGB p = image.GetPixel(x, y);
            // Weighted mean rounded to nearest: colour 120 at alpha 150 over 255 gives (18000 +
            // 26775) / 255 = 175.6, so 176. Alpha 255 returns the colour and alpha 0 the
            // background.
            const auto mix = [a](unsigned c, unsigned b) { return unsigned(std::lround((c * a + b * (255 - a)) / 255.0)); };
            image.SetPixel(x, y, PackRGB(mix(RedOf(p), RedOf(background)), mix(GreenOf(p), GreenOf(background)),
                                         mix(BlueOf(p), BlueOf(background))));
        }
    // Comes after the loop, which still reads the plane. The colours now hold the flattened
    // result.
    image.DropAlpha();
    return image;
}

// Looks at colour only, three bytes per pixel, and ignores alpha. Images of different size return
// 999, more than two bytes can differ by, so they fail any slack used here.
int LargestDifference(const TRasterImage &a, const TRasterImage &b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return 999;
    int largest = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width() * 3; ++x)
            largest = std::max(largest, std::abs(int(a.ScanLine(y)[x]) - int(b.ScanLine(y)[x])));
    return largest;
}

class Transparency : public TBatchFolderTest {
protected:
    // Writes the bytes under the given name in the input folder and returns the path. An existing
    // file of that name is replaced, and the file is closed on return, before a run reads it.
    QString Source(const char *name, const QByteArray &bytes)
    {
        const QString path = In + QLatin1Char('/') + QLatin1String(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    void Run(const QStringList &files)
    {
        TQuietObserver obs;
        const TRunResult r = RunBatch(Job, files, obs, TRunOptions{1});
        ASSERT_EQ(r.Outcome, roCompleted) << r.ErrorText.toStdString();
    }
    TRasterImage Output(const char *name)
    {
        TRasterImage image;
        LoadImageFile(Out + QLatin1String(name), QString(), image);
        return image;
    }
};

TEST_F(Transparency, AlphaReachesFormatsThatHoldItAndTheBackgroundTheOthers)
{
    const int w = 40, h = 30;
    const QString logo = Source("logo.png", LibpngFile(w, h, PNG_COLOR_TYPE_RGB_ALPHA, LogoSamples(w, h, false)));
    TRasterImage expected;
    LoadImageFile(logo, QStringLiteral(".png"), expected);
    ASSERT_TRUE(expected.HasAlpha());
    // Exactly half of 40 x 30, so the box fits the proportions and the output should have this
    // very size.
    ResampleImage(expected, 20, 15);

    const struct {
        const char *Name;
        TOutputFormat Format;
        bool Lossless;
        TPixelRGB Background;
        const char *File;
        bool Alpha;        // the output holds the plane
        int Slack;         // largest difference allowed, per channel
    } cases[] = {
        {"PNG", ofPng, false, 0xFFFFFF, "logo.png", true, 0},
        {"WebP lossless", ofWebp, true, 0xFFFFFF, "logo.webp", true, 0},
        {"WebP lossy", ofWebp, false, 0xFFFFFF, "logo.webp", true, 40},
        {"BMP onto white", ofBmp, false, 0xFFFFFF, "logo.bmp", false, 0},
        {"BMP onto a chosen colour", ofBmp, false, 0x204060, "logo.bmp", false, 0},
        {"JPEG onto white", ofJpg, false, 0xFFFFFF, "logo.jpg", false, 24},
        {"JPEG onto a chosen colour", ofJpg, false, 0x102030, "logo.jpg", false, 24},
    };
    // Each row sets every field it depends on, so no setting leaks from one case into the next.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        Job.Output.Width = 20;
        Job.Output.Height = 15;
        Job.Output.OutputFormat = c.Format;
        Job.Processing.WebpLossless = c.Lossless;
        Job.Processing.Background = c.Background;
        Run({logo});
        const TRasterImage got = Output(c.File);
        // Fatal on a mismatch, because the alpha branch below reads the plane row by row.
        ASSERT_EQ(got.HasAlpha(), c.Alpha);
        if (c.Alpha) {
            int alphaOff = 0;
            for (int y = 0; y < got.Height(); ++y)
                for (int x = 0; x < got.Width(); ++x)
                    alphaOff = std::max(alphaOff, std::abs(got.AlphaLine(y)[x] - expected.AlphaLine(y)[x]));
            // The condition is grouped as (lossless or PNG) ? 0 : 2. PNG is named because its row
            // has Lossless false; only lossy WebP gets the margin of 2.
            EXPECT_LE(alphaOff, c.Lossless || c.Format == ofPng ? 0 : 2);
            // Colours count where they show.
            EXPECT_LE(LargestDifference(Over(got, 0), Over(expected, 0)), c.Slack);
            // Over black, a fully transparent pixel turns to 0 whatever colour it hides. Without
            // slack the images must also be equal as they stand, before flattening.
            if (c.Slack == 0)
                EXPECT_TRUE(got == expected);
        } else {
            EXPECT_LE(LargestDifference(got, Over(expected, c.Background)), c.Slack);
            // The transparent corner is the background, not black.
            const TPixelRGB corner = got.GetPixel(got.Width() - 1, 0);
            // The corner lies in a flat area far from the gradient, so it gets a tighter margin
            // than the whole image: 24 / 3 = 8 for JPEG and 0 for BMP.
            for (const auto &[have, want] : {std::pair{RedOf(corner), RedOf(c.Background)},
                                             std::pair{GreenOf(corner), GreenOf(c.Background)},
                                             std::pair{BlueOf(corner), BlueOf(c.Background)}})
                EXPECT_NEAR(int(have), int(want), c.Slack / 3);
        }
    }
}

// Thumbnails made from the original while the output is (one read for both)
// and thumbnails made from the output file keep the alpha too.
TEST_F(Transparency, ThumbnailsKeepTheAlpha)
{
    const int w = 40, h = 30;
    const QString logo = Source("logo.png", LibpngFile(w, h, PNG_COLOR_TYPE_RGB_ALPHA, LogoSamples(w, h, false)));
    TRasterImage source;
    LoadImageFile(logo, QStringLiteral(".png"), source);
    for (const TThumbnailSource from : {tsFromOriginal, tsFromOutput}) {
        SCOPED_TRACE(from);
        Job.Output.Width = 20;
        Job.Output.Height = 15;
        Job.Output.OutputFormat = ofPng;
        Job.MakeThumbnails = true;
        Job.ThumbnailSource = from;
        Job.Thumbnail.Width = 8;
        Job.Thumbnail.Height = 6;
        Job.Thumbnail.OutputFormat = ofPng;
        Run({logo});
        TRasterImage expected = source;
        // A thumbnail from the output is resampled twice, 40 x 30 to 20 x 15 to 8 x 6, and one
        // from the original once, straight to 8 x 6. The two can differ in rounding, so each
        // source has its own expected image.
        ResampleImage(expected, 20, 15);
        if (from == tsFromOriginal)
            expected = source;
        ResampleImage(expected, 8, 6);
        const TRasterImage got = Output("logo_min.png");
        ASSERT_TRUE(got.HasAlpha());
        // Exact equality can be asked for because both the output and the thumbnail are PNG, which
        // loses nothing.
        EXPECT_TRUE(got == expected);
    }
}

TEST_F(Transparency, OpaqueFilesThatCouldBeTransparentWriteTheirPlainTwinsBytes)
{
    const int w = 33, h = 21;
    // RGBA with every pixel opaque beside the same pixels as RGB.
    const std::vector<std::uint8_t> rgba = LogoSamples(w, h, true);
    std::vector<std::uint8_t> rgb;
    // Bytes 3, 7, 11 and so on are the alpha samples; dropping them leaves the same colours in RGB
    // order.
    for (std::size_t i = 0; i < rgba.size(); ++i)
        if (i % 4 != 3)
            rgb.push_back(rgba[i]);
    // A palette with a transparent entry no pixel uses beside the same palette without it.
    const std::vector<png_color> palette = {{10, 20, 30}, {200, 100, 0}, {0, 0, 0}};
    std::vector<std::uint8_t> indices;
    // Runs of five pixels alternate between entries 0 and 1. Entry 2, the one made transparent in
    // the twin, is never used.
    for (int i = 0; i < w * h; ++i)
        indices.push_back(std::uint8_t((i / 5) % 2));
    // (JPEG outputs refuse palette images, as they always have.)
    const struct {
        const char *Name;
        QByteArray Twin, Plain;
        std::vector<TOutputFormat> Formats;
    } pairs[] = {
        {"opaque RGBA", LibpngFile(w, h, PNG_COLOR_TYPE_RGB_ALPHA, rgba), LibpngFile(w, h, PNG_COLOR_TYPE_RGB, rgb),
         {ofPng, ofJpg, ofBmp, ofWebp}},
        {"unused transparent entry", LibpngFile(w, h, PNG_COLOR_TYPE_PALETTE, indices, palette, {255, 255, 0}),
         LibpngFile(w, h, PNG_COLOR_TYPE_PALETTE, indices, palette), {ofPng, ofBmp, ofWebp}},
    };
    for (const auto &pair : pairs) {
        for (const TOutputFormat format : pair.Formats) {
            SCOPED_TRACE(testing::Message() << pair.Name << ", format " << format);
            const QString twin = Source("twin.png", pair.Twin), plain = Source("plain.png", pair.Plain);
            Job.Output.Width = 17;
            Job.Output.Height = 11;
            Job.Output.OutputFormat = format;
            // Both files go through one run with the same settings, so the source's form is all
            // that can make their outputs differ.
            Run({twin, plain});
            const char *ext = format == ofPng ? ".png" : format == ofJpg ? ".jpg" : format == ofBmp ? ".bmp" : ".webp";
            const QByteArray a = Contents(Out + QStringLiteral("twin") + QLatin1String(ext));
            // Contents returns an empty array for a file it cannot open, and two of those would
            // pass the comparison below.
            EXPECT_FALSE(a.isEmpty());
            EXPECT_EQ(a, Contents(Out + QStringLiteral("plain") + QLatin1String(ext)));
        }
    }
}

TEST_F(Transparency, PaletteEntriesWithAlphaKeepItOrTakeTheBackground)
{
    // Entry 1 transparent, entry 2 half transparent; no resize.
    const std::vector<png_color> palette = {{10, 20, 30}, {0, 0, 0}, {200, 100, 50}};
    // The rows are 0 1 2 and 2 1 0, so the first row alone shows each entry once.
    const QString file = Source("icon.png", LibpngFile(3, 2, PNG_COLOR_TYPE_PALETTE, {0, 1, 2, 2, 1, 0}, palette, {255, 0, 128}));
    // Without resampling no neighbours are mixed, and each output pixel can be checked against its
    // palette entry exactly.
    Job.Output.Resize = false;
    const struct {
        TOutputFormat Format;
        const char *File;
    } cases[] = {{ofPng, "icon.png"}, {ofBmp, "icon.bmp"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.File);
        Job.Output.OutputFormat = c.Format;
        Run({file});
        const TRasterImage got = Output(c.File);
        ASSERT_EQ(got.Width(), 3);
        ASSERT_EQ(got.HasAlpha(), c.Format == ofPng);
        // BMP shows the entry at alpha 128 over white: red is (200 * 128 + 255 * 127) / 255 =
        // 227.4, so 227, and green and blue come to 177 and 152 in the same way. PNG keeps the
        // stored colour and leaves the mixing to the viewer.
        const TPixelRGB half = c.Format == ofPng ? PackRGB(200, 100, 50) : PackRGB(227, 177, 152);
        // In PNG the fully transparent entry keeps its own black; in BMP nothing of it remains and
        // the white background shows. This case sets no background itself, so it relies on the
        // job's initial one being white.
        const TPixelRGB clear = c.Format == ofPng ? 0 : 0xFFFFFF;
        EXPECT_EQ(got.GetPixel(0, 0), PackRGB(10, 20, 30));
        EXPECT_EQ(got.GetPixel(1, 0), clear);
        EXPECT_EQ(got.GetPixel(2, 0), half);
        if (c.Format == ofPng) {
            EXPECT_EQ(got.AlphaLine(0)[0], 255);
            EXPECT_EQ(got.AlphaLine(0)[1], 0);
            EXPECT_EQ(got.AlphaLine(0)[2], 128);
        }
    }
}

} // namespace
