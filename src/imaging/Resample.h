// SPDX-License-Identifier: GPL-3.0-or-later
// Two-pass filtered rescaling of a raster image: a horizontal pass into a
// true-colour intermediate of destination width and source height, then a
// vertical pass. Weights are single-precision and not normalised; indices
// that fall off an edge are mirrored back into the image.
#pragma once

#include "imaging/RasterImage.h"
#include "imaging/ResampleCpuPath.h"

#include <cstdint>
#include <memory>
#include <vector>

// One resampling kernel: its value at a distance in source pixels (scale 1)
// and the half-width beyond which it is zero.
struct TResampleFilter {
    float (*Function)(float x);
    float Support;
    // The weights of each destination pixel are scaled to add up to 1 (in
    // list order, single precision), so a flat area stays exactly flat.
    bool Normalised = false;
    // One tap of weight 1 per destination pixel: the source pixel under its
    // centre, with pixels taken as squares (destination pixel i centred at
    // (i + 1/2) * SW / DW in source pixels), so an enlargement by a whole
    // factor repeats every pixel exactly that many times.
    bool Nearest = false;
};

// The filter table, indexed from 0: triangle, Hermite, bell, cubic B-spline,
// Lanczos 3-lobe, Mitchell (B = C = 1/3), all with weights as the kernel
// gives them; then the kernels a pass can choose besides Lanczos 3-lobe,
// normalised: Lanczos 2-lobe, Catmull-Rom, Mitchell, triangle (bilinear),
// and nearest neighbour.
constexpr int kResampleFilterCount = 11;
constexpr int kLanczos3Filter = 4;
constexpr int kLanczos2Filter = 6;
constexpr int kCatmullRomFilter = 7;
constexpr int kMitchellFilter = 8;
constexpr int kBilinearFilter = 9;
constexpr int kNearestFilter = 10;
// Throws EBrimzel for an index outside the table.
const TResampleFilter &ResampleFilter(int index);

// Lanczos 3-lobe kernel sinc(x) * sinc(x / 3) for |x| < 3. Both sinc factors
// are computed in single precision (sinf), so weights are the same on every
// path that asks for them.
float Lanczos3Kernel(float x);

// How a resample is done besides its size: the kernel, and whether the
// weights apply to light itself rather than to the stored values. With
// LinearLight the sRGB samples are decoded to linear light (floats), summed,
// and encoded back through a 16-bit table, so a fine bright line on a dark
// ground keeps its share of light instead of darkening.
struct TResampleOptions {
    int Filter = kLanczos3Filter;
    bool LinearLight = false;
    bool operator==(const TResampleOptions &) const = default;
};

// Rescales `image` in place to dstWidth x dstHeight with the given filter.
// The result keeps the source's pixel format, palette and resolution; palette
// and grey formats store each result colour as the nearest palette entry.
// Throws "Destination graphic too small" when either target side is below 2
// (checked first), "Source graphic too small" for an image without pixels.
void ResampleImage(TRasterImage &image, int dstWidth, int dstHeight, int filter = kLanczos3Filter);
void ResampleImage(TRasterImage &image, int dstWidth, int dstHeight, const TResampleOptions &options);

// The single-channel multiply-adds ResampleImage does on a true-colour
// image, both passes together: every tap of every contributor list, for each
// of the three channels of every row (horizontal) or column (vertical) it
// runs over. What the arithmetic costs at best, for benchmarks.
std::int64_t ResampleMultiplyAdds(int srcWidth, int srcHeight, int dstWidth, int dstHeight,
                                  int filter = kLanczos3Filter);

// Where the destination's pixels sit on one axis of the source: the centre
// of destination pixel i at source position Offset + i * Step (in source
// pixels from the centre of the first one used). Step 0 is the usual
// placement, the first and last pixel centres on each other. A source that
// is itself a reduced copy of a larger image (a JPEG decoded at 1/N) uses it
// to keep the larger image's placement.
struct TSourceAxis {
    double Step = 0;
    double Offset = 0;
    bool operator==(const TSourceAxis &) const = default;
};

// A source that arrives row by row (from a decoder, or the rows of an image
// after a crop): its size, its pixel format and palette, and how many pixels
// to skip at the start of every row handed over.
struct TRowSource {
    int Width = 0;  // pixels used from each row
    int Height = 0; // rows that will be handed over
    TPixelFormat Format = ifTrueColor;
    const std::vector<TPixelRGB> *Palette = nullptr; // for the palette and grey formats
    int FirstColumn = 0;
    TSourceAxis X, Y;
};

// ResampleImage with the destination placed on the source as `x` and `y` say.
void ResampleImage(TRasterImage &image, int dstWidth, int dstHeight, const TSourceAxis &x, const TSourceAxis &y,
                   int filter = kLanczos3Filter);
void ResampleImage(TRasterImage &image, int dstWidth, int dstHeight, const TSourceAxis &x, const TSourceAxis &y,
                   const TResampleOptions &options);

// The resampler fed a few rows at a time, so a full-size source never has to
// be held: each block of rows goes through the horizontal pass as it comes,
// and each destination row is summed as soon as the rows it needs are in.
// The bytes are those of ResampleImage (which is built on it). The buffers
// stay with the object for the next image; use one object per thread.
class TRowResampler {
public:
    TRowResampler();
    ~TRowResampler();
    TRowResampler(const TRowResampler &) = delete;
    TRowResampler &operator=(const TRowResampler &) = delete;

    // Starts a resample of `source` into `dest`, which becomes
    // dstWidth x dstHeight in the source's format and palette (resolution is
    // the caller's). Throws as ResampleImage does, before touching `dest`.
    void Begin(const TRowSource &source, int dstWidth, int dstHeight, TRasterImage &dest,
               int filter = kLanczos3Filter);
    void Begin(const TRowSource &source, int dstWidth, int dstHeight, TRasterImage &dest,
               const TResampleOptions &options);
    // The next `count` source rows, top first, in the source's layout. `dest`
    // must stay where it is until the last row has been pushed.
    void PushRows(const std::uint8_t *const *rows, int count);
    // The same rows for this resampler and `also` (begun on a source of the
    // same width, first column, format and rows still to come; otherwise each
    // takes them on its own): each block is expanded and turned into lanes
    // once, and both sum from the same lanes.
    void PushRows(const std::uint8_t *const *rows, int count, TRowResampler &also);
    // True once every destination row has been written.
    bool Finished() const;
    // Forgets `dest` and drops buffers kept from an unusually large image.
    void Release();

private:
    // Rows of a block in true colour from the first column used (in place
    // when they already are), then the block through the horizontal pass.
    // Blocks of rows for this resampler and, when given, `also` (same layout).
    void PushBlocks(const std::uint8_t *const *rows, int count, TRowResampler *also);
    void ExpandBlock(const std::uint8_t *const *rows, int n, const std::uint8_t **inRows);
    void TakeBlock(const std::uint8_t *const *inRows, int n, TRowResampler *also);
    void UseLaneColumns(int laneColumns);
    void SumReadyRows();
    struct TState;
    std::unique_ptr<TState> F;
};

// The calling thread's own row resampler (ResampleImage uses it too).
TRowResampler &ThreadRowResampler();
