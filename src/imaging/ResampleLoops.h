// SPDX-License-Identifier: GPL-3.0-or-later
// The resampler's hot loops: one set per instruction set, picked at first
// use. Internal to the imaging layer; TRowResampler drives them.
#pragma once

#include "imaging/ResampleCpuPath.h"

#include <cstddef>
#include <cstdint>

namespace ResampleLoops {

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

// The horizontal contributor list as the summing loop reads it: each tap's
// source column as the offset of its lanes in the lane buffer.
struct THorizontalTaps {
    const std::size_t *Begin;
    const std::uint32_t *Offset;
    const float *Weight;
};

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
    // Linear-light sums: the unrounded values (clamped to 0..255) go here
    // instead of Out, to be encoded back by the caller.
    float *LinearOut = nullptr;
};
// Destination rows summed together at most.
constexpr int kVerticalRows = 8;

// The horizontal pass may write up to this many floats past the last value
// of a run of destination columns; they land where later columns of the
// same row go, or in room each intermediate row keeps after its last value.
constexpr int kRowSlack = 7;

// One set of the hot loops compiled for one instruction set.
struct TKernels {
    void (*Transpose)(const std::uint8_t *const *, int, int, int, int, float *);
    void (*Horizontal)(const float *, const THorizontalTaps &, int, int, float *const *, int);
    void (*Vertical)(const TVerticalRow *, int, int);
    // The same passes for linear light: the intermediate keeps the clamped
    // sums unrounded, and the vertical pass writes them to LinearOut.
    void (*HorizontalLinear)(const float *, const THorizontalTaps &, int, int, float *const *, int);
    void (*VerticalLinear)(const TVerticalRow *, int, int);
};

// The loops of the path in use (the widest the processor has, unless one was
// selected).
const TKernels &CurrentKernels();

// Marks the upper halves of the vector registers unused (vzeroupper), on a
// processor that has them.
void ClearUpperVectorState();

} // namespace ResampleLoops
