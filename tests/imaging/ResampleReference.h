// SPDX-License-Identifier: GPL-3.0-or-later
// The resampler written the plain way: one pixel at a time through GetPixel
// and SetPixel, contributor lists as lists of (pixel, weight). Tests hold the
// fast resampler to this byte for byte.
#pragma once

#include "imaging/RasterImage.h"

// With linearLight the sums are taken on linear light (decoded from sRGB).
void ReferenceResample(TRasterImage &image, int dstWidth, int dstHeight, int filter, bool linearLight = false);
