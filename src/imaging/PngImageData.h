// SPDX-License-Identifier: GPL-3.0-or-later
// The image data of a PNG file written by us: the rows in file order (the
// seven Adam7 passes, or the image top to bottom), each filtered, deflated
// into one zlib stream and cut into IDAT chunks.
#pragma once

#include "imaging/RasterImage.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct TPngDataLayout {
    int BitDepth = 8;      // 1, 4 or 8 bits a sample
    bool Rgb = false;      // three samples a pixel, stored B G R in the image
    bool Adaptive = false; // a filter chosen row by row, else none
    bool Interlace = false;
    int Level = 5;         // zlib 0..9
    // Images whose filtered rows take more than this are deflated row by row
    // with zlib at Level instead of all at once: the whole-buffer compressor
    // would hold the rows and the stream besides the image.
    std::size_t WholeBufferLimit = std::size_t(64) << 20;
    bool Alpha = false; // with Rgb: a fourth sample, from the image's transparency plane
};

// Appends a chunk: length, type, data and CRC.
void AppendPngChunk(std::vector<std::uint8_t> &out, const char type[4], const std::uint8_t *data, std::size_t size);

// Appends the IDAT chunks holding the pixels of `image`. Throws std::bad_alloc,
// and ECancelled when the calling thread's step is cancelled (CancelCheck.h).
void AppendPngImageData(std::vector<std::uint8_t> &out, const TRasterImage &image, const TPngDataLayout &layout);

// The compressor level used for a zlib level (0..9); level 0 stores.
int PngDeflateLevel(int zlibLevel);
