// SPDX-License-Identifier: GPL-3.0-or-later
// How a pass sizes its images. The classic way is a width x height box that
// the image is stretched to, fitted into or cropped to fill (the ratio and
// crop boxes say which); the other modes take one number that suits a mixed
// batch of portraits and landscapes: the long or the short side in pixels, a
// percentage of the source, or a pixel budget in megapixels.
#pragma once

#include <cstdint>

// Values are the item indexes of the size mode boxes and are stored in
// configuration files; new modes join at the end.
enum TSizeMode { smBox, smLongEdge, smShortEdge, smPercent, smMegapixels };
constexpr TSizeMode kLastSizeMode = smMegapixels;

// The ranges the window's boxes, the command line and configuration files
// accept. Percentages and megapixels are kept to a hundredth.
constexpr int kMinEdge = 5;
constexpr int kMaxEdge = 50000;
constexpr double kMinScalePercent = 1;
constexpr double kMaxScalePercent = 1000;
constexpr double kMinMegapixels = 0.01;
constexpr double kMaxMegapixels = 2500; // 50000 x 50000
// One megapixel is a million pixels.
constexpr double kPixelsPerMegapixel = 1e6;

// The size an image of width x height (both > 0) gets in `mode` (not smBox)
// with `value`, before only-shrink is applied. Sides are computed in double
// and rounded to the nearest integer, halves to even:
// - long edge N: the longer side becomes N, the other rnd(other * N / longer)
//   (a square becomes N x N);
// - short edge N: the shorter side becomes N, the other rnd(other * N / shorter);
// - percent P: each side rnd(side * P / 100);
// - megapixels M: with budget B = rnd(M * 1e6) pixels and s = sqrt(B / (w h)),
//   each side rnd(side * s); when that product exceeds B, each side is
//   rounded down instead, so the result never holds more than B pixels.
// No side is below 1 (the resampler then refuses what is under 2) and none
// above 2^30, so an absurd request ends in the "too large" error, not in an
// overflow.
struct TRuleSize {
    int Width = 0;
    int Height = 0;
};
TRuleSize SizeByRule(int width, int height, TSizeMode mode, double value);

// A percentage or megapixel value as stored: to a hundredth.
double ToHundredths(double value);
