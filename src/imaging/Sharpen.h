// SPDX-License-Identifier: GPL-3.0-or-later
// Unsharp mask: every sample moves away from its Gaussian-blurred value by a
// share of the difference, so edges gain contrast; differences below a
// threshold (flat areas, noise, JPEG ripples) are left alone.
#pragma once

#include "imaging/RasterImage.h"

struct TUnsharpMask {
    double Amount = 0.6; // share of (sample - blurred) added, 0.6 = 60 %
    double Radius = 0.5; // the blur's standard deviation, in pixels
    int Threshold = 0;   // differences of fewer levels leave the sample as it is
};

// Sharpens `image` in place, each of blue, green and red on its own; the
// blur repeats the edge pixels beyond the border. Palette and grey formats
// store each result as the nearest palette entry; a transparency plane is
// kept as it is. Memory: a few rows of floats besides the image.
void UnsharpMask(TRasterImage &image, const TUnsharpMask &mask);
