#include "imaging/Orientation.h"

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
    for (int y = 0; y < upright.Height(); ++y) {
        std::uint8_t *out = upright.ScanLine(y);
        for (int x = 0; x < upright.Width(); ++x) {
            int sx = 0, sy = 0;
            at(x, y, sx, sy);
            if (bits >= 8) {
                const int bytes = bits / 8;
                std::memcpy(out + std::size_t(x) * bytes, image.ScanLine(sy) + std::size_t(sx) * bytes,
                            std::size_t(bytes));
            } else {
                upright.SetIndex(x, y, image.GetIndex(sx, sy));
            }
        }
    }
    std::swap(image, upright);
}
