// SPDX-License-Identifier: GPL-3.0-or-later
// Resampling of images with a transparency plane. Colours are weighted by
// their alpha before they are summed (premultiplied), and the sums divided
// by the summed alpha afterwards, so a transparent pixel's colour, which no
// one sees, does not bleed into its visible neighbours: a logo's edge keeps
// its own colour instead of taking on a dark fringe. Internal to the imaging
// layer; ResampleImage comes here for an image with a plane.
#pragma once

#include "imaging/Resample.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// One axis' contributor lists, exactly those the opaque resampler uses:
// destination pixel i takes Index[k] with Weight[k] for Begin[i] <= k < Begin[i + 1].
struct TResampleWeights {
    std::vector<std::size_t> Begin;
    std::vector<int> Index;
    std::vector<float> Weight;
};
TResampleWeights ResampleWeights(int srcSize, int dstSize, int filter, const TSourceAxis &axis);

// ResampleImage for a true-colour image with a plane: blue, green and red
// times alpha and alpha itself go through both passes with the same weights
// (ResampleWeights, each destination pixel's list scaled to sum to one, so
// an opaque area stays exactly opaque),
// then every colour is its sum divided by the alpha sum, clamped and rounded
// to nearest (halves to even); the alpha sum is clamped and rounded the same
// way, and a pixel whose alpha rounds to 0 is stored black. Same errors as
// ResampleImage.
// With linearLight the colours are decoded from sRGB to linear light before
// they are weighted by alpha, and the results encoded back.
void ResamplePremultiplied(TRasterImage &image, int dstWidth, int dstHeight, const TSourceAxis &x,
                           const TSourceAxis &y, int filter, bool linearLight = false);

// The linear-light tables of the resampler: a sample 0..255 as linear light
// on the 0..255 scale, and such a value (clamped) back to the nearest sample.
float DecodeToLinear(std::uint8_t sample);
std::uint8_t EncodeFromLinear(float linear);
