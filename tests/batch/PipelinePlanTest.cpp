// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/Pipeline.h"

#include <gtest/gtest.h>

// Checks the plan worked out before a resize, from the sizes alone and without an image. For each
// source size, box and pair of options, the plan says whether to resample, how many rows and
// columns to cut from each side, and the final size. The crop counts only when the ratio is kept.
TEST(PipelinePlan, TargetBoxCropAndRatio)
{
    // Filling 640 x 480 from 3000 x 4000 needs 3000 * 480 / 640 = 2250 rows, so 1750 go, 875 from
    // each end. An odd count takes the extra one from the top or left: 500 x 1000 keeps 375 rows
    // and loses 625, as 313 and 312. Halves round to even, so 4 x 1 in a box of 10 gives a height
    // of 2.5, hence 2.
    struct Row {
        const char *name;
        int width, height;
        int boxWidth, boxHeight;
        bool keepRatio, crop;
        TResizePlan expected;
    };
    //                                                          resample top left bottom right  w    h
    const Row rows[] = {
        {"landscape into its own ratio", 4000, 3000, 640, 480, true, false, {true, 0, 0, 0, 0, 640, 480}},
        {"portrait fitted", 3000, 4000, 640, 480, true, false, {true, 0, 0, 0, 0, 360, 480}},
        {"portrait cropped to fill", 3000, 4000, 640, 480, true, true, {true, 875, 0, 875, 0, 640, 480}},
        {"wide cropped, odd columns", 1000, 500, 640, 480, true, true, {true, 0, 167, 0, 166, 640, 480}},
        {"wide fitted", 1000, 500, 640, 480, true, false, {true, 0, 0, 0, 0, 640, 320}},
        {"tall cropped, odd rows", 500, 1000, 640, 480, true, true, {true, 313, 0, 312, 0, 640, 480}},
        {"small image enlarged", 200, 150, 640, 480, true, false, {true, 0, 0, 0, 0, 640, 480}},
        {"equal ratios with crop on", 1280, 960, 640, 480, true, true, {true, 0, 0, 0, 0, 640, 480}},
        {"keep ratio off ignores crop", 1000, 500, 640, 480, false, true, {true, 0, 0, 0, 0, 640, 480}},
        {"keep ratio off stretches", 3000, 4000, 640, 480, false, false, {true, 0, 0, 0, 0, 640, 480}},
        {"already at size", 640, 480, 640, 480, true, true, {false, 0, 0, 0, 0, 0, 0}},
        {"already at size, ratio off", 640, 480, 640, 480, false, false, {false, 0, 0, 0, 0, 0, 0}},
        {"extreme strip fits one row", 10000, 10, 640, 480, true, false, {true, 0, 0, 0, 0, 640, 1}},
        {"height half rounds to even", 4, 1, 10, 10, true, false, {true, 0, 0, 0, 0, 10, 2}},
        {"width half rounds to even", 1, 4, 10, 10, true, false, {true, 0, 0, 0, 0, 2, 10}},
        {"image without height", 5, 0, 640, 480, true, false, {true, 0, 0, 0, 0, 0, 480}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        TPipelineParams params;
        params.FWidth = r.boxWidth;
        params.FHeight = r.boxHeight;
        params.FKeepRatio = r.keepRatio;
        params.FCutIfKeepRatio = r.crop;
        const TResizePlan plan = PlanResize(r.width, r.height, params);
        EXPECT_EQ(plan.Resample, r.expected.Resample);
        EXPECT_EQ(plan.CropTop, r.expected.CropTop);
        EXPECT_EQ(plan.CropLeft, r.expected.CropLeft);
        EXPECT_EQ(plan.CropBottom, r.expected.CropBottom);
        EXPECT_EQ(plan.CropRight, r.expected.CropRight);
        // An image already at size needs no target, so the width and height are compared only when
        // there is resampling.
        if (plan.Resample) {
            EXPECT_EQ(plan.Width, r.expected.Width);
            EXPECT_EQ(plan.Height, r.expected.Height);
        }
    }
}
