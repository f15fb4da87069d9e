// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/ResampleAlpha.h"

#include "common/Error.h"
#include "common/LibraryTexts.h"
#include "imaging/CancelCheck.h"

#include <QObject>
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// Four floats a pixel: blue, green, red (each times alpha) and alpha.
constexpr int kChannels = 4;

std::uint8_t ClampRound(float v)
{
    if (v > 255.0f)
        return 255;
    if (v < 0.0f)
        return 0;
    return std::uint8_t(std::nearbyint(v));
}

void NormaliseWeights(TResampleWeights &list)
{
    for (std::size_t i = 0; i + 1 < list.Begin.size(); ++i) {
        double sum = 0;
        for (std::size_t k = list.Begin[i]; k < list.Begin[i + 1]; ++k)
            sum += list.Weight[k];
        if (sum != 0)
            for (std::size_t k = list.Begin[i]; k < list.Begin[i + 1]; ++k)
                list.Weight[k] = float(list.Weight[k] / sum);
    }
}

void ThrowTooLarge(int width, int height)
{
    throw EBrimzel(QObject::tr("Image of %1 x %2 pixels is too large to hold in memory").arg(width).arg(height));
}

} // namespace

void ResamplePremultiplied(TRasterImage &image, int dstWidth, int dstHeight, const TSourceAxis &x,
                           const TSourceAxis &y, int filter, bool linearLight)
{
    if (dstWidth < 2 || dstHeight < 2)
        throw EBrimzel(LibraryTexts::text(QStringLiteral("@EnMsg.msgDestTooSmall")));
    if (image.IsEmpty())
        throw EBrimzel(LibraryTexts::text(QStringLiteral("@EnMsg.msgSourceTooSmall")));
    const int srcWidth = image.Width();
    const int srcHeight = image.Height();
    // The opaque resampler's weights, each list scaled to sum to one: the
    // colours are divided by their alpha sum anyway, and the alpha of an
    // opaque area must stay 255 (the raw sums fall short of one by a little).
    TResampleWeights cx = ResampleWeights(srcWidth, dstWidth, filter, x);
    TResampleWeights cy = ResampleWeights(srcHeight, dstHeight, filter, y);
    NormaliseWeights(cx);
    NormaliseWeights(cy);

    // The horizontal pass's rows are made when a destination row first needs
    // them and kept in a ring deep enough for the taps of any one destination
    // row (source row r in slot r % ringRows): the taps of a row are distinct
    // rows within that span, so they never push each other out, and the
    // rows go down the image, so each is made about once.
    int ringRows = 1;
    for (int j = 0; j < dstHeight; ++j) {
        const auto first = cy.Index.begin() + std::ptrdiff_t(cy.Begin[std::size_t(j)]);
        const auto last = cy.Index.begin() + std::ptrdiff_t(cy.Begin[std::size_t(j) + 1]);
        if (first == last)
            continue;
        const auto [low, high] = std::minmax_element(first, last);
        ringRows = std::max(ringRows, *high - *low + 1);
    }
    ringRows = std::min(ringRows, srcHeight);
    const std::size_t rowFloats = std::size_t(dstWidth) * kChannels;
    const std::uint64_t ringBytes = std::uint64_t(ringRows) * rowFloats * sizeof(float)
        + std::uint64_t(srcWidth) * kChannels * sizeof(float);
    const std::uint64_t destBytes = std::uint64_t(RowBytes(dstWidth, ifTrueColor) + std::size_t(dstWidth))
        * std::uint64_t(dstHeight);
    if (ringBytes > MaxImageBytes() || destBytes > MaxImageBytes())
        ThrowTooLarge(dstWidth, srcHeight);

    std::vector<float> ring(std::size_t(ringRows) * rowFloats);
    std::vector<int> ringRow(std::size_t(ringRows), -1);
    std::vector<float> premultiplied(std::size_t(srcWidth) * kChannels);
    const auto rowOf = [&](int r) -> const float * {
        float *out = ring.data() + std::size_t(r % ringRows) * rowFloats;
        if (ringRow[std::size_t(r % ringRows)] == r)
            return out;
        const std::uint8_t *bgr = image.ScanLine(r);
        const std::uint8_t *alpha = image.AlphaLine(r);
        for (int i = 0; i < srcWidth; ++i) {
            const float a = float(alpha[i]);
            float *p = premultiplied.data() + std::size_t(i) * kChannels;
            for (int c = 0; c < 3; ++c) {
                const std::uint8_t v = bgr[3 * i + c];
                p[c] = (linearLight ? DecodeToLinear(v) : float(v)) * a;
            }
            p[3] = a;
        }
        for (int i = 0; i < dstWidth; ++i) {
            float sum[kChannels] = {};
            for (std::size_t k = cx.Begin[std::size_t(i)]; k < cx.Begin[std::size_t(i) + 1]; ++k) {
                const float w = cx.Weight[k];
                const float *p = premultiplied.data() + std::size_t(cx.Index[k]) * kChannels;
                for (int c = 0; c < kChannels; ++c)
                    sum[c] += w * p[c];
            }
            std::copy(sum, sum + kChannels, out + std::size_t(i) * kChannels);
        }
        ringRow[std::size_t(r % ringRows)] = r;
        return out;
    };

    TRasterImage result(dstWidth, dstHeight, ifTrueColor);
    result.AllocateAlpha();
    std::vector<float> sums(rowFloats);
    for (int j = 0; j < dstHeight; ++j) {
        if (j % 16 == 0)
            ThrowIfCancelled();
        std::fill(sums.begin(), sums.end(), 0.0f);
        for (std::size_t k = cy.Begin[std::size_t(j)]; k < cy.Begin[std::size_t(j) + 1]; ++k) {
            const float w = cy.Weight[k];
            const float *row = rowOf(cy.Index[k]);
            for (std::size_t f = 0; f < rowFloats; ++f)
                sums[f] += w * row[f];
        }
        std::uint8_t *out = result.ScanLine(j);
        std::uint8_t *alphaOut = result.AlphaLine(j);
        for (int i = 0; i < dstWidth; ++i, out += 3) {
            const float *s = sums.data() + std::size_t(i) * kChannels;
            const std::uint8_t a = ClampRound(s[3]);
            alphaOut[i] = a;
            if (a == 0) {
                out[0] = out[1] = out[2] = 0;
                continue;
            }
            const float inverse = 1.0f / s[3];
            for (int c = 0; c < 3; ++c)
                out[c] = linearLight ? EncodeFromLinear(s[c] * inverse) : ClampRound(s[c] * inverse);
        }
    }
    result.SetPpm(image.PpmX(), image.PpmY());
    image = std::move(result);
}
