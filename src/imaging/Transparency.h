// SPDX-License-Identifier: GPL-3.0-or-later
// Images with a transparency plane on their way into a format that cannot
// hold one: laid over a background colour (white unless the user chose
// another), the plane dropped.
#pragma once

#include "imaging/CodecTable.h"
#include "imaging/RasterImage.h"

// The background outputs are flattened onto unless the user chose another.
constexpr TPixelRGB kDefaultBackground = 0xFFFFFF;

// Lays every pixel over `background` by its alpha (colour x alpha plus
// background x (255 - alpha), over 255, rounded to nearest) and drops the
// plane. An image without a plane is left as it is.
void FlattenAlpha(TRasterImage &image, TPixelRGB background);

// What a writer of `codec` should be given: `image` itself when it has no
// plane or when the codec's files hold alpha (TCodecHolds::Alpha), otherwise
// a flattened copy made in `scratch`. Every writer goes through this, so a
// format added to the table only has to say whether it holds alpha.
const TRasterImage &ImageForWriter(const TRasterImage &image, const TImageCodec &codec, TPixelRGB background,
                                   TRasterImage &scratch);

// "#RRGGBB" (the hash optional, hex digits in either case) as a packed
// colour; false, leaving `colour` alone, for anything else.
bool ParseBackgroundColour(const QString &text, TPixelRGB &colour);
// The colour as "#RRGGBB", upper case.
QString BackgroundColourText(TPixelRGB colour);
