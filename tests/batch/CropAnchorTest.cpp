// SPDX-License-Identifier: GPL-3.0-or-later
// Where crop to fill keeps its box: the nine places on a portrait and a
// landscape source, the centre exactly as before, and the smart place on
// synthetic images whose detail lies off the centre.
#include "batch/Pipeline.h"
#include "imaging/RasterImage.h"

#include <gtest/gtest.h>


namespace {

TEST(CropAnchor, NinePlacesOnPortraitAndLandscape)
{
    // 3000 x 4000 into 640 x 480 cuts 1750 rows; 1000 x 500 cuts 333 columns.
    const struct {
        TCropAnchor Anchor;
        int Top, Bottom;   // portrait
        int Left, Right;   // landscape
    } rows[] = {
        {caTopLeft, 0, 1750, 0, 333},     {caTop, 0, 1750, 167, 166},     {caTopRight, 0, 1750, 333, 0},
        {caLeft, 875, 875, 0, 333},       {caCenter, 875, 875, 167, 166}, {caRight, 875, 875, 333, 0},
        {caBottomLeft, 1750, 0, 0, 333},  {caBottom, 1750, 0, 167, 166},  {caBottomRight, 1750, 0, 333, 0},
        {caSmart, 875, 875, 167, 166}, // until the pixels are seen
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(int(r.Anchor));
        TPipelineParams params;
        params.FWidth = 640;
        params.FHeight = 480;
        params.FKeepRatio = true;
        params.FCutIfKeepRatio = true;
        params.FOptions.CropAnchor = r.Anchor;
        const TResizePlan portrait = PlanResize(3000, 4000, params);
        EXPECT_EQ(portrait.CropTop, r.Top);
        EXPECT_EQ(portrait.CropBottom, r.Bottom);
        EXPECT_EQ(portrait.CropLeft + portrait.CropRight, 0);
        const TResizePlan landscape = PlanResize(1000, 500, params);
        EXPECT_EQ(landscape.CropLeft, r.Left);
        EXPECT_EQ(landscape.CropRight, r.Right);
        EXPECT_EQ(landscape.CropTop + landscape.CropBottom, 0);
        EXPECT_EQ(portrait.SmartCrop, r.Anchor == caSmart);
        // Without crop to fill the anchor changes nothing.
        params.FCutIfKeepRatio = false;
        const TResizePlan fitted = PlanResize(3000, 4000, params);
        EXPECT_EQ(fitted.CropTop + fitted.CropBottom + fitted.CropLeft + fitted.CropRight, 0);
        EXPECT_FALSE(fitted.SmartCrop);
    }
}

// A flat grey image with a patch of noise at (x0, y0), w x h, in blocks of
// 16 pixels so it survives a downscale.
TRasterImage DetailAt(int width, int height, int x0, int y0, int w, int h)
{
    TRasterImage image(width, height, ifTrueColor);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool inside = x >= x0 && x < x0 + w && y >= y0 && y < y0 + h;
            const unsigned block = unsigned(x / 16) * 73856093u ^ unsigned(y / 16) * 19349663u;
            const int v = inside ? int((block ^ (block >> 13)) * 2654435761u >> 24) : 128;
            image.SetPixel(x, y, PackRGB(v, v, v));
        }
    return image;
}

TEST(CropAnchor, SmartKeepsTheDetailedRegion)
{
    const struct {
        const char *Name;
        int W, H;           // source
        int X, Y, DW, DH;   // the detailed patch
        int BoxW, BoxH;
    } rows[] = {
        {"detail at the top of a portrait", 600, 1200, 100, 40, 400, 300, 300, 300},
        {"detail at the bottom of a portrait", 600, 1200, 100, 850, 400, 300, 300, 300},
        {"detail on the left of a panorama", 2400, 600, 80, 100, 500, 400, 400, 300},
        {"detail on the right of a panorama", 2400, 600, 1750, 100, 500, 400, 400, 300},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.Name);
        const TRasterImage image = DetailAt(r.W, r.H, r.X, r.Y, r.DW, r.DH);
        TPipelineParams params;
        params.FWidth = r.BoxW;
        params.FHeight = r.BoxH;
        params.FKeepRatio = true;
        params.FCutIfKeepRatio = true;
        params.FOptions.CropAnchor = caSmart;
        TResizePlan plan = PlanResize(r.W, r.H, params);
        ASSERT_TRUE(plan.SmartCrop);
        const int cut = plan.CropTop + plan.CropBottom + plan.CropLeft + plan.CropRight;
        ApplySmartCrop(image, plan);
        EXPECT_FALSE(plan.SmartCrop);
        EXPECT_EQ(plan.CropTop + plan.CropBottom + plan.CropLeft + plan.CropRight, cut);
        // The whole patch lies inside the kept rectangle.
        EXPECT_LE(plan.CropLeft, r.X);
        EXPECT_LE(plan.CropTop, r.Y);
        EXPECT_GE(r.W - plan.CropRight, r.X + r.DW);
        EXPECT_GE(r.H - plan.CropBottom, r.Y + r.DH);
    }
    // Nothing to tell the places apart: the centre, as without the option.
    const TRasterImage flat = DetailAt(600, 1200, 0, 0, 0, 0);
    TPipelineParams params;
    params.FWidth = params.FHeight = 300;
    params.FKeepRatio = params.FCutIfKeepRatio = true;
    params.FOptions.CropAnchor = caSmart;
    TResizePlan plan = PlanResize(600, 1200, params);
    ApplySmartCrop(flat, plan);
    EXPECT_EQ(plan.CropTop, 300);
    EXPECT_EQ(plan.CropBottom, 300);
}

// Through the resize step: the smart crop writes the detailed end of the
// image, the centre anchor the classic middle.
TEST(CropAnchor, ResizeWritesTheChosenPart)
{
    const TRasterImage source = DetailAt(600, 1200, 100, 20, 400, 260);
    TPipelineParams params;
    params.FWidth = params.FHeight = 60;
    params.FKeepRatio = params.FCutIfKeepRatio = true;
    const auto spread = [](const TRasterImage &image) {
        int lo = 255, hi = 0;
        for (int y = 0; y < image.Height(); ++y)
            for (int x = 0; x < image.Width(); ++x) {
                const int v = int(image.GetPixel(x, y) & 0xFF);
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        return hi - lo;
    };
    TRasterImage centred = source;
    ResizeImage(centred, params);
    params.FOptions.CropAnchor = caSmart;
    TRasterImage smart = source;
    ResizeImage(smart, params);
    ASSERT_EQ(smart.Width(), 60);
    ASSERT_EQ(smart.Height(), 60);
    EXPECT_LT(spread(centred), 20); // the flat middle
    EXPECT_GT(spread(smart), 100);  // the noise
}

} // namespace
