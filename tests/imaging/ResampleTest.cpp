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

// Holds the resampler to two standards: byte equality with the slow reference, on every
// instruction-set path the processor supports, and properties that can be worked out by hand, such
// as kernel values, flat images staying flat and light being kept. MakeImage builds a repeatable
// source from a seed. ExpectSameAsReference then computes the reference once, selects each path in
// turn and lets ExpectSameOnPath compare. The selected path is global state, so tests that change
// it hold a PathGuard; those that do not run on the path already selected. Many loops set a trace
// so that a failure names its case.
constexpr TPixelFormat kAllFormats[] = {ifBlackWhite, ifGray16, ifGray256, ifColor16, ifColor256, ifTrueColor};

// Random pixels over a smooth ramp: noise drives sums past 0 and 255, the
// ramp keeps most sums in the range where rounding decides.
TRasterImage MakeImage(int width, int height, TPixelFormat format, unsigned seed)
{
    TRasterImage image(width, height, format);
    // The resolution varies with the seed and differs between the axes, so a result that loses or
    // swaps it is noticed.
    image.SetPpm(2835 + int(seed % 7), 3780);
    std::mt19937 rng(seed);
    const bool noisy = seed % 2 == 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (format == ifTrueColor) {
                const unsigned ramp = unsigned(x * 7 + y * 3);
                // Odd seeds add only 0 to 8, which the shifts below reduce to nothing for green
                // and blue, so those two keep the bare ramp.
                const unsigned noise = noisy ? rng() : rng() % 9;
                image.SetPixel(x, y, PackRGB(ramp + noise, (ramp >> 1) + (noise >> 8), 255 - ramp + (noise >> 16)));
            } else {
                // Keeps the index inside the format's range: below 2, 16 or 256 for one, four or
                // eight bits.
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
    // Indexed by the enum's value, so the names must stay in the enum's order.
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

// Remembers the selected path and puts it back on destruction, which also covers a test left early
// by a failed ASSERT. It has to be created before the first SelectResampleCpuPath call, or it
// would save the wrong path.
class PathGuard {
public:
    PathGuard() : FSaved(ResampleCpuPath()) {}
    ~PathGuard() { SelectResampleCpuPath(FSaved); }

private:
    TResampleCpuPath FSaved;
};

void ExpectSameOnPath(const TRasterImage &source, const TRasterImage &reference, int dstWidth, int dstHeight,
                      const TResampleOptions &options)
{
    // ResampleImage works in place, so each path starts from a fresh copy of the source.
    TRasterImage fast = source;
    ResampleImage(fast, dstWidth, dstHeight, options);
    // A failed ASSERT leaves this helper at once, which keeps the pixel loops below from reading
    // outside an image of the wrong size. The caller still goes on to the next path.
    ASSERT_EQ(fast.Width(), dstWidth);
    ASSERT_EQ(fast.Height(), dstHeight);
    EXPECT_EQ(fast.PixelFormat(), source.PixelFormat());
    EXPECT_EQ(fast.Palette(), source.Palette());
    EXPECT_EQ(fast.PpmX(), source.PpmX());
    EXPECT_EQ(fast.PpmY(), source.PpmY());
    // The comparison of whole images decides; the loops below run only after a mismatch, to name
    // the first differing pixel.
    if (fast == reference)
        return;
    for (int y = 0; y < dstHeight; ++y)
        for (int x = 0; x < dstWidth; ++x)
            if (fast.GetPixel(x, y) != reference.GetPixel(x, y)) {
                ADD_FAILURE() << "first difference at " << x << "," << y << ": " << std::hex
                              << fast.GetPixel(x, y) << " vs " << reference.GetPixel(x, y);
                return;
            }
    // Reached when every colour agrees but the images still compare unequal, that is, when they
    // differ in something GetPixel does not show.
    ADD_FAILURE() << "images differ outside their pixels";
}

void ExpectSameAsReference(const TRasterImage &source, int dstWidth, int dstHeight, int filter,
                           bool linearLight = false)
{
    TRasterImage reference = source;
    // Computed once, outside the loop, since the reference does not depend on the selected path.
    ReferenceResample(reference, dstWidth, dstHeight, filter, linearLight);
    PathGuard guard;
    for (TResampleCpuPath path : SupportedPaths()) {
        SCOPED_TRACE("path " + std::to_string(int(path)));
        ASSERT_TRUE(SelectResampleCpuPath(path));
        ExpectSameOnPath(source, reference, dstWidth, dstHeight, TResampleOptions{filter, linearLight});
    }
}

// The sRGB curve, for measuring light in a result.
double LinearOf(unsigned sample)
{
    // Scaled to 0..1, so results can be read as a share of full light: sample 128 gives about
    // 0.216, not 0.5.
    const double c = sample / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The kernels a pass can choose, with their names on the command line.
struct TChoosable {
    const char *Name;
    int Filter;
};
// Of these, lanczos3 is the one whose weights are not made to add up to one, which is why the
// flat-image test below passes over it.
constexpr TChoosable kChoosable[] = {
    {"lanczos3", kLanczos3Filter}, {"lanczos2", kLanczos2Filter}, {"mitchell", kMitchellFilter},
    {"catmull-rom", kCatmullRomFilter}, {"bilinear", kBilinearFilter}, {"nearest", kNearestFilter},
};

} // namespace

TEST(ResampleFilters, KernelsHaveTheirClassicShapes)
{
    struct Row { const char *name; int filter; float support; float x; float value; };
    // Negative positions check that the kernels are symmetric, and rows at exactly the support
    // check that the edge itself already counts as outside. The last number in each row follows
    // from the kernel's formula: Hermite at 0.25 is 2/64 - 3/16 + 1 = 0.84375.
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
        {"Lanczos-2 centre", kLanczos2Filter, 2.0f, 0.0f, 1.0f},
        {"Lanczos-2 half", kLanczos2Filter, 2.0f, 0.5f, 0.5731591f},
        {"Lanczos-2 one", kLanczos2Filter, 2.0f, 1.0f, 0.0f},
        {"Lanczos-2 negative lobe", kLanczos2Filter, 2.0f, -1.5f, -0.0636844f},
        {"Catmull-Rom centre", kCatmullRomFilter, 2.0f, 0.0f, 1.0f},
        {"Catmull-Rom half", kCatmullRomFilter, 2.0f, 0.5f, 0.5625f},
        {"Catmull-Rom one", kCatmullRomFilter, 2.0f, 1.0f, 0.0f},
        {"Catmull-Rom negative lobe", kCatmullRomFilter, 2.0f, -1.5f, -0.0625f},
        {"Mitchell again", kMitchellFilter, 2.0f, 1.0f, 1.0f / 18.0f},
        {"bilinear slope", kBilinearFilter, 1.0f, 0.25f, 0.75f},
        {"box inside", kNearestFilter, 0.5f, 0.49f, 1.0f},
        {"box outside", kNearestFilter, 0.5f, 0.5f, 0.0f},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const TResampleFilter &f = ResampleFilter(r.filter);
        EXPECT_EQ(f.Support, r.support);
        // The tolerance leaves room for float rounding, for example in the sines of the Lanczos
        // kernels.
        EXPECT_NEAR(f.Function(r.x), r.value, 2e-6f);
    }
    // The loop below ties normalising to the numbering: every filter from kLanczos2Filter upwards
    // has it and none before it does, so a new filter must be numbered on the right side of that
    // line.
    EXPECT_EQ(ResampleFilter(kLanczos3Filter).Function, &Lanczos3Kernel);
    // The classic table gives weights as the kernels do; the choosable ones
    // add up to one.
    for (int f = 0; f < kResampleFilterCount; ++f)
        EXPECT_EQ(ResampleFilter(f).Normalised, f >= kLanczos2Filter) << f;
}

TEST(Resample, RejectsSizesItCannotProduce)
{
    struct Row { const char *name; int srcWidth, srcHeight, dstWidth, dstHeight; const char *message; };
    // When source and target are both too small, the message about the target wins, so the order
    // of the two checks is part of the behaviour.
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
            // Does not leave the test, so the size check below and the remaining rows still run.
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
    // The extreme sizes make the kernel wider than the source. From 1000 to 2 the scale is 1/999,
    // so a support of 3 stretches to 2997 pixels, and many positions remain outside even after
    // mirroring and must weigh nothing.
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
        {"Lanczos-2 enlarge", 7, 5, 23, 17, kLanczos2Filter},
        {"Lanczos-2 reduce", 61, 47, 9, 13, kLanczos2Filter},
        {"Catmull-Rom enlarge", 6, 9, 25, 31, kCatmullRomFilter},
        {"Catmull-Rom reduce", 70, 33, 11, 6, kCatmullRomFilter},
        {"normalised Mitchell enlarge", 5, 8, 19, 21, kMitchellFilter},
        {"normalised Mitchell reduce", 55, 40, 8, 7, kMitchellFilter},
        {"bilinear enlarge", 4, 7, 15, 30, kBilinearFilter},
        {"bilinear reduce", 80, 30, 7, 9, kBilinearFilter},
        {"nearest enlarge", 5, 6, 17, 12, kNearestFilter},
        {"nearest reduce", 64, 47, 9, 10, kNearestFilter},
        {"nearest one pixel", 1, 1, 3, 2, kNearestFilter},
        {"Catmull-Rom one column", 1, 9, 6, 20, kCatmullRomFilter},
    };
    // Rises by one per case, so no two cases share an image. True colour is the sixth format and
    // gets 6, 12, 18 and so on: even seeds, hence full noise.
    unsigned seed = 1;
    for (const Row &r : rows)
        for (TPixelFormat f : kAllFormats) {
            SCOPED_TRACE(std::string(r.name) + " " + FormatName(f));
            ExpectSameAsReference(MakeImage(r.srcWidth, r.srcHeight, f, seed++), r.dstWidth, r.dstHeight, r.filter);
        }
}

TEST(Resample, MatchesTheReferenceOverASweepOfSmallSizes)
{
    // The fixed seed makes every run test the same cases. All draws come from this one generator,
    // so an added or removed draw changes every later round.
    std::mt19937 rng(20240611);
    for (int round = 0; round < 150; ++round) {
        const int sw = 1 + int(rng() % 64), sh = 1 + int(rng() % 64);
        // Targets start at 2, because a side of 1 is refused; sources may be a single pixel.
        const int dw = 2 + int(rng() % 63), dh = 2 + int(rng() % 63);
        const TPixelFormat f = kAllFormats[rng() % 6];
        // Every third round draws one of the first six kernels; the others use Lanczos-3.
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
        // At scale 1 each centre lies on its own pixel and its neighbours sit at whole distances,
        // where these kernels vanish. A tiny float remainder there disappears when the sums are
        // rounded to bytes.
        ResampleImage(resized, 21, 6, filter);
        EXPECT_EQ(resized, image);
    }
}

TEST(Resample, TriangleDoublingHitsSourcePixelsAndRoundsMeansHalfToEven)
{
    // 5 -> 9 is a scale of exactly 2: even outputs sit on source pixels, odd
    // ones halfway between, where the mean of two neighbours may end in .5.
    const unsigned source[5] = {10, 11, 12, 14, 255};
    // Output 1 is the mean of 10 and 11, 10.5, and goes down to 10; output 3 is 11.5 and goes up
    // to 12; output 7 is (14 + 255) / 2 = 134.5 and goes down to 134. Rounding halves upwards
    // would fail at outputs 1 and 7.
    const unsigned expected[9] = {10, 10, 11, 12, 12, 13, 14, 134, 255};
    TRasterImage image(5, 2, ifGray256);
    // Both rows are equal, so the vertical pass from 2 to 3 rows has equal values to average and
    // leaves the expected numbers alone.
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
                // The three channels go through the same sums, so they must agree exactly even
                // where the level itself ripples.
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
    // The height stays at 4, a scale of 1, so the rows do not mix and each can be checked against
    // its own colour.
    ResampleImage(image, 8, 4);
    ASSERT_EQ(image.Width(), 8);
    for (int y = 0; y < 4; ++y) {
        EXPECT_EQ(image.GetPixel(0, y), colors[y]) << y;
        for (int x = 1; x < 8; ++x) {
            const TPixelRGB c = image.GetPixel(x, y);
            EXPECT_EQ(RedOf(c), BlueOf(c)) << x << "," << y;
            // Output 4 is centred at 4 / 8 = 0.5. In the reference, positions 0 and 1 both land on
            // the single column there, each weighing about 0.608, so the sum is about 1.216 and
            // level 64 comes back as 78.
            EXPECT_GE(BlueOf(c), BlueOf(colors[y])) << "the kernel's positive lobes only add" << x;
        }
    }
}

TEST(Resample, ChoosableFiltersAndLinearLightMatchTheReference)
{
    // Every choosable kernel, in gamma space and on linear light, up and
    // down, on every path; the sizes cross block, ring and slice edges.
    struct Row { const char *name; int srcWidth, srcHeight, dstWidth, dstHeight; };
    const Row rows[] = {
        {"enlarge", 9, 7, 40, 23}, {"reduce", 90, 70, 13, 11}, {"reduce width, enlarge height", 50, 6, 7, 29},
        {"rows beyond one block", 37, 35, 11, 40}, {"one column", 1, 12, 5, 7},
    };
    // Three formats per step put ifColor256 on 78, 81, 84 and so on, all multiples of 3, so each
    // of those images has the shortened palette. Changing the start or the list of formats changes
    // that.
    unsigned seed = 77;
    for (const TChoosable &c : kChoosable)
        for (const Row &r : rows)
            for (bool linear : {false, true})
                for (TPixelFormat f : {ifTrueColor, ifColor256, ifGray256}) {
                    SCOPED_TRACE(std::string(c.Name) + " " + r.name + (linear ? " linear " : " gamma ")
                                 + FormatName(f));
                    ExpectSameAsReference(MakeImage(r.srcWidth, r.srcHeight, f, seed++), r.dstWidth, r.dstHeight,
                                          c.Filter, linear);
                }
    // Random sizes and kernels in true colour, with sources from 1 to 50 and targets from 2 to 51
    // on a side.
    std::mt19937 rng(8800);
    for (int round = 0; round < 60; ++round) {
        const int sw = 1 + int(rng() % 50), sh = 1 + int(rng() % 50);
        const int dw = 2 + int(rng() % 50), dh = 2 + int(rng() % 50);
        const TChoosable &c = kChoosable[rng() % std::size(kChoosable)];
        const bool linear = rng() % 2 == 0;
        SCOPED_TRACE(std::to_string(sw) + "x" + std::to_string(sh) + " -> " + std::to_string(dw) + "x"
                     + std::to_string(dh) + " " + c.Name + (linear ? " linear" : ""));
        ExpectSameAsReference(MakeImage(sw, sh, ifTrueColor, unsigned(rng())), dw, dh, c.Filter, linear);
    }
}

TEST(Resample, NearestRepeatsEveryPixelOnWholeFactorEnlargements)
{
    // Pixel art: k x m blocks of exactly the source pixel, palette formats too.
    struct Row { int srcWidth, srcHeight, kx, ky; TPixelFormat format; };
    const Row rows[] = {
        {16, 16, 2, 2, ifTrueColor}, {7, 5, 3, 3, ifTrueColor}, {9, 4, 4, 1, ifTrueColor},
        {5, 11, 1, 8, ifTrueColor}, {8, 8, 5, 5, ifColor256}, {13, 3, 2, 6, ifColor16}, {33, 20, 3, 2, ifBlackWhite},
    };
    // Needed here because this test selects the paths itself instead of going through
    // ExpectSameAsReference.
    PathGuard guard;
    for (TResampleCpuPath path : SupportedPaths()) {
        ASSERT_TRUE(SelectResampleCpuPath(path));
        for (const Row &r : rows)
            for (bool linear : {false, true}) {
                SCOPED_TRACE(std::to_string(r.srcWidth) + "x" + std::to_string(r.srcHeight) + " by "
                             + std::to_string(r.kx) + "x" + std::to_string(r.ky) + " " + FormatName(r.format)
                             + (linear ? " linear" : "") + " path " + std::to_string(int(path)));
                const TRasterImage source = MakeImage(r.srcWidth, r.srcHeight, r.format, 5u + unsigned(r.kx));
                TRasterImage big = source;
                ResampleImage(big, r.srcWidth * r.kx, r.srcHeight * r.ky, TResampleOptions{kNearestFilter, linear});
                ASSERT_EQ(big.Width(), r.srcWidth * r.kx);
                // Output x is centred on source position (x + 0.5) / kx, whose whole part equals x
                // / kx in integers: with kx = 3, output 4 gives 1.5 and so source pixel 1.
                for (int y = 0; y < big.Height(); ++y)
                    for (int x = 0; x < big.Width(); ++x)
                        ASSERT_EQ(big.GetPixel(x, y), source.GetPixel(x / r.kx, y / r.ky)) << x << "," << y;
            }
    }
}

TEST(Resample, NormalisedFiltersKeepAFlatImageExactlyFlat)
{
    // Unnormalised, a triangle stretched by 2.5 adds up to 1.04 at some
    // pixels; the choosable kernels' weights add up to one at every pixel, on
    // linear light too.
    struct Row { const char *name; int srcWidth, srcHeight, dstWidth, dstHeight; };
    const Row rows[] = {
        {"reduce by 2.5", 101, 51, 41, 21}, {"reduce by odd ratio", 97, 61, 13, 7}, {"enlarge", 10, 8, 37, 29},
        {"stretch", 30, 30, 90, 11},
    };
    for (const TChoosable &c : kChoosable) {
        // Its weights are used as the kernel gives them, so a flat image may ripple.
        if (c.Filter == kLanczos3Filter)
            continue;
        for (const Row &r : rows)
            for (bool linear : {false, true})
                for (unsigned level : {1u, 128u, 200u, 255u}) {
                    SCOPED_TRACE(std::string(c.Name) + " " + r.name + " level " + std::to_string(level)
                                 + (linear ? " linear" : ""));
                    TRasterImage image(r.srcWidth, r.srcHeight, ifTrueColor);
                    for (int y = 0; y < r.srcHeight; ++y)
                        for (int x = 0; x < r.srcWidth; ++x)
                            image.SetPixel(x, y, PackRGB(level, level, level));
                    // The normalised float weights may miss one by a rounding error; the equality
                    // below holds because that error is far smaller than the half level needed to
                    // change a byte. Level 255 also checks that a sum slightly above the range is
                    // held at the top.
                    ResampleImage(image, r.dstWidth, r.dstHeight, TResampleOptions{c.Filter, linear});
                    for (int y = 0; y < r.dstHeight; ++y)
                        for (int x = 0; x < r.dstWidth; ++x)
                            ASSERT_EQ(image.GetPixel(x, y), PackRGB(level, level, level)) << x << "," << y;
                }
    }
}

TEST(Resample, LinearLightKeepsTheLightOfFineBrightLinesOnBlack)
{
    // One-pixel white lines on black halved: the light of the result is the
    // lines' share of the area; summed on the stored values the lines turn a
    // mid grey that shows much less light (about 0.22 instead of 0.5).
    struct Row { int period; double share; };
    // The share is one line in every period columns: 1/2 and 1/4.
    const Row rows[] = {{2, 0.5}, {4, 0.25}};
    for (const TChoosable &c : kChoosable) {
        if (c.Filter == kNearestFilter)
            continue; // picks lines or gaps, by design
        for (const Row &r : rows) {
            SCOPED_TRACE(std::string(c.Name) + ", a line every " + std::to_string(r.period) + " pixels");
            TRasterImage lines(96, 64, ifTrueColor);
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 96; ++x)
                    lines.SetPixel(x, y, x % r.period == 0 ? 0xFFFFFFu : 0u);
            // Returns the mean light of the halved image. The lines are white on black, so red
            // stands for all three channels, and the sum is divided by the 24 rows times 40
            // columns it was taken over.
            const auto light = [&](bool linear, bool plane = false) {
                TRasterImage half = lines;
                if (plane)
                    half.AllocateAlpha(255); // through the premultiplied path
                ResampleImage(half, 48, 32, TResampleOptions{c.Filter, linear});
                double sum = 0;
                // The middle, away from the mirrored edges.
                for (int y = 4; y < 28; ++y)
                    for (int x = 4; x < 44; ++x)
                        sum += LinearOf(RedOf(half.GetPixel(x, y)));
                return sum / (24.0 * 40.0);
            };
            EXPECT_NEAR(light(true), r.share, 0.03);
            // For lines every 2 pixels, the mean of the stored values is about 128, which is only
            // about 0.216 of full light and well under the limit of 0.375.
            EXPECT_LT(light(false), r.share * 0.75);
            EXPECT_NEAR(light(true, true), r.share, 0.03) << "with a transparency plane";
            EXPECT_LT(light(false, true), r.share * 0.75) << "with a transparency plane";
        }
    }
}

TEST(Resample, LinearLightGivesBackEverySampleAtTheSameSize)
{
    // Decoding to linear light and encoding back is exact for all 256 values.
    TRasterImage image(256, 3, ifTrueColor);
    // Red and green run through all 256 values, up and down. Blue does too, because 7 is odd and x
    // * 7 therefore takes each remainder of 256 once.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 256; ++x)
            image.SetPixel(x, y, PackRGB(unsigned(x), unsigned(255 - x), unsigned((x * 7) % 256)));
    // These filters leave a pixel alone at scale 1. Mitchell could not be listed: it gives 1/18 to
    // each direct neighbour and so blurs even at the same size.
    for (int filter : {kLanczos3Filter, kCatmullRomFilter, kBilinearFilter, kNearestFilter}) {
        SCOPED_TRACE(filter);
        TRasterImage same = image;
        ResampleImage(same, 256, 3, TResampleOptions{filter, true});
        EXPECT_EQ(same, image);
    }
}
