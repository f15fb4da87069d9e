// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/Codecs.h"

#include "common/Error.h"
#include "imaging/CodecSupport.h"
#include "imaging/DecodeBudget.h"
#include "imaging/CodecTable.h"

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <vector>

// Truevision Targa pictures: 8-bit colour-mapped, 8-bit grey and 15/16/24/32-bit
// true colour, stored plain or run-length encoded, with the origin in any
// corner. Alpha, where the descriptor announces it, is kept in the image's
// transparency plane for true colour, and laid over black in a colour map;
// files whose alpha values are all zero (common: the bits are often left
// unused) are taken as opaque.

namespace {

constexpr const char *kInvalid = "msgInvalidImageFormat";
constexpr const char *kUnsupportedDepth = "msgTGAMustBeTrueColorOr8Bit";
constexpr std::size_t kHeaderSize = 18;
constexpr unsigned kRleFlag = 8;
constexpr unsigned kMaxRun = 128;

enum TTgaKind : unsigned { tkColourMapped = 1, tkTrueColour = 2, tkGrey = 3 };

struct TTgaColour {
    std::uint8_t B = 0, G = 0, R = 0, A = 255;
    bool HasAlpha = false;
};

// One stored colour of 15, 16, 24 or 32 bits.
TTgaColour ReadColour(const std::uint8_t *p, int bits)
{
    TTgaColour c;
    if (bits == 15 || bits == 16) {
        const unsigned v = unsigned(p[0]) | (unsigned(p[1]) << 8);
        // Widens 5 bits to 8 by repeating the top bits at the bottom, so the full range is
        // reached: 31 gives 248 | 7 = 255, 16 gives 128 | 4 = 132 and 0 stays 0.
        auto five = [](unsigned x) { return std::uint8_t((x << 3) | (x >> 2)); };
        c.B = five(v & 0x1F);
        c.G = five((v >> 5) & 0x1F);
        c.R = five((v >> 10) & 0x1F);
        // At 15 bits the top bit is ignored and the colour stays opaque; at 16 it is the whole
        // alpha, either 0 or 255.
        if (bits == 16) {
            c.A = (v & 0x8000) ? 255 : 0;
            c.HasAlpha = true;
        }
    } else {
        c.B = p[0];
        c.G = p[1];
        c.R = p[2];
        if (bits == 32) {
            c.A = p[3];
            c.HasAlpha = true;
        }
    }
    return c;
}

// Scales a channel by its alpha, rounding to the nearest value: 200 at alpha 128 is (25600 + 127)
// / 255 = 100. Alpha 255 returns v unchanged and alpha 0 gives 0.
std::uint8_t OverBlack(std::uint8_t v, unsigned a) { return std::uint8_t((v * a + 127) / 255); }

} // namespace

void DecodeTga(const QByteArray &bytes, TRasterImage &image)
{
    const TByteView file(bytes, kInvalid);
    file.Need(0, kHeaderSize);
    const unsigned idLength = file.U8(0);
    const unsigned mapType = file.U8(1);
    const unsigned type = file.U8(2);
    const unsigned mapFirst = file.U16(3);
    const unsigned mapLength = file.U16(5);
    const int mapBits = file.U8(7);
    const int width = file.U16(12);
    const int height = file.U16(14);
    const int depth = file.U8(16);
    const unsigned descriptor = file.U8(17);
    const bool rle = (type & kRleFlag) != 0;
    const unsigned kind = type & ~kRleFlag;

    if (mapType > 1 || (kind != tkColourMapped && kind != tkTrueColour && kind != tkGrey) || type > 11
        || width == 0 || height == 0)
        file.Fail();
    if (mapType == 1 && mapBits != 15 && mapBits != 16 && mapBits != 24 && mapBits != 32)
        file.Fail();
    if ((kind == tkColourMapped && (mapType != 1 || depth != 8)) || (kind == tkGrey && depth != 8)
        || (kind == tkTrueColour && depth != 15 && depth != 16 && depth != 24 && depth != 32))
        ThrowCodecError(kUnsupportedDepth);

    // The colour map, present even in some true-colour files (then skipped).
    const std::size_t mapOffset = kHeaderSize + idLength;
    const std::size_t mapEntryBytes = std::size_t(mapBits + 7) / 8;
    const std::size_t mapBytes = mapType == 1 ? mapLength * mapEntryBytes : 0;
    file.Need(mapOffset, mapBytes);
    bool alphaSeen = false;
    std::vector<TTgaColour> map;
    if (kind == tkColourMapped) {
        map.resize(256);
        for (unsigned i = 0; i < mapLength; ++i) {
            const unsigned index = mapFirst + i;
            if (index >= 256)
                break;
            map[index] = ReadColour(file.At(mapOffset + i * mapEntryBytes, mapEntryBytes), mapBits);
            alphaSeen = alphaSeen || (map[index].HasAlpha && map[index].A != 0);
        }
    }

    // Enough stored bytes for every pixel must be present before the image
    // is allocated: a run packet holds at most 128 pixels.
    const std::size_t pixelBytes = std::size_t(depth + 7) / 8;
    const std::size_t dataOffset = mapOffset + mapBytes;
    const std::uint64_t count = std::uint64_t(width) * std::uint64_t(height);
    const std::uint64_t minimum = rle ? (count + kMaxRun - 1) / kMaxRun * (1 + pixelBytes) : count * pixelBytes;
    const TPixelFormat format = kind == tkTrueColour ? ifTrueColor : kind == tkGrey ? ifGray256 : ifColor256;
    const bool hasAlpha = kind == tkTrueColour && (depth == 16 || depth == 32);
    TDecodeRequest request;
    request.Width = width;
    request.Height = height;
    request.Bytes = std::uint64_t(RowBytes(width, format)) * std::uint64_t(height) + (hasAlpha ? 2 * count : 0);
    request.DataBytes = file.Size() - std::min<std::size_t>(file.Size(), dataOffset);
    request.MinDataBytes = minimum;
    const TDecodeReservation reservation = AdmitDecode(request, CodecText(kInvalid));
    TRasterImage decoded;
    decoded.Allocate(width, height, format);
    std::vector<std::uint8_t> alpha;
    if (hasAlpha)
        alpha.resize(std::size_t(count));

    const bool rightToLeft = (descriptor & 0x10) != 0;
    const bool topDown = (descriptor & 0x20) != 0;
    std::size_t p = dataOffset;
    std::uint64_t i = 0;
    auto store = [&](const std::uint8_t *src) {
        const int row = int(i / std::uint64_t(width));
        const int col = int(i % std::uint64_t(width));
        const int y = topDown ? row : height - 1 - row;
        const int x = rightToLeft ? width - 1 - col : col;
        if (format == ifTrueColor) {
            const TTgaColour c = ReadColour(src, depth);
            std::uint8_t *dst = decoded.ScanLine(y) + std::size_t(x) * 3;
            dst[0] = c.B;
            dst[1] = c.G;
            dst[2] = c.R;
            if (c.HasAlpha) {
                alpha[std::size_t(y) * std::size_t(width) + std::size_t(x)] = c.A;
                alphaSeen = alphaSeen || c.A != 0;
            }
        } else {
            decoded.ScanLine(y)[x] = src[0];
        }
        ++i;
    };
    while (i < count) {
        if (!rle) {
            store(file.At(p, pixelBytes));
            p += pixelBytes;
            continue;
        }
        // Packets may run on from one row into the next.
        const unsigned packet = file.U8(p++);
        const std::uint64_t n = std::min<std::uint64_t>((packet & 0x7F) + 1, count - i);
        if (packet & 0x80) {
            const std::uint8_t *src = file.At(p, pixelBytes);
            p += pixelBytes;
            for (std::uint64_t k = 0; k < n; ++k)
                store(src);
        } else {
            for (std::uint64_t k = 0; k < n; ++k, p += pixelBytes)
                store(file.At(p, pixelBytes));
        }
    }

    // Alpha counts only when the descriptor announces alpha bits.
    alphaSeen = alphaSeen && (descriptor & 0x0F) != 0;
    if (kind == tkColourMapped) {
        std::vector<TPixelRGB> palette;
        for (const TTgaColour &c : map) {
            const unsigned a = alphaSeen && c.HasAlpha ? c.A : 255;
            palette.push_back(PackRGB(OverBlack(c.R, a), OverBlack(c.G, a), OverBlack(c.B, a)));
        }
        decoded.SetPalette(palette);
    } else if (alphaSeen) {
        // True colour keeps its alpha in the image's plane, the colours as stored.
        decoded.AllocateAlpha();
        for (int y = 0; y < height; ++y)
            std::copy_n(alpha.data() + std::size_t(y) * std::size_t(width), width, decoded.AlphaLine(y));
        decoded.DropOpaqueAlpha();
    }
    std::swap(image, decoded);
}

void LoadTgaFile(const QString &path, TRasterImage &image)
{
    DecodeTga(ReadCodecFile(path), image);
}

namespace {
const char *const kTgaExtensions[] = {".tga", ".vst", ".afi", nullptr};
} // namespace

// Targa files have no signature: only their names lead here.
const TImageCodec kTgaCodec = {"TGA", nullptr, kTgaExtensions, false, LoadTgaFile, DecodeTga,
                               nullptr, TCodecHolds{true, false, false, 8}};
