// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/TargetSize.h"

#include "common/Error.h"
#include "i18n/LangConsts.h"
#include "i18n/TextFormat.h"
#include "imaging/Resample.h"

#include <algorithm>
#include <cmath>

namespace {

// How much the logarithm of a lossy file's size grows per quality step, for
// the first aim from a single known point: measured on JPEG and WebP photos
// between qualities 40 and 90, where it lies between 0.015 and 0.04.
constexpr double kLogSizePerStep = 0.025;

} // namespace

TQualityFound SearchQuality(const std::function<std::vector<std::uint8_t>(int quality)> &encode, int lowest,
                            int highest, std::uint64_t limit, int start, int maxEncodes, double slopeHint)
{
    TQualityFound found;
    // The nearest qualities known on each side of the limit, and their sizes.
    int under = lowest - 1, over = highest + 1;
    double underSize = 0, overSize = 0;
    // The last two probes, for the aim from one side.
    int lastQuality = 0, previousQuality = 0;
    double lastSize = 0, previousSize = 0;
    int quality = std::clamp(start, lowest, highest);
    bool stalled = false;
    while (found.Encodes < maxEncodes) {
        std::vector<std::uint8_t> bytes = encode(quality);
        ++found.Encodes;
        const double size = double(std::max<std::size_t>(bytes.size(), 1));
        const bool fits = bytes.size() <= limit;
        if (quality == lowest)
            found.LowestSize = bytes.size();
        const int width = over - under;
        if (fits) {
            under = quality;
            underSize = size;
            found.Quality = quality;
            found.Bytes = std::move(bytes);
        } else {
            over = quality;
            overSize = size;
        }
        previousQuality = lastQuality;
        previousSize = lastSize;
        lastQuality = quality;
        lastSize = size;
        if (over - under <= 1)
            break; // the answer, or nothing fits at all (under < lowest)
        // A probe that narrowed the bracket by less than a quarter lets the
        // next one bisect, so a poor aim costs a step, not the search.
        stalled = width <= highest - lowest + 2 && (over - under) * 4 > width * 3;
        const double target = std::log(double(limit));
        double aim;
        if (under >= lowest && over <= highest && !stalled) {
            aim = under + (target - std::log(underSize)) / (std::log(overSize) - std::log(underSize)) * (over - under);
        } else if (under >= lowest && over <= highest) {
            aim = (under + over) / 2.0;
        } else {
            // One side only: the slope of the last two probes when they
            // differ, else the usual one.
            double slope = slopeHint > 0 ? slopeHint : kLogSizePerStep;
            if (previousQuality > 0 && previousQuality != lastQuality && previousSize != lastSize)
                slope = std::max(1e-4, (std::log(lastSize) - std::log(previousSize)) / (lastQuality - previousQuality));
            aim = lastQuality + (target - std::log(lastSize)) / slope;
        }
        // Inside the open bracket, rounded down: the highest quality the aim
        // says fits.
        quality = std::clamp(int(std::floor(aim)), under + 1, over - 1);
    }
    if (under >= lowest && over <= highest && overSize > underSize)
        found.Slope = (std::log(overSize) - std::log(underSize)) / (over - under);
    return found;
}

TSizedOutput EncodeWithinSize(const TRasterImage &picture, int highest, std::uint64_t limit, const TQualityEncoder &encode,
                              TQualityHint *hint)
{
    TSizedOutput out;
    const int lowest = std::min(kMinSearchQuality, highest);
    const int start = hint && hint->Quality.load() > 0 ? hint->Quality.load() : highest;
    const double slope = hint ? hint->SlopeMillionths.load() / 1e6 : 0.0;
    const TQualityFound found =
        SearchQuality([&](int q) { return encode(picture, q); }, lowest, highest, limit, start, kMaxSearchEncodes, slope);
    out.Encodes = found.Encodes;
    if (hint) {
        hint->Quality.store(found.Quality > 0 ? found.Quality : lowest);
        if (found.Slope > 0)
            hint->SlopeMillionths.store(int(std::lround(found.Slope * 1e6)));
    }
    if (found.Quality > 0) {
        out.Bytes = found.Bytes;
        out.Quality = found.Quality;
        out.Width = picture.Width();
        out.Height = picture.Height();
        return out;
    }
    // Too big even at the lowest quality: smaller pictures, each resampled
    // from the one given (never from a shrunk one), at the lowest quality.
    // The size of a lossy file goes nearly with its pixels, so each step aims
    // at the limit by the square root of the ratio, a little under it, and
    // shrinks by a tenth at least.
    std::uint64_t size = found.LowestSize;
    double scale = 1.0;
    int triedWidth = picture.Width(), triedHeight = picture.Height();
    if (size == 0) { // the search stopped at its bound before the lowest quality
        size = encode(picture, lowest).size();
        ++out.Encodes;
    }
    for (int step = 0; step < kMaxShrinkSteps; ++step) {
        scale *= std::clamp(std::sqrt(double(limit) / double(size)) * 0.97, 0.25, 0.9);
        const int w = int(std::lround(picture.Width() * scale));
        const int h = int(std::lround(picture.Height() * scale));
        if (w < 2 || h < 2)
            break;
        TRasterImage smaller = picture;
        ResampleImage(smaller, w, h);
        triedWidth = w;
        triedHeight = h;
        std::vector<std::uint8_t> bytes = encode(smaller, lowest);
        ++out.Encodes;
        size = bytes.size();
        if (size <= limit) {
            out.Bytes = std::move(bytes);
            out.Quality = lowest;
            out.Width = w;
            out.Height = h;
            return out;
        }
    }
    throw EBrimzel(FormatText(LangConsts::Text(QStringLiteral("msg_MaxFileSizeTooSmall")),
                              {QString::number(limit), lowest, triedWidth, triedHeight, QString::number(size)}));
}
