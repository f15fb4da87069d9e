// SPDX-License-Identifier: GPL-3.0-or-later
#include "watermark/WatermarkPosition.h"
#include "watermark/WatermarkStyle.h"

#include <QPoint>
#include <climits>
#include <gtest/gtest.h>

namespace {

// Checks where GetWatermarkPosition puts a box on an image, for the nine named positions and for
// offsets counted from an edge. Two builders make the styles: one sets only the predefined
// position, the other switches the style to personalized. Each table row pairs such a style with
// an image size, a box size and the expected top-left corner, and a single loop runs them all.
TWatermarkStyle Predefined(int position)
{
    TWatermarkStyle s;
    s.TextPositionPredefined = TTextPosition(position);
    return s;
}

TWatermarkStyle Personalized(THorizontalPosition h, TPositionPersonalizedType ht, int hv,
                             TVerticalPosition v, TPositionPersonalizedType vt, int vv)
{
    TWatermarkStyle s;
    s.TextPositionType = tptPersonalized;
    s.TextPositionPredefined = TpBottomRight; // must not matter
    // The members go in as both edges, both values, then both units, while the parameters come
    // grouped by axis, so the order here matters.
    s.TextPositionPersonalized = {h, v, hv, vv, ht, vt};
    return s;
}

struct Row {
    const char *name;
    TWatermarkStyle style;
    int width, height, boxWidth, boxHeight;
    QPoint expected;
};

TEST(GetWatermarkPosition, PredefinedAndPersonalized)
{
    // Centring halves the free space and truncates toward zero: (80 - 11) / 2 is 34, and (100 -
    // 103) / 2 is -1. Right and bottom offsets are taken off the free space, so 100 - 30 - 12
    // gives 58. Percentages divide the image size by 100 before multiplying: 450 / 100 is 4, times
    // 25 is 100, and 450 - 50 - 100 leaves 300. In the last row 2 * INT_MAX wraps to -2.
    const Row rows[] = {
        {"top left", Predefined(TpTopLeft), 100, 80, 30, 10, {0, 0}},
        {"top middle", Predefined(TpTopMiddle), 100, 80, 30, 10, {35, 0}},
        {"top right", Predefined(TpTopRight), 100, 80, 30, 10, {70, 0}},
        {"middle left", Predefined(TpMiddleLeft), 100, 80, 30, 11, {0, 34}},
        {"middle", Predefined(TpMiddle), 100, 80, 31, 11, {34, 34}},
        {"middle right", Predefined(TpMiddleRight), 100, 80, 30, 10, {70, 35}},
        {"bottom left", Predefined(TpBottomLeft), 100, 80, 30, 10, {0, 70}},
        {"bottom middle", Predefined(TpBottomMiddle), 100, 80, 30, 10, {35, 70}},
        {"bottom right", Predefined(TpBottomRight), 100, 80, 30, 10, {70, 70}},
        {"middle, box one wider: half of -1 is 0", Predefined(TpMiddle), 100, 100, 101, 103, {0, -1}},
        {"top right, box one wider", Predefined(TpTopRight), 100, 100, 101, 10, {-1, 0}},
        {"position 9 is the top-left corner", Predefined(9), 100, 80, 30, 10, {0, 0}},
        {"position 255 is the top-left corner", Predefined(255), 100, 80, 30, 10, {0, 0}},
        {"pixels from left and top", Personalized(hpLeft, pptPixels, 12, vpTop, pptPixels, -5), 100, 80, 30, 10,
         {12, -5}},
        {"pixels from right and bottom", Personalized(hpRight, pptPixels, 12, vpBottom, pptPixels, 5), 100, 80,
         30, 10, {58, 65}},
        {"25 % from the right", Personalized(hpRight, pptPercentage, 25, vpTop, pptPixels, 0), 450, 80, 50, 10,
         {300, 0}},
        {"percent divides first: 50 % of 1023 is 500", Personalized(hpLeft, pptPercentage, 50, vpTop,
                                                                     pptPercentage, 50),
         1023, 199, 10, 10, {500, 50}},
        {"percent from the bottom", Personalized(hpLeft, pptPixels, 0, vpBottom, pptPercentage, 10), 100, 250,
         10, 20, {0, 250 - 20 - 20}},
        {"image under 100 pixels: one percent is 0", Personalized(hpLeft, pptPercentage, 80, vpTop,
                                                                   pptPercentage, 80),
         99, 99, 10, 10, {0, 0}},
        {"extreme offsets wrap like 32-bit integers", Personalized(hpRight, pptPixels, INT_MIN, vpTop,
                                                                   pptPercentage, INT_MAX),
         100, 200, 0, 0, {INT_MIN + 100, int(2u * unsigned(INT_MAX))}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(GetWatermarkPosition(row.style, row.width, row.height, row.boxWidth, row.boxHeight),
                  row.expected);
    }
}

} // namespace
