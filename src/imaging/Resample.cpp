// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/Resample.h"

#include "imaging/CancelCheck.h"
#include "imaging/ResampleAlpha.h"
#include "imaging/ResampleLoops.h"

#include "common/Error.h"
#include "common/LibraryTexts.h"

#include <QObject>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

// The summing loops themselves (one set per instruction set) live in
// ResampleLoops.cpp; this file builds the weights and drives the loops row
// block by row block.
using namespace ResampleLoops;

namespace {

// ---------------------------------------------------------------- kernels

float TriangleFilter(float x)
{
    x = std::fabs(x);
    return x < 1.0f ? 1.0f - x : 0.0f;
}

float HermiteFilter(float x)
{
    x = std::fabs(x);
    return x < 1.0f ? (2.0f * x - 3.0f) * x * x + 1.0f : 0.0f;
}

float BellFilter(float x)
{
    x = std::fabs(x);
    if (x < 0.5f)
        return 0.75f - x * x;
    if (x < 1.5f) {
        x -= 1.5f;
        return 0.5f * x * x;
    }
    return 0.0f;
}

float BSplineFilter(float x)
{
    x = std::fabs(x);
    if (x < 1.0f) {
        const float tt = x * x;
        return 0.5f * tt * x - tt + 2.0f / 3.0f;
    }
    if (x < 2.0f) {
        x = 2.0f - x;
        return (1.0f / 6.0f) * x * x * x;
    }
    return 0.0f;
}

float MitchellFilter(float x)
{
    constexpr float B = 1.0f / 3.0f;
    constexpr float C = 1.0f / 3.0f;
    x = std::fabs(x);
    const float tt = x * x;
    if (x < 1.0f)
        return ((12.0f - 9.0f * B - 6.0f * C) * (x * tt) + (-18.0f + 12.0f * B + 6.0f * C) * tt
                + (6.0f - 2.0f * B))
            / 6.0f;
    if (x < 2.0f)
        return ((-B - 6.0f * C) * (x * tt) + (6.0f * B + 30.0f * C) * tt + (-12.0f * B - 48.0f * C) * x
                + (8.0f * B + 24.0f * C))
            / 6.0f;
    return 0.0f;
}

// The interpolating cubic (B = 0, C = 1/2): passes through every source
// pixel, a little sharper than Mitchell, with a small negative lobe.
float CatmullRomFilter(float x)
{
    x = std::fabs(x);
    const float tt = x * x;
    if (x < 1.0f)
        return 1.5f * x * tt - 2.5f * tt + 1.0f;
    if (x < 2.0f)
        return -0.5f * x * tt + 2.5f * tt - 4.0f * x + 2.0f;
    return 0.0f;
}

// The square a source pixel covers; nearest neighbour picks by it.
float BoxFilter(float x) { return std::fabs(x) < 0.5f ? 1.0f : 0.0f; }

float Sinc(float x)
{
    if (x == 0.0f)
        return 1.0f;
    x *= std::numbers::pi_v<float>;
    return std::sin(x) / x;
}

float Lanczos2Kernel(float x)
{
    x = std::fabs(x);
    if (x < 2.0f)
        return Sinc(x) * Sinc(x / 2.0f);
    return 0.0f;
}

constexpr TResampleFilter kFilters[kResampleFilterCount] = {
    {TriangleFilter, 1.0f}, {HermiteFilter, 1.0f}, {BellFilter, 1.5f},
    {BSplineFilter, 2.0f},  {Lanczos3Kernel, 3.0f}, {MitchellFilter, 2.0f},
    {Lanczos2Kernel, 2.0f, true}, {CatmullRomFilter, 2.0f, true}, {MitchellFilter, 2.0f, true},
    {TriangleFilter, 1.0f, true}, {BoxFilter, 0.5f, true, true},
};

// ------------------------------------------------------- linear light

// sRGB sample (0..255) -> linear light, scaled to 0..255 so the passes'
// range stays the same.
struct TLinearTables {
    float Decode[256];
    // Linear light at 1/257 steps (index round(v * 257) for v in 0..255) ->
    // the nearest sRGB sample: fine enough that every sample decodes and
    // encodes back to itself, and that dark tones keep their steps.
    std::uint8_t Encode[65536];
    TLinearTables()
    {
        for (int i = 0; i < 256; ++i) {
            const double c = i / 255.0;
            const double l = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
            Decode[i] = float(l * 255.0);
        }
        for (int i = 0; i < 65536; ++i) {
            const double l = i / 65535.0;
            const double c = l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1.0 / 2.4) - 0.055;
            Encode[i] = std::uint8_t(std::clamp(std::nearbyint(c * 255.0), 0.0, 255.0));
        }
    }
};

const TLinearTables &LinearTables()
{
    static const TLinearTables tables;
    return tables;
}

// Lane values (whole sample values as floats) to linear light, in place.
void DecodeLanes(float *lanes, std::size_t count)
{
    const float *decode = LinearTables().Decode;
    for (std::size_t i = 0; i < count; ++i)
        lanes[i] = decode[std::uint8_t(int(lanes[i]))];
}

void EncodeRow(const float *linear, std::size_t count, std::uint8_t *out)
{
    const std::uint8_t *encode = LinearTables().Encode;
    for (std::size_t i = 0; i < count; ++i)
        out[i] = encode[int(linear[i] * 257.0f + 0.5f)];
}

// ------------------------------------------------------- contributor lists

// Which source pixels feed each destination pixel along one axis, and with
// what weight: entries Begin[i] .. Begin[i + 1] - 1 of Index and Weight.
struct TContributors {
    std::vector<std::size_t> Begin;
    std::vector<int> Index;
    std::vector<float> Weight;
};

TContributors BuildContributors(int srcSize, int dstSize, const TResampleFilter &filter, const TSourceAxis &axis = {})
{
    // The scale maps the first and last pixel centres onto each other; a
    // single source pixel is simply spread over the destination.
    const bool placed = axis.Step > 0;
    const float scale = placed ? float(1.0 / axis.Step)
        : srcSize == 1         ? float(dstSize) / float(srcSize)
                               : float(dstSize - 1) / float(srcSize - 1);
    TContributors list;
    list.Begin.reserve(std::size_t(dstSize) + 1);
    const bool enlarging = scale >= 1.0f;
    const float width = enlarging ? filter.Support : filter.Support / scale;
    const float fscale = 1.0f / scale;
    // Each list covers at most 2 * width + 3 source positions; refuse a table
    // that could not be addressed instead of wrapping around.
    const double perPixel = 2.0 * double(width) + 3.0;
    if (perPixel * double(dstSize) > double(std::numeric_limits<int>::max()))
        throw EBrimzel(QObject::tr("Image of %1 x %2 pixels is too large to hold in memory")
                           .arg(srcSize).arg(dstSize));
    list.Index.reserve(std::size_t(perPixel * double(dstSize)));
    list.Weight.reserve(list.Index.capacity());

    if (filter.Nearest) {
        for (int i = 0; i < dstSize; ++i) {
            list.Begin.push_back(list.Index.size());
            // The source square under the centre of destination square i
            // ((2i + 1) SW / 2 DW, exact in integers); placed, the given centre.
            const std::int64_t n = placed ? std::int64_t(std::floor(axis.Offset + double(i) * axis.Step + 0.5))
                                          : (2 * std::int64_t(i) + 1) * srcSize / (2 * std::int64_t(dstSize));
            list.Index.push_back(int(std::clamp<std::int64_t>(n, 0, srcSize - 1)));
            list.Weight.push_back(1.0f);
        }
        list.Begin.push_back(list.Index.size());
        return list;
    }
    for (int i = 0; i < dstSize; ++i) {
        list.Begin.push_back(list.Index.size());
        const float center = placed ? float(axis.Offset + double(i) * axis.Step) : float(i) / scale;
        const int left = int(std::floor(center - width));
        const int right = int(std::ceil(center + width));
        for (int j = left; j <= right; ++j) {
            float weight = enlarging ? filter.Function(center - float(j))
                                     : filter.Function((center - float(j)) / fscale) / fscale;
            if (weight == 0.0f)
                continue;
            // Mirror positions off either edge back into the image; a
            // position still outside (tiny sources) keeps its slot with no
            // weight, pointing at a real pixel so the sum reads valid memory.
            int n = j < 0 ? -j : (j >= srcSize ? 2 * srcSize - 1 - j : j);
            if (n < 0 || n >= srcSize) {
                n = std::clamp(n, 0, srcSize - 1);
                weight = 0.0f;
            }
            list.Index.push_back(n);
            list.Weight.push_back(weight);
        }
        if (filter.Normalised) {
            float sum = 0.0f;
            for (std::size_t k = list.Begin.back(); k < list.Weight.size(); ++k)
                sum = sum + list.Weight[k];
            if (sum != 0.0f)
                for (std::size_t k = list.Begin.back(); k < list.Weight.size(); ++k)
                    list.Weight[k] = list.Weight[k] / sum;
        }
    }
    list.Begin.push_back(list.Index.size());
    return list;
}

// ------------------------------------------------------- pixel formats

// Expands `width` pixels of a palette or grey row, starting at pixel
// `first`, to blue, green, red bytes.
void ExpandRow(const std::uint8_t *row, int first, int width, TPixelFormat format, const std::uint8_t (*lut)[3],
               std::uint8_t *out)
{
    switch (format) {
    case ifBlackWhite:
        for (int i = 0, x = first; i < width; ++i, ++x)
            std::memcpy(out + 3 * i, lut[(row[x >> 3] >> (7 - (x & 7))) & 1u], 3);
        break;
    case ifGray16:
    case ifColor16:
        for (int i = 0, x = first; i < width; ++i, ++x)
            std::memcpy(out + 3 * i, lut[(x & 1) ? (row[x >> 1] & 0x0Fu) : (row[x >> 1] >> 4)], 3);
        break;
    case ifGray256:
    case ifColor256:
        for (int i = 0; i < width; ++i)
            std::memcpy(out + 3 * i, lut[row[first + i]], 3);
        break;
    case ifTrueColor:
        std::memcpy(out, row + std::size_t(first) * 3, std::size_t(width) * 3);
        break;
    }
}

// Nearest palette entry of a colour, remembered per image: resampled photos
// repeat colours a lot, and a palette search per pixel is 256 distances.
class TNearestCache {
public:
    explicit TNearestCache(const TRasterImage &image) : FImage(image), FSlots(kSlots, 0) {}
    TNearestCache(const TNearestCache &) = delete;
    TNearestCache &operator=(const TNearestCache &) = delete;

    unsigned Index(TPixelRGB color)
    {
        const std::uint32_t slot = (color * 2654435761u) >> (32 - kSlotBits);
        const std::uint64_t entry = FSlots[slot];
        if ((entry >> 32) == (std::uint64_t(color) | kValid))
            return unsigned(entry & 0xFFu);
        const unsigned index = FImage.NearestIndex(color);
        FSlots[slot] = ((std::uint64_t(color) | kValid) << 32) | index;
        return index;
    }

private:
    static constexpr int kSlotBits = 14;
    static constexpr std::size_t kSlots = std::size_t(1) << kSlotBits;
    static constexpr std::uint64_t kValid = std::uint64_t(1) << 24;
    const TRasterImage &FImage;
    std::vector<std::uint64_t> FSlots;
};

// Stores a row of blue, green, red bytes into a palette or grey row.
void StoreIndexedRow(const std::uint8_t *bgr, int width, TPixelFormat format, TNearestCache &cache,
                     std::uint8_t *row)
{
    const auto indexAt = [&](int x) {
        const std::uint8_t *p = bgr + 3 * x;
        return cache.Index(PackRGB(p[2], p[1], p[0]));
    };
    switch (format) {
    case ifBlackWhite:
        for (int x = 0; x < width; x += 8) {
            std::uint8_t byte = 0;
            for (int b = 0; b < 8 && x + b < width; ++b)
                byte = std::uint8_t(byte | ((indexAt(x + b) & 1u) << (7 - b)));
            row[x >> 3] = byte;
        }
        break;
    case ifGray16:
    case ifColor16:
        for (int x = 0; x < width; x += 2) {
            unsigned byte = (indexAt(x) & 0x0Fu) << 4;
            if (x + 1 < width)
                byte |= indexAt(x + 1) & 0x0Fu;
            row[x >> 1] = std::uint8_t(byte);
        }
        break;
    case ifGray256:
    case ifColor256:
        for (int x = 0; x < width; ++x)
            row[x] = std::uint8_t(indexAt(x));
        break;
    case ifTrueColor:
        std::memcpy(row, bgr, std::size_t(width) * 3);
        break;
    }
}

void CheckBuffer(std::size_t elements, std::size_t elementSize, int width, int height)
{
    if (elements > MaxImageBytes() / elementSize)
        throw EBrimzel(QObject::tr("Image of %1 x %2 pixels is too large to hold in memory")
                           .arg(width).arg(height));
}

} // namespace
const TResampleFilter &ResampleFilter(int index)
{
    if (index < 0 || index >= kResampleFilterCount)
        throw EBrimzel(QObject::tr("Unknown resampling filter %1").arg(index));
    return kFilters[index];
}

float DecodeToLinear(std::uint8_t sample) { return LinearTables().Decode[sample]; }

std::uint8_t EncodeFromLinear(float linear)
{
    const float v = std::min(255.0f, std::max(0.0f, linear));
    return LinearTables().Encode[int(v * 257.0f + 0.5f)];
}

float Lanczos3Kernel(float x)
{
    x = std::fabs(x);
    if (x < 3.0f)
        return Sinc(x) * Sinc(x / 3.0f);
    return 0.0f;
}

// ------------------------------------------------------- row resampler

struct TRowResampler::TState {
    const TKernels *Loops = nullptr;
    TContributors Cx, Cy;
    // What Cx and Cy were built for (source size, destination size, filter):
    // a batch of same-sized photos builds them once per thread.
    int CxKey[3] = {-1, -1, -1}, CyKey[3] = {-1, -1, -1};
    TSourceAxis CxAxis, CyAxis;
    // The lanes are a ring of LaneColumns source columns (column x in slot
    // x % LaneColumns), enough for the widest run of columns that
    // destination columns still to be summed read at once, plus one run of
    // fresh columns: small enough to stay in the first-level cache.
    // ColumnReach[i] is the highest source column destination columns up to
    // i read (running maximum), ColumnFloor[i] the lowest that columns from
    // i on read (running minimum from the right).
    int LaneColumns = 0;
    std::vector<int> ColumnReach, ColumnFloor;
    std::vector<std::uint32_t> TapOffset; // Cx.Index as offsets into the ring
    TPixelFormat Format = ifTrueColor;
    bool Linear = false;
    std::vector<float> LinearRows; // linear-light sums of the rows being summed
    int SrcWidth = 0, SrcHeight = 0, FirstColumn = 0;
    int DstWidth = 0, DstHeight = 0;
    TRasterImage *Dest = nullptr;
    std::uint8_t Lut[256][3] = {};
    // Lane columns of the block being summed, and palette rows expanded.
    std::vector<float> Lanes;
    std::vector<std::uint8_t> Expanded;
    // The horizontal pass's rows, as floats, in a ring just deep enough for
    // the destination rows still to be summed: source row y lives in slot
    // y % RingRows.
    std::vector<float> Ring;
    int RingRows = 0;
    std::size_t RowFloats = 0; // floats of one destination-wide row
    std::size_t RowStride = 0; // and their distance in the ring: whole cache lines, kRowSlack spare
    // The highest source row each destination row needs (running maximum),
    // so destination row i is summed once that row has arrived.
    std::vector<int> LastNeeded;
    std::vector<const float *> TapRows;
    std::vector<std::uint8_t> BgrRows; // palette and grey rows before the palette lookup
    std::unique_ptr<TNearestCache> Nearest;
    int RowsIn = 0;
    int RowsOut = 0;
};

TRowResampler::TRowResampler() : F(std::make_unique<TState>()) {}
TRowResampler::~TRowResampler() = default;

void TRowResampler::Begin(const TRowSource &source, int dstWidth, int dstHeight, TRasterImage &dest, int filter)
{
    Begin(source, dstWidth, dstHeight, dest, TResampleOptions{filter, false});
}

void TRowResampler::Begin(const TRowSource &source, int dstWidth, int dstHeight, TRasterImage &dest,
                          const TResampleOptions &options)
{
    const int filter = options.Filter;
    // The weights below are plain scalar code; run after wide vector code
    // that left the upper halves of the vector registers in use (this was
    // seen at the first image of a batch), every one of its instructions
    // would wait on them, several times slower.
    ClearUpperVectorState();
    if (dstWidth < 2 || dstHeight < 2)
        throw EBrimzel(LibraryTexts::text(QStringLiteral("@EnMsg.msgDestTooSmall")));
    if (source.Width <= 0 || source.Height <= 0)
        throw EBrimzel(LibraryTexts::text(QStringLiteral("@EnMsg.msgSourceTooSmall")));
    const TResampleFilter &kernel = ResampleFilter(filter);
    TState &s = *F;
    s.Loops = &CurrentKernels();
    s.Format = source.Format;
    s.Linear = options.LinearLight;
    s.SrcWidth = source.Width;
    s.SrcHeight = source.Height;
    s.FirstColumn = source.FirstColumn;
    s.DstWidth = dstWidth;
    s.DstHeight = dstHeight;
    const auto contributors = [&kernel, filter](TContributors &list, int (&key)[3], TSourceAxis &keyAxis,
                                                int srcSize, int dstSize, const TSourceAxis &axis) {
        if (key[0] == srcSize && key[1] == dstSize && key[2] == filter && keyAxis == axis)
            return;
        key[0] = -1; // stays invalid if the build throws
        list = BuildContributors(srcSize, dstSize, kernel, axis);
        key[0] = srcSize;
        key[1] = dstSize;
        key[2] = filter;
        keyAxis = axis;
    };
    contributors(s.Cx, s.CxKey, s.CxAxis, source.Width, dstWidth, source.X);
    contributors(s.Cy, s.CyKey, s.CyAxis, source.Height, dstHeight, source.Y);
    s.ColumnReach.resize(std::size_t(dstWidth));
    s.ColumnFloor.resize(std::size_t(dstWidth));
    int reach = 0, floor = std::numeric_limits<int>::max();
    for (int i = 0; i < dstWidth; ++i) {
        for (std::size_t k = s.Cx.Begin[std::size_t(i)]; k < s.Cx.Begin[std::size_t(i) + 1]; ++k)
            reach = std::max(reach, s.Cx.Index[k]);
        s.ColumnReach[std::size_t(i)] = reach;
    }
    int laneColumns = 1;
    for (int i = dstWidth - 1; i >= 0; --i) {
        for (std::size_t k = s.Cx.Begin[std::size_t(i)]; k < s.Cx.Begin[std::size_t(i) + 1]; ++k)
            floor = std::min(floor, s.Cx.Index[k]);
        s.ColumnFloor[std::size_t(i)] = floor;
        laneColumns = std::max(laneColumns, s.ColumnReach[std::size_t(i)] - floor + 1);
    }
    s.LaneColumns = int(std::min<std::int64_t>(source.Width, std::int64_t(laneColumns) + kColumnRun));
    // How deep the ring must be: destination rows are summed in groups of
    // kVerticalRows (the last one shorter), so the many rows a group shares
    // are read once for all of them while they are in the cache; a group
    // waits until LastNeeded of its last row has arrived, and a block of new
    // rows must not overwrite any row a waiting group still reads.
    s.LastNeeded.resize(std::size_t(dstHeight));
    int span = 1, last = 0, groupLow = std::numeric_limits<int>::max();
    for (int i = 0; i < dstHeight; ++i) {
        int hi = 0;
        for (std::size_t k = s.Cy.Begin[std::size_t(i)]; k < s.Cy.Begin[std::size_t(i) + 1]; ++k) {
            groupLow = std::min(groupLow, s.Cy.Index[k]);
            hi = std::max(hi, s.Cy.Index[k]);
        }
        last = std::max(last, hi);
        s.LastNeeded[std::size_t(i)] = last;
        if ((i + 1) % kVerticalRows == 0 || i + 1 == dstHeight) {
            if (groupLow <= last)
                span = std::max(span, last - groupLow + 1);
            groupLow = std::numeric_limits<int>::max();
        }
    }
    s.RingRows = int(std::min<std::int64_t>(source.Height, std::int64_t(span) + kRowBlock));
    s.RowFloats = std::size_t(dstWidth) * 3;
    s.RowStride = (s.RowFloats + kRowSlack + kLineFloats - 1) / kLineFloats * kLineFloats;

    CheckBuffer(std::size_t(s.LaneColumns) * kLanes, sizeof(float), source.Width, source.Height);
    CheckBuffer(std::size_t(s.RingRows) * s.RowStride + kLineFloats, sizeof(float), dstWidth, source.Height);
    // One cache line extra, so the lane columns can start on a line and no
    // vector read or write straddles two.
    s.Lanes.resize(std::size_t(s.LaneColumns) * kLanes + kLineFloats);
    s.TapOffset.resize(s.Cx.Index.size());
    for (std::size_t k = 0; k < s.Cx.Index.size(); ++k)
        s.TapOffset[k] = std::uint32_t(std::size_t(s.Cx.Index[k] % s.LaneColumns) * kLanes);
    s.Ring.resize(std::size_t(s.RingRows) * s.RowStride + kLineFloats);
    if (source.Format != ifTrueColor || source.FirstColumn != 0)
        s.Expanded.resize(std::size_t(source.Width) * 3 * kRowBlock);
    s.BgrRows.resize(source.Format != ifTrueColor ? s.RowFloats * kVerticalRows : 0);
    s.LinearRows.resize(s.Linear ? s.RowFloats * kVerticalRows : 0);

    // Every pixel of the destination is written below. Without a palette of
    // its own a palette format reads through the format's default palette.
    dest.Allocate(dstWidth, dstHeight, source.Format, piNone);
    if (source.Palette != nullptr && source.Format != ifTrueColor)
        dest.SetPalette(*source.Palette);
    // Palette colours as blue, green, red; indices past the palette are black.
    std::memset(s.Lut, 0, sizeof s.Lut);
    for (std::size_t i = 0; i < dest.Palette().size() && i < 256; ++i) {
        const TPixelRGB c = dest.Palette()[i];
        s.Lut[i][0] = std::uint8_t(BlueOf(c));
        s.Lut[i][1] = std::uint8_t(GreenOf(c));
        s.Lut[i][2] = std::uint8_t(RedOf(c));
    }
    s.Dest = &dest;
    s.Nearest.reset();
    if (source.Format != ifTrueColor)
        s.Nearest = std::make_unique<TNearestCache>(dest);
    s.RowsIn = 0;
    s.RowsOut = 0;
}

void TRowResampler::PushRows(const std::uint8_t *const *rows, int count) { PushBlocks(rows, count, nullptr); }

void TRowResampler::PushRows(const std::uint8_t *const *rows, int count, TRowResampler &also)
{
    TState &s = *F;
    TState &t = *also.F;
    if (&t == &s || t.Loops != s.Loops || t.Format != s.Format || t.Linear != s.Linear || t.SrcWidth != s.SrcWidth
        || t.FirstColumn != s.FirstColumn || t.SrcHeight - t.RowsIn != s.SrcHeight - s.RowsIn
        || std::memcmp(t.Lut, s.Lut, sizeof(s.Lut)) != 0) {
        PushRows(rows, count);
        also.PushRows(rows, count);
        return;
    }
    // Same source layout: each block is expanded and turned once, read by both.
    PushBlocks(rows, count, &also);
}

void TRowResampler::PushBlocks(const std::uint8_t *const *rows, int count, TRowResampler *also)
{
    TState &s = *F;
    count = std::min(count, s.SrcHeight - s.RowsIn);
    if (also != nullptr) {
        // Both read one ring of lanes, as wide as the wider of the two needs.
        const int laneColumns = std::max(s.LaneColumns, also->F->LaneColumns);
        UseLaneColumns(laneColumns);
        also->UseLaneColumns(laneColumns);
    }
    while (count > 0) {
        ThrowIfCancelled(); // once a block: a cancelled run stops here
        const int n = std::min(count, kRowBlock);
        const std::uint8_t *inRows[kRowBlock];
        ExpandBlock(rows, n, inRows);
        TakeBlock(inRows, n, also);
        rows += n;
        count -= n;
    }
}

void TRowResampler::UseLaneColumns(int laneColumns)
{
    TState &s = *F;
    if (s.LaneColumns == laneColumns)
        return;
    CheckBuffer(std::size_t(laneColumns) * kLanes, sizeof(float), s.SrcWidth, s.SrcHeight);
    s.LaneColumns = laneColumns;
    s.Lanes.resize(std::size_t(laneColumns) * kLanes + kLineFloats);
    for (std::size_t k = 0; k < s.Cx.Index.size(); ++k)
        s.TapOffset[k] = std::uint32_t(std::size_t(s.Cx.Index[k] % laneColumns) * kLanes);
}

void TRowResampler::ExpandBlock(const std::uint8_t *const *rows, int n, const std::uint8_t **inRows)
{
    TState &s = *F;
    for (int r = 0; r < n; ++r) {
        if (s.Format == ifTrueColor && s.FirstColumn == 0) {
            inRows[r] = rows[r];
        } else {
            std::uint8_t *buffer = s.Expanded.data() + std::size_t(r) * std::size_t(s.SrcWidth) * 3;
            ExpandRow(rows[r], s.FirstColumn, s.SrcWidth, s.Format, s.Lut, buffer);
            inRows[r] = buffer;
        }
    }
}

void TRowResampler::TakeBlock(const std::uint8_t *const *inRows, int n, TRowResampler *also)
{
    // The resamplers reading this block: this one, and `also` with the same
    // source layout and ring width, which then reads this one's lanes.
    struct TReader {
        TState *S;
        float *OutRows[kRowBlock];
        THorizontalTaps Taps;
        int Next; // first destination column not summed yet
    };
    TReader readers[2];
    int readerCount = 0;
    for (TState *t : {F.get(), also != nullptr ? also->F.get() : nullptr}) {
        if (t == nullptr)
            continue;
        TReader &reader = readers[readerCount++];
        reader.S = t;
        for (int r = 0; r < n; ++r)
            reader.OutRows[r] = AlignToLine(t->Ring.data()) + std::size_t((t->RowsIn + r) % t->RingRows) * t->RowStride;
        reader.Taps = {t->Cx.Begin.data(), t->TapOffset.data(), t->Cx.Weight.data()};
        reader.Next = 0;
    }
    // The lanes are filled a run of columns at a time, and every
    // destination column whose taps are all in is summed at once, while the
    // fresh lanes are still in the first-level cache. A run never overwrites
    // a column that a column still to be summed reads: each reader's ring
    // room covers its widest reach plus a run, so a run always fits.
    const TState &s = *F;
    float *const lanes = AlignToLine(F->Lanes.data());
    int filled = 0;
    for (;;) {
        bool pending = false;
        int oldest = s.SrcWidth;
        for (int k = 0; k < readerCount; ++k) {
            TReader &reader = readers[k];
            const TState &t = *reader.S;
            int j = reader.Next;
            while (j < t.DstWidth && t.ColumnReach[std::size_t(j)] < filled)
                ++j;
            if (j > reader.Next)
                (s.Linear ? s.Loops->HorizontalLinear : s.Loops->Horizontal)(lanes, reader.Taps, reader.Next, j,
                                                                             reader.OutRows, n);
            reader.Next = j;
            if (j < t.DstWidth) {
                pending = true;
                oldest = std::min(oldest, t.ColumnFloor[std::size_t(j)]);
            }
        }
        if (!pending)
            break;
        const int upTo = std::min({s.SrcWidth, filled + kColumnRun, oldest + s.LaneColumns});
        while (filled < upTo) {
            const int slot = filled % s.LaneColumns;
            const int piece = std::min(upTo - filled, s.LaneColumns - slot);
            s.Loops->Transpose(inRows, n, filled, filled + piece, s.SrcWidth, lanes + std::size_t(slot) * kLanes);
            if (s.Linear)
                DecodeLanes(lanes + std::size_t(slot) * kLanes, std::size_t(piece) * kLanes);
            filled += piece;
        }
    }
    for (int k = 0; k < readerCount; ++k)
        readers[k].S->RowsIn += n;
    SumReadyRows();
    if (also != nullptr)
        also->SumReadyRows();
}

void TRowResampler::SumReadyRows()
{
    TState &s = *F;
    const int laneCount = s.DstWidth * 3;
    for (;;) {
        int ready = s.RowsOut;
        while (ready < s.DstHeight && ready - s.RowsOut < kVerticalRows
               && s.LastNeeded[std::size_t(ready)] < s.RowsIn)
            ++ready;
        const int count = ready - s.RowsOut;
        // A group waits for its last row (see Begin), the last group of the
        // image excepted.
        if (count == 0 || (count < kVerticalRows && ready < s.DstHeight))
            return;
        // An enlargement sums many destination rows from one block of
        // source rows: a cancel is looked at once a group as well.
        ThrowIfCancelled();
        const std::size_t first = s.Cy.Begin[std::size_t(s.RowsOut)];
        const std::size_t taps = s.Cy.Begin[std::size_t(ready)] - first;
        s.TapRows.resize(taps);
        for (std::size_t k = 0; k < taps; ++k)
            s.TapRows[k] = AlignToLine(s.Ring.data()) + std::size_t(s.Cy.Index[first + k] % s.RingRows) * s.RowStride;
        TVerticalRow rows[kVerticalRows];
        for (int j = 0; j < count; ++j) {
            const std::size_t y = std::size_t(s.RowsOut + j);
            const std::size_t begin = s.Cy.Begin[y] - first;
            rows[j].TapRows = s.TapRows.data() + begin;
            rows[j].Weight = s.Cy.Weight.data() + s.Cy.Begin[y];
            rows[j].Taps = s.Cy.Begin[y + 1] - s.Cy.Begin[y];
            rows[j].Out = s.Format == ifTrueColor ? s.Dest->ScanLine(int(y))
                                                  : s.BgrRows.data() + std::size_t(j) * s.RowFloats;
            if (s.Linear)
                rows[j].LinearOut = s.LinearRows.data() + std::size_t(j) * s.RowFloats;
        }
        if (s.Linear) {
            s.Loops->VerticalLinear(rows, count, laneCount);
            for (int j = 0; j < count; ++j)
                EncodeRow(rows[j].LinearOut, s.RowFloats, rows[j].Out);
        } else {
            s.Loops->Vertical(rows, count, laneCount);
        }
        if (s.Format != ifTrueColor)
            for (int j = 0; j < count; ++j)
                StoreIndexedRow(rows[j].Out, s.DstWidth, s.Format, *s.Nearest, s.Dest->ScanLine(s.RowsOut + j));
        s.RowsOut = ready;
    }
}

bool TRowResampler::Finished() const { return F->RowsOut == F->DstHeight; }

void TRowResampler::Release()
{
    TState &s = *F;
    s.Dest = nullptr;
    s.Nearest.reset();
    // Buffers sized for one huge image are not kept for the next one.
    constexpr std::size_t kKeepBytes = std::size_t(64) << 20;
    if (s.Lanes.capacity() * sizeof(float) > kKeepBytes)
        s.Lanes = {};
    if (s.Ring.capacity() * sizeof(float) > kKeepBytes)
        s.Ring = {};
    if (s.Expanded.capacity() > kKeepBytes)
        s.Expanded = {};
    const auto dropLarge = [kKeepBytes](TContributors &list, int (&key)[3]) {
        if (list.Index.capacity() * (sizeof(int) + sizeof(float)) > kKeepBytes) {
            list = {};
            key[0] = -1;
        }
    };
    dropLarge(s.Cx, s.CxKey);
    dropLarge(s.Cy, s.CyKey);
}

TRowResampler &ThreadRowResampler()
{
    thread_local TRowResampler resampler;
    return resampler;
}

std::int64_t ResampleMultiplyAdds(int srcWidth, int srcHeight, int dstWidth, int dstHeight, int filter)
{
    const TResampleFilter &kernel = ResampleFilter(filter);
    const std::int64_t across = std::int64_t(BuildContributors(srcWidth, dstWidth, kernel).Index.size());
    const std::int64_t down = std::int64_t(BuildContributors(srcHeight, dstHeight, kernel).Index.size());
    return 3 * (across * srcHeight + down * dstWidth);
}

void ResampleImage(TRasterImage &image, int dstWidth, int dstHeight, int filter)
{
    ResampleImage(image, dstWidth, dstHeight, TSourceAxis{}, TSourceAxis{}, TResampleOptions{filter, false});
}

void ResampleImage(TRasterImage &image, int dstWidth, int dstHeight, const TResampleOptions &options)
{
    ResampleImage(image, dstWidth, dstHeight, TSourceAxis{}, TSourceAxis{}, options);
}

TResampleWeights ResampleWeights(int srcSize, int dstSize, int filter, const TSourceAxis &axis)
{
    TContributors list = BuildContributors(srcSize, dstSize, ResampleFilter(filter), axis);
    return TResampleWeights{std::move(list.Begin), std::move(list.Index), std::move(list.Weight)};
}

void ResampleImage(TRasterImage &image, int dstWidth, int dstHeight, const TSourceAxis &x, const TSourceAxis &y,
                   int filter)
{
    ResampleImage(image, dstWidth, dstHeight, x, y, TResampleOptions{filter, false});
}

void ResampleImage(TRasterImage &image, int dstWidth, int dstHeight, const TSourceAxis &x, const TSourceAxis &y,
                   const TResampleOptions &options)
{
    if (image.HasAlpha()) {
        ResamplePremultiplied(image, dstWidth, dstHeight, x, y, options.Filter, options.LinearLight);
        return;
    }
    TRowSource source;
    source.Width = image.Width();
    source.Height = image.Height();
    source.Format = image.PixelFormat();
    source.Palette = &image.Palette();
    source.X = x;
    source.Y = y;
    TRowResampler &resampler = ThreadRowResampler();
    TRasterImage result;
    resampler.Begin(source, dstWidth, dstHeight, result, options);
    const std::uint8_t *rows[kRowBlock];
    try {
        for (int y0 = 0; y0 < source.Height; y0 += kRowBlock) {
            const int count = std::min(kRowBlock, source.Height - y0);
            for (int r = 0; r < count; ++r)
                rows[r] = image.ScanLine(y0 + r);
            resampler.PushRows(rows, count);
        }
    } catch (...) {
        resampler.Release(); // it must not keep pointing at `result`
        throw;
    }
    resampler.Release();
    result.SetPpm(image.PpmX(), image.PpmY());
    image = std::move(result);
}
