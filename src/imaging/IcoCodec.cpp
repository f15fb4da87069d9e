// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/Codecs.h"

#include "common/Error.h"
#include "imaging/CodecDib.h"
#include "imaging/CodecSupport.h"
#include "imaging/CodecTable.h"

#include <QByteArray>
#include <QString>
#include <cstring>

// Windows icons (and cursors): a directory of entries, each either a
// BMP-style bitmap (colour rows followed by a 1-bit AND mask, the header
// stating twice the real height) or a whole PNG file. The largest entry is
// decoded; its alpha (or, without one, its mask) becomes the image's
// transparency plane.

namespace {

constexpr const char *kInvalid = "msgInvalidBitmap";
constexpr std::size_t kDirectoryHeader = 6;
constexpr std::size_t kEntrySize = 16;
constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

struct TIcoEntry {
    std::uint32_t Offset = 0;
    std::uint32_t Size = 0;
    std::uint64_t Area = 0;
    int Bits = 0;
};

// The entry with the most pixels, then the most bits per pixel. Entries
// whose data lies outside the file are passed over.
TIcoEntry PickEntry(const TByteView &file)
{
    if (file.U16(0) != 0 || (file.U16(2) != 1 && file.U16(2) != 2))
        file.Fail();
    const unsigned count = file.U16(4);
    if (count == 0)
        file.Fail();
    file.Need(kDirectoryHeader, count * kEntrySize);
    TIcoEntry best;
    bool found = false;
    for (unsigned i = 0; i < count; ++i) {
        const std::size_t at = kDirectoryHeader + i * kEntrySize;
        TIcoEntry entry;
        const unsigned w = file.U8(at) == 0 ? 256 : file.U8(at);
        const unsigned h = file.U8(at + 1) == 0 ? 256 : file.U8(at + 1);
        entry.Area = std::uint64_t(w) * h;
        entry.Bits = file.U16(at + 6);
        entry.Size = file.U32(at + 8);
        entry.Offset = file.U32(at + 12);
        if (entry.Size == 0 || !file.Has(entry.Offset, entry.Size))
            continue;
        if (!found || entry.Area > best.Area || (entry.Area == best.Area && entry.Bits > best.Bits)) {
            best = entry;
            found = true;
        }
    }
    if (!found)
        file.Fail();
    return best;
}

TRasterImage DecodeBitmapEntry(const TByteView &data)
{
    const TDibHeader header = ParseDibHeader(data, true);
    const std::size_t pixelOffset =
        header.PaletteOffset + std::size_t(header.PaletteEntries) * std::size_t(header.PaletteEntrySize);
    TRasterImage image = DecodeDibPixels(header, data, data, pixelOffset);
    image.ConvertToTrueColor();
    image.SetPpm(0, 0);

    const int w = header.Width, h = header.Height;
    auto imageRow = [&](int fileRow) { return header.TopDown ? fileRow : h - 1 - fileRow; };

    // 32-bit entries carry alpha in the fourth byte; old ones leave it all
    // zero and rely on the mask alone.
    bool useAlpha = false;
    const std::size_t colourStride = DibRowBytes(header);
    if (header.BitCount == 32 && header.Compression == dcRgb) {
        for (int r = 0; r < h && !useAlpha; ++r) {
            const std::uint8_t *src = data.At(pixelOffset + std::size_t(r) * colourStride, std::size_t(w) * 4);
            for (int x = 0; x < w; ++x)
                if (src[x * 4 + 3] != 0) {
                    useAlpha = true;
                    break;
                }
        }
    }
    if (useAlpha) {
        image.AllocateAlpha();
        for (int r = 0; r < h; ++r) {
            const std::uint8_t *src = data.At(pixelOffset + std::size_t(r) * colourStride, std::size_t(w) * 4);
            std::uint8_t *alpha = image.AlphaLine(imageRow(r));
            for (int x = 0; x < w; ++x)
                alpha[x] = src[x * 4 + 3];
        }
        image.DropOpaqueAlpha();
        return image;
    }

    // The AND mask: a set bit marks a transparent pixel. An entry cut short
    // before its mask is shown whole.
    const bool rle = header.Compression == dcRle4 || header.Compression == dcRle8;
    const std::size_t maskStride = (std::size_t(w) + 31) / 32 * 4;
    const std::size_t maskOffset = pixelOffset + colourStride * std::size_t(h);
    if (rle || !data.Has(maskOffset, maskStride * std::size_t(h)))
        return image;
    if (!image.HasAlpha())
        image.AllocateAlpha();
    for (int r = 0; r < h; ++r) {
        const std::uint8_t *mask = data.At(maskOffset + std::size_t(r) * maskStride, maskStride);
        std::uint8_t *alpha = image.AlphaLine(imageRow(r));
        for (int x = 0; x < w; ++x)
            if (mask[x >> 3] & (0x80 >> (x & 7)))
                alpha[x] = 0;
    }
    image.DropOpaqueAlpha();
    return image;
}

} // namespace

void DecodeIco(const QByteArray &bytes, TRasterImage &image)
{
    const TByteView file(bytes, kInvalid);
    const TIcoEntry entry = PickEntry(file);
    const TByteView data = file.Sub(entry.Offset, entry.Size);
    TRasterImage decoded;
    if (data.Has(0, sizeof kPngSignature) && std::memcmp(data.Data(), kPngSignature, sizeof kPngSignature) == 0) {
        DecodePng(QByteArray::fromRawData(reinterpret_cast<const char *>(data.Data()), qsizetype(data.Size())),
                  decoded);
        decoded.ConvertToTrueColor();
        decoded.SetPpm(0, 0);
    } else {
        decoded = DecodeBitmapEntry(data);
    }
    std::swap(image, decoded);
}

void LoadIcoFile(const QString &path, TRasterImage &image)
{
    DecodeIco(ReadCodecFile(path), image);
}

namespace {
const char *const kIcoExtensions[] = {".ico", nullptr};
// Reserved 0, type 1 (icon), at least one image.
bool IsIcoHead(const std::uint8_t *head, std::size_t size)
{
    return size >= 6 && head[0] == 0 && head[1] == 0 && head[2] == 1 && head[3] == 0 && (head[4] | head[5]) != 0;
}
} // namespace

const TImageCodec kIcoCodec = {"ICO", IsIcoHead, kIcoExtensions, false, LoadIcoFile, DecodeIco,
                               nullptr, TCodecHolds{true, false, false, 8}};
