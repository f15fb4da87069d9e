// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/Codecs.h"

#include "common/Error.h"
#include "imaging/CancelCheck.h"
#include "imaging/CodecSupport.h"
#include "imaging/DecodeBudget.h"
#include "imaging/PngImageData.h"
#include "imaging/CodecTable.h"

#include <png.h>

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <climits>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

// libpng reports errors by longjmp. Each guarded function below calls setjmp
// first and holds only plain data, so the jump skips no destructor; the png
// structs live in a holder owned by the caller, and C++ throws only after the
// guarded function has returned.

namespace {

constexpr const char *kInvalidPng = "msgNotAValidPngFile";
constexpr double kDisplayGamma = 2.0;
constexpr double kNeutralFileGamma = 0.5; // with the display gamma: no correction
constexpr png_fixed_point kWrittenGamma = 50000;
constexpr int kCompressionLevel = 5;
constexpr std::size_t kSignatureSize = 8;

void PngError(png_structp png, png_const_charp message)
{
    auto *buffer = static_cast<char *>(png_get_error_ptr(png));
    if (buffer != nullptr) {
        std::strncpy(buffer, message, 199);
        buffer[199] = '\0';
    }
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

struct TPngSource {
    const png_byte *Data;
    std::size_t Size;
    std::size_t Pos;
};

void PngRead(png_structp png, png_bytep out, std::size_t count)
{
    auto *src = static_cast<TPngSource *>(png_get_io_ptr(png));
    if (count > src->Size - src->Pos)
        png_error(png, "Read past the end of the data");
    std::memcpy(out, src->Data + src->Pos, count);
    src->Pos += count;
}

// What the first guarded phase learns about the file; plain data only.
struct TPngInfo {
    png_uint_32 Width = 0;
    png_uint_32 Height = 0;
    int BitDepth = 0;
    int ColorType = 0;
    bool Indexed = false; // palette or grey below 8 bits: decoded by us from raw rows
    bool ApplyGamma = false;
    double FileGamma = kNeutralFileGamma;
    png_size_t RowBytes = 0;
    int Channels = 0;
    png_color Palette[256] = {};
    int PaletteSize = 0;
    png_byte Alpha[256] = {};
    int AlphaCount = 0;
    bool HasTransparentGrey = false;
    png_uint_16 TransparentGrey = 0;
    bool HasBackground = false;
    png_color_16 Background = {};
    bool HasPpm = false;
    png_uint_32 PpmX = 0;
    png_uint_32 PpmY = 0;
    bool KeepsAlpha = false; // rows come as blue, green, red, alpha
};

struct TPngReader {
    png_structp Png = nullptr;
    png_infop Info = nullptr;
    char Message[200] = {};
    ~TPngReader() { png_destroy_read_struct(&Png, &Info, nullptr); }
};

// With `keepAlpha`, a colour or 8/16-bit grey file that carries
// transparency (an alpha channel or a tRNS colour key) is read as blue,
// green, red and alpha samples, the colours as stored (gamma corrected as
// usual), instead of laid over a background.
bool ReadPngHeader(TPngReader *reader, TPngSource *source, TPngInfo *out, bool keepAlpha)
{
    png_structp png = reader->Png;
    png_infop info = reader->Info;
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_read_fn(png, source, PngRead);
    png_read_info(png, info);
    int interlace = 0;
    png_get_IHDR(png, info, &out->Width, &out->Height, &out->BitDepth, &out->ColorType, &interlace,
                 nullptr, nullptr);
    out->Indexed = out->ColorType == PNG_COLOR_TYPE_PALETTE
        || (out->ColorType == PNG_COLOR_TYPE_GRAY && out->BitDepth < 8);

    // Files that say they are sRGB, and the two lowest bit depths, are taken
    // as stored; the rest go through gamma correction for the display gamma.
    out->ApplyGamma = !png_get_valid(png, info, PNG_INFO_sRGB) && out->BitDepth > 2;
    double fileGamma = 0;
    if (png_get_gAMA(png, info, &fileGamma) && fileGamma > 0)
        out->FileGamma = fileGamma;

    png_uint_32 ppmX = 0, ppmY = 0;
    int unit = 0;
    if (png_get_pHYs(png, info, &ppmX, &ppmY, &unit) && unit == PNG_RESOLUTION_METER) {
        out->HasPpm = true;
        out->PpmX = ppmX;
        out->PpmY = ppmY;
    }
    png_color_16p background = nullptr;
    if (png_get_bKGD(png, info, &background) && background != nullptr) {
        out->HasBackground = true;
        out->Background = *background;
    }
    const bool hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;

    if (out->Indexed) {
        png_colorp palette = nullptr;
        int count = 0;
        if (out->ColorType == PNG_COLOR_TYPE_PALETTE && png_get_PLTE(png, info, &palette, &count)) {
            out->PaletteSize = std::clamp(count, 0, std::min(256, 1 << out->BitDepth));
            std::memcpy(out->Palette, palette, sizeof(png_color) * std::size_t(out->PaletteSize));
        }
        png_bytep alpha = nullptr;
        int alphaCount = 0;
        png_color_16p transparent = nullptr;
        if (hasTrns && png_get_tRNS(png, info, &alpha, &alphaCount, &transparent)) {
            if (out->ColorType == PNG_COLOR_TYPE_PALETTE && alpha != nullptr) {
                out->AlphaCount = std::clamp(alphaCount, 0, 256);
                std::memcpy(out->Alpha, alpha, std::size_t(out->AlphaCount));
            } else if (transparent != nullptr) {
                out->HasTransparentGrey = true;
                out->TransparentGrey = transparent->gray;
            }
        }
    } else {
        if (out->BitDepth == 16)
            png_set_strip_16(png);
        if (out->ApplyGamma)
            png_set_gamma(png, kDisplayGamma, out->FileGamma);
        if (hasTrns)
            png_set_tRNS_to_alpha(png);
        out->KeepsAlpha = keepAlpha && ((out->ColorType & PNG_COLOR_MASK_ALPHA) || hasTrns);
        if (out->KeepsAlpha) {
            if (!(out->ColorType & PNG_COLOR_MASK_COLOR))
                png_set_gray_to_rgb(png);
            png_set_bgr(png);
        } else if ((out->ColorType & PNG_COLOR_MASK_ALPHA) || hasTrns) {
            // Transparent parts take the file's background colour, or black.
            if (out->HasBackground) {
                png_set_background(png, &out->Background, PNG_BACKGROUND_GAMMA_FILE, 1, 1.0);
            } else {
                png_color_16 black = {};
                png_set_background(png, &black, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1.0);
            }
        }
        if ((out->ColorType & PNG_COLOR_MASK_COLOR) && !out->KeepsAlpha)
            png_set_bgr(png);
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    out->RowBytes = png_get_rowbytes(png, info);
    out->Channels = png_get_channels(png, info);
    return true;
}

enum TPngRowsRead { prRead, prFailed, prCancelled };

// png_read_image's loop (every pass of an interlaced file over every row),
// written out so that a cancel is looked at once a block of rows.
TPngRowsRead ReadPngRows(TPngReader *reader, png_bytepp rows, png_uint_32 height)
{
    png_structp png = reader->Png;
    if (setjmp(png_jmpbuf(png)))
        return prFailed;
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < height; ++y) {
            if (y % 32 == 0 && CancelPending())
                return prCancelled;
            png_read_row(png, rows[y], nullptr);
        }
    }
    png_read_end(png, nullptr);
    return prRead;
}

// The colour type and bit depth combinations a PNG may hold, checked on the
// raw header so the user reads which of the two is wrong.
void CheckHeader(const QByteArray &bytes)
{
    const auto *data = reinterpret_cast<const png_byte *>(bytes.constData());
    const std::size_t size = std::size_t(bytes.size());
    // Signature, then the IHDR chunk: length, type, width, height, depth, colour type.
    if (size < kSignatureSize + 8 + 10 || png_sig_cmp(data, 0, kSignatureSize) != 0
        || std::memcmp(data + 12, "IHDR", 4) != 0)
        ThrowCodecError(kInvalidPng);
    const int depth = data[24];
    const int colorType = data[25];
    if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16)
        ThrowCodecError("msgInvalidBitDepth");
    bool fits = false;
    switch (colorType) {
    case PNG_COLOR_TYPE_GRAY: fits = true; break;
    case PNG_COLOR_TYPE_PALETTE: fits = depth <= 8; break;
    case PNG_COLOR_TYPE_RGB:
    case PNG_COLOR_TYPE_GRAY_ALPHA:
    case PNG_COLOR_TYPE_RGB_ALPHA: fits = depth >= 8; break;
    default: break;
    }
    if (!fits)
        ThrowCodecError("msgInvalidColorTypeForBitDepth");
}

// The bytes of all IDAT chunks: the compressed image data the file holds.
// Chunks are walked by their length fields up to the first that runs past the end.
std::uint64_t CompressedDataBytes(const QByteArray &bytes)
{
    const auto *data = reinterpret_cast<const png_byte *>(bytes.constData());
    const std::size_t size = std::size_t(bytes.size());
    std::uint64_t total = 0;
    std::size_t at = kSignatureSize;
    while (size - at >= 12 && at < size) {
        const std::uint32_t length = png_get_uint_32(data + at);
        if (length > size - at - 12)
            break; // a chunk cut short still counts what it holds
        if (std::memcmp(data + at + 4, "IDAT", 4) == 0)
            total += length;
        at += std::size_t(length) + 12;
    }
    if (size - at > 8 && at < size && std::memcmp(data + at + 4, "IDAT", 4) == 0)
        total += size - at - 8;
    return total;
}

// Deflate codes a run of at most 258 bytes in no less than 2 bits, so a
// stream inflates to at most 1032 times its size.
constexpr std::uint64_t kMaxDeflateRatio = 1032;

int SamplesPerPixel(int colorType)
{
    switch (colorType) {
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 1;
    }
}

// libpng's own correction curve, applied by us to palette entries and grey levels.
std::uint8_t GammaCorrect(unsigned value, const TPngInfo &info)
{
    if (!info.ApplyGamma)
        return std::uint8_t(value);
    const double product = info.FileGamma * kDisplayGamma;
    if (std::fabs(product - 1.0) < 0.05) // below libpng's threshold of significance
        return std::uint8_t(value);
    return std::uint8_t(std::floor(255.0 * std::pow(value / 255.0, 1.0 / product) + 0.5));
}

// A palette entry laid over the background the way libpng composites the
// pixels of other files: in linear light when gamma correction is on (decode
// with the file gamma, mix, encode for the display), else on stored values.
TPixelRGB CompositeEntry(TPixelRGB colour, unsigned alpha, TPixelRGB background, const TPngInfo &info)
{
    auto channel = [&](unsigned c, unsigned b) -> unsigned {
        if (alpha == 255)
            return GammaCorrect(c, info);
        if (!info.ApplyGamma)
            return (c * alpha + b * (255 - alpha) + 127) / 255;
        const double toLinear = 1.0 / info.FileGamma;
        const double mixed = (std::pow(c / 255.0, toLinear) * alpha + std::pow(b / 255.0, toLinear) * (255 - alpha)) / 255.0;
        return unsigned(std::floor(255.0 * std::pow(mixed, 1.0 / kDisplayGamma) + 0.5));
    };
    return PackRGB(channel(RedOf(colour), RedOf(background)), channel(GreenOf(colour), GreenOf(background)),
                   channel(BlueOf(colour), BlueOf(background)));
}

TPixelFormat IndexedFormat(const TPngInfo &info)
{
    if (info.BitDepth == 1)
        return ifBlackWhite;
    if (info.BitDepth <= 4)
        return info.ColorType == PNG_COLOR_TYPE_GRAY ? ifGray16 : ifColor16;
    return ifColor256;
}

// Palette files and greys below 8 bits: raw indices (or samples) into the
// matching palette format; transparency and gamma go into the palette.
void BuildIndexed(const TPngInfo &info, const std::vector<png_byte> &raw, TRasterImage &image)
{
    const int depth = info.BitDepth;
    const bool grey = info.ColorType == PNG_COLOR_TYPE_GRAY;

    // Grey samples of 2 bits land on every fifth of the 16 grey levels.
    const unsigned sampleScale = grey && depth == 2 ? 5 : 1;
    unsigned transparentSample = UINT_MAX;
    unsigned backgroundSample = 0;
    if (grey && info.HasTransparentGrey) {
        transparentSample = info.TransparentGrey;
        if (info.HasBackground)
            backgroundSample = info.Background.gray & ((1u << depth) - 1);
    }

    if (grey) {
        if (depth == 4) {
            std::vector<TPixelRGB> palette;
            for (unsigned i = 0; i < 16; ++i) {
                const unsigned level = GammaCorrect(i * 17, info);
                palette.push_back(PackRGB(level, level, level));
            }
            image.SetPalette(palette);
        }
    } else {
        TPixelRGB background = 0;
        if (info.HasBackground && info.Background.index < info.PaletteSize) {
            const png_color &c = info.Palette[info.Background.index];
            background = PackRGB(c.red, c.green, c.blue);
        }
        std::vector<TPixelRGB> palette;
        for (int i = 0; i < info.PaletteSize; ++i) {
            const png_color &c = info.Palette[i];
            const unsigned alpha = i < info.AlphaCount ? info.Alpha[i] : 255;
            palette.push_back(CompositeEntry(PackRGB(c.red, c.green, c.blue), alpha, background, info));
        }
        image.SetPalette(palette);
    }

    const unsigned mask = (1u << depth) - 1;
    for (png_uint_32 y = 0; y < info.Height; ++y) {
        if (y % 32 == 0)
            ThrowIfCancelled();
        const png_byte *row = raw.data() + std::size_t(y) * info.RowBytes;
        for (png_uint_32 x = 0; x < info.Width; ++x) {
            const std::size_t bit = std::size_t(x) * std::size_t(depth);
            unsigned v = (row[bit / 8] >> (8 - depth - int(bit % 8))) & mask;
            if (v == transparentSample)
                v = backgroundSample;
            image.SetIndex(int(x), int(y), v * sampleScale);
        }
    }
}

// libpng takes a chunk's length field at its word (a length beyond its own
// limit is only a warning) and allocates and clears that much before it reads
// a byte of it: a 500-byte file claiming a 1 GB text chunk costs 1 GB. No
// buffer of libpng's may be larger than what this file could fill: its widest
// row (16-bit RGBA at its width limit, with room to spare) or everything the
// file's bytes could inflate to. A refused buffer is a damaged file, as when
// the chunk's bytes turn out to be missing.
struct TPngMemory {
    std::size_t Limit;
};

png_voidp PngAllocate(png_structp png, png_alloc_size_t size)
{
    const auto *memory = static_cast<const TPngMemory *>(png_get_mem_ptr(png));
    if (memory != nullptr && size > memory->Limit)
        return nullptr;
    return std::malloc(size);
}

void PngRelease(png_structp, png_voidp block) { std::free(block); }

// Palette files and greys below 8 bits whose pixels use a transparent entry
// (a tRNS alpha below 255, or the grey colour key): the colours as stored
// (gamma corrected) and the entries' alpha in a plane. False, leaving
// `image` alone, when no pixel is transparent at all.
bool BuildIndexedAlpha(const TPngInfo &info, const std::vector<png_byte> &raw, TRasterImage &image)
{
    const int depth = info.BitDepth;
    const bool grey = info.ColorType == PNG_COLOR_TYPE_GRAY;
    const unsigned mask = (1u << depth) - 1;
    std::uint8_t alpha[256];
    std::uint8_t colour[256][3] = {};
    bool transparent[256] = {};
    bool any = false;
    for (unsigned v = 0; v <= mask; ++v) {
        if (grey) {
            const std::uint8_t level = GammaCorrect(v * 255 / mask, info);
            colour[v][0] = colour[v][1] = colour[v][2] = level;
            alpha[v] = info.HasTransparentGrey && v == info.TransparentGrey ? 0 : 255;
        } else {
            // Indices past the palette read as black, as in the palette image.
            if (int(v) < info.PaletteSize) {
                const png_color &c = info.Palette[v];
                colour[v][0] = GammaCorrect(c.blue, info);
                colour[v][1] = GammaCorrect(c.green, info);
                colour[v][2] = GammaCorrect(c.red, info);
            }
            alpha[v] = int(v) < info.AlphaCount ? info.Alpha[v] : 255;
        }
        transparent[v] = alpha[v] != 255;
        any = any || transparent[v];
    }
    if (!any)
        return false;
    const auto sample = [&](const png_byte *row, png_uint_32 x) {
        const std::size_t bit = std::size_t(x) * std::size_t(depth);
        return (row[bit / 8] >> (8 - depth - int(bit % 8))) & mask;
    };
    bool used = false;
    for (png_uint_32 y = 0; y < info.Height && !used; ++y) {
        const png_byte *row = raw.data() + std::size_t(y) * info.RowBytes;
        for (png_uint_32 x = 0; x < info.Width && !used; ++x)
            used = transparent[sample(row, x)];
    }
    if (!used)
        return false;
    TRasterImage out(int(info.Width), int(info.Height), ifTrueColor);
    out.AllocateAlpha();
    for (png_uint_32 y = 0; y < info.Height; ++y) {
        if (y % 32 == 0)
            ThrowIfCancelled();
        const png_byte *row = raw.data() + std::size_t(y) * info.RowBytes;
        std::uint8_t *pixels = out.ScanLine(int(y));
        std::uint8_t *alphas = out.AlphaLine(int(y));
        for (png_uint_32 x = 0; x < info.Width; ++x) {
            const unsigned v = sample(row, x);
            std::memcpy(pixels + 3 * std::size_t(x), colour[v], 3);
            alphas[x] = alpha[v];
        }
    }
    std::swap(image, out);
    return true;
}

// Blue, green, red and alpha rows split into the image and its plane.
// False when every pixel is opaque.
bool SplitAlphaRows(const std::vector<png_byte> &raw, const TPngInfo &info, TRasterImage &image)
{
    image.AllocateAlpha();
    bool transparent = false;
    for (png_uint_32 y = 0; y < info.Height; ++y) {
        if (y % 32 == 0)
            ThrowIfCancelled();
        const png_byte *in = raw.data() + std::size_t(y) * info.RowBytes;
        std::uint8_t *pixels = image.ScanLine(int(y));
        std::uint8_t *alphas = image.AlphaLine(int(y));
        unsigned all = 255;
        for (png_uint_32 x = 0; x < info.Width; ++x, in += 4, pixels += 3) {
            pixels[0] = in[0];
            pixels[1] = in[1];
            pixels[2] = in[2];
            alphas[x] = in[3];
            all &= in[3];
        }
        transparent = transparent || all != 255;
    }
    return transparent;
}

// Every pixel of a file read with its alpha turned out opaque. For 8-bit
// samples taken as stored (sRGB files) the classic read gives exactly the
// stored colours (or greys), which are here already: they are kept (true),
// the plane dropped. Otherwise libpng's mixing onto the background rounds
// its own way, and the classic read has to be made again (false).
bool KeepOpaqueRows(const TPngInfo &info, bool colour, TRasterImage &decoded)
{
    if (info.ApplyGamma || info.BitDepth != 8)
        return false;
    decoded.DropAlpha();
    if (!colour) {
        TRasterImage grey;
        grey.Allocate(int(info.Width), int(info.Height), ifGray256, piNone);
        for (png_uint_32 y = 0; y < info.Height; ++y) {
            const std::uint8_t *bgr = decoded.ScanLine(int(y));
            std::uint8_t *out = grey.ScanLine(int(y));
            for (png_uint_32 x = 0; x < info.Width; ++x)
                out[x] = bgr[3 * x];
        }
        std::swap(decoded, grey);
    }
    return true;
}

// Reads the file; with `keepAlpha` the transparency it carries is kept in
// the image's plane (see ReadPngHeader). A file whose every pixel turned out
// opaque gives exactly the image it always gave: its rows as read where that
// is the same (KeepOpaqueRows), otherwise false is returned and the caller
// reads it again the classic way.
bool ReadPngAs(const QByteArray &bytes, TRasterImage &image, bool keepAlpha)
{
    CheckHeader(bytes);
    TPngMemory memory{std::size_t(16) << 20};
    memory.Limit += std::size_t(std::min<std::uint64_t>(std::uint64_t(bytes.size()) * kMaxDeflateRatio, SIZE_MAX / 2));
    TPngReader reader;
    reader.Png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, reader.Message, PngError, PngWarning, &memory,
                                          PngAllocate, PngRelease);
    if (reader.Png == nullptr)
        ThrowCodecError(kInvalidPng);
    reader.Info = png_create_info_struct(reader.Png);
    if (reader.Info == nullptr)
        ThrowCodecError(kInvalidPng);

    TPngSource source{reinterpret_cast<const png_byte *>(bytes.constData()), std::size_t(bytes.size()), 0};
    TPngInfo info;
    if (!ReadPngHeader(&reader, &source, &info, keepAlpha) || info.Width == 0 || info.Height == 0
        || info.Width > INT_MAX || info.Height > INT_MAX)
        ThrowCodecError(kInvalidPng);

    // Decided before anything is allocated: the image, the raw rows of
    // indexed files, and the image data the IDAT chunks can at most inflate to.
    const bool colour = (info.ColorType & PNG_COLOR_MASK_COLOR) != 0;
    const TPixelFormat format = info.Indexed ? IndexedFormat(info) : colour ? ifTrueColor : ifGray256;
    TDecodeRequest request;
    request.Width = int(info.Width);
    request.Height = int(info.Height);
    request.Bytes = std::uint64_t(RowBytes(request.Width, format)) * info.Height
        + (info.Indexed || info.KeepsAlpha ? std::uint64_t(info.RowBytes) * info.Height : 0)
        + (info.Indexed || info.KeepsAlpha ? std::uint64_t(info.Width) * info.Height * 4 : 0)
        + std::uint64_t(info.Height) * sizeof(png_bytep);
    const std::uint64_t pixelBits =
        std::uint64_t(info.Width) * info.Height * std::uint64_t(SamplesPerPixel(info.ColorType) * info.BitDepth);
    request.DataBytes = CompressedDataBytes(bytes);
    request.MinDataBytes = (pixelBits + 7) / 8 / kMaxDeflateRatio;
    const TDecodeReservation reservation = AdmitDecode(request, CodecText(kInvalidPng));

    TRasterImage decoded;
    std::vector<png_bytep> rows(info.Height);
    std::vector<png_byte> raw;
    if (info.Indexed) {
        // Raw rows are never longer than the image's rows, so allocating the
        // image first also checks the size of the raw buffer.
        decoded.Allocate(int(info.Width), int(info.Height), IndexedFormat(info));
        if (info.RowBytes > decoded.Stride())
            ThrowCodecError(kInvalidPng);
        raw.resize(std::size_t(info.RowBytes) * info.Height);
        for (png_uint_32 y = 0; y < info.Height; ++y)
            rows[y] = raw.data() + std::size_t(y) * info.RowBytes;
    } else if (info.KeepsAlpha) {
        decoded.Allocate(int(info.Width), int(info.Height), ifTrueColor, piNone);
        if (info.Channels != 4 || info.RowBytes != png_size_t(info.Width) * 4)
            ThrowCodecError(kInvalidPng);
        raw.resize(std::size_t(info.RowBytes) * info.Height);
        for (png_uint_32 y = 0; y < info.Height; ++y)
            rows[y] = raw.data() + std::size_t(y) * info.RowBytes;
    } else {
        decoded.Allocate(int(info.Width), int(info.Height), colour ? ifTrueColor : ifGray256);
        if (info.Channels != (colour ? 3 : 1) || info.RowBytes > decoded.Stride())
            ThrowCodecError(kInvalidPng);
        for (png_uint_32 y = 0; y < info.Height; ++y)
            rows[y] = decoded.ScanLine(int(y));
    }
    switch (ReadPngRows(&reader, rows.data(), info.Height)) {
    case prRead: break;
    case prFailed: ThrowCodecError(kInvalidPng);
    case prCancelled: throw ECancelled();
    }
    if (info.KeepsAlpha) {
        if (!SplitAlphaRows(raw, info, decoded) && !KeepOpaqueRows(info, colour, decoded))
            return false;
    } else if (info.Indexed && !(keepAlpha && BuildIndexedAlpha(info, raw, decoded))) {
        BuildIndexed(info, raw, decoded);
    }
    if (info.HasPpm)
        decoded.SetPpm(int(std::min<png_uint_32>(info.PpmX, INT_MAX)), int(std::min<png_uint_32>(info.PpmY, INT_MAX)));
    else
        decoded.SetPpm(0, 0);
    std::swap(image, decoded);
    return true;
}

void ReadPng(const QByteArray &bytes, TRasterImage &image)
{
    if (!ReadPngAs(bytes, image, true))
        ReadPngAs(bytes, image, false);
}

// ---- writing ----

struct TPngWriter {
    png_structp Png = nullptr;
    png_infop Info = nullptr;
    char Message[200] = {};
    bool SettingIcc = false; // an error now is libpng refusing the profile
    bool IccRefused = false; // libpng dropped the profile without an error
    ~TPngWriter() { png_destroy_write_struct(&Png, &Info); }
};

struct TPngTarget {
    std::vector<png_byte> *Out;
};

bool AppendBytes(std::vector<png_byte> &out, const png_byte *data, std::size_t count) noexcept
{
    try {
        out.insert(out.end(), data, data + count);
        return true;
    } catch (...) {
        return false;
    }
}

void PngWrite(png_structp png, png_bytep data, std::size_t count)
{
    auto *target = static_cast<TPngTarget *>(png_get_io_ptr(png));
    if (!AppendBytes(*target->Out, data, count))
        png_error(png, "Out of memory");
}

void PngFlush(png_structp) {}

struct TPngLayout {
    png_uint_32 Width;
    png_uint_32 Height;
    int BitDepth;
    int ColorType;
    png_color Palette[256];
    int PaletteSize;
    png_uint_32 PpmX;
    png_uint_32 PpmY;
    int Level;
    bool Interlace;
    const png_byte *Icc; // null for none
    png_uint_32 IccSize;
};

// Signature, header and the chunks before the image data, by libpng (which
// checks them: a colour profile that cannot describe the samples is refused).
bool WritePngHeader(TPngWriter *writer, TPngTarget *target, const TPngLayout *layout)
{
    png_structp png = writer->Png;
    png_infop info = writer->Info;
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_write_fn(png, target, PngWrite, PngFlush);
    png_set_IHDR(png, info, layout->Width, layout->Height, layout->BitDepth, layout->ColorType,
                 layout->Interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (layout->ColorType == PNG_COLOR_TYPE_PALETTE)
        png_set_PLTE(png, info, layout->Palette, layout->PaletteSize);
    png_set_gAMA_fixed(png, info, kWrittenGamma);
    png_set_pHYs(png, info, layout->PpmX, layout->PpmY, PNG_RESOLUTION_METER);
    if (layout->Icc != nullptr) {
        writer->SettingIcc = true;
        png_set_iCCP(png, info, "ICC profile", PNG_COMPRESSION_TYPE_BASE, layout->Icc, layout->IccSize);
        writer->SettingIcc = false;
        writer->IccRefused = png_get_valid(png, info, PNG_INFO_iCCP) == 0;
    }
    png_write_info(png, info);
    return true;
}

// The highest palette index any pixel of a palette-format image holds.
unsigned HighestIndex(const TRasterImage &image)
{
    unsigned highest = 0;
    const bool bytes = BitsPerPixel(image.PixelFormat()) == 8;
    for (int y = 0; y < image.Height(); ++y) {
        if (bytes) {
            const std::uint8_t *row = image.ScanLine(y);
            highest = std::max<unsigned>(highest, *std::max_element(row, row + image.Width()));
        } else {
            for (int x = 0; x < image.Width(); ++x)
                highest = std::max(highest, image.GetIndex(x, y));
        }
    }
    return highest;
}

bool IsGreyRamp(const std::vector<TPixelRGB> &palette, unsigned size)
{
    if (palette.size() != size)
        return false;
    const unsigned step = 255 / (size - 1);
    for (unsigned i = 0; i < size; ++i)
        if (palette[i] != PackRGB(i * step, i * step, i * step))
            return false;
    return true;
}

} // namespace

void DecodePng(const QByteArray &bytes, TRasterImage &image)
{
    ReadPng(bytes, image);
}

void LoadPngFile(const QString &path, TRasterImage &image)
{
    ReadPng(ReadCodecFile(path), image);
}

void SavePngFile(const TRasterImage &image, const QString &path)
{
    TPngSaveOptions options;
    options.Level = kCompressionLevel;
    SavePngFile(image, path, options);
}

void SavePngFile(const TRasterImage &image, const QString &path, const TPngSaveOptions &options)
{
    const TEncodedImage encoded = EncodePng(image, options);
    WriteCodecFile(path, encoded.Bytes.data(), encoded.Bytes.size());
}

TEncodedImage EncodePng(const TRasterImage &image, const TPngSaveOptions &options)
{
    TPngLayout layout = {};
    layout.Level = std::clamp(options.Level, 0, 9);
    layout.Interlace = options.Interlace;
    if (!options.IccProfile.isEmpty()) {
        layout.Icc = reinterpret_cast<const png_byte *>(options.IccProfile.constData());
        layout.IccSize = png_uint_32(options.IccProfile.size());
    }
    layout.Width = png_uint_32(image.Width());
    layout.Height = png_uint_32(image.Height());
    const TPixelFormat format = image.PixelFormat();
    const int bits = BitsPerPixel(format);
    layout.BitDepth = format == ifTrueColor ? 8 : bits;
    const bool alpha = format == ifTrueColor && image.HasAlpha();
    if (format == ifTrueColor) {
        layout.ColorType = alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
    } else {
        // The grey formats are written as grey samples when their palette is
        // the plain ramp (index = level). Any other palette (a two-colour
        // bitmap, greys changed by a loader) is written as a palette so no
        // colour changes on the way out.
        const bool greyFormat = format == ifBlackWhite || format == ifGray16 || format == ifGray256;
        if (greyFormat && IsGreyRamp(image.Palette(), 1u << bits)) {
            layout.ColorType = PNG_COLOR_TYPE_GRAY;
        } else {
            layout.ColorType = PNG_COLOR_TYPE_PALETTE;
            const std::size_t count = std::min(image.Palette().size(), std::size_t(1) << bits);
            for (std::size_t i = 0; i < count; ++i) {
                const TPixelRGB c = image.Palette()[i];
                layout.Palette[i] = png_color{png_byte(RedOf(c)), png_byte(GreenOf(c)), png_byte(BlueOf(c))};
            }
            // Indices beyond a short palette read as black in the image; the
            // palette is padded with black up to the highest index used, as a
            // PNG must cover every index it holds. PLTE needs one entry at least.
            const std::size_t used = std::size_t(HighestIndex(image)) + 1;
            for (std::size_t i = count; i < used; ++i)
                layout.Palette[i] = png_color{0, 0, 0};
            layout.PaletteSize = std::max<int>(1, int(std::max(count, used)));
        }
    }
    // Whole dots per inch turned back into pixels per metre.
    layout.PpmX = png_uint_32(std::max(0.0, std::nearbyint(image.DpiX() / 0.0254)));
    layout.PpmY = png_uint_32(std::max(0.0, std::nearbyint(image.DpiY() / 0.0254)));

    TEncodedImage encoded;
    std::vector<png_byte> &out = encoded.Bytes;
    // A profile libpng refuses (one that does not describe the samples, or
    // is damaged) is left out, and the header written again without it.
    for (;;) {
        TPngWriter writer;
        writer.Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, writer.Message, PngError, PngWarning);
        if (writer.Png == nullptr)
            throw std::bad_alloc();
        writer.Info = png_create_info_struct(writer.Png);
        if (writer.Info == nullptr)
            throw std::bad_alloc();
        out.clear();
        TPngTarget target{&out};
        const bool written = WritePngHeader(&writer, &target, &layout);
        if (layout.Icc != nullptr && (writer.IccRefused || (!written && writer.SettingIcc))) {
            layout.Icc = nullptr;
            layout.IccSize = 0;
            encoded.IccLeftOut = true;
            continue;
        }
        if (!written)
            throw EBrimzel(QString::fromLocal8Bit(writer.Message));
        break;
    }
    // The image data and the end, by us: the rows are filtered the way libpng
    // filters them, and deflated by a faster compressor than libpng's zlib.
    TPngDataLayout data;
    data.BitDepth = layout.BitDepth;
    data.Rgb = format == ifTrueColor;
    data.Alpha = alpha;
    data.Adaptive = layout.ColorType != PNG_COLOR_TYPE_PALETTE && layout.BitDepth >= 8;
    data.Interlace = layout.Interlace;
    data.Level = layout.Level;
    // Memory running out here goes on as std::bad_alloc, which the run
    // words with the file it happened to.
    AppendPngImageData(out, image, data);
    AppendPngChunk(out, "IEND", nullptr, 0);
    return encoded;
}

namespace {
const char *const kPngExtensions[] = {".png", nullptr};
bool IsPngHead(const std::uint8_t *head, std::size_t size)
{
    static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return size >= 8 && std::equal(kSignature, kSignature + 8, head);
}
void SavePngClassic(const TRasterImage &image, const QString &path) { SavePngFile(image, path); }
} // namespace

const TImageCodec kPngCodec = {"PNG", IsPngHead, kPngExtensions, true, LoadPngFile, DecodePng,
                               SavePngClassic, TCodecHolds{true, true, true, 16}};
