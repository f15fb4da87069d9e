// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/Codecs.h"

#include "common/Error.h"
#include "imaging/CodecDib.h"
#include "imaging/CodecSupport.h"
#include "imaging/DecodeBudget.h"
#include "imaging/CodecTable.h"

#include <QObject>
#include <QString>
#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr const char *kInvalid = "msgInvalidBitmap";
constexpr std::size_t kFileHeaderSize = 14;
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kCoreHeaderSize = 12;
constexpr std::uint32_t kLargestHeaderSize = 124; // BITMAPV5HEADER

[[noreturn]] void Invalid() { ThrowCodecError(kInvalid); }

// One channel of a 16- or 32-bit pixel selected by a bit mask, scaled to 0..255.
struct TChannel {
    std::uint32_t Mask = 0;
    int Shift = 0;
    std::uint32_t Max = 0;

    explicit TChannel(std::uint32_t mask) : Mask(mask)
    {
        if (mask == 0)
            return;
        Shift = std::countr_zero(mask);
        // Width up to the highest set bit; a mask with holes still scales by
        // its span, which is the best a malformed file deserves.
        const std::uint32_t span = mask >> Shift;
        Max = span;
    }
    std::uint8_t Value(std::uint32_t pixel) const
    {
        if (Max == 0)
            return 0;
        const std::uint64_t v = (pixel & Mask) >> Shift;
        return std::uint8_t((v * 255 + Max / 2) / Max);
    }
};

bool IsGreyRamp(const std::vector<TPixelRGB> &palette, unsigned size, unsigned step)
{
    if (palette.size() != size)
        return false;
    for (unsigned i = 0; i < size; ++i)
        if (palette[i] != PackRGB(i * step, i * step, i * step))
            return false;
    return true;
}

std::vector<TPixelRGB> ReadPalette(const TDibHeader &h, const TByteView &dib)
{
    std::vector<TPixelRGB> palette;
    palette.reserve(std::size_t(h.PaletteEntries));
    for (int i = 0; i < h.PaletteEntries; ++i) {
        const std::uint8_t *p = dib.At(h.PaletteOffset + std::size_t(i) * std::size_t(h.PaletteEntrySize), 3);
        palette.push_back(PackRGB(p[2], p[1], p[0]));
    }
    return palette;
}

TPixelFormat FormatFor(const TDibHeader &h, const std::vector<TPixelRGB> &palette)
{
    switch (h.BitCount) {
    case 1: return ifBlackWhite;
    case 4: return IsGreyRamp(palette, 16, 17) ? ifGray16 : ifColor16;
    case 8: return IsGreyRamp(palette, 256, 1) ? ifGray256 : ifColor256;
    default: return ifTrueColor;
    }
}

// Run-length encoded rows (4 or 8 bits per index). Pixels that the stream
// skips (delta, end of line, end of bitmap) keep index 0. Without an image
// the stream is only checked, so a broken one fails before any allocation.
// Returns the number of stream bytes used.
std::size_t DecodeRle(const TDibHeader &h, const TByteView &file, std::size_t offset, TRasterImage *image)
{
    const bool four = h.Compression == dcRle4;
    const int w = h.Width;
    const int rows = h.Height;
    int x = 0;
    int r = 0; // row in file order
    std::size_t p = offset;
    auto put = [&](unsigned index) {
        if (image != nullptr && x < w && r < rows)
            image->SetIndex(x, h.TopDown ? r : rows - 1 - r, index);
        ++x;
    };
    while (r < rows) {
        if (!file.Has(p, 2))
            Invalid(); // the data ends before the last row
        const unsigned a = file.U8(p), b = file.U8(p + 1);
        p += 2;
        if (a > 0) { // a run; pixels past the row's end are dropped
            for (unsigned i = 0; i < a && x < w; ++i)
                put(four ? ((i & 1) ? (b & 0x0F) : (b >> 4)) : b);
            continue;
        }
        if (b == 0) { // end of line
            x = 0;
            ++r;
        } else if (b == 1) { // end of bitmap
            break;
        } else if (b == 2) { // delta: move right and up
            const unsigned dx = file.U8(p), dy = file.U8(p + 1);
            p += 2;
            x = std::min(w, x + int(dx));
            r += int(dy);
        } else { // absolute run of b indices, padded to a 16-bit boundary
            const std::size_t bytes = four ? (b + 1) / 2 : b;
            const std::uint8_t *src = file.At(p, bytes);
            for (unsigned i = 0; i < b && x < w; ++i)
                put(four ? ((i & 1) ? (src[i / 2] & 0x0F) : (src[i / 2] >> 4)) : src[i]);
            p += bytes + (bytes & 1);
        }
    }
    return p - offset;
}

void DecodeRows(const TDibHeader &h, const TByteView &file, std::size_t offset, TRasterImage &image)
{
    const std::size_t srcStride = DibRowBytes(h);
    const std::size_t used = (std::size_t(h.Width) * std::size_t(h.BitCount) + 7) / 8;
    const TChannel red(h.Masks[0]), green(h.Masks[1]), blue(h.Masks[2]), alpha(h.AlphaMask);
    const int tailBits = int((std::size_t(h.Width) * std::size_t(h.BitCount)) % 8);
    for (int r = 0; r < h.Height; ++r) {
        const std::uint8_t *src = file.Data() + offset + std::size_t(r) * srcStride;
        std::uint8_t *dst = image.ScanLine(h.TopDown ? r : h.Height - 1 - r);
        std::uint8_t *alphaRow = image.HasAlpha() ? image.AlphaLine(h.TopDown ? r : h.Height - 1 - r) : nullptr;
        switch (h.BitCount) {
        case 1:
        case 4:
        case 8:
            std::memcpy(dst, src, used);
            if (tailBits != 0) // bits past the last pixel carry nothing
                dst[used - 1] &= std::uint8_t(0xFF << (8 - tailBits));
            break;
        case 24:
            std::memcpy(dst, src, used);
            break;
        case 16:
            for (int x = 0; x < h.Width; ++x, src += 2, dst += 3) {
                const std::uint32_t v = std::uint32_t(src[0] | (src[1] << 8));
                dst[0] = blue.Value(v);
                dst[1] = green.Value(v);
                dst[2] = red.Value(v);
                if (alphaRow)
                    alphaRow[x] = alpha.Value(v);
            }
            break;
        case 32:
            for (int x = 0; x < h.Width; ++x, src += 4, dst += 3) {
                const std::uint32_t v = std::uint32_t(src[0]) | (std::uint32_t(src[1]) << 8)
                    | (std::uint32_t(src[2]) << 16) | (std::uint32_t(src[3]) << 24);
                dst[0] = blue.Value(v);
                dst[1] = green.Value(v);
                dst[2] = red.Value(v);
                if (alphaRow)
                    alphaRow[x] = alpha.Value(v);
            }
            break;
        default:
            Invalid();
        }
    }
}

void PutU16(std::vector<std::uint8_t> &out, std::size_t at, std::uint32_t v)
{
    out[at] = std::uint8_t(v);
    out[at + 1] = std::uint8_t(v >> 8);
}

void PutU32(std::vector<std::uint8_t> &out, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}

} // namespace

TDibHeader ParseDibHeader(const TByteView &dib, bool icon)
{
    TDibHeader h;
    h.HeaderSize = dib.U32(0);
    std::int64_t height = 0;
    if (h.HeaderSize == kCoreHeaderSize) {
        h.Width = dib.U16(4);
        height = dib.U16(8);
        h.BitCount = dib.U16(10);
        h.PaletteEntrySize = 3;
    } else if (h.HeaderSize >= kInfoHeaderSize && h.HeaderSize <= kLargestHeaderSize) {
        dib.Need(0, h.HeaderSize);
        h.Width = dib.I32(4);
        height = dib.I32(8);
        h.BitCount = dib.U16(14);
        h.Compression = dib.U32(16);
        h.PpmX = std::max(0, dib.I32(24));
        h.PpmY = std::max(0, dib.I32(28));
    } else {
        Invalid();
    }
    if (height < 0) {
        h.TopDown = true;
        height = -height;
    }
    if (icon)
        height /= 2;
    if (h.Width <= 0 || height <= 0 || height > INT_MAX)
        Invalid();
    h.Height = int(height);

    std::size_t afterHeader = h.HeaderSize;
    switch (h.Compression) {
    case dcRgb:
        if (h.BitCount != 1 && h.BitCount != 4 && h.BitCount != 8 && h.BitCount != 16
            && h.BitCount != 24 && h.BitCount != 32)
            Invalid();
        if (h.BitCount == 16) {
            h.Masks[0] = 0x7C00; // 5-5-5
            h.Masks[1] = 0x03E0;
            h.Masks[2] = 0x001F;
        } else if (h.BitCount == 32) {
            h.Masks[0] = 0xFF0000;
            h.Masks[1] = 0x00FF00;
            h.Masks[2] = 0x0000FF;
        }
        break;
    case dcRle8:
    case dcRle4:
        if (h.BitCount != (h.Compression == dcRle8 ? 8 : 4) || h.TopDown)
            Invalid();
        break;
    case dcBitFields:
    case dcAlphaBitFields:
        if (h.BitCount != 16 && h.BitCount != 32)
            Invalid();
        // The masks follow a 40-byte header and are part of the larger ones.
        if (h.HeaderSize == kInfoHeaderSize) {
            afterHeader += h.Compression == dcAlphaBitFields ? 16 : 12;
            dib.Need(0, afterHeader);
        }
        h.Masks[0] = dib.U32(40);
        h.Masks[1] = dib.U32(44);
        h.Masks[2] = dib.U32(48);
        // The alpha mask follows in V4/V5 headers and after ALPHABITFIELDS.
        if (h.Compression == dcAlphaBitFields || h.HeaderSize >= 56)
            h.AlphaMask = dib.U32(52);
        break;
    default:
        Invalid(); // embedded JPEG/PNG and other compressions are not bitmaps we read
    }

    h.PaletteOffset = afterHeader;
    if (h.BitCount <= 8) {
        const std::uint32_t full = 1u << h.BitCount;
        const std::uint32_t used = h.HeaderSize == kCoreHeaderSize ? 0 : dib.U32(32);
        h.PaletteEntries = int(used == 0 ? full : std::min(used, full));
    } else if (h.HeaderSize != kCoreHeaderSize) {
        // A true-colour bitmap may carry a palette for displays; icons place
        // their pixels after it.
        h.PaletteEntries = int(std::min<std::uint32_t>(dib.U32(32), 256));
    }
    if (h.BitCount <= 8)
        dib.Need(h.PaletteOffset, std::size_t(h.PaletteEntries) * std::size_t(h.PaletteEntrySize));
    return h;
}

std::size_t DibRowBytes(const TDibHeader &header)
{
    const std::uint64_t bits = std::uint64_t(header.Width) * std::uint64_t(header.BitCount);
    return std::size_t((bits + 31) / 32 * 4);
}

TRasterImage DecodeDibPixels(const TDibHeader &h, const TByteView &dib, const TByteView &file,
                             std::size_t pixelOffset)
{
    std::vector<TPixelRGB> palette;
    if (h.BitCount <= 8)
        palette = ReadPalette(h, dib);
    const TPixelFormat format = FormatFor(h, palette);
    const bool rle = h.Compression == dcRle8 || h.Compression == dcRle4;
    TDecodeRequest request;
    request.Width = h.Width;
    request.Height = h.Height;
    const bool withAlpha = h.AlphaMask != 0 && format == ifTrueColor && !rle;
    request.Bytes = std::uint64_t(RowBytes(h.Width, format)) * std::uint64_t(h.Height)
        + (withAlpha ? std::uint64_t(h.Width) * std::uint64_t(h.Height) : 0);
    if (!rle) {
        // A header that claims a huge image in a small file fails as the
        // truncated file it is. The last row's padding may be missing.
        const std::uint64_t srcStride = DibRowBytes(h);
        const std::uint64_t used = (std::uint64_t(h.Width) * std::uint64_t(h.BitCount) + 7) / 8;
        request.DataBytes = file.Size();
        request.MinDataBytes = h.Height > 0 ? pixelOffset + srcStride * std::uint64_t(h.Height - 1) + used : 0;
    } else {
        const std::size_t streamBytes = DecodeRle(h, file, pixelOffset, nullptr);
        // End-of-bitmap and delta codes let a few bytes claim any size. A
        // stream may stand for at most 4096 image bytes per stored byte (far
        // beyond what runs of 255 give) or 64 MiB, whichever is more; larger
        // claims are refused instead of filling memory with background.
        constexpr std::uint64_t kFreeBytes = std::uint64_t(64) << 20;
        request.DataBytes = streamBytes;
        request.MinDataBytes = request.Bytes > kFreeBytes ? (request.Bytes + 4095) / 4096 : 0;
    }
    const TDecodeReservation reservation = AdmitDecode(request, CodecText(kInvalid));

    TRasterImage image;
    image.Allocate(h.Width, h.Height, format);
    if (format != ifTrueColor)
        image.SetPalette(palette);
    image.SetPpm(h.PpmX, h.PpmY);
    if (withAlpha)
        image.AllocateAlpha(0);
    if (rle)
        DecodeRle(h, file, pixelOffset, &image);
    else
        DecodeRows(h, file, pixelOffset, image);
    if (image.HasAlpha()) {
        bool used = false;
        for (int y = 0; y < image.Height() && !used; ++y)
            used = std::any_of(image.AlphaLine(y), image.AlphaLine(y) + image.Width(), [](std::uint8_t a) { return a != 0; });
        if (used)
            image.DropOpaqueAlpha();
        else
            image.DropAlpha();
    }
    return image;
}

void DecodeBmp(const QByteArray &bytes, TRasterImage &image)
{
    const TByteView file(bytes, kInvalid);
    if (!file.Has(0, kFileHeaderSize + 4) || file.U8(0) != 'B' || file.U8(1) != 'M')
        Invalid();
    const std::uint32_t pixelOffset = file.U32(10);
    const TByteView dib = file.Sub(kFileHeaderSize, file.Size() - kFileHeaderSize);
    const TDibHeader header = ParseDibHeader(dib, false);
    if (pixelOffset < kFileHeaderSize + header.HeaderSize)
        Invalid();
    TRasterImage decoded = DecodeDibPixels(header, dib, file, pixelOffset);
    std::swap(image, decoded);
}

void LoadBmpFile(const QString &path, TRasterImage &image)
{
    DecodeBmp(ReadCodecFile(path), image);
}

void SaveBmpFile(const TRasterImage &image, const QString &path)
{
    const TPixelFormat format = image.PixelFormat();
    const int bits = BitsPerPixel(format);
    std::size_t entries = 0;
    if (format != ifTrueColor) {
        // The palette as held; an image without one gets a black table of the
        // format's full size so every index still names an entry.
        entries = std::min(image.Palette().size(), std::size_t(1) << bits);
        if (entries == 0)
            entries = std::size_t(1) << bits;
    }
    const std::uint64_t paletteBytes = entries * 4;
    const std::uint64_t pixelBytes = std::uint64_t(image.Stride()) * std::uint64_t(image.Height());
    const std::uint64_t headerBytes = kFileHeaderSize + kInfoHeaderSize + paletteBytes;
    const std::uint64_t fileBytes = headerBytes + pixelBytes;
    if (fileBytes > std::numeric_limits<std::uint32_t>::max())
        throw EBrimzel(QObject::tr("Image of %1 x %2 pixels is too large for a bitmap file")
                           .arg(image.Width()).arg(image.Height()));

    std::vector<std::uint8_t> out(std::size_t(fileBytes), 0);
    out[0] = 'B';
    out[1] = 'M';
    PutU32(out, 2, std::uint32_t(fileBytes));
    PutU32(out, 10, std::uint32_t(headerBytes));
    PutU32(out, 14, kInfoHeaderSize);
    PutU32(out, 18, std::uint32_t(image.Width()));
    PutU32(out, 22, std::uint32_t(image.Height())); // positive: rows bottom-up
    PutU16(out, 26, 1);
    PutU16(out, 28, std::uint32_t(bits));
    PutU32(out, 30, dcRgb);
    PutU32(out, 34, std::uint32_t(pixelBytes));
    PutU32(out, 38, std::uint32_t(std::max(0, image.PpmX())));
    PutU32(out, 42, std::uint32_t(std::max(0, image.PpmY())));
    PutU32(out, 46, std::uint32_t(entries));
    PutU32(out, 50, 0);
    std::size_t at = kFileHeaderSize + kInfoHeaderSize;
    for (std::size_t i = 0; i < entries; ++i, at += 4) {
        const TPixelRGB c = i < image.Palette().size() ? image.Palette()[i] : 0;
        out[at] = std::uint8_t(BlueOf(c));
        out[at + 1] = std::uint8_t(GreenOf(c));
        out[at + 2] = std::uint8_t(RedOf(c));
    }
    for (int y = image.Height() - 1; y >= 0; --y, at += image.Stride())
        std::memcpy(out.data() + at, image.ScanLine(y), image.Stride());
    WriteCodecFile(path, out.data(), out.size());
}

namespace {
const char *const kBmpExtensions[] = {".bmp", nullptr};
bool IsBmpHead(const std::uint8_t *head, std::size_t size) { return size >= 2 && head[0] == 'B' && head[1] == 'M'; }
} // namespace

// 32-bit files are read with their alpha, but the writer writes 24 bits:
// outputs are flattened.
const TImageCodec kBmpCodec = {"BMP", IsBmpHead, kBmpExtensions, true, LoadBmpFile, DecodeBmp,
                               SaveBmpFile, TCodecHolds{false, false, false, 8}};
