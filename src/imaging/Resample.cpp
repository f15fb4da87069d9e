#include "imaging/Resample.h"

#include "common/Error.h"
#include "common/LibraryTexts.h"

#include <QObject>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

// Speed comes from the loop shapes below, never from different arithmetic:
// every output channel is the same float sum, in the same order, as the plain
// per-pixel formula (weight x value added tap by tap, then clamped and
// rounded half to even). This file is built with -O3 and without contraction
// of multiply-add pairs, so every vector lane computes exactly that sum.

// The loop bodies are written once and inlined into one function per
// instruction set; the widest one the processor has is picked at first use.
#define BRIMZEL_BODY inline __attribute__((always_inline))
#if defined(__x86_64__) && defined(__GNUC__)
#define BRIMZEL_X86_PATHS 1
#include <immintrin.h>
#endif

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

float Sinc(float x)
{
    if (x == 0.0f)
        return 1.0f;
    x *= std::numbers::pi_v<float>;
    return std::sin(x) / x;
}

constexpr TResampleFilter kFilters[kResampleFilterCount] = {
    {TriangleFilter, 1.0f}, {HermiteFilter, 1.0f}, {BellFilter, 1.5f},
    {BSplineFilter, 2.0f},  {Lanczos3Kernel, 3.0f}, {MitchellFilter, 2.0f},
};

// ------------------------------------------------------- contributor lists

// Which source pixels feed each destination pixel along one axis, and with
// what weight: entries Begin[i] .. Begin[i + 1] - 1 of Index and Weight.
struct TContributors {
    std::vector<std::size_t> Begin;
    std::vector<int> Index;
    std::vector<float> Weight;
};

TContributors BuildContributors(int srcSize, int dstSize, const TResampleFilter &filter)
{
    // The scale maps the first and last pixel centres onto each other; a
    // single source pixel is simply spread over the destination.
    const float scale = srcSize == 1 ? float(dstSize) / float(srcSize)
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

    for (int i = 0; i < dstSize; ++i) {
        list.Begin.push_back(list.Index.size());
        const float center = float(i) / scale;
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
    }
    list.Begin.push_back(list.Index.size());
    return list;
}

// ------------------------------------------------------------- hot loops

// Result of one channel sum: above 255 saturates, below 0 is black, anything
// else is rounded to the nearest integer, halves to even.
inline std::uint8_t ClampRound(float v)
{
    if (v > 255.0f)
        return 255;
    if (v < 0.0f)
        return 0;
    return std::uint8_t(std::nearbyint(v));
}

// The horizontal pass works on blocks of source rows turned on their side:
// one float per (row, channel) lane for each source column, so the taps of a
// destination column run across all lanes at once with one accumulator per
// lane. Lane c * kRowBlock + r holds channel c (blue, green, red) of row r,
// so one channel of all rows fills whole vectors.
constexpr int kRowBlock = 16;
constexpr int kLanes = kRowBlock * 3;

typedef float TLaneVector __attribute__((vector_size(32), aligned(4)));
typedef std::int32_t TIntVector __attribute__((vector_size(32), aligned(4)));
// The widest registers, for the AVX-512 horizontal pass.
typedef float TWideLaneVector __attribute__((vector_size(64), aligned(4)));
constexpr int kVectorLanes = int(sizeof(TLaneVector) / sizeof(float));
static_assert(kLanes % kVectorLanes == 0);

// ClampRound on whole vectors. Adding and removing 2^23 leaves a float in
// 0..255 rounded to an integer by the processor's default rounding, to
// nearest with halves to even, exactly as nearbyint does. The result is the
// rounded value, still as a float (every integer 0..255 is exact).
template <class TVector>
BRIMZEL_BODY void ClampRoundFloats(TVector &v)
{
    constexpr float kRoundingBias = 8388608.0f;
    const TVector zero = {}, top = zero + 255.0f;
    v = v > top ? top : v;
    v = v < zero ? zero : v;
    v = (v + kRoundingBias) - kRoundingBias;
}

BRIMZEL_BODY void ClampRoundVector(TLaneVector v, std::int32_t *out)
{
    ClampRoundFloats(v);
    const TIntVector rounded = __builtin_convertvector(v, TIntVector);
    std::memcpy(out, &rounded, sizeof rounded);
}

// Rows of 24-bit blue, green, red bytes -> lane columns of floats. Columns go
// in short runs so the lane columns being filled stay in the first-level cache
// while all rows of the block visit them.
BRIMZEL_BODY void TransposeRows(const std::uint8_t *const *rows, int rowCount, int width, float *lanes)
{
    constexpr int kRun = 64;
    for (int x0 = 0; x0 < width; x0 += kRun) {
        const int x1 = std::min(width, x0 + kRun);
        for (int r = 0; r < rowCount; ++r) {
            const std::uint8_t *src = rows[r];
            float *dst = lanes + r;
            for (int x = x0; x < x1; ++x) {
                dst[std::size_t(x) * kLanes + 0 * kRowBlock] = float(src[3 * x + 0]);
                dst[std::size_t(x) * kLanes + 1 * kRowBlock] = float(src[3 * x + 1]);
                dst[std::size_t(x) * kLanes + 2 * kRowBlock] = float(src[3 * x + 2]);
            }
        }
    }
}

#ifdef BRIMZEL_X86_PATHS
// GCC 12 warns about the undefined source operand its own AVX-512 headers use.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// The gathering transposes read each pixel of all rows of a block at once as
// 32-bit words (blue, green, red and the next byte) at offsets from the first
// row. A full block whose rows lie within reach of 32-bit offsets qualifies.
bool GatherOffsets(const std::uint8_t *const *rows, int rowCount, int width, std::int32_t *offsets)
{
    if (rowCount != kRowBlock || width < 2)
        return false;
    const std::int64_t reach = std::int64_t(std::numeric_limits<std::int32_t>::max()) - 3 * std::int64_t(width);
    for (int r = 0; r < kRowBlock; ++r) {
        // As addresses: the rows need not belong to one array.
        const std::int64_t offset = std::int64_t(reinterpret_cast<std::uintptr_t>(rows[r]))
            - std::int64_t(reinterpret_cast<std::uintptr_t>(rows[0]));
        if (offset > reach || offset < -reach)
            return false;
        offsets[r] = std::int32_t(offset);
    }
    return true;
}

// The last pixel of each row is left to the plain loop: its 32-bit read
// would pass the end of the row.
__attribute__((target("arch=x86-64-v4"))) void TransposeGather16(const std::uint8_t *const *rows, int rowCount,
                                                                 int width, float *lanes)
{
    std::int32_t offsets[kRowBlock];
    if (!GatherOffsets(rows, rowCount, width, offsets)) {
        TransposeRows(rows, rowCount, width, lanes);
        return;
    }
    const __m512i base = _mm512_loadu_si512(offsets);
    const __m512i low = _mm512_set1_epi32(0xFF);
    const void *origin = rows[0];
    for (int x = 0; x < width - 1; ++x) {
        const __m512i words = _mm512_i32gather_epi32(_mm512_add_epi32(base, _mm512_set1_epi32(3 * x)), origin, 1);
        float *dst = lanes + std::size_t(x) * kLanes;
        _mm512_storeu_ps(dst, _mm512_cvtepi32_ps(_mm512_and_si512(words, low)));
        _mm512_storeu_ps(dst + kRowBlock, _mm512_cvtepi32_ps(_mm512_and_si512(_mm512_srli_epi32(words, 8), low)));
        _mm512_storeu_ps(dst + 2 * kRowBlock, _mm512_cvtepi32_ps(_mm512_and_si512(_mm512_srli_epi32(words, 16), low)));
    }
    const std::uint8_t *const lastRows[kRowBlock] = {
        rows[0] + 3 * (width - 1),  rows[1] + 3 * (width - 1),  rows[2] + 3 * (width - 1),  rows[3] + 3 * (width - 1),
        rows[4] + 3 * (width - 1),  rows[5] + 3 * (width - 1),  rows[6] + 3 * (width - 1),  rows[7] + 3 * (width - 1),
        rows[8] + 3 * (width - 1),  rows[9] + 3 * (width - 1),  rows[10] + 3 * (width - 1), rows[11] + 3 * (width - 1),
        rows[12] + 3 * (width - 1), rows[13] + 3 * (width - 1), rows[14] + 3 * (width - 1), rows[15] + 3 * (width - 1)};
    TransposeRows(lastRows, kRowBlock, 1, lanes + std::size_t(width - 1) * kLanes);
}

__attribute__((target("avx2"))) void TransposeGather8(const std::uint8_t *const *rows, int rowCount, int width,
                                                      float *lanes)
{
    std::int32_t offsets[kRowBlock];
    if (!GatherOffsets(rows, rowCount, width, offsets)) {
        TransposeRows(rows, rowCount, width, lanes);
        return;
    }
    const __m256i base0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(offsets));
    const __m256i base1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(offsets + 8));
    const __m256i low = _mm256_set1_epi32(0xFF);
    const int *origin = reinterpret_cast<const int *>(rows[0]);
    for (int x = 0; x < width - 1; ++x) {
        const __m256i step = _mm256_set1_epi32(3 * x);
        const __m256i w0 = _mm256_i32gather_epi32(origin, _mm256_add_epi32(base0, step), 1);
        const __m256i w1 = _mm256_i32gather_epi32(origin, _mm256_add_epi32(base1, step), 1);
        float *dst = lanes + std::size_t(x) * kLanes;
        for (int c = 0; c < 3; ++c) {
            const __m128i shift = _mm_cvtsi32_si128(8 * c);
            _mm256_storeu_ps(dst + c * kRowBlock, _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srl_epi32(w0, shift), low)));
            _mm256_storeu_ps(dst + c * kRowBlock + 8,
                             _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srl_epi32(w1, shift), low)));
        }
    }
    const std::uint8_t *lastRows[kRowBlock];
    for (int r = 0; r < kRowBlock; ++r)
        lastRows[r] = rows[r] + 3 * (width - 1);
    TransposeRows(lastRows, kRowBlock, 1, lanes + std::size_t(width - 1) * kLanes);
}
#pragma GCC diagnostic pop
#endif

// Sums every destination column of one block of rows and writes the rounded
// channels to the intermediate rows. The intermediate holds each rounded
// byte value as a float, which the vertical pass reads without converting.
// Two destination columns are summed side by side: each lane still adds its
// taps in list order, but the two columns' additions do not wait for each
// other, which keeps the processor's adders busy.
template <class TVector>
BRIMZEL_BODY void HorizontalBlock(const float *lanes, const TContributors &cx, int dstWidth,
                                  float *const *outRows, int rowCount)
{
    constexpr int kPerVector = int(sizeof(TVector) / sizeof(float));
    constexpr int kVectors = kLanes / kPerVector;
    static_assert(kLanes % kPerVector == 0);
    const std::size_t *begin = cx.Begin.data();
    const int *index = cx.Index.data();
    const float *weight = cx.Weight.data();
    const auto column = [lanes, index](std::size_t k) {
        return reinterpret_cast<const TVector *>(lanes + std::size_t(index[k]) * kLanes);
    };
    const auto store = [outRows, rowCount](int i, TVector *acc) {
#pragma GCC unroll 16
        for (int v = 0; v < kVectors; ++v)
            ClampRoundFloats(acc[v]);
        const float *value = reinterpret_cast<const float *>(acc);
        for (int r = 0; r < rowCount; ++r) {
            float *out = outRows[r] + std::size_t(i) * 3;
            out[0] = value[0 * kRowBlock + r];
            out[1] = value[1 * kRowBlock + r];
            out[2] = value[2 * kRowBlock + r];
        }
    };
    int i = 0;
    for (; i + 1 < dstWidth; i += 2) {
        TVector a[kVectors] = {}, b[kVectors] = {};
        const std::size_t firstA = begin[i], firstB = begin[i + 1];
        const std::size_t tapsA = begin[i + 1] - firstA, tapsB = begin[i + 2] - firstB;
        const std::size_t common = std::min(tapsA, tapsB);
        for (std::size_t t = 0; t < common; ++t) {
            const float wa = weight[firstA + t], wb = weight[firstB + t];
            const TVector *srcA = column(firstA + t), *srcB = column(firstB + t);
#pragma GCC unroll 16
            for (int v = 0; v < kVectors; ++v) {
                a[v] = a[v] + wa * srcA[v];
                b[v] = b[v] + wb * srcB[v];
            }
        }
        for (std::size_t t = common; t < tapsA; ++t) {
            const float w = weight[firstA + t];
            const TVector *src = column(firstA + t);
#pragma GCC unroll 16
            for (int v = 0; v < kVectors; ++v)
                a[v] = a[v] + w * src[v];
        }
        for (std::size_t t = common; t < tapsB; ++t) {
            const float w = weight[firstB + t];
            const TVector *src = column(firstB + t);
#pragma GCC unroll 16
            for (int v = 0; v < kVectors; ++v)
                b[v] = b[v] + w * src[v];
        }
        store(i, a);
        store(i + 1, b);
    }
    for (; i < dstWidth; ++i) {
        TVector acc[kVectors] = {};
        for (std::size_t k = begin[i]; k < begin[i + 1]; ++k) {
            const float w = weight[k];
            const TVector *src = column(k);
#pragma GCC unroll 16
            for (int v = 0; v < kVectors; ++v)
                acc[v] = acc[v] + w * src[v];
        }
        store(i, acc);
    }
}

// The vertical pass: every channel of a destination row is one lane. Lanes
// go in runs held in registers while the taps (one intermediate row each, in
// the contributor list's order) run over them; the last few lanes take the
// same sums one at a time.
constexpr int kVerticalVectors = 8;
constexpr int kVerticalRun = kVerticalVectors * kVectorLanes;

BRIMZEL_BODY void VerticalRow(const float *const *tapRows, const float *weight, std::size_t taps, int laneCount,
                              std::uint8_t *out)
{
    int x0 = 0;
    for (; x0 + kVerticalRun <= laneCount; x0 += kVerticalRun) {
        TLaneVector acc[kVerticalVectors] = {};
        for (std::size_t k = 0; k < taps; ++k) {
            const float w = weight[k];
            const TLaneVector *src = reinterpret_cast<const TLaneVector *>(tapRows[k] + x0);
#pragma GCC unroll 16
            for (int v = 0; v < kVerticalVectors; ++v)
                acc[v] = acc[v] + w * src[v];
        }
        std::int32_t values[kVerticalRun];
#pragma GCC unroll 16
        for (int v = 0; v < kVerticalVectors; ++v)
            ClampRoundVector(acc[v], values + v * kVectorLanes);
        for (int l = 0; l < kVerticalRun; ++l)
            out[x0 + l] = std::uint8_t(values[l]);
    }
    for (int x = x0; x < laneCount; ++x) {
        float acc = 0.0f;
        for (std::size_t k = 0; k < taps; ++k)
            acc = acc + weight[k] * tapRows[k][x];
        out[x] = ClampRound(acc);
    }
}

// One set of the hot loops compiled for one instruction set.
struct TKernels {
    void (*Transpose)(const std::uint8_t *const *, int, int, float *);
    void (*Horizontal)(const float *, const TContributors &, int, float *const *, int);
    void (*Vertical)(const float *const *, const float *, std::size_t, int, std::uint8_t *);
};

#define BRIMZEL_KERNELS(suffix, attributes, transpose, vector)                                                   \
    attributes void Transpose##suffix(const std::uint8_t *const *rows, int rowCount, int width,        \
                                      float *lanes)                                                    \
    {                                                                                                  \
        transpose(rows, rowCount, width, lanes);                                                       \
    }                                                                                                  \
    attributes void Horizontal##suffix(const float *lanes, const TContributors &cx, int dstWidth,      \
                                       float *const *outRows, int rowCount)                            \
    {                                                                                                  \
        HorizontalBlock<vector>(lanes, cx, dstWidth, outRows, rowCount);                               \
    }                                                                                                  \
    attributes void Vertical##suffix(const float *const *tapRows, const float *weight,                 \
                                     std::size_t taps, int laneCount, std::uint8_t *out)               \
    {                                                                                                  \
        VerticalRow(tapRows, weight, taps, laneCount, out);                                            \
    }                                                                                                  \
    constexpr TKernels kKernels##suffix = {Transpose##suffix, Horizontal##suffix, Vertical##suffix};

BRIMZEL_KERNELS(Portable, , TransposeRows, TLaneVector)
#ifdef BRIMZEL_X86_PATHS
BRIMZEL_KERNELS(Avx2, __attribute__((target("avx2"))), TransposeGather8, TLaneVector)
BRIMZEL_KERNELS(Avx512, __attribute__((target("arch=x86-64-v4"))), TransposeGather16, TWideLaneVector)
#endif

bool PathSupported(TResampleCpuPath path)
{
    switch (path) {
    case rcpPortable: return true;
#ifdef BRIMZEL_X86_PATHS
    case rcpAvx2: return __builtin_cpu_supports("avx2");
    case rcpAvx512:
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
            && __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
#else
    case rcpAvx2:
    case rcpAvx512: return false;
#endif
    }
    return false;
}

const TKernels &KernelsFor(TResampleCpuPath path)
{
#ifdef BRIMZEL_X86_PATHS
    if (path == rcpAvx512)
        return kKernelsAvx512;
    if (path == rcpAvx2)
        return kKernelsAvx2;
#endif
    (void)path;
    return kKernelsPortable;
}

TResampleCpuPath BestPath()
{
    for (TResampleCpuPath p : {rcpAvx512, rcpAvx2})
        if (PathSupported(p))
            return p;
    return rcpPortable;
}

std::atomic<int> gSelectedPath{-1};

const TKernels &CurrentKernels()
{
    int path = gSelectedPath.load(std::memory_order_relaxed);
    if (path < 0) {
        path = int(BestPath());
        gSelectedPath.store(path, std::memory_order_relaxed);
    }
    return KernelsFor(TResampleCpuPath(path));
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

bool ResampleCpuPathSupported(TResampleCpuPath path) { return PathSupported(path); }

TResampleCpuPath ResampleCpuPath() { return TResampleCpuPath(gSelectedPath.load() < 0 ? int(BestPath()) : gSelectedPath.load()); }

bool SelectResampleCpuPath(TResampleCpuPath path)
{
    if (!PathSupported(path))
        return false;
    gSelectedPath.store(int(path));
    return true;
}

const TResampleFilter &ResampleFilter(int index)
{
    if (index < 0 || index >= kResampleFilterCount)
        throw EBrimzel(QObject::tr("Unknown resampling filter %1").arg(index));
    return kFilters[index];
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
    TPixelFormat Format = ifTrueColor;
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
    std::size_t RowFloats = 0;
    // The highest source row each destination row needs (running maximum),
    // so destination row i is summed once that row has arrived.
    std::vector<int> LastNeeded;
    std::vector<const float *> TapRows;
    std::vector<std::uint8_t> BgrRow;
    std::unique_ptr<TNearestCache> Nearest;
    int RowsIn = 0;
    int RowsOut = 0;
};

TRowResampler::TRowResampler() : F(std::make_unique<TState>()) {}
TRowResampler::~TRowResampler() = default;

void TRowResampler::Begin(const TRowSource &source, int dstWidth, int dstHeight, TRasterImage &dest, int filter)
{
    if (dstWidth < 2 || dstHeight < 2)
        throw EBrimzel(LibraryTexts::text(QStringLiteral("@EnMsg.msgDestTooSmall")));
    if (source.Width <= 0 || source.Height <= 0)
        throw EBrimzel(LibraryTexts::text(QStringLiteral("@EnMsg.msgSourceTooSmall")));
    const TResampleFilter &kernel = ResampleFilter(filter);
    TState &s = *F;
    s.Loops = &CurrentKernels();
    s.Format = source.Format;
    s.SrcWidth = source.Width;
    s.SrcHeight = source.Height;
    s.FirstColumn = source.FirstColumn;
    s.DstWidth = dstWidth;
    s.DstHeight = dstHeight;
    s.Cx = BuildContributors(source.Width, dstWidth, kernel);
    s.Cy = BuildContributors(source.Height, dstHeight, kernel);

    // How deep the ring must be: destination row i waits until LastNeeded[i]
    // has arrived, and a block of new rows must not overwrite any row a
    // waiting destination row still reads.
    s.LastNeeded.resize(std::size_t(dstHeight));
    int span = 1, last = 0;
    for (int i = 0; i < dstHeight; ++i) {
        int lo = std::numeric_limits<int>::max(), hi = 0;
        for (std::size_t k = s.Cy.Begin[std::size_t(i)]; k < s.Cy.Begin[std::size_t(i) + 1]; ++k) {
            lo = std::min(lo, s.Cy.Index[k]);
            hi = std::max(hi, s.Cy.Index[k]);
        }
        last = std::max(last, hi);
        s.LastNeeded[std::size_t(i)] = last;
        if (lo <= last)
            span = std::max(span, last - lo + 1);
    }
    s.RingRows = int(std::min<std::int64_t>(source.Height, std::int64_t(span) + kRowBlock));
    s.RowFloats = std::size_t(dstWidth) * 3;

    CheckBuffer(std::size_t(source.Width) * kLanes, sizeof(float), source.Width, source.Height);
    CheckBuffer(std::size_t(s.RingRows) * s.RowFloats, sizeof(float), dstWidth, source.Height);
    s.Lanes.resize(std::size_t(source.Width) * kLanes);
    s.Ring.resize(std::size_t(s.RingRows) * s.RowFloats);
    if (source.Format != ifTrueColor || source.FirstColumn != 0)
        s.Expanded.resize(std::size_t(source.Width) * 3 * kRowBlock);
    s.BgrRow.resize(source.Format != ifTrueColor ? s.RowFloats : 0);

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

void TRowResampler::PushRows(const std::uint8_t *const *rows, int count)
{
    TState &s = *F;
    count = std::min(count, s.SrcHeight - s.RowsIn);
    while (count > 0) {
        const int n = std::min(count, kRowBlock);
        const std::uint8_t *inRows[kRowBlock];
        float *outRows[kRowBlock];
        for (int r = 0; r < n; ++r) {
            if (s.Format == ifTrueColor && s.FirstColumn == 0) {
                inRows[r] = rows[r];
            } else {
                std::uint8_t *buffer = s.Expanded.data() + std::size_t(r) * std::size_t(s.SrcWidth) * 3;
                ExpandRow(rows[r], s.FirstColumn, s.SrcWidth, s.Format, s.Lut, buffer);
                inRows[r] = buffer;
            }
            outRows[r] = s.Ring.data() + std::size_t((s.RowsIn + r) % s.RingRows) * s.RowFloats;
        }
        s.Loops->Transpose(inRows, n, s.SrcWidth, s.Lanes.data());
        s.Loops->Horizontal(s.Lanes.data(), s.Cx, s.DstWidth, outRows, n);
        s.RowsIn += n;
        rows += n;
        count -= n;
        SumReadyRows();
    }
}

void TRowResampler::PushRows(const std::uint8_t *const *rows, int count, TRowResampler &also)
{
    TState &s = *F;
    TState &t = *also.F;
    if (&t == &s || t.Loops != s.Loops || t.Format != s.Format || t.SrcWidth != s.SrcWidth
        || t.FirstColumn != s.FirstColumn || t.SrcHeight - t.RowsIn != s.SrcHeight - s.RowsIn
        || std::memcmp(t.Lut, s.Lut, sizeof(s.Lut)) != 0) {
        PushRows(rows, count);
        also.PushRows(rows, count);
        return;
    }
    count = std::min(count, s.SrcHeight - s.RowsIn);
    while (count > 0) {
        const int n = std::min(count, kRowBlock);
        const std::uint8_t *inRows[kRowBlock];
        float *outRows[kRowBlock];
        float *alsoRows[kRowBlock];
        for (int r = 0; r < n; ++r) {
            if (s.Format == ifTrueColor && s.FirstColumn == 0) {
                inRows[r] = rows[r];
            } else {
                std::uint8_t *buffer = s.Expanded.data() + std::size_t(r) * std::size_t(s.SrcWidth) * 3;
                ExpandRow(rows[r], s.FirstColumn, s.SrcWidth, s.Format, s.Lut, buffer);
                inRows[r] = buffer;
            }
            outRows[r] = s.Ring.data() + std::size_t((s.RowsIn + r) % s.RingRows) * s.RowFloats;
            alsoRows[r] = t.Ring.data() + std::size_t((t.RowsIn + r) % t.RingRows) * t.RowFloats;
        }
        s.Loops->Transpose(inRows, n, s.SrcWidth, s.Lanes.data());
        s.Loops->Horizontal(s.Lanes.data(), s.Cx, s.DstWidth, outRows, n);
        t.Loops->Horizontal(s.Lanes.data(), t.Cx, t.DstWidth, alsoRows, n);
        s.RowsIn += n;
        t.RowsIn += n;
        rows += n;
        count -= n;
        SumReadyRows();
        also.SumReadyRows();
    }
}

void TRowResampler::SumReadyRows()
{
    TState &s = *F;
    const int laneCount = s.DstWidth * 3;
    while (s.RowsOut < s.DstHeight && s.LastNeeded[std::size_t(s.RowsOut)] < s.RowsIn) {
        const std::size_t first = s.Cy.Begin[std::size_t(s.RowsOut)];
        const std::size_t taps = s.Cy.Begin[std::size_t(s.RowsOut) + 1] - first;
        s.TapRows.resize(taps);
        for (std::size_t k = 0; k < taps; ++k)
            s.TapRows[k] = s.Ring.data() + std::size_t(s.Cy.Index[first + k] % s.RingRows) * s.RowFloats;
        std::uint8_t *out = s.Format == ifTrueColor ? s.Dest->ScanLine(s.RowsOut) : s.BgrRow.data();
        s.Loops->Vertical(s.TapRows.data(), s.Cy.Weight.data() + first, taps, laneCount, out);
        if (s.Format != ifTrueColor)
            StoreIndexedRow(s.BgrRow.data(), s.DstWidth, s.Format, *s.Nearest, s.Dest->ScanLine(s.RowsOut));
        ++s.RowsOut;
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
}

TRowResampler &ThreadRowResampler()
{
    thread_local TRowResampler resampler;
    return resampler;
}

void ResampleImage(TRasterImage &image, int dstWidth, int dstHeight, int filter)
{
    TRowSource source;
    source.Width = image.Width();
    source.Height = image.Height();
    source.Format = image.PixelFormat();
    source.Palette = &image.Palette();
    TRowResampler &resampler = ThreadRowResampler();
    TRasterImage result;
    resampler.Begin(source, dstWidth, dstHeight, result, filter);
    const std::uint8_t *rows[kRowBlock];
    for (int y0 = 0; y0 < source.Height; y0 += kRowBlock) {
        const int count = std::min(kRowBlock, source.Height - y0);
        for (int r = 0; r < count; ++r)
            rows[r] = image.ScanLine(y0 + r);
        resampler.PushRows(rows, count);
    }
    resampler.Release();
    result.SetPpm(image.PpmX(), image.PpmY());
    image = std::move(result);
}
