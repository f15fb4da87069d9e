// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/Sharpen.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Normalised Gaussian weights for distances 0 .. half.
std::vector<float> GaussianWeights(double sigma)
{
    // Three standard deviations each side, rounded up: a sigma of 0.5 gives ceil(1.5) = 2. At
    // least one neighbour is kept however small sigma is.
    const int half = std::max(1, int(std::ceil(3.0 * sigma)));
    std::vector<double> w(std::size_t(half) + 1);
    double sum = 0;
    for (int k = 0; k <= half; ++k) {
        w[std::size_t(k)] = std::exp(-double(k) * double(k) / (2.0 * sigma * sigma));
        // Each distance above 0 counts twice because its weight is applied on both sides. The
        // centre plus both sides then add up to 1, so a flat area blurs to its own value. For
        // sigma 0.5 the sum is about 1.271 and the weights about 0.787, 0.106 and 0.0003.
        sum += k == 0 ? w[0] : 2.0 * w[std::size_t(k)];
    }
    std::vector<float> weights(w.size());
    for (std::size_t k = 0; k < w.size(); ++k)
        weights[k] = float(w[k] / sum);
    return weights;
}

// Blue, green, red bytes of every row, sharpened in place. Row y is written
// once the blurred rows y - half .. y + half are in a ring; those come from
// rows not yet written, so the blur sees only original samples.
void SharpenBgr(std::vector<std::uint8_t *> &rows, int width, const TUnsharpMask &mask)
{
    const int height = int(rows.size());
    const std::vector<float> w = GaussianWeights(mask.Radius);
    const int half = int(w.size()) - 1;
    const std::size_t values = std::size_t(width) * 3;
    const int ringRows = 2 * half + 1;
    std::vector<float> ring(std::size_t(ringRows) * values);
    // Row y lives in slot y mod ringRows. With half = 2 there are five slots, and row 5 replaces
    // row 0, which was last needed for row 2.
    const auto blurredRow = [&](int y) { return ring.data() + std::size_t(((y % ringRows) + ringRows) % ringRows) * values; };
    const auto blurAcross = [&](int y) {
        const std::uint8_t *src = rows[std::size_t(y)];
        float *out = blurredRow(y);
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                float sum = w[0] * float(src[3 * x + c]);
                for (int k = 1; k <= half; ++k) {
                    // Taps beyond the border read the edge pixel, so the weights still add up to 1
                    // there.
                    const int left = std::max(0, x - k), right = std::min(width - 1, x + k);
                    sum += w[std::size_t(k)] * (float(src[3 * left + c]) + float(src[3 * right + c]));
                }
                out[3 * std::size_t(x) + std::size_t(c)] = sum;
            }
    };
    const float amount = float(mask.Amount);
    const float threshold = float(mask.Threshold);
    std::vector<float> blurred(values);
    int across = 0; // rows blurred across so far
    for (int y = 0; y < height; ++y) {
        // Row 0 pulls in rows 0 .. half; each later row adds one more until the image ends. This
        // must come before row y is written, and the ring must hold no fewer than 2 * half + 1
        // rows, or a row still in use would be overwritten.
        while (across < height && across <= y + half)
            blurAcross(across++);
        // Down the column, the edge rows repeated.
        const auto rowAt = [&](int yy) { return blurredRow(std::clamp(yy, 0, height - 1)); };
        const float *centre = rowAt(y);
        for (std::size_t i = 0; i < values; ++i)
            blurred[i] = w[0] * centre[i];
        for (int k = 1; k <= half; ++k) {
            const float *up = rowAt(y - k), *down = rowAt(y + k);
            for (std::size_t i = 0; i < values; ++i)
                blurred[i] += w[std::size_t(k)] * (up[i] + down[i]);
        }
        std::uint8_t *row = rows[std::size_t(y)];
        for (std::size_t i = 0; i < values; ++i) {
            const float sample = float(row[i]);
            const float difference = sample - blurred[i];
            // A difference equal to the threshold is still sharpened; a threshold of 0 skips
            // nothing.
            if (std::fabs(difference) < threshold)
                continue;
            const float v = sample + amount * difference;
            // Clamped before the conversion, since a float outside the byte's range has no defined
            // result. With amount 0.6, sample 200 over blur 180 becomes 212, and 250 over 200
            // would be 280 and is stored as 255.
            row[i] = v >= 255.0f ? 255 : v <= 0.0f ? 0 : std::uint8_t(std::nearbyint(v));
        }
    }
}

} // namespace

void UnsharpMask(TRasterImage &image, const TUnsharpMask &mask)
{
    const int width = image.Width(), height = image.Height();
    // Written as a negation so that a NaN radius is turned away too; the weights divide by its
    // square.
    if (width <= 0 || height <= 0 || mask.Amount <= 0.0 || !(mask.Radius > 0.0))
        return;
    if (image.PixelFormat() == ifTrueColor) {
        std::vector<std::uint8_t *> rows(static_cast<std::size_t>(height));
        for (int y = 0; y < height; ++y)
            rows[std::size_t(y)] = image.ScanLine(y);
        SharpenBgr(rows, width, mask);
        return;
    }
    // Palette and grey formats: through their colours and back.
    std::vector<std::uint8_t> bgr(std::size_t(width) * 3 * std::size_t(height));
    std::vector<std::uint8_t *> rows(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        rows[std::size_t(y)] = bgr.data() + std::size_t(y) * std::size_t(width) * 3;
        for (int x = 0; x < width; ++x) {
            const TPixelRGB c = image.GetPixel(x, y);
            std::uint8_t *p = rows[std::size_t(y)] + 3 * x;
            p[0] = std::uint8_t(BlueOf(c));
            p[1] = std::uint8_t(GreenOf(c));
            p[2] = std::uint8_t(RedOf(c));
        }
    }
    // Runs on the complete colour copy, so no pixel is read back after SetPixel has changed it.
    SharpenBgr(rows, width, mask);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Bytes are stored blue first while PackRGB takes red first, hence the reversed
            // indices.
            const std::uint8_t *p = rows[std::size_t(y)] + 3 * x;
            image.SetPixel(x, y, PackRGB(p[2], p[1], p[0]));
        }
}
