// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/RasterImage.h"

#include "common/Error.h"
#include "common/LibraryTexts.h"

#include <QObject>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <unistd.h>

namespace {

// Holds a raster image's pixels in padded rows, with a palette for indexed formats and an optional
// transparency plane for true colour. Allocate sets size, format, stride and default palette
// together, and the pixel accessors rely on those fields agreeing. Operations that change shape or
// format build a second image, fill it through the same accessors and move it over the current
// one, so a failed allocation leaves the source as it was. Buffer sizes are checked against a
// limit derived from physical memory before anything is allocated.
constexpr double kPpmPerDpi = 39.37007874;

// The position of an entry is the pixel value that selects it, so the order matters. In the colour
// cube, red r, green g and blue b land at index r * 42 + g * 6 + b. True colour yields an empty
// palette.
std::vector<TPixelRGB> DefaultPalette(TPixelFormat format)
{
    std::vector<TPixelRGB> pal;
    switch (format) {
    case ifBlackWhite:
        pal = {0x000000, 0xFFFFFF};
        break;
    case ifGray16:
        // The factor 17 spreads 0..15 over the full range: 15 * 17 = 255.
        for (unsigned i = 0; i < 16; ++i)
            pal.push_back(PackRGB(i * 17, i * 17, i * 17));
        break;
    case ifGray256:
        for (unsigned i = 0; i < 256; ++i)
            pal.push_back(PackRGB(i, i, i));
        break;
    case ifColor16:
        // The 16 standard colours of a 4-bit display.
        pal = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0x808080,
               0xC0C0C0, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
        break;
    case ifColor256:
        // A 6 x 7 x 6 colour cube (252 entries) and four greys.
        for (unsigned r = 0; r < 6; ++r)
            for (unsigned g = 0; g < 7; ++g)
                for (unsigned b = 0; b < 6; ++b)
                    pal.push_back(PackRGB(r * 51, g * 255 / 6, b * 51));
        for (unsigned v : {64u, 96u, 160u, 192u})
            pal.push_back(PackRGB(v, v, v));
        break;
    case ifTrueColor:
        break;
    }
    return pal;
}

int RoundHalfEven(double v)
{
    return int(std::nearbyint(v)); // default rounding mode: to nearest, ties to even
}

} // namespace

int BitsPerPixel(TPixelFormat format)
{
    switch (format) {
    case ifBlackWhite: return 1;
    case ifGray16:
    case ifColor16: return 4;
    case ifGray256:
    case ifColor256: return 8;
    case ifTrueColor: return 24;
    }
    return 24;
}

bool HasPalette(TPixelFormat format) { return format != ifTrueColor; }

std::size_t RowBytes(int width, TPixelFormat format)
{
    // A negative width would turn into a huge unsigned number in the next step.
    if (width < 0)
        throw EBrimzel(LibraryTexts::text(QStringLiteral("@EnMsg.msgInvalidImageFormat")));
    const std::uint64_t bits = std::uint64_t(width) * std::uint64_t(BitsPerPixel(format));
    // Rounds up to whole 32-bit words: 33 pixels at 1 bit give (33 + 31) / 32 = 2 words, so 8
    // bytes.
    return std::size_t((bits + 31) / 32 * 4);
}

std::size_t MaxImageBytes()
{
    // A quarter of the physical memory, so several workers can each hold an
    // image, a resampling intermediate and a result at once.
    static const std::size_t limit = [] {
        const long pages = sysconf(_SC_PHYS_PAGES);
        const long pageSize = sysconf(_SC_PAGE_SIZE);
        // sysconf reports failure as -1; the limit is then 2 GiB.
        if (pages <= 0 || pageSize <= 0)
            return std::size_t(1) << 31;
        return std::size_t(pages) * std::size_t(pageSize) / 4;
    }();
    return limit;
}

namespace {

[[noreturn]] void ThrowTooLarge(int width, int height)
{
    throw EBrimzel(QObject::tr("Image of %1 x %2 pixels is too large to hold in memory")
                       .arg(width).arg(height));
}

} // namespace

void CheckImageBytes(int width, int height, std::uint64_t bytes)
{
    if (bytes > MaxImageBytes())
        ThrowTooLarge(width, height);
}

// The size, format and stride fields change only once the buffer has been obtained, so a refused
// or failed allocation leaves the old image usable.
void TRasterImage::Allocate(int width, int height, TPixelFormat format, TPixelInit init)
{
    if (width < 0 || height < 0)
        throw EBrimzel(LibraryTexts::text(QStringLiteral("@EnMsg.msgInvalidImageFormat")));
    const std::size_t stride = RowBytes(width, format);
    const std::uint64_t bytes = std::uint64_t(stride) * std::uint64_t(height);
    CheckImageBytes(width, height, bytes);
    if (init == piZero) {
        // Filled separately and then moved in, so the old buffer stays intact until the new one
        // exists; both are held for that moment.
        decltype(FPixels) pixels;
        try {
            pixels.assign(std::size_t(bytes), 0);
        } catch (const std::bad_alloc &) {
            ThrowTooLarge(width, height);
        }
        FPixels = std::move(pixels);
    } else {
        try {
            FPixels.resize(std::size_t(bytes));
        } catch (const std::bad_alloc &) {
            ThrowTooLarge(width, height);
        }
        // Bytes that carry pixels, rounded up: 33 pixels at 1 bit use 5 of the 8 stride bytes, and
        // the last 3 are zeroed here.
        const std::size_t used = (std::size_t(width) * std::size_t(BitsPerPixel(format)) + 7) / 8;
        if (used < stride)
            for (int y = 0; y < height; ++y)
                std::memset(FPixels.data() + std::size_t(y) * stride + used, 0, stride - used);
    }
    FWidth = width;
    FHeight = height;
    FFormat = format;
    FStride = stride;
    FPalette = DefaultPalette(format);
    // An old plane was laid out for the previous width and height, and AlphaLine would step
    // through it with the new ones.
    DropAlpha();
}

void TRasterImage::AllocateAlpha(std::uint8_t fill)
{
    // Formats other than true colour, and empty images, end up without a plane instead of raising
    // an error.
    if (FFormat != ifTrueColor || IsEmpty()) {
        DropAlpha();
        return;
    }
    const std::uint64_t bytes = std::uint64_t(FWidth) * std::uint64_t(FHeight);
    // The limit applies to pixels and plane together, not to the plane alone.
    CheckImageBytes(FWidth, FHeight, std::uint64_t(FStride) * std::uint64_t(FHeight) + bytes);
    try {
        FAlpha.assign(std::size_t(bytes), fill);
    } catch (const std::bad_alloc &) {
        ThrowTooLarge(FWidth, FHeight);
    }
}

void TRasterImage::DropAlpha()
{
    FAlpha.clear();
    // Clearing alone keeps the capacity; this asks for the memory back.
    FAlpha.shrink_to_fit();
}

void TRasterImage::DropOpaqueAlpha()
{
    // With no plane the test holds for an empty range, and dropping nothing is harmless.
    if (std::all_of(FAlpha.begin(), FAlpha.end(), [](std::uint8_t a) { return a == 255; }))
        DropAlpha();
}

// The resolution is left as it was.
void TRasterImage::Clear()
{
    FPixels.clear();
    FPixels.shrink_to_fit();
    DropAlpha();
    FWidth = FHeight = 0;
    FFormat = ifTrueColor;
    FStride = 0;
    FPalette.clear();
}

int TRasterImage::DpiX() const { return RoundHalfEven(FPpmX / kPpmPerDpi); }
int TRasterImage::DpiY() const { return RoundHalfEven(FPpmY / kPpmPerDpi); }

// Stored as whole pixels per metre, yet whole dpi values survive: 72 becomes 2834.6, stored as
// 2835, and DpiX turns that into 72.009 and so 72.
void TRasterImage::SetDpi(int x, int y)
{
    FPpmX = RoundHalfEven(x * kPpmPerDpi);
    FPpmY = RoundHalfEven(y * kPpmPerDpi);
}

// Coordinates are not checked, so the caller must keep them inside the image. True colour has no
// index and gives 0.
unsigned TRasterImage::GetIndex(int x, int y) const
{
    const std::uint8_t *row = ScanLine(y);
    switch (FFormat) {
    // The leftmost pixel is the highest bit: x = 10 reads byte 1, shifted right by 5.
    case ifBlackWhite: return (row[x >> 3] >> (7 - (x & 7))) & 1u;
    case ifGray16:
    // Even columns sit in the high half of the byte, odd ones in the low half.
    case ifColor16: return (x & 1) ? (row[x >> 1] & 0x0Fu) : (row[x >> 1] >> 4);
    case ifGray256:
    case ifColor256: return row[x];
    case ifTrueColor: break;
    }
    return 0;
}

// Bits of the index beyond the format's depth are cut off, so 17 stored at 4 bits becomes 1.
// Pixels sharing the byte are preserved, and true colour images are left untouched.
void TRasterImage::SetIndex(int x, int y, unsigned index)
{
    std::uint8_t *row = ScanLine(y);
    switch (FFormat) {
    case ifBlackWhite: {
        const std::uint8_t mask = std::uint8_t(0x80u >> (x & 7));
        row[x >> 3] = (index & 1u) ? (row[x >> 3] | mask) : (row[x >> 3] & ~mask);
        break;
    }
    case ifGray16:
    case ifColor16:
        if (x & 1)
            row[x >> 1] = std::uint8_t((row[x >> 1] & 0xF0u) | (index & 0x0Fu));
        else
            row[x >> 1] = std::uint8_t((row[x >> 1] & 0x0Fu) | ((index & 0x0Fu) << 4));
        break;
    case ifGray256:
    case ifColor256: row[x] = std::uint8_t(index); break;
    case ifTrueColor: break;
    }
}

TPixelRGB TRasterImage::GetPixel(int x, int y) const
{
    if (FFormat == ifTrueColor) {
        const std::uint8_t *p = ScanLine(y) + std::size_t(x) * 3;
        return PackRGB(p[2], p[1], p[0]);
    }
    const unsigned index = GetIndex(x, y);
    return index < FPalette.size() ? FPalette[index] : 0;
}

void TRasterImage::SetPixel(int x, int y, TPixelRGB color)
{
    if (FFormat == ifTrueColor) {
        std::uint8_t *p = ScanLine(y) + std::size_t(x) * 3;
        p[0] = std::uint8_t(BlueOf(color));
        p[1] = std::uint8_t(GreenOf(color));
        p[2] = std::uint8_t(RedOf(color));
        return;
    }
    SetIndex(x, y, NearestIndex(color));
}

// The largest possible distance, 3 * 255 * 255 = 195075, fits an int easily. An empty palette
// gives index 0.
unsigned TRasterImage::NearestIndex(TPixelRGB color) const
{
    const int r = int(RedOf(color)), g = int(GreenOf(color)), b = int(BlueOf(color));
    unsigned best = 0;
    int bestDistance = std::numeric_limits<int>::max();
    for (unsigned i = 0; i < FPalette.size(); ++i) {
        const int dr = int(RedOf(FPalette[i])) - r;
        const int dg = int(GreenOf(FPalette[i])) - g;
        const int db = int(BlueOf(FPalette[i])) - b;
        const int d = dr * dr + dg * dg + db * db;
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
            if (d == 0)
                break;
        }
    }
    return best;
}

void TRasterImage::Crop(int top, int left, int bottom, int right)
{
    // The sums are widened to 64 bits so that large margins cannot overflow. With 10 rows, top 4
    // and bottom 6 are refused, while top 4 and bottom 5 leave one row.
    if (top < 0 || left < 0 || bottom < 0 || right < 0 || std::int64_t(top) + bottom >= FHeight
        || std::int64_t(left) + right >= FWidth)
        throw EBrimzel(LibraryTexts::text(QStringLiteral("@EnMsg.msgInvalidCropParameters")));
    TRasterImage out;
    out.Allocate(FWidth - left - right, FHeight - top - bottom, FFormat);
    // Allocate installed the default palette; the copied indices only mean the same colours with
    // the source's own.
    out.FPalette = FPalette;
    out.FPpmX = FPpmX;
    out.FPpmY = FPpmY;
    const int bpp = BitsPerPixel(FFormat);
    for (int y = 0; y < out.FHeight; ++y) {
        if (bpp >= 8) {
            const std::size_t bytesPerPixel = std::size_t(bpp / 8);
            std::memcpy(out.ScanLine(y), ScanLine(y + top) + std::size_t(left) * bytesPerPixel,
                        std::size_t(out.FWidth) * bytesPerPixel);
        } else {
            // Below 8 bits the left margin may fall inside a byte, so pixels are moved one at a
            // time.
            for (int x = 0; x < out.FWidth; ++x)
                out.SetIndex(x, y, GetIndex(x + left, y + top));
        }
    }
    // Must follow Allocate, which removes any plane.
    if (HasAlpha()) {
        out.AllocateAlpha();
        for (int y = 0; y < out.FHeight; ++y)
            std::memcpy(out.AlphaLine(y), AlphaLine(y + top) + left, std::size_t(out.FWidth));
    }
    *this = std::move(out);
}

void TRasterImage::ConvertToTrueColor()
{
    if (FFormat == ifTrueColor)
        return;
    TRasterImage out;
    out.Allocate(FWidth, FHeight, ifTrueColor);
    out.FPpmX = FPpmX;
    out.FPpmY = FPpmY;
    for (int y = 0; y < FHeight; ++y) {
        std::uint8_t *dst = out.ScanLine(y);
        for (int x = 0; x < FWidth; ++x, dst += 3) {
            const TPixelRGB c = GetPixel(x, y);
            dst[0] = std::uint8_t(BlueOf(c));
            dst[1] = std::uint8_t(GreenOf(c));
            dst[2] = std::uint8_t(RedOf(c));
        }
    }
    *this = std::move(out);
}

void TRasterImage::ConvertToBlackWhite()
{
    if (FFormat == ifBlackWhite)
        return;
    // Luminance with the usual video weights, diffused with Floyd-Steinberg's
    // 7/16, 3/16, 5/16, 1/16 over two rows of integer error terms (x 16).
    TRasterImage out;
    out.Allocate(FWidth, FHeight, ifBlackWhite);
    out.FPpmX = FPpmX;
    out.FPpmY = FPpmY;
    // Entry x + 1 belongs to column x. The spare entry at each end takes the error spread past the
    // left and right edges, so the loop needs no edge tests.
    std::vector<int> current(std::size_t(FWidth) + 2, 0), next(std::size_t(FWidth) + 2, 0);
    for (int y = 0; y < FHeight; ++y) {
        std::fill(next.begin(), next.end(), 0);
        for (int x = 0; x < FWidth; ++x) {
            const TPixelRGB c = GetPixel(x, y);
            // The weights add up to 1000, so white stays 255; the 500 rounds to nearest.
            const int lum = (int(RedOf(c)) * 299 + int(GreenOf(c)) * 587 + int(BlueOf(c)) * 114 + 500) / 1000;
            // Errors are kept times 16 and divided only here. In a flat grey of 100, the first
            // pixel turns black with error 100 and passes on 700; the second gets 100 + 43 = 143
            // and turns white with error -112.
            const int value = lum + current[std::size_t(x) + 1] / 16;
            const int chosen = value >= 128 ? 255 : 0;
            out.SetIndex(x, y, chosen ? 1u : 0u);
            const int error = value - chosen;
            current[std::size_t(x) + 2] += error * 7;
            next[std::size_t(x)] += error * 3;
            next[std::size_t(x) + 1] += error * 5;
            next[std::size_t(x) + 2] += error * 1;
        }
        // The errors gathered for the row below become current; the other buffer is zeroed at the
        // start of the next row.
        std::swap(current, next);
    }
    *this = std::move(out);
}

bool TRasterImage::operator==(const TRasterImage &other) const
{
    // Palettes and resolution count too, so images that look alike but use different palettes are
    // unequal.
    if (FWidth != other.FWidth || FHeight != other.FHeight || FFormat != other.FFormat
        || FPpmX != other.FPpmX || FPpmY != other.FPpmY || FPalette != other.FPalette)
        return false;
    // An image without a plane differs from one with a fully opaque plane, since the sizes differ.
    // The size test also keeps std::equal within the other plane.
    if (FAlpha.size() != other.FAlpha.size()
        || !std::equal(FAlpha.begin(), FAlpha.end(), other.FAlpha.begin()))
        return false;
    // Compare visible pixels only: padding bytes carry no meaning.
    const std::size_t used = (std::size_t(FWidth) * std::size_t(BitsPerPixel(FFormat)) + 7) / 8;
    for (int y = 0; y < FHeight; ++y)
        if (std::memcmp(ScanLine(y), other.ScanLine(y), used) != 0)
            return false;
    return true;
}
