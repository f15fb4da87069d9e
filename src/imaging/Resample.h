// Two-pass filtered rescaling of a raster image: a horizontal pass into a
// true-colour intermediate of destination width and source height, then a
// vertical pass. Weights are single-precision and not normalised; indices
// that fall off an edge are mirrored back into the image.
#pragma once

#include "imaging/RasterImage.h"

// One resampling kernel: its value at a distance in source pixels (scale 1)
// and the half-width beyond which it is zero.
struct TResampleFilter {
    float (*Function)(float x);
    float Support;
};

// The filter table, indexed from 0: triangle, Hermite, bell, cubic B-spline,
// Lanczos 3-lobe, Mitchell (B = C = 1/3).
constexpr int kResampleFilterCount = 6;
constexpr int kLanczos3Filter = 4;
// Throws EBrimzel for an index outside the table.
const TResampleFilter &ResampleFilter(int index);

// Lanczos 3-lobe kernel sinc(x) * sinc(x / 3) for |x| < 3. Both sinc factors
// are computed in single precision (sinf), so weights are the same on every
// path that asks for them.
float Lanczos3Kernel(float x);

// The instruction sets the resampler's loops are built for. Every path gives
// the same bytes; the widest one the processor supports is used unless a test
// or benchmark selects another.
enum TResampleCpuPath { rcpPortable, rcpAvx2, rcpAvx512 };
bool ResampleCpuPathSupported(TResampleCpuPath path);
TResampleCpuPath ResampleCpuPath();
// Returns false (and changes nothing) for a path this processor lacks.
bool SelectResampleCpuPath(TResampleCpuPath path);

// Rescales `image` in place to dstWidth x dstHeight with the given filter.
// The result keeps the source's pixel format, palette and resolution; palette
// and grey formats store each result colour as the nearest palette entry.
// Throws "Destination graphic too small" when either target side is below 2
// (checked first), "Source graphic too small" for an image without pixels.
void ResampleImage(TRasterImage &image, int dstWidth, int dstHeight, int filter = kLanczos3Filter);
