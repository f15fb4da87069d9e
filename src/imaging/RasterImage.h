// SPDX-License-Identifier: GPL-3.0-or-later
// The in-memory raster image every imaging step works on: a device-independent
// bitmap with one of six pixel formats, a palette for the palette formats, a
// resolution, and rows padded to 4 bytes (24-bit pixels stored blue, green, red).
// Row 0 is the top row. The image owns its pixel buffer; copies are deep.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

enum TPixelFormat {
    ifBlackWhite, // 1 bit, palette of 2
    ifGray16,     // 4 bits, 16 greys
    ifGray256,    // 8 bits, 256 greys
    ifColor16,    // 4 bits, palette of 16
    ifColor256,   // 8 bits, palette of 256
    ifTrueColor,  // 24 bits, no palette
};

// A colour as the imaging layer packs single pixels: 0x00RRGGBB, blue lowest.
using TPixelRGB = std::uint32_t;

constexpr TPixelRGB PackRGB(unsigned r, unsigned g, unsigned b)
{
    return (TPixelRGB(r & 0xFF) << 16) | (TPixelRGB(g & 0xFF) << 8) | TPixelRGB(b & 0xFF);
}
constexpr unsigned RedOf(TPixelRGB c) { return (c >> 16) & 0xFF; }
constexpr unsigned GreenOf(TPixelRGB c) { return (c >> 8) & 0xFF; }
constexpr unsigned BlueOf(TPixelRGB c) { return c & 0xFF; }

int BitsPerPixel(TPixelFormat format);
bool HasPalette(TPixelFormat format);
// Bytes of one row of `width` pixels, padded to a multiple of 4; throws when
// the size cannot be represented.
std::size_t RowBytes(int width, TPixelFormat format);
// The largest pixel buffer we agree to allocate; a header asking for more is
// refused with a clear error instead of exhausting memory.
std::size_t MaxImageBytes();
// Throws EBrimzel "Image of W x H pixels is too large to hold in memory" when
// `bytes` (any buffer a decoder needs for that image) exceed MaxImageBytes().
void CheckImageBytes(int width, int height, std::uint64_t bytes);

// What Allocate puts in the new pixels. Code that is about to overwrite
// every pixel asks for none, which spares zeroing (and touching) megabytes it
// would write again at once; the padding at the end of each row is zeroed
// either way, so files written from the image never carry stale bytes.
enum TPixelInit { piZero, piNone };

class TRasterImage {
public:
    TRasterImage() = default;
    TRasterImage(int width, int height, TPixelFormat format) { Allocate(width, height, format); }

    // Replaces the content with a new image of the given size and format: pixels
    // zeroed, palette set to the format's default (greys for grey formats,
    // black and white, the 16 standard colours, or a 6x7x6 colour cube padded
    // with greys), resolution kept. Throws EBrimzel when the buffer is too large.
    // With piNone the visible pixels are left undefined, and the buffer the
    // image already holds is reused when it is large enough.
    void Allocate(int width, int height, TPixelFormat format, TPixelInit init = piZero);
    void Clear(); // an empty image (0 x 0, true colour)

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    bool IsEmpty() const { return FWidth <= 0 || FHeight <= 0; }
    TPixelFormat PixelFormat() const { return FFormat; }
    std::size_t Stride() const { return FStride; }

    std::uint8_t *ScanLine(int y) { return FPixels.data() + std::size_t(y) * FStride; }
    const std::uint8_t *ScanLine(int y) const { return FPixels.data() + std::size_t(y) * FStride; }

    // Palette entries as 0x00RRGGBB; empty for ifTrueColor. Loaders may set
    // fewer entries than the format allows; unused indices read as black.
    const std::vector<TPixelRGB> &Palette() const { return FPalette; }
    void SetPalette(std::vector<TPixelRGB> palette) { FPalette = std::move(palette); }

    // Transparency: an optional plane of one byte per pixel (0 transparent,
    // 255 opaque) in rows of Width() bytes, for true-colour images only. An
    // image without the plane is opaque; Allocate and Clear remove it, so
    // code that never asks for it works on opaque images exactly as before.
    bool HasAlpha() const { return !FAlpha.empty(); }
    // A plane for the current size with every pixel at `fill`.
    void AllocateAlpha(std::uint8_t fill = 255);
    void DropAlpha();
    // Drops a plane in which every pixel is opaque.
    void DropOpaqueAlpha();
    std::uint8_t *AlphaLine(int y) { return FAlpha.data() + std::size_t(y) * std::size_t(FWidth); }
    const std::uint8_t *AlphaLine(int y) const { return FAlpha.data() + std::size_t(y) * std::size_t(FWidth); }

    // Resolution, held as pixels per metre.
    int PpmX() const { return FPpmX; }
    int PpmY() const { return FPpmY; }
    void SetPpm(int x, int y) { FPpmX = x; FPpmY = y; }
    // Whole dots per inch: ppm / 39.37007874, rounded.
    int DpiX() const;
    int DpiY() const;
    void SetDpi(int x, int y);

    // Single pixels (not for hot loops): colour packed 0x00RRGGBB. Writing to a
    // palette format stores the nearest palette entry.
    TPixelRGB GetPixel(int x, int y) const;
    void SetPixel(int x, int y, TPixelRGB color);
    // Raw palette index of a palette-format pixel.
    unsigned GetIndex(int x, int y) const;
    void SetIndex(int x, int y, unsigned index);
    // The palette entry nearest to `color` (squared RGB distance; the lowest
    // index wins ties).
    unsigned NearestIndex(TPixelRGB color) const;

    // Removes rows and columns from each side; the format, palette and
    // resolution stay. Throws "Invalid crop parameters" when nothing would remain.
    void Crop(int top, int left, int bottom, int right);
    // Converts in place to 24-bit true colour (palette colours expanded).
    void ConvertToTrueColor();
    // Converts in place to 1-bit black and white by Floyd-Steinberg error
    // diffusion on luminance; transparency is dropped.
    void ConvertToBlackWhite();

    bool operator==(const TRasterImage &other) const;

private:
    int FWidth = 0;
    int FHeight = 0;
    TPixelFormat FFormat = ifTrueColor;
    std::size_t FStride = 0;
    int FPpmX = 0;
    int FPpmY = 0;
    // Growing the buffer default-initialises new bytes (leaves them as they
    // come) instead of zeroing them; Allocate decides what they hold.
    template <class T>
    struct TNoInitAllocator : std::allocator<T> {
        template <class U>
        struct rebind {
            using other = TNoInitAllocator<U>;
        };
        TNoInitAllocator() = default;
        template <class U>
        TNoInitAllocator(const TNoInitAllocator<U> &) noexcept {}
        template <class U>
        void construct(U *p) noexcept { ::new (static_cast<void *>(p)) U; }
        template <class U, class... Args>
        void construct(U *p, Args &&...args) { ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...); }
    };
    std::vector<TPixelRGB> FPalette;
    std::vector<std::uint8_t, TNoInitAllocator<std::uint8_t>> FPixels;
    std::vector<std::uint8_t, TNoInitAllocator<std::uint8_t>> FAlpha;
};
