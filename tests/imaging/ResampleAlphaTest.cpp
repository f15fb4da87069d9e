// SPDX-License-Identifier: GPL-3.0-or-later
// Images with a transparency plane are resampled on colours weighted by
// their alpha: what lies under a transparent pixel never shows at the edge.
#include "imaging/Resample.h"
#include "imaging/ResampleAlpha.h"

#include "common/Error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// The premultiplied resample written the plain way, in double precision,
// from the same weights the resampler uses.
struct TReference {
    std::vector<double> Colour; // blue, green, red per pixel
    std::vector<double> Alpha;
};

TReference ReferenceResample(const TRasterImage &source, int dstWidth, int dstHeight)
{
    TResampleWeights cx = ResampleWeights(source.Width(), dstWidth, kLanczos3Filter, {});
    TResampleWeights cy = ResampleWeights(source.Height(), dstHeight, kLanczos3Filter, {});
    // Each list scaled to sum to one.
    for (TResampleWeights *list : {&cx, &cy})
        for (std::size_t i = 0; i + 1 < list->Begin.size(); ++i) {
            double sum = 0;
            for (std::size_t k = list->Begin[i]; k < list->Begin[i + 1]; ++k)
                sum += list->Weight[k];
            for (std::size_t k = list->Begin[i]; k < list->Begin[i + 1]; ++k)
                list->Weight[k] = float(list->Weight[k] / sum);
        }
    // Horizontal pass on premultiplied values, then vertical.
    const int sh = source.Height();
    std::vector<double> mid(std::size_t(dstWidth) * std::size_t(sh) * 4);
    for (int y = 0; y < sh; ++y)
        for (int i = 0; i < dstWidth; ++i)
            for (std::size_t k = cx.Begin[std::size_t(i)]; k < cx.Begin[std::size_t(i) + 1]; ++k) {
                const int x = cx.Index[k];
                const double a = source.AlphaLine(y)[x];
                double *m = &mid[(std::size_t(y) * std::size_t(dstWidth) + std::size_t(i)) * 4];
                for (int c = 0; c < 3; ++c)
                    m[c] += cx.Weight[k] * source.ScanLine(y)[3 * x + c] * a;
                m[3] += cx.Weight[k] * a;
            }
    TReference out;
    out.Colour.resize(std::size_t(dstWidth) * std::size_t(dstHeight) * 3);
    out.Alpha.resize(std::size_t(dstWidth) * std::size_t(dstHeight));
    for (int j = 0; j < dstHeight; ++j)
        for (int i = 0; i < dstWidth; ++i) {
            double sum[4] = {};
            for (std::size_t k = cy.Begin[std::size_t(j)]; k < cy.Begin[std::size_t(j) + 1]; ++k)
                for (int c = 0; c < 4; ++c)
                    sum[c] += cy.Weight[k] * mid[(std::size_t(cy.Index[k]) * std::size_t(dstWidth) + std::size_t(i)) * 4 + std::size_t(c)];
            const std::size_t at = std::size_t(j) * std::size_t(dstWidth) + std::size_t(i);
            out.Alpha[at] = std::clamp(sum[3], 0.0, 255.0);
            for (int c = 0; c < 3; ++c)
                out.Colour[at * 3 + std::size_t(c)] = sum[3] > 0 ? std::clamp(sum[c] / sum[3], 0.0, 255.0) : 0.0;
        }
    return out;
}

// An opaque coloured area beside a transparent one whose hidden colour is
// black (as many editors store it), and a band of partial alpha between.
TRasterImage EdgeImage(int w, int h, TPixelRGB visible)
{
    TRasterImage image(w, h, ifTrueColor);
    image.AllocateAlpha();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool left = x < w / 2;
            image.SetPixel(x, y, left ? visible : 0);
            image.AlphaLine(y)[x] = left ? 255 : x < w / 2 + 3 ? std::uint8_t(200 - 60 * (x - w / 2) + y) : 0;
            if (!left && image.AlphaLine(y)[x] != 0)
                image.SetPixel(x, y, visible);
        }
    return image;
}

} // namespace

TEST(ResampleAlpha, EdgesKeepTheirColourAndFollowTheReference)
{
    const struct {
        const char *Name;
        int W, H, DstW, DstH;
        TPixelRGB Visible;
    } cases[] = {
        {"halved", 40, 20, 20, 10, PackRGB(250, 30, 10)},
        {"a third, odd sizes", 61, 23, 20, 8, PackRGB(255, 255, 255)},
        {"enlarged", 12, 9, 31, 20, PackRGB(20, 200, 90)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const TRasterImage source = EdgeImage(c.W, c.H, c.Visible);
        TRasterImage image = source;
        ResampleImage(image, c.DstW, c.DstH);
        ASSERT_EQ(image.Width(), c.DstW);
        ASSERT_EQ(image.Height(), c.DstH);
        ASSERT_TRUE(image.HasAlpha());
        const TReference want = ReferenceResample(source, c.DstW, c.DstH);
        int fringe = 0, off = 0;
        for (int y = 0; y < c.DstH; ++y)
            for (int x = 0; x < c.DstW; ++x) {
                const std::size_t at = std::size_t(y) * std::size_t(c.DstW) + std::size_t(x);
                const int a = image.AlphaLine(y)[x];
                off += std::abs(a - want.Alpha[at]) > 0.51;
                if (a == 0)
                    continue;
                // Every visible pixel has the one colour the source shows.
                const TPixelRGB p = image.GetPixel(x, y);
                fringe += p != c.Visible;
                for (int ch = 0; ch < 3; ++ch)
                    off += std::abs(image.ScanLine(y)[3 * x + ch] - want.Colour[at * 3 + std::size_t(ch)]) > 0.51;
            }
        EXPECT_EQ(fringe, 0);
        EXPECT_EQ(off, 0);
        // Far from the edge the logo is exactly opaque, the ground exactly clear.
        EXPECT_EQ(image.AlphaLine(c.DstH / 2)[0], 255);
        EXPECT_EQ(image.AlphaLine(c.DstH / 2)[c.DstW - 1], 0);
    }
}

TEST(ResampleAlpha, PartialAlphaAndRowSourcesFollowTheSameSums)
{
    // Every pixel of its own colour and alpha: the values, not just an edge.
    TRasterImage source(29, 17, ifTrueColor);
    source.AllocateAlpha();
    for (int y = 0; y < source.Height(); ++y)
        for (int x = 0; x < source.Width(); ++x) {
            source.SetPixel(x, y, PackRGB(x * 9, 255 - y * 13, (x * y * 7) & 255));
            source.AlphaLine(y)[x] = std::uint8_t((x * 37 + y * 11) & 255);
        }
    for (const auto &[w, h] : {std::pair{10, 6}, std::pair{29, 40}, std::pair{2, 2}}) {
        SCOPED_TRACE(testing::Message() << w << " x " << h);
        TRasterImage image = source;
        ResampleImage(image, w, h);
        const TReference want = ReferenceResample(source, w, h);
        int off = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::size_t at = std::size_t(y) * std::size_t(w) + std::size_t(x);
                const int a = image.AlphaLine(y)[x];
                off += std::abs(a - want.Alpha[at]) > 0.51;
                if (a == 0) {
                    off += image.GetPixel(x, y) != 0; // nothing to see: stored black
                    continue;
                }
                // Colour sums divided by a small alpha sum amplify float
                // rounding; one level is the limit.
                for (int ch = 0; ch < 3; ++ch)
                    off += std::abs(image.ScanLine(y)[3 * x + ch] - want.Colour[at * 3 + std::size_t(ch)]) > (a < 8 ? 1.0 : 0.51);
            }
        EXPECT_EQ(off, 0);
    }
}

TEST(ResampleAlpha, TheErrorsOfTheOpaqueResampler)
{
    const auto error = [](bool alpha, int width, int height, int w, int h) {
        TRasterImage image(width, height, ifTrueColor);
        if (alpha)
            image.AllocateAlpha(128);
        try {
            ResampleImage(image, w, h);
        } catch (const EBrimzel &e) {
            return e.text().toStdString();
        }
        return std::string();
    };
    const struct {
        int Width, Height, W, H;
    } cases[] = {{4, 4, 1, 5}, {4, 4, 5, 1}, {0, 0, 3, 3}, {4, 4, 2, 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.Width << " x " << c.Height << " to " << c.W << " x " << c.H);
        EXPECT_EQ(error(true, c.Width, c.Height, c.W, c.H), error(false, c.Width, c.Height, c.W, c.H));
    }
    EXPECT_NE(error(true, 4, 4, 1, 5), "");
}
