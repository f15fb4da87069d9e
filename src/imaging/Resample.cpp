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
// Source columns turned into lanes at a time.
constexpr int kColumnRun = 64;
// Lane columns (kLanes floats, three cache lines) start on a cache line.
constexpr int kLineFloats = 64 / sizeof(float);
static_assert(kLanes % kLineFloats == 0);
inline float *AlignToLine(float *p)
{
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(p);
    return p + ((64 - address % 64) % 64) / sizeof(float);
}

typedef float TLaneVector __attribute__((vector_size(32), aligned(4)));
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


// Rows of 24-bit blue, green, red bytes -> lane columns of floats, for the
// columns x0 .. x1 - 1 of the rows; `lanes` is where column x0 goes. Columns go in short runs so the lane
// columns being filled stay in the first-level cache while all rows of the
// block visit them.
BRIMZEL_BODY void TransposeRows(const std::uint8_t *const *rows, int rowCount, int x0, int x1, int /*width*/,
                                float *lanes)
{
    constexpr int kRun = 64;
    for (int a = x0; a < x1; a += kRun) {
        const int b = std::min(x1, a + kRun);
        for (int r = 0; r < rowCount; ++r) {
            const std::uint8_t *src = rows[r];
            float *dst = lanes + r;
            for (int x = a; x < b; ++x) {
                dst[std::size_t(x - x0) * kLanes + 0 * kRowBlock] = float(src[3 * x + 0]);
                dst[std::size_t(x - x0) * kLanes + 1 * kRowBlock] = float(src[3 * x + 1]);
                dst[std::size_t(x - x0) * kLanes + 2 * kRowBlock] = float(src[3 * x + 2]);
            }
        }
    }
}

#ifdef BRIMZEL_X86_PATHS
// GCC 12 warns about the undefined source operand its own AVX-512 headers use.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// With lane c * kRowBlock + r holding channel c of row r, the lanes of column
// x are the bytes 3x, 3x + 1, 3x + 2 of the rows, one row per float: byte p of
// the 16 rows lands at lanes + 16p. So the transpose can run over bytes,
// whatever pixel they belong to: 16 rows of 64 bytes are read at once and
// turned into 64 vectors of 16 row bytes by the usual interleaving steps
// (bytes, then pairs, fours and eights of them) inside each 128-bit quarter.
// After the four steps, quarter q of register 8h + 4g + 2f + e holds byte
// 16q + 8h + 4g + 2f + e of all 16 rows, in row order. The bytes past the end
// of the columns are masked off the reads, so no row is read beyond x1.
__attribute__((target("arch=x86-64-v4"))) void TransposeShuffle16(const std::uint8_t *const *rows, int rowCount,
                                                                  int x0, int x1, int width, float *lanes)
{
    if (rowCount <= 0)
        return;
    // A short block repeats its last row in the unused lanes; nothing reads them.
    const std::uint8_t *src[kRowBlock];
    for (int r = 0; r < kRowBlock; ++r)
        src[r] = rows[std::min(r, rowCount - 1)];
    (void)width;
    const std::size_t end = std::size_t(x1) * 3;
    alignas(64) std::uint8_t shuffled[kRowBlock][64];
    for (std::size_t p = std::size_t(x0) * 3; p < end; p += 64) {
        const std::size_t count = std::min<std::size_t>(64, end - p);
        const __mmask64 mask = count == 64 ? ~__mmask64(0) : (__mmask64(1) << count) - 1;
        __m512i v[kRowBlock], t[kRowBlock];
        for (int r = 0; r < kRowBlock; ++r)
            v[r] = _mm512_maskz_loadu_epi8(mask, src[r] + p);
        // Bytes of row pairs: 16-bit element e of t[2i + h] is byte 8h + e.
        for (int i = 0; i < 8; ++i) {
            t[2 * i] = _mm512_unpacklo_epi8(v[2 * i], v[2 * i + 1]);
            t[2 * i + 1] = _mm512_unpackhi_epi8(v[2 * i], v[2 * i + 1]);
        }
        // Pairs of row pairs: v[(j * 2 + h) * 2 + g] has byte 8h + 4g + e of rows 4j .. 4j + 3.
        for (int j = 0; j < 4; ++j)
            for (int h = 0; h < 2; ++h) {
                v[(j * 2 + h) * 2] = _mm512_unpacklo_epi16(t[4 * j + h], t[4 * j + 2 + h]);
                v[(j * 2 + h) * 2 + 1] = _mm512_unpackhi_epi16(t[4 * j + h], t[4 * j + 2 + h]);
            }
        // Rows 8m .. 8m + 7: t[m * 8 + hg * 2 + f] has byte 8h + 4g + 2f + e.
        for (int m = 0; m < 2; ++m)
            for (int hg = 0; hg < 4; ++hg) {
                t[m * 8 + hg * 2] = _mm512_unpacklo_epi32(v[(2 * m) * 4 + hg], v[(2 * m + 1) * 4 + hg]);
                t[m * 8 + hg * 2 + 1] = _mm512_unpackhi_epi32(v[(2 * m) * 4 + hg], v[(2 * m + 1) * 4 + hg]);
            }
        // All 16 rows: register 8h + 4g + 2f + e has byte 8h + 4g + 2f + e of each quarter.
        for (int k = 0; k < 8; ++k) {
            v[2 * k] = _mm512_unpacklo_epi64(t[k], t[8 + k]);
            v[2 * k + 1] = _mm512_unpackhi_epi64(t[k], t[8 + k]);
        }
        for (int k = 0; k < kRowBlock; ++k)
            _mm512_store_si512(shuffled[k], v[k]);
        float *dst = lanes + (p - std::size_t(x0) * 3) * kRowBlock;
        for (std::size_t q = 0; q < 64; q += 16)
            for (std::size_t k = 0; k < 16 && q + k < count; ++k) {
                const __m128i bytes = _mm_load_si128(reinterpret_cast<const __m128i *>(shuffled[k] + q));
                _mm512_storeu_ps(dst + (q + k) * kRowBlock, _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(bytes)));
            }
    }
}

// The AVX2 transpose reads each pixel of all rows of a block at once as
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
__attribute__((target("avx2"))) void TransposeGather8(const std::uint8_t *const *rows, int rowCount, int x0, int x1,
                                                      int width, float *lanes)
{
    std::int32_t offsets[kRowBlock];
    if (!GatherOffsets(rows, rowCount, width, offsets)) {
        TransposeRows(rows, rowCount, x0, x1, width, lanes);
        return;
    }
    const __m256i base0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(offsets));
    const __m256i base1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(offsets + 8));
    const __m256i low = _mm256_set1_epi32(0xFF);
    const int *origin = reinterpret_cast<const int *>(rows[0]);
    const int gathered = std::min(x1, width - 1);
    for (int x = x0; x < gathered; ++x) {
        const __m256i step = _mm256_set1_epi32(3 * x);
        const __m256i w0 = _mm256_i32gather_epi32(origin, _mm256_add_epi32(base0, step), 1);
        const __m256i w1 = _mm256_i32gather_epi32(origin, _mm256_add_epi32(base1, step), 1);
        float *dst = lanes + std::size_t(x - x0) * kLanes;
        for (int c = 0; c < 3; ++c) {
            const __m128i shift = _mm_cvtsi32_si128(8 * c);
            _mm256_storeu_ps(dst + c * kRowBlock, _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srl_epi32(w0, shift), low)));
            _mm256_storeu_ps(dst + c * kRowBlock + 8,
                             _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srl_epi32(w1, shift), low)));
        }
    }
    if (x1 == width) {
        const int last = std::max(x0, width - 1);
        TransposeRows(rows, kRowBlock, last, width, width, lanes + std::size_t(last - x0) * kLanes);
    }
}
#pragma GCC diagnostic pop
#endif

// Destination columns whose results wait together before they are written.
constexpr int kStoreColumns = 16;

#ifdef BRIMZEL_X86_PATHS
// GCC 12 warns about the undefined source operand its own AVX-512 headers use.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// Turns 16 vectors of 16 floats on their side: afterwards m[j] holds element
// j of every vector, in vector order.
__attribute__((target("arch=x86-64-v4"))) inline void Transpose16x16(__m512 *m)
{
    __m512 t[16], u[16];
    for (int k = 0; k < 8; ++k) {
        t[2 * k] = _mm512_unpacklo_ps(m[2 * k], m[2 * k + 1]);
        t[2 * k + 1] = _mm512_unpackhi_ps(m[2 * k], m[2 * k + 1]);
    }
    // u[4k + e] holds, in quarter q, element 4q + e of vectors 4k .. 4k + 3.
    for (int k = 0; k < 4; ++k) {
        u[4 * k + 0] = _mm512_shuffle_ps(t[4 * k], t[4 * k + 2], 0x44);
        u[4 * k + 1] = _mm512_shuffle_ps(t[4 * k], t[4 * k + 2], 0xEE);
        u[4 * k + 2] = _mm512_shuffle_ps(t[4 * k + 1], t[4 * k + 3], 0x44);
        u[4 * k + 3] = _mm512_shuffle_ps(t[4 * k + 1], t[4 * k + 3], 0xEE);
    }
    for (int e = 0; e < 4; ++e) {
        t[e] = _mm512_shuffle_f32x4(u[e], u[4 + e], 0x88);
        t[e + 4] = _mm512_shuffle_f32x4(u[e], u[4 + e], 0xDD);
        t[e + 8] = _mm512_shuffle_f32x4(u[8 + e], u[12 + e], 0x88);
        t[e + 12] = _mm512_shuffle_f32x4(u[8 + e], u[12 + e], 0xDD);
    }
    for (int e = 0; e < 4; ++e) {
        m[e] = _mm512_shuffle_f32x4(t[e], t[e + 8], 0x88);
        m[e + 8] = _mm512_shuffle_f32x4(t[e], t[e + 8], 0xDD);
        m[e + 4] = _mm512_shuffle_f32x4(t[e + 4], t[e + 12], 0x88);
        m[e + 12] = _mm512_shuffle_f32x4(t[e + 4], t[e + 12], 0xDD);
    }
}

// Writes `columns` (up to 16) destination columns, held in lane layout in
// `block`, to the intermediate rows from float `at` on. In lane layout float
// 16q + r is value q of row r (q = 3 x column + channel), so the rows are the
// block's 16-float vectors turned on their side, 16 values at a time.
__attribute__((target("arch=x86-64-v4"))) inline void StoreColumns16(const float *block, int columns,
                                                                     float *const *outRows, int rowCount,
                                                                     std::size_t at)
{
    const int values = columns * 3;
    for (int q0 = 0; q0 < values; q0 += 16) {
        const int n = std::min(16, values - q0);
        __m512 m[16];
        for (int k = 0; k < 16; ++k)
            m[k] = k < n ? _mm512_load_ps(block + std::size_t(q0 + k) * kRowBlock) : _mm512_setzero_ps();
        Transpose16x16(m);
        const __mmask16 mask = __mmask16((1u << n) - 1);
        for (int r = 0; r < rowCount; ++r)
            _mm512_mask_storeu_ps(outRows[r] + at + std::size_t(q0), mask, m[r]);
    }
}
#pragma GCC diagnostic pop
#else
inline void StoreColumns16(const float *, int, float *const *, int, std::size_t) {}
#endif

// The horizontal contributor list as the summing loop reads it: each tap's
// source column as the offset of its lanes in the lane buffer.
struct THorizontalTaps {
    const std::size_t *Begin;
    const std::uint32_t *Offset;
    const float *Weight;
};

// Sums every destination column of one block of rows and writes the rounded
// channels to the intermediate rows. The intermediate holds each rounded
// byte value as a float, which the vertical pass reads without converting.
// Two destination columns are summed side by side: each lane still adds its
// taps in list order, but the two columns' additions do not wait for each
// other, which keeps the processor's adders busy.
template <class TVector, bool kVectorStores>
BRIMZEL_BODY void HorizontalBlock(const float *lanes, const THorizontalTaps &cx, int i0, int i1,
                                  float *const *outRows, int rowCount)
{
    constexpr int kPerVector = int(sizeof(TVector) / sizeof(float));
    constexpr int kVectors = kLanes / kPerVector;
    static_assert(kLanes % kPerVector == 0);
    const std::size_t *begin = cx.Begin;
    const std::uint32_t *offset = cx.Offset;
    const float *weight = cx.Weight;
    const auto column = [lanes, offset](std::size_t k) {
        return reinterpret_cast<const TVector *>(lanes + offset[k]);
    };
    // The results of up to 16 columns wait in `block` (lane layout), then
    // go out turned back into rows; without the vector transposes each
    // channel is written on its own.
    alignas(64) float block[kStoreColumns * kLanes];
    int blockStart = i0;
    const auto flush = [&](int end) {
        if constexpr (kVectorStores)
            StoreColumns16(block, end - blockStart, outRows, rowCount, std::size_t(blockStart) * 3);
        blockStart = end;
    };
    const auto store = [&](int i, TVector *acc) {
#pragma GCC unroll 16
        for (int v = 0; v < kVectors; ++v)
            ClampRoundFloats(acc[v]);
        if constexpr (kVectorStores) {
            std::memcpy(block + std::size_t(i - blockStart) * kLanes, acc, kLanes * sizeof(float));
            if (i + 1 - blockStart == kStoreColumns)
                flush(i + 1);
        } else {
            const float *value = reinterpret_cast<const float *>(acc);
            for (int r = 0; r < rowCount; ++r) {
                float *out = outRows[r] + std::size_t(i) * 3;
                out[0] = value[0 * kRowBlock + r];
                out[1] = value[1 * kRowBlock + r];
                out[2] = value[2 * kRowBlock + r];
            }
        }
    };
    int i = i0;
    for (; i + 1 < i1; i += 2) {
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
    for (; i < i1; ++i) {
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
    if (kVectorStores && blockStart < i1)
        flush(i1);
}

// The vertical pass, for the destination rows that became ready together:
// every channel of a destination row is one lane. Lanes go in runs held in
// registers while the taps (one intermediate row each, in the contributor
// list's order) run over them; the rows take each run in turn, so the
// intermediate rows they share are read from the first-level cache after the
// first. The last few lanes take the same sums one at a time.
struct TVerticalRow {
    const float *const *TapRows;
    const float *Weight;
    std::size_t Taps;
    std::uint8_t *Out;
};
constexpr int kVerticalRun = 64;
// The integer and byte vectors of as many lanes as a float vector.
template <int kPerVector>
struct TVectorTypes;
template <>
struct TVectorTypes<8> {
    typedef std::int32_t TInts __attribute__((vector_size(32)));
    typedef std::uint8_t TBytes __attribute__((vector_size(8)));
};
template <>
struct TVectorTypes<16> {
    typedef std::int32_t TInts __attribute__((vector_size(64)));
    typedef std::uint8_t TBytes __attribute__((vector_size(16)));
};
// Destination rows summed together at most.
constexpr int kVerticalRows = 8;

template <class TVector>
BRIMZEL_BODY void VerticalRows(const TVerticalRow *rows, int rowCount, int laneCount)
{
    constexpr int kPerVector = int(sizeof(TVector) / sizeof(float));
    constexpr int kVectors = kVerticalRun / kPerVector;
    using TInts = typename TVectorTypes<kPerVector>::TInts;
    using TBytes = typename TVectorTypes<kPerVector>::TBytes;
    int x0 = 0;
    for (; x0 + kVerticalRun <= laneCount; x0 += kVerticalRun) {
        for (int j = 0; j < rowCount; ++j) {
            const TVerticalRow &row = rows[j];
            TVector acc[kVectors] = {};
            for (std::size_t k = 0; k < row.Taps; ++k) {
                const float w = row.Weight[k];
                const TVector *src = reinterpret_cast<const TVector *>(row.TapRows[k] + x0);
#pragma GCC unroll 16
                for (int v = 0; v < kVectors; ++v)
                    acc[v] = acc[v] + w * src[v];
            }
#pragma GCC unroll 16
            for (int v = 0; v < kVectors; ++v) {
                ClampRoundFloats(acc[v]);
                // Whole values 0..255: the low byte of the integer is the value.
                const TBytes bytes = __builtin_convertvector(__builtin_convertvector(acc[v], TInts), TBytes);
                std::memcpy(row.Out + x0 + v * kPerVector, &bytes, sizeof bytes);
            }
        }
    }
    for (int j = 0; j < rowCount; ++j) {
        const TVerticalRow &row = rows[j];
        for (int x = x0; x < laneCount; ++x) {
            float acc = 0.0f;
            for (std::size_t k = 0; k < row.Taps; ++k)
                acc = acc + row.Weight[k] * row.TapRows[k][x];
            row.Out[x] = ClampRound(acc);
        }
    }
}

// One set of the hot loops compiled for one instruction set.
struct TKernels {
    void (*Transpose)(const std::uint8_t *const *, int, int, int, int, float *);
    void (*Horizontal)(const float *, const THorizontalTaps &, int, int, float *const *, int);
    void (*Vertical)(const TVerticalRow *, int, int);
};

#define BRIMZEL_KERNELS(suffix, attributes, transpose, vector, vectorStores)                           \
    attributes void Transpose##suffix(const std::uint8_t *const *rows, int rowCount, int x0, int x1,   \
                                      int width, float *lanes)                                         \
    {                                                                                                  \
        transpose(rows, rowCount, x0, x1, width, lanes);                                               \
    }                                                                                                  \
    attributes void Horizontal##suffix(const float *lanes, const THorizontalTaps &cx, int i0, int i1,  \
                                       float *const *outRows, int rowCount)                            \
    {                                                                                                  \
        HorizontalBlock<vector, vectorStores>(lanes, cx, i0, i1, outRows, rowCount);                   \
    }                                                                                                  \
    attributes void Vertical##suffix(const TVerticalRow *rows, int rowCount, int laneCount)            \
    {                                                                                                  \
        VerticalRows<vector>(rows, rowCount, laneCount);                                               \
    }                                                                                                  \
    constexpr TKernels kKernels##suffix = {Transpose##suffix, Horizontal##suffix, Vertical##suffix};

BRIMZEL_KERNELS(Portable, , TransposeRows, TLaneVector, false)
#ifdef BRIMZEL_X86_PATHS
BRIMZEL_KERNELS(Avx2, __attribute__((target("avx2"))), TransposeGather8, TLaneVector, false)
BRIMZEL_KERNELS(Avx512, __attribute__((target("arch=x86-64-v4"))), TransposeShuffle16, TWideLaneVector, true)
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

#ifdef BRIMZEL_X86_PATHS
__attribute__((target("avx"))) void ZeroUpperAvx() { _mm256_zeroupper(); }
#endif

// Marks the upper halves of the vector registers unused (vzeroupper), on a
// processor that has them.
void ClearUpperVectorState()
{
#ifdef BRIMZEL_X86_PATHS
    static const bool avx = __builtin_cpu_supports("avx");
    if (avx)
        ZeroUpperAvx();
#endif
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
    // What Cx and Cy were built for (source size, destination size, filter):
    // a batch of same-sized photos builds them once per thread.
    int CxKey[3] = {-1, -1, -1}, CyKey[3] = {-1, -1, -1};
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
    std::size_t RowStride = 0; // and their distance in the ring: whole cache lines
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
    s.SrcWidth = source.Width;
    s.SrcHeight = source.Height;
    s.FirstColumn = source.FirstColumn;
    s.DstWidth = dstWidth;
    s.DstHeight = dstHeight;
    const auto contributors = [&kernel, filter](TContributors &list, int (&key)[3], int srcSize, int dstSize) {
        if (key[0] == srcSize && key[1] == dstSize && key[2] == filter)
            return;
        key[0] = -1; // stays invalid if the build throws
        list = BuildContributors(srcSize, dstSize, kernel);
        key[0] = srcSize;
        key[1] = dstSize;
        key[2] = filter;
    };
    contributors(s.Cx, s.CxKey, source.Width, dstWidth);
    contributors(s.Cy, s.CyKey, source.Height, dstHeight);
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
    s.RowStride = (s.RowFloats + kLineFloats - 1) / kLineFloats * kLineFloats;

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
    if (&t == &s || t.Loops != s.Loops || t.Format != s.Format || t.SrcWidth != s.SrcWidth
        || t.FirstColumn != s.FirstColumn || t.SrcHeight - t.RowsIn != s.SrcHeight - s.RowsIn
        || std::memcmp(t.Lut, s.Lut, sizeof(s.Lut)) != 0) {
        PushRows(rows, count);
        also.PushRows(rows, count);
        return;
    }
    // Same source layout: each block is expanded once and read by both.
    PushBlocks(rows, count, &also);
}

void TRowResampler::PushBlocks(const std::uint8_t *const *rows, int count, TRowResampler *also)
{
    TState &s = *F;
    count = std::min(count, s.SrcHeight - s.RowsIn);
    while (count > 0) {
        const int n = std::min(count, kRowBlock);
        const std::uint8_t *inRows[kRowBlock];
        ExpandBlock(rows, n, inRows);
        TakeBlock(inRows, n);
        if (also != nullptr)
            also->TakeBlock(inRows, n);
        rows += n;
        count -= n;
    }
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

void TRowResampler::TakeBlock(const std::uint8_t *const *inRows, int n)
{
    TState &s = *F;
    float *outRows[kRowBlock];
    for (int r = 0; r < n; ++r)
        outRows[r] = AlignToLine(s.Ring.data()) + std::size_t((s.RowsIn + r) % s.RingRows) * s.RowStride;
    // The lanes are filled a run of columns at a time, and every
    // destination column whose taps are all in is summed at once, while
    // the fresh lanes are still in the first-level cache.
    const THorizontalTaps taps = {s.Cx.Begin.data(), s.TapOffset.data(), s.Cx.Weight.data()};
    float *const lanes = AlignToLine(s.Lanes.data());
    int filled = 0;
    for (int i = 0; i < s.DstWidth;) {
        const int need = s.ColumnReach[std::size_t(i)] + 1;
        if (need > filled) {
            // Never past the ring's room: the columns from ColumnFloor[i]
            // on are still to be read.
            const int upTo = std::min({s.SrcWidth, std::max(need, filled + kColumnRun),
                                       s.ColumnFloor[std::size_t(i)] + s.LaneColumns});
            while (filled < upTo) {
                const int slot = filled % s.LaneColumns;
                const int piece = std::min(upTo - filled, s.LaneColumns - slot);
                s.Loops->Transpose(inRows, n, filled, filled + piece, s.SrcWidth,
                                   lanes + std::size_t(slot) * kLanes);
                filled += piece;
            }
        }
        int j = i + 1;
        while (j < s.DstWidth && s.ColumnReach[std::size_t(j)] < filled)
            ++j;
        s.Loops->Horizontal(lanes, taps, i, j, outRows, n);
        i = j;
    }
    s.RowsIn += n;
    SumReadyRows();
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
        if (count == 0)
            return;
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
        }
        s.Loops->Vertical(rows, count, laneCount);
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
