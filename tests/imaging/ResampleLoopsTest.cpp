// SPDX-License-Identifier: GPL-3.0-or-later
// The lane transposes of every instruction-set path against the plain loop:
// for runs of any length and start, in full and short blocks, each path
// writes the same floats for the run's columns and leaves every other lane
// column alone (in the row resampler those belong to other source columns
// of the ring).
#include "imaging/Resample.h"
#include "imaging/ResampleLoops.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace ResampleLoops;

namespace {

constexpr int kWidth = 100;
constexpr float kUntouched = -7.0f;

struct TLaneRun {
    int X0, X1;
};

// The lanes a path writes for columns x0 .. x1 - 1, placed at column 2 of a
// buffer 4 columns wider than the run.
std::vector<float> Transposed(const TKernels &loops, const std::uint8_t *const *rows, int rowCount, TLaneRun run)
{
    const int columns = run.X1 - run.X0 + 4;
    std::vector<float> lanes(std::size_t(columns) * kLanes, kUntouched);
    loops.Transpose(rows, rowCount, run.X0, run.X1, kWidth, lanes.data() + 2 * kLanes);
    return lanes;
}

} // namespace

TEST(ResampleLoops, EveryPathTransposesAnyRunLikeThePlainLoop)
{
    std::mt19937 rng(515);
    std::vector<std::vector<std::uint8_t>> data(kRowBlock, std::vector<std::uint8_t>(std::size_t(kWidth) * 3));
    const std::uint8_t *rows[kRowBlock];
    for (int r = 0; r < kRowBlock; ++r) {
        for (std::uint8_t &byte : data[std::size_t(r)])
            byte = std::uint8_t(rng());
        rows[r] = data[std::size_t(r)].data();
    }
    // Whole rows, runs shorter than one 32-byte window at the start, middle
    // and end of the rows, and runs that end a few bytes past a window.
    std::vector<TLaneRun> runs = {{0, kWidth}, {0, 1}, {0, 10}, {0, 11}, {kWidth - 1, kWidth}, {kWidth - 3, kWidth}};
    for (int x0 : {1, 5, 10, 11, 21, 32, 50, 89})
        for (int length : {1, 2, 7, 10, 11, 12, 21, 22, 32, 43})
            if (x0 + length <= kWidth)
                runs.push_back({x0, x0 + length});
    const TResampleCpuPath saved = ResampleCpuPath();
    SelectResampleCpuPath(rcpPortable);
    const TKernels &plain = CurrentKernels();
    for (TResampleCpuPath path : {rcpAvx2, rcpAvx512}) {
        if (!SelectResampleCpuPath(path))
            continue;
        const TKernels &loops = CurrentKernels();
        for (int rowCount : {kRowBlock, 5, 1})
            for (const TLaneRun &run : runs) {
                SCOPED_TRACE("path " + std::to_string(int(path)) + ", " + std::to_string(rowCount) + " rows, columns "
                             + std::to_string(run.X0) + " .. " + std::to_string(run.X1));
                const std::vector<float> expected = Transposed(plain, rows, rowCount, run);
                const std::vector<float> got = Transposed(loops, rows, rowCount, run);
                for (std::size_t i = 0; i < got.size(); ++i) {
                    const std::size_t column = i / kLanes, row = i % kRowBlock;
                    const bool inRun = column >= 2 && column < std::size_t(run.X1 - run.X0 + 2);
                    // Lanes of rows past a short block are the path's own business.
                    if (inRun && row >= std::size_t(rowCount))
                        continue;
                    if (got[i] != expected[i]) {
                        ADD_FAILURE() << "lane " << i << " (column " << column << "): " << got[i] << " instead of "
                                      << expected[i];
                        break;
                    }
                }
            }
    }
    SelectResampleCpuPath(saved);
}
