// SPDX-License-Identifier: GPL-3.0-or-later
// The row-fed resampler against the plain reference: any way of handing the
// rows over, with or without a column offset, gives the reference's bytes,
// and buffers kept from one image never leak into the next.
#include "ResampleReference.h"

#include "common/Error.h"
#include "imaging/Resample.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Compares the resampler with ReferenceResample byte for byte, on noise drawn from fixed seeds.
// Noise makes a source; FeedRows passes a window of it through Begin, PushRows and Release, while
// the expected image comes from a copy of that source, cut with Crop and resampled in place. The
// runs share the object that ThreadRowResampler returns, so an image starts with whatever the run
// before left in its buffers. A complete run keeps one order: Begin with a description of the
// source, rows from the top down, Finished, Release, and then the comparison.
TRasterImage Noise(int width, int height, TPixelFormat format, unsigned seed)
{
    TRasterImage image(width, height, format);
    std::mt19937 rng(seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The three rng() calls are evaluated in an unspecified order, so pixels may differ
            // between compilers. The tests still hold, because the reference and the resampler
            // start from the same image.
            if (format == ifTrueColor)
                image.SetPixel(x, y, PackRGB(x * 9 + (rng() % 40), y * 5 + (rng() % 40), rng() % 256));
            else
                image.SetIndex(x, y, unsigned(rng()) % (1u << BitsPerPixel(format)));
        }
    return image;
}

// Feeds rows [top, height - bottom) of `image` in chunks of `chunk` rows,
// skipping `left` pixels of each.
TRasterImage FeedRows(const TRasterImage &image, int top, int left, int bottom, int right, int chunk, int dw, int dh)
{
    TRowSource source;
    // Width and Height describe the window left after the crop, not the whole image.
    source.Width = image.Width() - left - right;
    source.Height = image.Height() - top - bottom;
    source.Format = image.PixelFormat();
    // The palette is passed by address, so `image` has to stay alive while the rows are fed.
    source.Palette = &image.Palette();
    // The rows handed over are whole scan lines, and the left crop travels as a column number.
    // Moving the pointer instead would not do for packed formats: column 5 of a black and white
    // row lies inside its first byte.
    source.FirstColumn = left;
    TRasterImage out;
    TRowResampler &resampler = ThreadRowResampler();
    resampler.Begin(source, dw, dh, out);
    std::vector<const std::uint8_t *> rows;
    for (int y = top; y < image.Height() - bottom; y += chunk) {
        rows.clear();
        // The last chunk may be short. A height of 157 cropped by 7 and 5 leaves 145 rows, which
        // chunks of 40 hand over as 40, 40, 40 and 25.
        for (int r = y; r < std::min(y + chunk, image.Height() - bottom); ++r)
            rows.push_back(image.ScanLine(r));
        resampler.PushRows(rows.data(), int(rows.size()));
    }
    // Exactly source.Height rows have been pushed by now, so an unfinished resampler has lost
    // count of them.
    EXPECT_TRUE(resampler.Finished());
    resampler.Release();
    return out;
}

} // namespace

TEST(RowResampler, AnyChunkingAndCropGivesTheReferenceBytes)
{
    struct Row {
        const char *name;
        TPixelFormat format;
        int sw, sh, top, left, bottom, right, dw, dh;
    };
    // With a chunk of 40 the 19 rows of "enlarging" arrive in a single call, while "very tall"
    // spreads 900 rows over 17 destination rows, about 53 to each.
    const Row rows[] = {
        {"strong reduction", ifTrueColor, 300, 220, 0, 0, 0, 0, 40, 30},
        {"crop on every side", ifTrueColor, 211, 157, 7, 13, 5, 2, 37, 29},
        {"enlarging", ifTrueColor, 23, 19, 0, 0, 0, 0, 70, 61},
        {"grey with a column offset", ifGray256, 130, 90, 3, 9, 0, 4, 50, 31},
        {"16 colours at an odd offset", ifColor16, 77, 64, 1, 3, 2, 0, 30, 20},
        {"black and white off a byte edge", ifBlackWhite, 95, 70, 0, 5, 0, 3, 33, 25},
        {"very tall", ifTrueColor, 12, 900, 0, 0, 0, 0, 9, 17},
    };
    unsigned seed = 1;
    for (const Row &r : rows) {
        const TRasterImage source = Noise(r.sw, r.sh, r.format, seed++);
        // Crop and ReferenceResample change the image in place, so they work on a copy; the
        // untouched source is still needed for feeding.
        TRasterImage reference = source;
        if (r.top || r.left || r.bottom || r.right)
            reference.Crop(r.top, r.left, r.bottom, r.right);
        ReferenceResample(reference, r.dw, r.dh, kLanczos3Filter);
        for (int chunk : {1, 5, 16, 40}) {
            SCOPED_TRACE(std::string(r.name) + ", rows at a time: " + std::to_string(chunk));
            const TRasterImage fed = FeedRows(source, r.top, r.left, r.bottom, r.right, chunk, r.dw, r.dh);
            EXPECT_TRUE(fed == reference);
        }
    }
}

TEST(RowResampler, EveryInstructionSetGivesTheReferenceBytes)
{
    // Shapes that reach the corners of the vector loops: sources far wider
    // than the ring of lane columns (which then wraps many times), widths
    // that end inside a 64-byte read and inside a run of 16 destination
    // columns, blocks of fewer than 16 rows, many destination rows ready at
    // once when enlarging, and a crop that starts rows at odd bytes.
    struct Row {
        const char *name;
        int sw, sh, top, left, bottom, right, dw, dh;
    };
    // Destination widths end at different places in a run of 16 columns: 17 is one run and 1
    // column, 31 is one run and 15, 160 is exactly ten runs.
    const Row rows[] = {
        {"wide strong reduction", 1000, 70, 0, 0, 0, 0, 61, 9},
        {"odd width and height", 333, 45, 0, 0, 0, 0, 17, 11},
        {"crop at odd columns", 250, 53, 3, 7, 2, 5, 35, 19},
        {"slight reduction", 181, 37, 0, 0, 0, 0, 160, 33},
        {"enlarging by far", 19, 13, 0, 0, 0, 0, 103, 97},
        {"one column short of a run", 95, 20, 0, 0, 0, 0, 31, 4},
    };
    // The chosen path outlives the loop that sets it, so it is kept here and put back at the end.
    // The checks inside are EXPECTs, which let a mismatch carry on to that last line.
    const TResampleCpuPath saved = ResampleCpuPath();
    unsigned seed = 40;
    for (const Row &r : rows) {
        const TRasterImage source = Noise(r.sw, r.sh, ifTrueColor, seed++);
        TRasterImage reference = source;
        if (r.top || r.left || r.bottom || r.right)
            reference.Crop(r.top, r.left, r.bottom, r.right);
        ReferenceResample(reference, r.dw, r.dh, kLanczos3Filter);
        for (TResampleCpuPath path : {rcpPortable, rcpAvx2, rcpAvx512}) {
            // A path that cannot be selected is skipped rather than failed, so a machine without
            // it still passes.
            if (!SelectResampleCpuPath(path))
                continue;
            for (int chunk : {1, 7, 16}) {
                SCOPED_TRACE(std::string(r.name) + ", path " + std::to_string(int(path)) + ", rows at a time: "
                             + std::to_string(chunk));
                const TRasterImage fed = FeedRows(source, r.top, r.left, r.bottom, r.right, chunk, r.dw, r.dh);
                EXPECT_TRUE(fed == reference);
            }
        }
    }
    SelectResampleCpuPath(saved);
}

TEST(RowResampler, AStoppedImageLeavesNothingBehindForTheNext)
{
    // A large image abandoned half way (as when its decoder fails), then
    // a small one on the same thread's resampler.
    const TRasterImage big = Noise(640, 480, ifTrueColor, 5);
    TRowSource source;
    source.Width = big.Width();
    source.Height = big.Height();
    TRasterImage abandoned;
    TRowResampler &resampler = ThreadRowResampler();
    // Reducing 480 rows to 75 takes 6.4 source rows for each destination row, so the 16 rows
    // pushed below cover about two and a half of them and leave work pending.
    resampler.Begin(source, 100, 75, abandoned);
    const std::uint8_t *rows[16];
    for (int r = 0; r < 16; ++r)
        rows[r] = big.ScanLine(r);
    resampler.PushRows(rows, 16);
    EXPECT_FALSE(resampler.Finished());
    // Release is called here without the image being finished, and the next image has to start
    // clean after it.
    resampler.Release();

    const TRasterImage small = Noise(50, 40, ifTrueColor, 6);
    TRasterImage reference = small;
    ReferenceResample(reference, 20, 16, kLanczos3Filter);
    TRasterImage resampled = small;
    ResampleImage(resampled, 20, 16);
    EXPECT_TRUE(resampled == reference);
}

TEST(RowResampler, RefusesWhatResampleImageRefuses)
{
    TRowSource source;
    source.Width = 10;
    source.Height = 10;
    TRasterImage out(3, 3, ifTrueColor);
    // The source is valid and the height of 5 is accepted elsewhere in this test's terms, which
    // leaves the destination width of 1 as the reason to refuse.
    EXPECT_THROW(ThreadRowResampler().Begin(source, 1, 5, out), EBrimzel);
    // Begin has to check its arguments before it resizes the output, or the caller would lose the
    // image it held.
    EXPECT_EQ(out.Width(), 3); // untouched
    // The second Begin follows a failed one with no Release between them, and now the empty source
    // is the reason.
    source.Height = 0;
    EXPECT_THROW(ThreadRowResampler().Begin(source, 5, 5, out), EBrimzel);
}

TEST(RowResampler, TwoResamplersFedTheSameRowsGiveTheirOwnBytes)
{
    // The order here is top, bottom, left, right, unlike the Row structs above. Top and bottom are
    // shared because both resamplers receive the same rows; the columns may differ.
    struct Row {
        const char *name;
        TPixelFormat format;
        int sw, sh, top, bottom, left, right, alsoLeft, alsoRight;
        int dw, dh, alsoWidth, alsoHeight;
    };
    // The 16-colour row shrinks for one resampler and enlarges for the other, from 74 by 61 to 30
    // by 20 and to 90 by 70, so their destination rows fall due at different times.
    const Row rows[] = {
        {"true colour, two boxes", ifTrueColor, 300, 220, 0, 0, 0, 0, 0, 0, 64, 47, 24, 17},
        {"grey with a column offset", ifGray256, 130, 90, 3, 4, 9, 4, 9, 4, 50, 31, 12, 8},
        {"16 colours", ifColor16, 77, 64, 1, 2, 3, 0, 3, 0, 30, 20, 90, 70},
        {"other columns: each on its own", ifTrueColor, 211, 157, 7, 5, 13, 2, 0, 40, 37, 29, 20, 15},
        // Rings of very different widths: the shared one wraps many times.
        {"wide source, boxes far apart", ifTrueColor, 1500, 40, 0, 0, 0, 0, 0, 0, 300, 9, 23, 2},
    };
    unsigned seed = 20;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const TRasterImage source = Noise(r.sw, r.sh, r.format, seed++);
        const auto reference = [&](int left, int right, int dw, int dh) {
            TRasterImage image = source;
            image.Crop(r.top, left, r.bottom, right);
            ReferenceResample(image, dw, dh, kLanczos3Filter);
            return image;
        };
        const auto sourceOf = [&](int left, int right) {
            TRowSource s;
            s.Width = r.sw - left - right;
            s.Height = r.sh - r.top - r.bottom;
            s.Format = r.format;
            s.Palette = &source.Palette();
            s.FirstColumn = left;
            return s;
        };
        TRasterImage out, alsoOut;
        TRowResampler &resampler = ThreadRowResampler();
        // This one is new for each table row, while the thread's resampler carries its buffers
        // from row to row.
        TRowResampler also;
        resampler.Begin(sourceOf(r.left, r.right), r.dw, r.dh, out);
        // Both have to be begun before the first PushRows, since that one call feeds the two of
        // them.
        also.Begin(sourceOf(r.alsoLeft, r.alsoRight), r.alsoWidth, r.alsoHeight, alsoOut);
        std::vector<const std::uint8_t *> block;
        for (int y = r.top; y < r.sh - r.bottom; y += 5) {
            block.clear();
            for (int row = y; row < std::min(y + 5, r.sh - r.bottom); ++row)
                block.push_back(source.ScanLine(row));
            // Passing `also` lets the resamplers share work on the block; whether or not their
            // columns agree, each output must equal its own reference.
            resampler.PushRows(block.data(), int(block.size()), also);
        }
        EXPECT_TRUE(resampler.Finished());
        EXPECT_TRUE(also.Finished());
        resampler.Release();
        also.Release();
        EXPECT_TRUE(out == reference(r.left, r.right, r.dw, r.dh));
        EXPECT_TRUE(alsoOut == reference(r.alsoLeft, r.alsoRight, r.alsoWidth, r.alsoHeight));
    }
}
