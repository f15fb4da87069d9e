// SPDX-License-Identifier: GPL-3.0-or-later
#include "watermark/WatermarkTransform.h"

#include <algorithm>
#include <cmath>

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

// The picture's colour `s` weighted by `weight` (opacity x alpha, out of
// 100 x 255) over the image's `d`, channel by channel, rounded to nearest.
TPixelRGB BlendAlpha(TPixelRGB s, TPixelRGB d, int weight)
{
    constexpr int kWhole = kFullOpacity * 255;
    auto channel = [weight](unsigned sc, unsigned dc) {
        return unsigned((int(sc) * weight + int(dc) * (kWhole - weight) + kWhole / 2) / kWhole);
    };
    return PackRGB(channel(RedOf(s), RedOf(d)), channel(GreenOf(s), GreenOf(d)), channel(BlueOf(s), BlueOf(d)));
}

// The same weight onto a pixel of an image with a transparency plane that
// is not opaque: "over" compositing of colours and alpha.
void BlendOver(TPixelRGB s, int weight, TRasterImage &image, int x, int y)
{
    if (weight == 0)
        return;
    const double w = weight / double(kFullOpacity * 255);
    const double da = image.AlphaLine(y)[x] / 255.0;
    const double out = w + da * (1.0 - w);
    const TPixelRGB d = image.GetPixel(x, y);
    auto channel = [&](unsigned sc, unsigned dc) {
        return unsigned(std::clamp(std::lround((sc * w + dc * da * (1.0 - w)) / out), 0L, 255L));
    };
    image.SetPixel(x, y, PackRGB(channel(RedOf(s), RedOf(d)), channel(GreenOf(s), GreenOf(d)), channel(BlueOf(s), BlueOf(d))));
    image.AlphaLine(y)[x] = std::uint8_t(std::lround(out * 255.0));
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
    // A picture with transparency weighs each pixel by its alpha as well;
    // its opaque pixels take the formula above, so a picture without (or
    // with every pixel opaque) blends exactly as it always has.
    const TRasterImage &picture = Watermark->Image;
    const bool alpha = picture.HasAlpha() && !blackWhite;
    for (int j = jFirst; j < jEnd; ++j) {
        const int y = y0 + j;
        for (int i = iFirst; i < iEnd; ++i) {
            const int x = x0 + i;
            const TPixelRGB p = copy.GetPixel(i, j);
            if (keyed && p == key)
                continue;
            if (image.HasAlpha() && image.AlphaLine(y)[x] != 255) {
                // Onto a see-through part of a transparent image: the
                // picture is laid over it, and what it covers becomes as
                // opaque as the two together.
                const int a = picture.HasAlpha() ? picture.AlphaLine(j)[i] : 255;
                BlendOver(picture.GetPixel(i, j), op * a, image, x, y);
            } else if (blackWhite) {
                // Only black pixels that show at all are set.
                if (p == 0 && !(picture.HasAlpha() && picture.AlphaLine(j)[i] < 128))
                    image.SetPixel(x, y, 0);
            } else if (alpha && picture.AlphaLine(j)[i] != 255) {
                const int a = picture.AlphaLine(j)[i];
                if (a != 0)
                    image.SetPixel(x, y, BlendAlpha(picture.GetPixel(i, j), image.GetPixel(x, y), op * a));
            } else {
                image.SetPixel(x, y, Blend(p, image.GetPixel(x, y), rest));
            }
        }
    }
}
