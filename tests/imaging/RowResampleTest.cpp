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

TRasterImage Noise(int width, int height, TPixelFormat format, unsigned seed)
{
    TRasterImage image(width, height, format);
    std::mt19937 rng(seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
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
    source.Width = image.Width() - left - right;
    source.Height = image.Height() - top - bottom;
    source.Format = image.PixelFormat();
    source.Palette = &image.Palette();
    source.FirstColumn = left;
    TRasterImage out;
    TRowResampler &resampler = ThreadRowResampler();
    resampler.Begin(source, dw, dh, out);
    std::vector<const std::uint8_t *> rows;
    for (int y = top; y < image.Height() - bottom; y += chunk) {
        rows.clear();
        for (int r = y; r < std::min(y + chunk, image.Height() - bottom); ++r)
            rows.push_back(image.ScanLine(r));
        resampler.PushRows(rows.data(), int(rows.size()));
    }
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
    const Row rows[] = {
        {"wide strong reduction", 1000, 70, 0, 0, 0, 0, 61, 9},
        {"odd width and height", 333, 45, 0, 0, 0, 0, 17, 11},
        {"crop at odd columns", 250, 53, 3, 7, 2, 5, 35, 19},
        {"slight reduction", 181, 37, 0, 0, 0, 0, 160, 33},
        {"enlarging by far", 19, 13, 0, 0, 0, 0, 103, 97},
        {"one column short of a run", 95, 20, 0, 0, 0, 0, 31, 4},
    };
    const TResampleCpuPath saved = ResampleCpuPath();
    unsigned seed = 40;
    for (const Row &r : rows) {
        const TRasterImage source = Noise(r.sw, r.sh, ifTrueColor, seed++);
        TRasterImage reference = source;
        if (r.top || r.left || r.bottom || r.right)
            reference.Crop(r.top, r.left, r.bottom, r.right);
        ReferenceResample(reference, r.dw, r.dh, kLanczos3Filter);
        for (TResampleCpuPath path : {rcpPortable, rcpAvx2, rcpAvx512}) {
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
    resampler.Begin(source, 100, 75, abandoned);
    const std::uint8_t *rows[16];
    for (int r = 0; r < 16; ++r)
        rows[r] = big.ScanLine(r);
    resampler.PushRows(rows, 16);
    EXPECT_FALSE(resampler.Finished());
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
    EXPECT_THROW(ThreadRowResampler().Begin(source, 1, 5, out), EBrimzel);
    EXPECT_EQ(out.Width(), 3); // untouched
    source.Height = 0;
    EXPECT_THROW(ThreadRowResampler().Begin(source, 5, 5, out), EBrimzel);
}
