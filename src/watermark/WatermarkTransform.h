// SPDX-License-Identifier: GPL-3.0-or-later
// Blending a watermark picture onto an image: the picture, premultiplied by the
// opacity, plus the image weighted by the rest, clamped; pixels of the key
// colour and pixels outside the image are left out. A picture with a
// transparency plane weighs each pixel by its alpha times the opacity: fully
// transparent pixels leave the image alone. Black-and-white images get a
// dithered black-and-white picture whose black pixels are set (those at
// least half opaque).
#pragma once

#include "imaging/RasterImage.h"

#include <QPoint>
#include <cstdint>

// A loaded watermark picture with the transparent colour the style gave it.
struct TWatermarkPicture {
    TRasterImage Image;
    bool Transparent = false;       // pixels equal to TransparentColor are skipped
    TPixelRGB TransparentColor = 0; // packed like pixels: 0x00RRGGBB
};

class TWatermarkTransform {
public:
    // Percent weight of the picture; values above 100 count as 100.
    std::uint8_t Opacity = 50;
    // The picture to blend; not owned, must outlive the call. Null blends nothing.
    const TWatermarkPicture *Watermark = nullptr;
    // Where the picture's top-left pixel lands on the image; may be negative.
    QPoint Position;

    // Writes into `dest` a copy of `source` with the picture blended onto it.
    void ApplyOnDest(const TRasterImage &source, TRasterImage &dest) const;
    // Blends onto `image` in place.
    void Apply(TRasterImage &image) const;
};

// round(value / 100) with halves to the even neighbour, for value >= 0.
constexpr int DivRoundHalfEven100(int value)
{
    const int q = value / 100;
    const int r = value % 100;
    return (r > 50 || (r == 50 && (q & 1))) ? q + 1 : q;
}
