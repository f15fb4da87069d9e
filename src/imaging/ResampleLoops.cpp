// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/ResampleLoops.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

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

namespace ResampleLoops {

namespace {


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

// Linear light keeps the fraction: only the range is enforced.
template <class TVector>
BRIMZEL_BODY void ClampFloats(TVector &v)
{
    const TVector zero = {}, top = zero + 255.0f;
    v = v > top ? top : v;
    v = v < zero ? zero : v;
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

// The same byte transpose with AVX2's 32-byte registers, 32 bytes of 8 rows
// at a time (the window from byte `window`): the rows' 32-bit words are
// turned 8 x 8 on their side, so word j of the window holds bytes 4j .. 4j + 3
// of row r in lane r, and each of its four bytes is shifted and masked out
// of all 8 lanes at once (a third of the shuffles of turning the bytes
// themselves, which kept the shuffle units the bottleneck). Byte p of row r
// lands at lanes + 16p + r (`lanes` is where the run's first byte goes); a
// partial window stores only its bytes from `first` on.
template <bool kPartial>
__attribute__((target("avx2"))) BRIMZEL_BODY void TransposeWindow8(const std::uint8_t *const *src, std::size_t window,
                                                                  std::size_t first, float *lanes)
{
    const __m256i low = _mm256_set1_epi32(0xFF);
    // Rows 8 .. 15 are asked for before rows 0 .. 7 are worked on, so the
    // reads of both halves are under way together when the rows come from
    // memory (a whole image) rather than from the cache (a decoder's rows).
    for (int r = 8; r < kRowBlock; ++r)
        _mm_prefetch(reinterpret_cast<const char *>(src[r] + window), _MM_HINT_T0);
    for (int g = 0; g < 2; ++g) {
        __m256i v[8], t[8];
        for (int r = 0; r < 8; ++r)
            v[r] = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src[8 * g + r] + window));
        // t[2i + h]: words 2h, 2h + 1 (and 4 + 2h, 5 + 2h) of rows 2i, 2i + 1.
        for (int i = 0; i < 4; ++i) {
            t[2 * i] = _mm256_unpacklo_epi32(v[2 * i], v[2 * i + 1]);
            t[2 * i + 1] = _mm256_unpackhi_epi32(v[2 * i], v[2 * i + 1]);
        }
        // v[4m + e]: word e (and 4 + e) of rows 4m .. 4m + 3.
        for (int m = 0; m < 2; ++m)
            for (int h = 0; h < 2; ++h) {
                v[4 * m + 2 * h] = _mm256_unpacklo_epi64(t[4 * m + h], t[4 * m + 2 + h]);
                v[4 * m + 2 * h + 1] = _mm256_unpackhi_epi64(t[4 * m + h], t[4 * m + 2 + h]);
            }
        // t[j]: word j of rows 0 .. 7.
        for (int e = 0; e < 4; ++e) {
            t[e] = _mm256_permute2x128_si256(v[e], v[4 + e], 0x20);
            t[4 + e] = _mm256_permute2x128_si256(v[e], v[4 + e], 0x31);
        }
        for (std::size_t j = 0; j < 8; ++j)
            for (std::size_t b = 0; b < 4; ++b) {
                const std::size_t q = 4 * j + b;
                if (kPartial && q < first)
                    continue;
                __m256i bytes = b == 0 ? t[j] : _mm256_srli_epi32(t[j], int(8 * b));
                if (b != 3)
                    bytes = _mm256_and_si256(bytes, low);
                _mm256_storeu_ps(lanes + (q - first) * kRowBlock + 8 * g, _mm256_cvtepi32_ps(bytes));
            }
    }
}

// Without byte masks, the last window of a run is the 32 bytes that end where
// the run ends: it may start before the run (still inside the rows), and only
// its bytes inside the run are stored. Rows shorter than one window take the
// plain loop.
__attribute__((target("avx2"))) void TransposeShuffle8(const std::uint8_t *const *rows, int rowCount, int x0,
                                                       int x1, int width, float *lanes)
{
    const std::size_t begin = std::size_t(x0) * 3, end = std::size_t(x1) * 3;
    if (rowCount <= 0 || end < 32) {
        TransposeRows(rows, rowCount, x0, x1, width, lanes);
        return;
    }
    const std::uint8_t *src[kRowBlock];
    for (int r = 0; r < kRowBlock; ++r)
        src[r] = rows[std::min(r, rowCount - 1)];
    std::size_t p = begin;
    for (; p + 32 <= end; p += 32) {
        // Rows read from memory (a whole image in, not a decoder's rows just
        // written) arrive sooner asked for four windows ahead.
        if (p + 32 + 128 <= end)
            for (int r = 0; r < kRowBlock; ++r)
                _mm_prefetch(reinterpret_cast<const char *>(src[r] + p + 128), _MM_HINT_T0);
        TransposeWindow8<false>(src, p, 0, lanes + (p - begin) * kRowBlock);
    }
    if (p < end)
        TransposeWindow8<true>(src, end - 32, p - (end - 32), lanes + (p - begin) * kRowBlock);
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

// Turns 8 vectors of 8 floats on their side: afterwards m[j] holds element j
// of every vector, in vector order.
__attribute__((target("avx2"))) inline void Transpose8x8(__m256 *m)
{
    __m256 t[8], u[8];
    for (int k = 0; k < 4; ++k) {
        t[2 * k] = _mm256_unpacklo_ps(m[2 * k], m[2 * k + 1]);
        t[2 * k + 1] = _mm256_unpackhi_ps(m[2 * k], m[2 * k + 1]);
    }
    // u[4k + e] holds, in half h, element 4h + e of vectors 4k .. 4k + 3.
    for (int k = 0; k < 2; ++k) {
        u[4 * k + 0] = _mm256_shuffle_ps(t[4 * k], t[4 * k + 2], 0x44);
        u[4 * k + 1] = _mm256_shuffle_ps(t[4 * k], t[4 * k + 2], 0xEE);
        u[4 * k + 2] = _mm256_shuffle_ps(t[4 * k + 1], t[4 * k + 3], 0x44);
        u[4 * k + 3] = _mm256_shuffle_ps(t[4 * k + 1], t[4 * k + 3], 0xEE);
    }
    for (int e = 0; e < 4; ++e) {
        m[e] = _mm256_permute2f128_ps(u[e], u[4 + e], 0x20);
        m[e + 4] = _mm256_permute2f128_ps(u[e], u[4 + e], 0x31);
    }
}

// StoreColumns16 with 8-float vectors: the values of rows 0 .. 7 and of rows
// 8 .. 15 are each turned on their side 8 values at a time. A run whose
// values do not fill the last 8 writes zeros after them (see kRowSlack):
// masked stores are slow on some processors, and runs end short at every
// block of ready columns.
__attribute__((target("avx2"))) inline void StoreColumns8(const float *block, int columns, float *const *outRows,
                                                          int rowCount, std::size_t at)
{
    const int values = columns * 3;
    for (int q0 = 0; q0 < values; q0 += 8) {
        const int n = std::min(8, values - q0);
        for (int r0 = 0; r0 < rowCount; r0 += 8) {
            __m256 m[8];
            for (int k = 0; k < 8; ++k)
                m[k] = k < n ? _mm256_load_ps(block + std::size_t(q0 + k) * kRowBlock + r0) : _mm256_setzero_ps();
            Transpose8x8(m);
            const int rows = std::min(8, rowCount - r0);
            for (int r = 0; r < rows; ++r)
                _mm256_storeu_ps(outRows[r0 + r] + at + std::size_t(q0), m[r]);
        }
    }
}
#else
inline void StoreColumns16(const float *, int, float *const *, int, std::size_t) {}
inline void StoreColumns8(const float *, int, float *const *, int, std::size_t) {}
#endif


// Sums every destination column of one block of rows and writes the rounded
// channels to the intermediate rows. The intermediate holds each rounded
// byte value as a float, which the vertical pass reads without converting.
// Two destination columns are summed side by side: each lane still adds its
// taps in list order, but the two columns' additions do not wait for each
// other, which keeps the processor's adders busy. kStoreWidth says how the
// results go out: turned back into rows by 16 x 16 or 8 x 8 vector
// transposes, or (0) a channel at a time.
template <class TVector, int kStoreWidth, bool kRound = true>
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
    constexpr bool kVectorStores = kStoreWidth != 0;
    const auto flush = [&](int end) {
        if constexpr (kStoreWidth == 16)
            StoreColumns16(block, end - blockStart, outRows, rowCount, std::size_t(blockStart) * 3);
        else if constexpr (kStoreWidth == 8)
            StoreColumns8(block, end - blockStart, outRows, rowCount, std::size_t(blockStart) * 3);
        blockStart = end;
    };
    const auto store = [&](int i, TVector *acc) {
#pragma GCC unroll 16
        for (int v = 0; v < kVectors; ++v) {
            if constexpr (kRound)
                ClampRoundFloats(acc[v]);
            else
                ClampFloats(acc[v]);
        }
        if constexpr (kVectorStores) {
            // Vector stores: a memcpy here was seen copied through general
            // registers, each piece waiting on the vector store before it.
            TVector *to = reinterpret_cast<TVector *>(block + std::size_t(i - blockStart) * kLanes);
#pragma GCC unroll 16
            for (int v = 0; v < kVectors; ++v)
                to[v] = acc[v];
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
    // Taps k0 .. k1 - 1 of one column, added to its sums in list order.
    const auto addTaps = [&](TVector *acc, std::size_t k0, std::size_t k1) {
        for (std::size_t k = k0; k < k1; ++k) {
            const float w = weight[k];
            const TVector *src = column(k);
#pragma GCC unroll 16
            for (int v = 0; v < kVectors; ++v)
                acc[v] = acc[v] + w * src[v];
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
        addTaps(a, firstA + common, firstA + tapsA);
        addTaps(b, firstB + common, firstB + tapsB);
        store(i, a);
        store(i + 1, b);
    }
    for (; i < i1; ++i) {
        TVector acc[kVectors] = {};
        addTaps(acc, begin[i], begin[i + 1]);
        store(i, acc);
    }
    if (kVectorStores && blockStart < i1)
        flush(i1);
}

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

// The vertical pass (see TVerticalRow) over the lanes x0 .. x0 + kVectors
// vectors of the rows; returns where it stopped.
template <class TVector, int kVectors, bool kLinear = false>
BRIMZEL_BODY int VerticalRun(const TVerticalRow *rows, int rowCount, int laneCount, int x0)
{
    constexpr int kPerVector = int(sizeof(TVector) / sizeof(float));
    constexpr int kRun = kVectors * kPerVector;
    using TInts = typename TVectorTypes<kPerVector>::TInts;
    using TBytes = typename TVectorTypes<kPerVector>::TBytes;
    for (; x0 + kRun <= laneCount; x0 += kRun) {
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
            if constexpr (kLinear) {
#pragma GCC unroll 16
                for (int v = 0; v < kVectors; ++v) {
                    ClampFloats(acc[v]);
                    std::memcpy(row.LinearOut + x0 + v * kPerVector, &acc[v], sizeof acc[v]);
                }
                continue;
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
    return x0;
}

// Runs of eight vectors keep enough independent sums in flight for the
// adders (measured: the widest registers gain most); what is left goes a
// vector at a time, the last few lanes one by one.
template <class TVector, bool kLinear = false>
BRIMZEL_BODY void VerticalRows(const TVerticalRow *rows, int rowCount, int laneCount)
{
    int x0 = VerticalRun<TVector, 8, kLinear>(rows, rowCount, laneCount, 0);
    x0 = VerticalRun<TVector, 1, kLinear>(rows, rowCount, laneCount, x0);
    for (int j = 0; j < rowCount; ++j) {
        const TVerticalRow &row = rows[j];
        for (int x = x0; x < laneCount; ++x) {
            float acc = 0.0f;
            for (std::size_t k = 0; k < row.Taps; ++k)
                acc = acc + row.Weight[k] * row.TapRows[k][x];
            if constexpr (kLinear)
                row.LinearOut[x] = std::min(255.0f, std::max(0.0f, acc));
            else
                row.Out[x] = ClampRound(acc);
        }
    }
}

#define BRIMZEL_KERNELS(suffix, attributes, transpose, vector, storeWidth)                               \
    attributes void Transpose##suffix(const std::uint8_t *const *rows, int rowCount, int x0, int x1,   \
                                      int width, float *lanes)                                         \
    {                                                                                                  \
        transpose(rows, rowCount, x0, x1, width, lanes);                                               \
    }                                                                                                  \
    attributes void Horizontal##suffix(const float *lanes, const THorizontalTaps &cx, int i0, int i1,  \
                                       float *const *outRows, int rowCount)                            \
    {                                                                                                  \
        HorizontalBlock<vector, storeWidth>(lanes, cx, i0, i1, outRows, rowCount);                     \
    }                                                                                                  \
    attributes void Vertical##suffix(const TVerticalRow *rows, int rowCount, int laneCount)            \
    {                                                                                                  \
        VerticalRows<vector>(rows, rowCount, laneCount);                                               \
    }                                                                                                  \
    attributes void HorizontalLinear##suffix(const float *lanes, const THorizontalTaps &cx, int i0,    \
                                             int i1, float *const *outRows, int rowCount)              \
    {                                                                                                  \
        HorizontalBlock<vector, storeWidth, false>(lanes, cx, i0, i1, outRows, rowCount);              \
    }                                                                                                  \
    attributes void VerticalLinear##suffix(const TVerticalRow *rows, int rowCount, int laneCount)      \
    {                                                                                                  \
        VerticalRows<vector, true>(rows, rowCount, laneCount);                                         \
    }                                                                                                  \
    constexpr TKernels kKernels##suffix = {Transpose##suffix, Horizontal##suffix, Vertical##suffix,    \
                                           HorizontalLinear##suffix, VerticalLinear##suffix};

BRIMZEL_KERNELS(Portable, , TransposeRows, TLaneVector, 0)
#ifdef BRIMZEL_X86_PATHS
BRIMZEL_KERNELS(Avx2, __attribute__((target("avx2"))), TransposeShuffle8, TLaneVector, 8)
BRIMZEL_KERNELS(Avx512, __attribute__((target("arch=x86-64-v4"))), TransposeShuffle16, TWideLaneVector, 16)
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

#ifdef BRIMZEL_X86_PATHS
__attribute__((target("avx"))) void ZeroUpperAvx() { _mm256_zeroupper(); }
#endif

} // namespace

const TKernels &CurrentKernels()
{
    int path = gSelectedPath.load(std::memory_order_relaxed);
    if (path < 0) {
        path = int(BestPath());
        gSelectedPath.store(path, std::memory_order_relaxed);
    }
    return KernelsFor(TResampleCpuPath(path));
}

void ClearUpperVectorState()
{
#ifdef BRIMZEL_X86_PATHS
    static const bool avx = __builtin_cpu_supports("avx");
    if (avx)
        ZeroUpperAvx();
#endif
}

} // namespace ResampleLoops

using namespace ResampleLoops;

bool ResampleCpuPathSupported(TResampleCpuPath path) { return PathSupported(path); }

TResampleCpuPath ResampleCpuPath() { return TResampleCpuPath(gSelectedPath.load() < 0 ? int(BestPath()) : gSelectedPath.load()); }

bool SelectResampleCpuPath(TResampleCpuPath path)
{
    if (!PathSupported(path))
        return false;
    gSelectedPath.store(int(path));
    return true;
}
