// SPDX-License-Identifier: GPL-3.0-or-later
// Turning a stored image upright by its EXIF orientation (1..8: the
// transform a viewer applies to show the stored pixels the right way up).
#pragma once

#include "imaging/RasterImage.h"

// Applies the transform in place; values outside 2..8 change nothing.
// Orientations 5..8 swap width and height, and the two resolutions with them.
// Throws ECancelled, the image unchanged, when the step is cancelled.
void ApplyExifOrientation(TRasterImage &image, int orientation);
