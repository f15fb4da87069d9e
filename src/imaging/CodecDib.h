// SPDX-License-Identifier: GPL-3.0-or-later
// The device-independent bitmap inside BMP files and BMP-style icon entries:
// the info header (12-byte core, 40-byte and the larger V4/V5 forms), its
// palette and its pixel rows. Shared by the BMP and ICO readers; every
// failure is "Invalid bitmap".
#pragma once

#include "imaging/CodecSupport.h"
#include "imaging/RasterImage.h"

#include <cstdint>

struct TDibHeader {
    std::uint32_t HeaderSize = 0;
    int Width = 0;
    int Height = 0;       // rows of the colour bitmap, always positive
    bool TopDown = false; // rows stored top row first (negative height)
    int BitCount = 0;
    std::uint32_t Compression = 0;
    int PpmX = 0;
    int PpmY = 0;
    std::uint32_t Masks[3] = {0, 0, 0}; // red, green, blue for 16/32 bpp
    std::uint32_t AlphaMask = 0;         // bit fields that name an alpha channel; 0: none
    std::size_t PaletteOffset = 0;       // from the start of the header
    int PaletteEntries = 0;
    int PaletteEntrySize = 4; // 3 in core headers
};

enum TDibCompression : std::uint32_t {
    dcRgb = 0,
    dcRle8 = 1,
    dcRle4 = 2,
    dcBitFields = 3,
    dcAlphaBitFields = 6,
};

// Parses the info header at the start of `dib`. Icons store twice the real
// height (colour rows, then the mask rows); `icon` halves it.
TDibHeader ParseDibHeader(const TByteView &dib, bool icon);

// Bytes of one stored row, padded to 4 bytes; fails when absurd.
std::size_t DibRowBytes(const TDibHeader &header);

// Decodes the pixels that start at `pixelOffset` of `file` into a fresh
// image: 1 bpp -> ifBlackWhite, 4 -> ifColor16 (ifGray16 when the palette is
// exactly the 16 grey ramp), 8 -> ifColor256 (ifGray256 likewise), 16/24/32 ->
// ifTrueColor. `dib` is the view whose start the palette offset counts from.
// Bit fields with an alpha mask fill the image's transparency plane (left
// out when every pixel is opaque, or when every alpha is 0: a mask named but
// never used).
TRasterImage DecodeDibPixels(const TDibHeader &header, const TByteView &dib,
                             const TByteView &file, std::size_t pixelOffset);
