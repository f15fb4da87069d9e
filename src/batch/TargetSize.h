// SPDX-License-Identifier: GPL-3.0-or-later
// Outputs kept under a file size: the quality of a lossy format is searched
// with a few encodes, and only when even the lowest quality allowed is too
// big does the picture get smaller, in steps. An encoder is a function of
// the quality, so any format with a quality scale can take part.
#pragma once

#include "imaging/RasterImage.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

// One encoding of `picture` at `quality`: the whole file's bytes.
using TQualityEncoder = std::function<std::vector<std::uint8_t>(const TRasterImage &picture, int quality)>;

// The lowest quality the search goes down to before the picture shrinks:
// below it, a smaller picture looks better than a blockier one.
constexpr int kMinSearchQuality = 40;
// Encodes one search may spend at one picture size; enough for a bisection
// of the whole scale, which the interpolation rarely needs.
constexpr int kMaxSearchEncodes = 8;
// Steps the picture may shrink by before the limit is called impossible.
constexpr int kMaxShrinkSteps = 16;

// What a run's searches pass on to the next one (shared by its workers):
// the last answer and how steeply the size grew with the quality around it.
struct TQualityHint {
    std::atomic<int> Quality{0};
    std::atomic<int> SlopeMillionths{0};
};

struct TQualityFound {
    int Quality = 0; // the highest quality found under the limit; 0: none
    std::vector<std::uint8_t> Bytes;
    int Encodes = 0;
    std::uint64_t LowestSize = 0; // the size at the lowest quality, when it was tried
    double Slope = 0; // growth of the logarithm of the size per quality step around the answer; 0: not known
};

// The highest quality in [lowest, highest] whose file holds at most `limit`
// bytes, for an encoder whose size grows with the quality; `start` (the
// previous image's answer, or `highest`) is tried first. Each probe after
// the first is aimed by interpolating the logarithm of the size between
// the nearest qualities known on each side of the limit, with bisection when
// that stalls; the search ends when the quality above the one found is known
// to be too big (or the one found is `highest`), or after `maxEncodes`
// encodes with the best one found so far.
TQualityFound SearchQuality(const std::function<std::vector<std::uint8_t>(int quality)> &encode, int lowest,
                            int highest, std::uint64_t limit, int start, int maxEncodes = kMaxSearchEncodes,
                            double slope = 0);

struct TSizedOutput {
    std::vector<std::uint8_t> Bytes;
    int Quality = 0;
    int Width = 0; // the picture encoded: smaller than the one given when it had to shrink
    int Height = 0;
    int Encodes = 0;
};

// `picture` encoded in at most `limit` bytes: the quality searched from
// `highest` down to kMinSearchQuality (starting from `hint`'s last answer,
// which is then updated), and, when that is too big even at the lowest,
// the picture resampled to smaller sizes at the lowest quality, each step
// aimed by the ratio of the limit to the last size. Throws EBrimzel when even
// a 2-pixel-high or -wide picture is too big.
TSizedOutput EncodeWithinSize(const TRasterImage &picture, int highest, std::uint64_t limit, const TQualityEncoder &encode,
                              TQualityHint *hint);
