// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/Orientation.h"

#include "imaging/CancelCheck.h"

#include <cstddef>
#include <cstring>

namespace {

// Where the upright pixel (x, y) comes from in the stored w x h image.
struct TSourceAt {
    int Orientation;
    int W;
    int H;
    void operator()(int x, int y, int &sx, int &sy) const
    {
        switch (Orientation) {
        case 2: sx = W - 1 - x; sy = y; break;             // mirrored left-right
        case 3: sx = W - 1 - x; sy = H - 1 - y; break;     // turned half way
        case 4: sx = x; sy = H - 1 - y; break;             // mirrored top-bottom
        case 5: sx = y; sy = x; break;                     // transposed
        case 6: sx = y; sy = H - 1 - x; break;             // stored turned left: turn right
        case 7: sx = W - 1 - y; sy = H - 1 - x; break;     // transversed
        case 8: sx = W - 1 - y; sy = x; break;             // stored turned right: turn left
        default: sx = x; sy = y; break;
        }
    }
};

} // namespace

void ApplyExifOrientation(TRasterImage &image, int orientation)
{
    if (orientation < 2 || orientation > 8 || image.IsEmpty())
        return;
    const int w = image.Width();
    const int h = image.Height();
    const bool swap = orientation >= 5;
    TRasterImage upright;
    upright.SetPpm(swap ? image.PpmY() : image.PpmX(), swap ? image.PpmX() : image.PpmY());
    upright.Allocate(swap ? h : w, swap ? w : h, image.PixelFormat());
    upright.SetPalette(image.Palette());
    const TSourceAt at{orientation, w, h};
    const int bits = BitsPerPixel(image.PixelFormat());
    if (bits < 8) {
        for (int y = 0; y < upright.Height(); ++y) {
            if (y % 32 == 0)
                ThrowIfCancelled();
            for (int x = 0; x < upright.Width(); ++x) {
                int sx = 0, sy = 0;
                at(x, y, sx, sy);
                upright.SetIndex(x, y, image.GetIndex(sx, sy));
            }
        }
        std::swap(image, upright);
        return;
    }
    // Along an output row the source position moves by a fixed step (one
    // pixel sideways or one row up or down), so each row is one walk.
    const int bytes = bits / 8;
    const std::ptrdiff_t stride = std::ptrdiff_t(image.Stride());
    for (int y = 0; y < upright.Height(); ++y) {
        if (y % 32 == 0)
            ThrowIfCancelled(); // the source is left as it was
        int sx0 = 0, sy0 = 0, sx1 = 0, sy1 = 0;
        at(0, y, sx0, sy0);
        at(1, y, sx1, sy1);
        const std::ptrdiff_t step = std::ptrdiff_t(sx1 - sx0) * bytes + std::ptrdiff_t(sy1 - sy0) * stride;
        // An offset, not a moving pointer: after the last pixel it may point
        // before the first row.
        const std::uint8_t *origin = image.ScanLine(0);
        std::ptrdiff_t offset = std::ptrdiff_t(sy0) * stride + std::ptrdiff_t(sx0) * bytes;
        std::uint8_t *out = upright.ScanLine(y);
        const int width = upright.Width();
        if (bytes == 3) {
            for (int x = 0; x < width; ++x, offset += step, out += 3) {
                const std::uint8_t *from = origin + offset;
                out[0] = from[0];
                out[1] = from[1];
                out[2] = from[2];
            }
        } else {
            for (int x = 0; x < width; ++x, offset += step, out += bytes)
                std::memcpy(out, origin + offset, std::size_t(bytes));
        }
    }
    // The transparency plane turns with the pixels.
    if (image.HasAlpha()) {
        upright.AllocateAlpha();
        for (int y = 0; y < upright.Height(); ++y) {
            if (y % 32 == 0)
                ThrowIfCancelled();
            std::uint8_t *out = upright.AlphaLine(y);
            for (int x = 0; x < upright.Width(); ++x) {
                int sx = 0, sy = 0;
                at(x, y, sx, sy);
                out[x] = image.AlphaLine(sy)[sx];
            }
        }
    }
    std::swap(image, upright);
}
