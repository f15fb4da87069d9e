// SPDX-License-Identifier: GPL-3.0-or-later
#include "ResampleReference.h"

#include "common/Error.h"
#include "common/LibraryTexts.h"
#include "imaging/Resample.h"

#include <cmath>
#include <vector>

namespace {

struct Contributor {
    int pixel;
    float weight;
};

std::vector<std::vector<Contributor>> Contributors(int srcSize, int dstSize, const TResampleFilter &filter)
{
    float scale;
    if (srcSize == 1)
        scale = float(dstSize) / float(srcSize);
    else
        scale = float(dstSize - 1) / float(srcSize - 1);
    std::vector<std::vector<Contributor>> lists(static_cast<std::size_t>(dstSize));
    // Enlarging uses the kernel as it is (width = support, f = 1: dividing by
    // 1.0f is exact); reducing stretches it by 1 / scale.
    const bool enlarging = scale >= 1.0f;
    const float width = enlarging ? filter.Support : filter.Support / scale;
    const float fscale = enlarging ? 1.0f : 1.0f / scale;
    for (int i = 0; i < dstSize; ++i) {
        const float center = float(i) / scale;
        const int left = int(std::floor(center - width));
        const int right = int(std::ceil(center + width));
        for (int j = left; j <= right; ++j) {
            float weight = filter.Function((center - float(j)) / fscale) / fscale;
            if (weight == 0.0f)
                continue;
            int n = j;
            if (j < 0)
                n = -j;
            else if (j >= srcSize)
                n = 2 * srcSize - 1 - j;
            if (n < 0 || n >= srcSize) {
                n = 0;
                weight = 0.0f;
            }
            lists[std::size_t(i)].push_back({n, weight});
        }
    }
    return lists;
}

unsigned Channel(float sum)
{
    if (sum > 255.0f)
        return 255;
    if (sum < 0.0f)
        return 0;
    return unsigned(std::nearbyint(sum));
}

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

} // namespace

void ReferenceResample(TRasterImage &image, int dstWidth, int dstHeight, int filter)
{
    if (dstWidth < 2 || dstHeight < 2)
        throw EBrimzel(LibraryTexts::text(QStringLiteral("@EnMsg.msgDestTooSmall")));
    if (image.Width() <= 0 || image.Height() <= 0)
        throw EBrimzel(LibraryTexts::text(QStringLiteral("@EnMsg.msgSourceTooSmall")));
    const TResampleFilter &kernel = ResampleFilter(filter);

    const auto columns = Contributors(image.Width(), dstWidth, kernel);
    TRasterImage intermediate(dstWidth, image.Height(), ifTrueColor);
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < dstWidth; ++x)
            intermediate.SetPixel(x, y, Sum(columns[std::size_t(x)], ColorAt, image, true, y));

    const auto rows = Contributors(image.Height(), dstHeight, kernel);
    TRasterImage result(dstWidth, dstHeight, image.PixelFormat());
    result.SetPalette(image.Palette());
    result.SetPpm(image.PpmX(), image.PpmY());
    for (int x = 0; x < dstWidth; ++x)
        for (int y = 0; y < dstHeight; ++y)
            result.SetPixel(x, y, Sum(rows[std::size_t(y)], ColorAt, intermediate, false, x));
    image = result;
}
