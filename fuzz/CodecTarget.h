// SPDX-License-Identifier: GPL-3.0-or-later
// The body every image reader's target shares: decode, then touch what a
// caller would (every pixel's colour through the palette, a conversion).
#pragma once

#include "FuzzTarget.h"

#include "imaging/DecodeBudget.h"
#include "imaging/RasterImage.h"

using TDecodeFunction = void (*)(const QByteArray &, TRasterImage &);

inline int FuzzDecoder(const std::uint8_t *data, std::size_t size, TDecodeFunction decode)
{
    static const bool limited = [] {
        SetMaxImagePixels(1'000'000);
        return true;
    }();
    (void)limited;
    Refusable([&] {
        TRasterImage image;
        decode(FuzzBytes(data, size), image);
        if (image.IsEmpty())
            return;
        (void)image.GetPixel(image.Width() - 1, image.Height() - 1);
        image.ConvertToTrueColor();
    });
    return 0;
}
