// SPDX-License-Identifier: GPL-3.0-or-later
#include "ResampleReference.h"

#include "common/Error.h"
#include "imaging/Resample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr TPixelFormat kAllFormats[] = {ifBlackWhite, ifGray16, ifGray256, ifColor16, ifColor256, ifTrueColor};

// Random pixels over a smooth ramp: noise drives sums past 0 and 255, the
// ramp keeps most sums in the range where rounding decides.
TRasterImage MakeImage(int width, int height, TPixelFormat format, unsigned seed)
{
    TRasterImage image(width, height, format);
    image.SetPpm(2835 + int(seed % 7), 3780);
    std::mt19937 rng(seed);
    const bool noisy = seed % 2 == 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (format == ifTrueColor) {
                const unsigned ramp = unsigned(x * 7 + y * 3);
                const unsigned noise = noisy ? rng() : rng() % 9;
                image.SetPixel(x, y, PackRGB(ramp + noise, (ramp >> 1) + (noise >> 8), 255 - ramp + (noise >> 16)));
            } else {
                image.SetIndex(x, y, unsigned(rng()) % (1u << BitsPerPixel(format)));
            }
        }
    }
    // A palette shorter than the format allows: the missing entries read black.
    if (format == ifColor256 && seed % 3 == 0) {
        std::vector<TPixelRGB> palette = image.Palette();
        palette.resize(200);
        image.SetPalette(palette);
    }
    return image;
}

std::string FormatName(TPixelFormat f)
{
    static const char *const names[] = {"BlackWhite", "Gray16", "Gray256", "Color16", "Color256", "TrueColor"};
    return names[int(f)];
}

// Every instruction-set path of this processor; the test restores the default.
std::vector<TResampleCpuPath> SupportedPaths()
{
    std::vector<TResampleCpuPath> paths;
    for (TResampleCpuPath p : {rcpPortable, rcpAvx2, rcpAvx512})
        if (ResampleCpuPathSupported(p))
            paths.push_back(p);
    return paths;
}

class PathGuard {
public:
    PathGuard() : FSaved(ResampleCpuPath()) {}
    ~PathGuard() { SelectResampleCpuPath(FSaved); }

private:
    TResampleCpuPath FSaved;
};

void ExpectSameOnPath(const TRasterImage &source, const TRasterImage &reference, int dstWidth, int dstHeight,
                      int filter)
{
    TRasterImage fast = source;
    ResampleImage(fast, dstWidth, dstHeight, filter);
    ASSERT_EQ(fast.Width(), dstWidth);
    ASSERT_EQ(fast.Height(), dstHeight);
    EXPECT_EQ(fast.PixelFormat(), source.PixelFormat());
    EXPECT_EQ(fast.Palette(), source.Palette());
    EXPECT_EQ(fast.PpmX(), source.PpmX());
    EXPECT_EQ(fast.PpmY(), source.PpmY());
    if (fast == reference)
        return;
    for (int y = 0; y < dstHeight; ++y)
        for (int x = 0; x < dstWidth; ++x)
            if (fast.GetPixel(x, y) != reference.GetPixel(x, y)) {
                ADD_FAILURE() << "first difference at " << x << "," << y << ": " << std::hex
                              << fast.GetPixel(x, y) << " vs " << reference.GetPixel(x, y);
                return;
            }
    ADD_FAILURE() << "images differ outside their pixels";
}

void ExpectSameAsReference(const TRasterImage &source, int dstWidth, int dstHeight, int filter)
{
    TRasterImage reference = source;
    ReferenceResample(reference, dstWidth, dstHeight, filter);
    PathGuard guard;
    for (TResampleCpuPath path : SupportedPaths()) {
        SCOPED_TRACE("path " + std::to_string(int(path)));
        ASSERT_TRUE(SelectResampleCpuPath(path));
        ExpectSameOnPath(source, reference, dstWidth, dstHeight, filter);
    }
}

} // namespace

TEST(ResampleFilters, KernelsHaveTheirClassicShapes)
{
    struct Row { const char *name; int filter; float support; float x; float value; };
    const Row rows[] = {
        {"triangle peak", 0, 1.0f, 0.0f, 1.0f},
        {"triangle slope", 0, 1.0f, -0.25f, 0.75f},
        {"triangle outside", 0, 1.0f, 1.0f, 0.0f},
        {"Hermite half", 1, 1.0f, 0.5f, 0.5f},
        {"Hermite quarter", 1, 1.0f, 0.25f, 0.84375f},
        {"bell centre", 2, 1.5f, 0.0f, 0.75f},
        {"bell shoulder", 2, 1.5f, 1.0f, 0.125f},
        {"bell outside", 2, 1.5f, 1.5f, 0.0f},
        {"B-spline centre", 3, 2.0f, 0.0f, 2.0f / 3.0f},
        {"B-spline one", 3, 2.0f, -1.0f, 1.0f / 6.0f},
        {"B-spline outside", 3, 2.0f, 2.0f, 0.0f},
        {"Lanczos centre", 4, 3.0f, 0.0f, 1.0f},
        {"Lanczos half", 4, 3.0f, 0.5f, 0.6079271f},
        {"Lanczos negative lobe", 4, 3.0f, -1.5f, -0.1350949f},
        {"Lanczos outside", 4, 3.0f, 3.0f, 0.0f},
        {"Mitchell centre", 5, 2.0f, 0.0f, 8.0f / 9.0f},
        {"Mitchell one", 5, 2.0f, 1.0f, 1.0f / 18.0f},
        {"Mitchell outside", 5, 2.0f, -2.0f, 0.0f},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const TResampleFilter &f = ResampleFilter(r.filter);
        EXPECT_EQ(f.Support, r.support);
        EXPECT_NEAR(f.Function(r.x), r.value, 2e-6f);
    }
    EXPECT_EQ(ResampleFilter(kLanczos3Filter).Function, &Lanczos3Kernel);
}

TEST(Resample, RejectsSizesItCannotProduce)
{
    struct Row { const char *name; int srcWidth, srcHeight, dstWidth, dstHeight; const char *message; };
    const Row rows[] = {
        {"one column", 10, 10, 1, 5, "Destination graphic too small"},
        {"one row", 10, 10, 640, 1, "Destination graphic too small"},
        {"nothing", 10, 10, 0, 0, "Destination graphic too small"},
        {"negative", 10, 10, -4, 20, "Destination graphic too small"},
        {"empty source", 0, 0, 10, 10, "Source graphic too small"},
        {"empty source, too small target", 0, 0, 1, 10, "Destination graphic too small"},
        {"source without rows", 5, 0, 10, 10, "Source graphic too small"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        TRasterImage image(r.srcWidth, r.srcHeight, ifTrueColor);
        try {
            ResampleImage(image, r.dstWidth, r.dstHeight);
            ADD_FAILURE() << "no error";
        } catch (const EBrimzel &e) {
            EXPECT_EQ(e.text(), QString::fromUtf8(r.message));
        }
        EXPECT_EQ(image.Width(), r.srcWidth) << "a failed resample keeps the image";
    }
}

TEST(Resample, MatchesTheReferenceInEveryFormat)
{
    struct Row { const char *name; int srcWidth, srcHeight, dstWidth, dstHeight; int filter; };
    const Row rows[] = {
        {"enlarge", 5, 4, 17, 13, 4},
        {"reduce", 64, 48, 7, 5, 4},
        {"reduce one axis, enlarge the other", 40, 6, 9, 21, 4},
        {"same size", 23, 19, 23, 19, 4},
        {"one pixel", 1, 1, 2, 2, 4},
        {"one column wide", 1, 9, 6, 20, 4},
        {"one row high", 9, 1, 20, 6, 4},
        {"one column reduced in height", 1, 50, 3, 4, 4},
        {"extreme wide to tall", 1000, 3, 2, 50, 4},
        {"extreme tall to wide", 3, 1000, 50, 2, 4},
        {"rows beyond one block", 37, 35, 11, 40, 4},
        {"wide rows in several slices", 30, 5, 700, 6, 4},
        {"triangle", 13, 11, 29, 5, 0},
        {"Hermite", 13, 11, 5, 29, 1},
        {"bell", 13, 11, 29, 29, 2},
        {"B-spline", 13, 11, 4, 4, 3},
        {"Mitchell", 13, 11, 40, 3, 5},
    };
    unsigned seed = 1;
    for (const Row &r : rows)
        for (TPixelFormat f : kAllFormats) {
            SCOPED_TRACE(std::string(r.name) + " " + FormatName(f));
            ExpectSameAsReference(MakeImage(r.srcWidth, r.srcHeight, f, seed++), r.dstWidth, r.dstHeight, r.filter);
        }
}

TEST(Resample, MatchesTheReferenceOverASweepOfSmallSizes)
{
    std::mt19937 rng(20240611);
    for (int round = 0; round < 150; ++round) {
        const int sw = 1 + int(rng() % 64), sh = 1 + int(rng() % 64);
        const int dw = 2 + int(rng() % 63), dh = 2 + int(rng() % 63);
        const TPixelFormat f = kAllFormats[rng() % 6];
        const int filter = round % 3 == 0 ? int(rng() % 6) : kLanczos3Filter;
        SCOPED_TRACE(std::to_string(sw) + "x" + std::to_string(sh) + " -> " + std::to_string(dw) + "x"
                     + std::to_string(dh) + " " + FormatName(f) + " filter " + std::to_string(filter));
        ExpectSameAsReference(MakeImage(sw, sh, f, unsigned(rng())), dw, dh, filter);
    }
}

TEST(Resample, SameSizeGivesBackTheSourceForInterpolatingKernels)
{
    // Kernels that are 1 at 0 and vanish at the other whole numbers reproduce
    // each pixel; a pixel of value 3x + 40y shows where every output came from.
    for (int filter : {0, 1, 4}) {
        SCOPED_TRACE(filter);
        TRasterImage image(21, 6, ifTrueColor);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 21; ++x)
                image.SetPixel(x, y, PackRGB(3 * x + 40 * y, 255 - 3 * x, 40 * y));
        TRasterImage resized = image;
        ResampleImage(resized, 21, 6, filter);
        EXPECT_EQ(resized, image);
    }
}

TEST(Resample, TriangleDoublingHitsSourcePixelsAndRoundsMeansHalfToEven)
{
    // 5 -> 9 is a scale of exactly 2: even outputs sit on source pixels, odd
    // ones halfway between, where the mean of two neighbours may end in .5.
    const unsigned source[5] = {10, 11, 12, 14, 255};
    const unsigned expected[9] = {10, 10, 11, 12, 12, 13, 14, 134, 255};
    TRasterImage image(5, 2, ifGray256);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 5; ++x)
            image.SetIndex(x, y, source[x]);
    ResampleImage(image, 9, 3, 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 9; ++x)
            EXPECT_EQ(image.GetIndex(x, y), expected[x]) << x << "," << y;
}

TEST(Resample, ConstantImageStaysNearItsValue)
{
    // The weights are not normalised, so a flat image comes back within the
    // kernel's ripple, not exactly; grey stays grey and the edges are mirrored
    // rather than darkened.
    struct Row { const char *name; int srcWidth, srcHeight, dstWidth, dstHeight; };
    const Row rows[] = {
        {"enlarge", 10, 8, 37, 29}, {"reduce", 200, 150, 64, 48},
        {"reduce by odd ratio", 97, 61, 13, 7}, {"stretch", 30, 30, 90, 11},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        TRasterImage image(r.srcWidth, r.srcHeight, ifTrueColor);
        for (int y = 0; y < r.srcHeight; ++y)
            for (int x = 0; x < r.srcWidth; ++x)
                image.SetPixel(x, y, PackRGB(128, 128, 128));
        ResampleImage(image, r.dstWidth, r.dstHeight);
        for (int y = 0; y < r.dstHeight; ++y)
            for (int x = 0; x < r.dstWidth; ++x) {
                const TPixelRGB c = image.GetPixel(x, y);
                ASSERT_EQ(RedOf(c), BlueOf(c)) << x << "," << y;
                ASSERT_EQ(GreenOf(c), BlueOf(c)) << x << "," << y;
                ASSERT_NEAR(int(BlueOf(c)), 128, 2) << x << "," << y;
            }
    }
}

TEST(Resample, OnePixelWideSourceIsSpreadOverTheWidth)
{
    // Mirrored positions of a single column fall outside it and weigh nothing;
    // the first output column sits exactly on the source column.
    TRasterImage image(1, 4, ifTrueColor);
    const TPixelRGB colors[4] = {0x000000, 0x404040, 0x808080, 0xFFFFFF};
    for (int y = 0; y < 4; ++y)
        image.SetPixel(0, y, colors[y]);
    ResampleImage(image, 8, 4);
    ASSERT_EQ(image.Width(), 8);
    for (int y = 0; y < 4; ++y) {
        EXPECT_EQ(image.GetPixel(0, y), colors[y]) << y;
        for (int x = 1; x < 8; ++x) {
            const TPixelRGB c = image.GetPixel(x, y);
            EXPECT_EQ(RedOf(c), BlueOf(c)) << x << "," << y;
            EXPECT_GE(BlueOf(c), BlueOf(colors[y])) << "the kernel's positive lobes only add" << x;
        }
    }
}
