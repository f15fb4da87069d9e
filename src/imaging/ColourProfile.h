// SPDX-License-Identifier: GPL-3.0-or-later
// Colour management of sources with an embedded ICC profile (lcms2): pixels
// converted into sRGB, the space browsers and most viewers assume for files
// without a profile.
#pragma once

#include "imaging/RasterImage.h"

#include <QByteArray>
#include <QString>

// Converts a true-colour image whose pixels are in `profile` into sRGB
// (perceptual intent). Returns false, leaving the image alone, for other
// pixel formats and for profiles that are not RGB or cannot be read. Throws
// ECancelled when the calling thread's step is cancelled (CancelCheck.h).
bool ConvertToSrgb(TRasterImage &image, const QByteArray &profile);

// An sRGB profile, for outputs that carry one after a conversion.
QByteArray SrgbProfile();

// The colour space of the device side of a profile, from its header.
enum TProfileSpace { psOther, psRgb, psGrey, psCmyk, psLab };
TProfileSpace ProfileColourSpace(const QByteArray &profile);
// How a space is named in messages ("CMYK", "Lab"...).
QString ProfileSpaceName(TProfileSpace space);
// Whether a profile of `space` describes the samples of an output holding
// pixels of `format`: RGB for true colour and palette images, grey for grey.
bool ProfileFitsPixels(TProfileSpace space, TPixelFormat format);
