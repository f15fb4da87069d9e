// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/SizeMode.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kMaxSide = double(1 << 30);

// Halves to the even neighbour, as all image arithmetic rounds.
int Side(double v) { return int(std::clamp(std::nearbyint(v), 1.0, kMaxSide)); }
int SideDown(double v) { return int(std::clamp(std::floor(v), 1.0, kMaxSide)); }

} // namespace

TRuleSize SizeByRule(int width, int height, TSizeMode mode, double value)
{
    const double w = width;
    const double h = height;
    const bool landscape = width >= height;
    switch (mode) {
    case smLongEdge:
    case smShortEdge: {
        // The side the number is for keeps it exactly; the other follows the
        // source's ratio.
        const bool widthGiven = (mode == smLongEdge) == landscape;
        if (widthGiven)
            return {Side(value), Side(h * value / w)};
        return {Side(w * value / h), Side(value)};
    }
    case smPercent:
        return {Side(w * value / 100.0), Side(h * value / 100.0)};
    case smMegapixels: {
        const double budget = std::nearbyint(value * kPixelsPerMegapixel);
        const double s = std::sqrt(budget / (w * h));
        TRuleSize size{Side(w * s), Side(h * s)};
        if (double(size.Width) * double(size.Height) > budget)
            size = {SideDown(w * s), SideDown(h * s)};
        return size;
    }
    case smBox:
        break;
    }
    return {width, height};
}

double ToHundredths(double value) { return std::nearbyint(value * 100.0) / 100.0; }
