// SPDX-License-Identifier: GPL-3.0-or-later
#include "watermark/WatermarkTransform.h"

#include <algorithm>

namespace {

constexpr int kFullOpacity = 100;

TPixelRGB Premultiply(TPixelRGB c, int op)
{
    return PackRGB(unsigned(DivRoundHalfEven100(op * int(RedOf(c)))),
                   unsigned(DivRoundHalfEven100(op * int(GreenOf(c)))),
                   unsigned(DivRoundHalfEven100(op * int(BlueOf(c)))));
}

// p + round(rest * s / 100), clamped to a byte, channel by channel.
TPixelRGB Blend(TPixelRGB p, TPixelRGB s, int rest)
{
    auto channel = [rest](unsigned pc, unsigned sc) {
        return unsigned(std::clamp(int(pc) + DivRoundHalfEven100(rest * int(sc)), 0, 255));
    };
    return PackRGB(channel(RedOf(p), RedOf(s)), channel(GreenOf(p), GreenOf(s)),
                   channel(BlueOf(p), BlueOf(s)));
}

} // namespace

void TWatermarkTransform::ApplyOnDest(const TRasterImage &source, TRasterImage &dest) const
{
    dest = source;
    Apply(dest);
}

void TWatermarkTransform::Apply(TRasterImage &image) const
{
    if (Watermark == nullptr || Watermark->Image.IsEmpty() || image.IsEmpty())
        return;
    const int op = std::min<int>(Opacity, kFullOpacity);
    const bool keyed = Watermark->Transparent;
    const TPixelRGB key = Watermark->TransparentColor;
    const bool blackWhite = image.PixelFormat() == ifBlackWhite;

    // The picture prepared for this image: premultiplied in true colour, or
    // dithered to black and white for a black-and-white image.
    TRasterImage copy = Watermark->Image;
    copy.ConvertToTrueColor();
    if (blackWhite) {
        copy.ConvertToBlackWhite();
    } else {
        for (int j = 0; j < copy.Height(); ++j)
            for (int i = 0; i < copy.Width(); ++i) {
                const TPixelRGB p = copy.GetPixel(i, j);
                if (!(keyed && p == key))
                    copy.SetPixel(i, j, Premultiply(p, op));
            }
    }

    // Only the part of the picture that lies on the image; the key is compared
    // after premultiplying, so a pixel that has come to equal it is left out too.
    const int x0 = Position.x(), y0 = Position.y();
    using Wide = long long; // positions may be anywhere in the 32-bit range
    const int iFirst = int(std::clamp<Wide>(-Wide(x0), 0, copy.Width()));
    const int jFirst = int(std::clamp<Wide>(-Wide(y0), 0, copy.Height()));
    const int iEnd = int(std::clamp<Wide>(Wide(image.Width()) - x0, 0, copy.Width()));
    const int jEnd = int(std::clamp<Wide>(Wide(image.Height()) - y0, 0, copy.Height()));
    const int rest = kFullOpacity - op;
    for (int j = jFirst; j < jEnd; ++j) {
        const int y = y0 + j;
        for (int i = iFirst; i < iEnd; ++i) {
            const int x = x0 + i;
            const TPixelRGB p = copy.GetPixel(i, j);
            if (keyed && p == key)
                continue;
            if (blackWhite) {
                if (p == 0)
                    image.SetPixel(x, y, 0);
            } else {
                image.SetPixel(x, y, Blend(p, image.GetPixel(x, y), rest));
            }
        }
    }
}
