// SPDX-License-Identifier: GPL-3.0-or-later
#include "ResampleReference.h"

#include "common/Error.h"
#include "common/LibraryTexts.h"
#include "imaging/Resample.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Resamples an image in two passes, first along the rows and then down the columns, as a slow
// model for checking the fast resampler. Contributors works out, for one axis, which source pixels
// feed each destination pixel and with what weight; ReferenceResample calls it once per axis and
// hands both sets of lists to the passes. The normal path rounds to whole bytes between the
// passes, while the linear-light path keeps floats until the end. Results are compared exactly, so
// the order of the float operations and the places where values are rounded or clamped are part of
// the contract.
struct Contributor {
    int pixel;
    float weight;
};

std::vector<std::vector<Contributor>> Contributors(int srcSize, int dstSize, const TResampleFilter &filter)
{
    std::vector<std::vector<Contributor>> lists(static_cast<std::size_t>(dstSize));
    if (filter.Nearest) {
        // Pixels as squares: destination square i is centred on source
        // position (i + 1/2) * SW / DW, and takes the square it falls in.
        for (int i = 0; i < dstSize; ++i) {
            // Doubling 2 pixels to 4 gives positions 0.25, 0.75, 1.25 and 1.75, hence sources 0,
            // 0, 1, 1. The min below guards the last index should the division round up to
            // srcSize.
            const int n = int(std::floor((double(i) + 0.5) * double(srcSize) / double(dstSize)));
            lists[std::size_t(i)].push_back({std::min(n, srcSize - 1), 1.0f});
        }
        return lists;
    }
    // The first and last pixels of both sizes are laid on each other: 5 to 9 gives 8 / 4 = 2, so
    // output 8 is centred on source 4. A single source pixel would make the divisor zero and takes
    // the plain ratio instead. dstSize must be at least 2, or the scale could be zero and the
    // centres below would divide by it.
    float scale;
    if (srcSize == 1)
        scale = float(dstSize) / float(srcSize);
    else
        scale = float(dstSize - 1) / float(srcSize - 1);
    // Enlarging uses the kernel as it is (width = support, f = 1: dividing by
    // 1.0f is exact); reducing stretches it by 1 / scale.
    const bool enlarging = scale >= 1.0f;
    const float width = enlarging ? filter.Support : filter.Support / scale;
    const float fscale = enlarging ? 1.0f : 1.0f / scale;
    for (int i = 0; i < dstSize; ++i) {
        const float center = float(i) / scale;
        const int left = int(std::floor(center - width));
        const int right = int(std::ceil(center + width));
        std::vector<Contributor> &list = lists[std::size_t(i)];
        for (int j = left; j <= right; ++j) {
            // The inner division stretches the kernel and the outer one lowers it by the same
            // factor, so the weights still add up to about one. Reducing 101 to 41 has scale 0.4
            // and fscale 2.5, so a triangle gives 0.4 at its centre and 0.24 one pixel away.
            float weight = filter.Function((center - float(j)) / fscale) / fscale;
            if (weight == 0.0f)
                continue;
            // Positions outside are folded back, differently at the two ends: with 5 pixels, -1
            // becomes 1 and skips the edge pixel, while 5 becomes 4 and repeats it.
            int n = j;
            if (j < 0)
                n = -j;
            else if (j >= srcSize)
                n = 2 * srcSize - 1 - j;
            // One fold is not enough when the kernel reaches further than the source is wide: with
            // one pixel, position 2 folds to -1. Such an entry stays in the list with a valid
            // index and no weight.
            if (n < 0 || n >= srcSize) {
                n = 0;
                weight = 0.0f;
            }
            list.push_back({n, weight});
        }
        // Done after folding, so entries set to zero do not count and the rest are raised to make
        // up for them.
        if (filter.Normalised) {
            float sum = 0.0f;
            for (const Contributor &c : list)
                sum = sum + c.weight;
            if (sum != 0.0f)
                for (Contributor &c : list)
                    c.weight = c.weight / sum;
        }
    }
    return lists;
}

// Clamps before converting, because a negative float has no defined unsigned value. In the default
// rounding mode halves go to the even number: 10.5 gives 10 and 11.5 gives 12.
unsigned Channel(float sum)
{
    if (sum > 255.0f)
        return 255;
    if (sum < 0.0f)
        return 0;
    return unsigned(std::nearbyint(sum));
}

// Weighs the pixels of one list; fixed is the row when horizontal is true and the column
// otherwise.
TPixelRGB Sum(const std::vector<Contributor> &list, TPixelRGB (*colorAt)(const TRasterImage &, int, int),
              const TRasterImage &src, bool horizontal, int fixed)
{
    float r = 0.0f, g = 0.0f, b = 0.0f;
    for (const Contributor &c : list) {
        const TPixelRGB color = horizontal ? colorAt(src, c.pixel, fixed) : colorAt(src, fixed, c.pixel);
        r = r + c.weight * float(RedOf(color));
        g = g + c.weight * float(GreenOf(color));
        b = b + c.weight * float(BlueOf(color));
    }
    return PackRGB(Channel(r), Channel(g), Channel(b));
}

TPixelRGB ColorAt(const TRasterImage &image, int x, int y) { return image.GetPixel(x, y); }

// Linear light, the plain way: each sample decoded by the sRGB curve (as a
// float on the 0..255 scale), sums kept unrounded and clamped between the
// passes, and the result encoded at 1/257 steps.
float Decode(unsigned sample)
{
    const double c = sample / 255.0;
    return float(255.0 * (c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4)));
}

unsigned Encode(float linear)
{
    // 255 * 257 is 65535, so full light lands exactly on 1. Sample 1 decodes to about 0.0774,
    // becomes step 20 and encodes to 1.005, which rounds back to 1. The input must already lie in
    // 0..255.
    const double l = int(linear * 257.0f + 0.5f) / 65535.0;
    const double c = l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1.0 / 2.4) - 0.055;
    return unsigned(std::clamp(std::nearbyint(c * 255.0), 0.0, 255.0));
}

float Clamped(float v) { return std::min(255.0f, std::max(0.0f, v)); }

void LinearResample(TRasterImage &image, TRasterImage &result, const std::vector<std::vector<Contributor>> &columns,
                    const std::vector<std::vector<Contributor>> &rows)
{
    const int dstWidth = result.Width(), srcHeight = image.Height();
    // Blue, green, red of every intermediate pixel.
    std::vector<float> between(std::size_t(dstWidth) * std::size_t(srcHeight) * 3);
    const auto at = [&](int x, int y, int c) -> float & {
        return between[(std::size_t(y) * std::size_t(dstWidth) + std::size_t(x)) * 3 + std::size_t(c)];
    };
    for (int y = 0; y < srcHeight; ++y)
        for (int x = 0; x < dstWidth; ++x) {
            float sum[3] = {};
            for (const Contributor &c : columns[std::size_t(x)]) {
                const TPixelRGB color = image.GetPixel(c.pixel, y);
                const unsigned channel[3] = {BlueOf(color), GreenOf(color), RedOf(color)};
                for (int k = 0; k < 3; ++k)
                    sum[k] = sum[k] + c.weight * Decode(channel[k]);
            }
            for (int k = 0; k < 3; ++k)
                at(x, y, k) = Clamped(sum[k]);
        }
    for (int x = 0; x < dstWidth; ++x)
        for (int y = 0; y < result.Height(); ++y) {
            float sum[3] = {};
            for (const Contributor &c : rows[std::size_t(y)])
                for (int k = 0; k < 3; ++k)
                    sum[k] = sum[k] + c.weight * at(x, c.pixel, k);
            // The sums are held as blue, green, red, so red is index 2. In a palette format
            // SetPixel picks the nearest entry, and does so only here, at the very end.
            result.SetPixel(x, y, PackRGB(Encode(Clamped(sum[2])), Encode(Clamped(sum[1])), Encode(Clamped(sum[0]))));
        }
}

} // namespace

void ReferenceResample(TRasterImage &image, int dstWidth, int dstHeight, int filter, bool linearLight)
{
    // The target is checked before the source, so an empty image with a target one pixel wide
    // reports the target. Both checks come before any change to the image.
    if (dstWidth < 2 || dstHeight < 2)
        throw EBrimzel(LibraryTexts::text(QStringLiteral("@EnMsg.msgDestTooSmall")));
    if (image.Width() <= 0 || image.Height() <= 0)
        throw EBrimzel(LibraryTexts::text(QStringLiteral("@EnMsg.msgSourceTooSmall")));
    const TResampleFilter &kernel = ResampleFilter(filter);

    const auto columns = Contributors(image.Width(), dstWidth, kernel);
    const auto rows = Contributors(image.Height(), dstHeight, kernel);
    TRasterImage result(dstWidth, dstHeight, image.PixelFormat());
    // The palette must be in place before pixels are written, since SetPixel matches colours
    // against it.
    result.SetPalette(image.Palette());
    result.SetPpm(image.PpmX(), image.PpmY());
    if (linearLight) {
        LinearResample(image, result, columns, rows);
        image = result;
        return;
    }
    // True colour whatever the source format, so that the first pass is not forced onto palette
    // entries.
    TRasterImage intermediate(dstWidth, image.Height(), ifTrueColor);
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < dstWidth; ++x)
            intermediate.SetPixel(x, y, Sum(columns[std::size_t(x)], ColorAt, image, true, y));

    for (int x = 0; x < dstWidth; ++x)
        for (int y = 0; y < dstHeight; ++y)
            result.SetPixel(x, y, Sum(rows[std::size_t(y)], ColorAt, intermediate, false, x));
    image = result;
}
