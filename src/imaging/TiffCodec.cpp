// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/Codecs.h"

#include "common/Error.h"
#include "imaging/CodecSupport.h"
#include "imaging/DecodeBudget.h"
#include "imaging/CodecTable.h"

#include <tiffio.h>

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

// TIFF pictures go through libtiff's RGBA interface, which handles every
// photometric interpretation and compression the library knows. libtiff reads
// from memory here, and its messages are captured per file instead of being
// printed.

namespace {

struct TTiffSource {
    const std::uint8_t *Data;
    toff_t Size;
    toff_t Pos;
    char Message[256];
};

tmsize_t TiffRead(thandle_t handle, void *buffer, tmsize_t count)
{
    auto *src = static_cast<TTiffSource *>(handle);
    if (count <= 0 || src->Pos >= src->Size)
        return 0;
    const toff_t left = src->Size - src->Pos;
    const toff_t n = toff_t(count) < left ? toff_t(count) : left;
    std::memcpy(buffer, src->Data + src->Pos, std::size_t(n));
    src->Pos += n;
    return tmsize_t(n);
}

tmsize_t TiffWrite(thandle_t, void *, tmsize_t) { return 0; }

toff_t TiffSeek(thandle_t handle, toff_t offset, int whence)
{
    auto *src = static_cast<TTiffSource *>(handle);
    toff_t base = 0;
    if (whence == SEEK_CUR)
        base = src->Pos;
    else if (whence == SEEK_END)
        base = src->Size;
    // Offsets are unsigned; a backward seek arrives as a wrapped value.
    src->Pos = base + offset;
    return src->Pos;
}

int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t handle) { return static_cast<TTiffSource *>(handle)->Size; }

int TiffError(TIFF *, void *userData, const char *, const char *format, va_list args)
{
    auto *src = static_cast<TTiffSource *>(userData);
    if (src->Message[0] == '\0') // the first message names the cause
        std::vsnprintf(src->Message, sizeof(src->Message), format, args);
    return 1;
}

int TiffWarning(TIFF *, void *, const char *, const char *, va_list) { return 1; }

struct TTiffHolder {
    TIFF *Tiff = nullptr;
    ~TTiffHolder()
    {
        if (Tiff != nullptr)
            TIFFClose(Tiff);
    }
};

// The name libtiff knows the data by; many of its messages start with it,
// which tells the user nothing here.
constexpr const char *kTiffName = "TIFF data";

[[noreturn]] void Fail(const TTiffSource &source)
{
    if (source.Message[0] != '\0') {
        QString text = QString::fromLocal8Bit(source.Message);
        const QString prefix = QLatin1String(kTiffName) + QStringLiteral(": ");
        if (text.startsWith(prefix))
            text.remove(0, prefix.size());
        throw EBrimzel(text);
    }
    ThrowCodecError("msgTIFFInvalidData");
}

// The stored strip or tile bytes (each capped by the file's size, as a byte
// count can claim anything), and the least an image of `pixels` needs at the
// best ratio its compression has; 0 when the compression sets no useful bound
// (fax codes and JPEG can describe large plain areas in almost nothing).
void StoredData(TIFF *tiff, std::uint64_t fileBytes, std::uint64_t pixels, TDecodeRequest &request)
{
    std::uint16_t compression = COMPRESSION_NONE, samples = 1, bits = 1;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    std::uint64_t ratio = 0;
    switch (compression) {
    case COMPRESSION_NONE: ratio = 1; break;
    case COMPRESSION_PACKBITS: ratio = 64; break;          // 128 bytes from a 2-byte run
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: ratio = 1032; break;         // deflate's limit
    case COMPRESSION_LZW: ratio = 4096; break;             // well above what 12-bit codes reach
    default: return;
    }
    const bool tiled = TIFFIsTiled(tiff) != 0;
    std::uint64_t *counts = nullptr;
    if (!TIFFGetField(tiff, tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, &counts) || counts == nullptr)
        return;
    const std::uint32_t n = tiled ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
    std::uint64_t total = 0;
    for (std::uint32_t i = 0; i < n && total < fileBytes; ++i)
        total += std::min(counts[i], fileBytes);
    request.DataBytes = std::min(total, fileBytes);
    const std::uint64_t rawBytes = pixels / 8 * std::uint64_t(samples) * std::uint64_t(bits);
    request.MinDataBytes = rawBytes / ratio;
}

// The largest buffer libtiff's RGBA reader takes for one strip or tile (for
// separate planes, up to four of them). A header can make it far larger than
// the image itself (thousands of samples a pixel), so it counts in the
// decision; 0 when libtiff cannot say (it then fails the read itself).
std::uint64_t StripBufferBytes(TIFF *tiff)
{
    std::uint16_t planar = PLANARCONFIG_CONTIG, samples = 1;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    const std::uint64_t one = TIFFIsTiled(tiff) ? TIFFTileSize64(tiff) : TIFFStripSize64(tiff);
    const std::uint64_t planes = planar == PLANARCONFIG_SEPARATE ? std::min<std::uint64_t>(samples, 4) : 1;
    return one > ~std::uint64_t(0) / planes ? ~std::uint64_t(0) : one * planes;
}

} // namespace

void DecodeTiff(const QByteArray &bytes, TRasterImage &image)
{
    // Messages raised outside any open file would otherwise reach stderr.
    static std::once_flag quiet;
    std::call_once(quiet, [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    });

    TTiffSource source{reinterpret_cast<const std::uint8_t *>(bytes.constData()), toff_t(bytes.size()), 0, {}};
    TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
    if (options == nullptr)
        throw std::bad_alloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, TiffError, &source);
    TIFFOpenOptionsSetWarningHandlerExtR(options, TiffWarning, &source);
    TTiffHolder holder;
    // "m": no memory mapping; the procedures below serve the bytes.
    holder.Tiff = TIFFClientOpenExt(kTiffName, "rm", &source, TiffRead, TiffWrite, TiffSeek, TiffClose,
                                    TiffSize, nullptr, nullptr, options);
    TIFFOpenOptionsFree(options);
    if (holder.Tiff == nullptr)
        Fail(source);

    std::uint32_t width = 0, height = 0;
    if (!TIFFGetField(holder.Tiff, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(holder.Tiff, TIFFTAG_IMAGELENGTH, &height)
        || width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF)
        Fail(source);

    // More than 16 bytes a pixel (eight samples of 16 bits) is no picture the
    // RGBA reader can make sense of, and lets a few bytes of header ask for
    // gigabytes of strip buffer.
    std::uint16_t samples = 1, bits = 1;
    TIFFGetFieldDefaulted(holder.Tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(holder.Tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    if (unsigned(samples) * bits > 128)
        throw EBrimzel(CodecText("msgInvalidSampleCount") + QStringLiteral(", ") + QString::number(samples));

    // libtiff's RGBA raster, four bytes a pixel, beside the image.
    const std::uint64_t pixels = std::uint64_t(width) * height;
    TDecodeRequest request;
    request.Width = int(width);
    request.Height = int(height);
    request.Bytes = std::uint64_t(RowBytes(int(width), ifTrueColor)) * height + pixels * 4;
    const std::uint64_t stripBytes = StripBufferBytes(holder.Tiff);
    request.Bytes = stripBytes > ~std::uint64_t(0) - request.Bytes ? ~std::uint64_t(0) : request.Bytes + stripBytes;
    StoredData(holder.Tiff, std::uint64_t(bytes.size()), pixels, request);
    const TDecodeReservation reservation = AdmitDecode(request, CodecText("msgTIFFInvalidData"));

    TRasterImage decoded;
    decoded.Allocate(int(width), int(height), ifTrueColor);
    std::vector<std::uint32_t> raster;
    try {
        raster.resize(std::size_t(pixels));
    } catch (const std::bad_alloc &) {
        CheckImageBytes(int(width), int(height), ~std::uint64_t(0));
    }
    if (!TIFFReadRGBAImageOriented(holder.Tiff, width, height, raster.data(), ORIENTATION_TOPLEFT, 0))
        Fail(source);

    // libtiff hands back colours multiplied by their alpha, which is exactly
    // the picture laid over black.
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint32_t *src = raster.data() + std::size_t(y) * width;
        std::uint8_t *dst = decoded.ScanLine(int(y));
        for (std::uint32_t x = 0; x < width; ++x, dst += 3) {
            dst[0] = std::uint8_t(TIFFGetB(src[x]));
            dst[1] = std::uint8_t(TIFFGetG(src[x]));
            dst[2] = std::uint8_t(TIFFGetR(src[x]));
        }
    }
    std::swap(image, decoded);
}

void LoadTiffFile(const QString &path, TRasterImage &image)
{
    DecodeTiff(ReadCodecFile(path), image);
}

namespace {
const char *const kTiffExtensions[] = {".tif", ".tiff", nullptr};
// Byte order mark and the number 42 in that order.
bool IsTiffHead(const std::uint8_t *head, std::size_t size)
{
    return size >= 4
        && ((head[0] == 'I' && head[1] == 'I' && head[2] == 42 && head[3] == 0)
            || (head[0] == 'M' && head[1] == 'M' && head[2] == 0 && head[3] == 42));
}
} // namespace

const TImageCodec kTiffCodec = {"TIFF", IsTiffHead, kTiffExtensions, false, LoadTiffFile, DecodeTiff,
                                nullptr, TCodecHolds{true, true, true, 16}};
