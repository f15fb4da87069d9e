// Colour management of sources with an embedded ICC profile (lcms2): pixels
// converted into sRGB, the space browsers and most viewers assume for files
// without a profile.
#pragma once

#include "imaging/RasterImage.h"

#include <QByteArray>

// Converts a true-colour image whose pixels are in `profile` into sRGB
// (perceptual intent). Returns false, leaving the image alone, for other
// pixel formats and for profiles that are not RGB or cannot be read.
bool ConvertToSrgb(TRasterImage &image, const QByteArray &profile);

// An sRGB profile, for outputs that carry one after a conversion.
QByteArray SrgbProfile();
