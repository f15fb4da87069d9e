// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/Codecs.h"

#include "common/Error.h"
#include "common/FileNames.h"
#include "imaging/CodecSupport.h"
#include "imaging/DecodeBudget.h"
#include "imaging/CodecTable.h"

#include <tiffio.h>

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

// TIFF pictures go through libtiff's RGBA interface, which handles every
// photometric interpretation and compression the library knows; a file of
// several pages gives its first. libtiff reads from and writes to memory
// here, and its messages are captured per file instead of being printed.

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

    // Unassociated alpha is read as if it were associated, which keeps the
    // stored colours as they are instead of multiplying them by their alpha
    // (and losing precision that dividing again cannot give back).
    std::uint16_t extraCount = 0;
    std::uint16_t *extraKinds = nullptr;
    bool straight = false;
    if (TIFFGetField(holder.Tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extraKinds) && extraCount > 0
        && extraKinds[0] == EXTRASAMPLE_UNASSALPHA) {
        std::vector<std::uint16_t> kinds(extraKinds, extraKinds + extraCount);
        kinds[0] = EXTRASAMPLE_ASSOCALPHA;
        straight = TIFFSetField(holder.Tiff, TIFFTAG_EXTRASAMPLES, extraCount, kinds.data()) == 1;
    }

    TRasterImage decoded;
    decoded.Allocate(int(width), int(height), ifTrueColor, piNone);
    std::vector<std::uint32_t> raster;
    try {
        raster.resize(std::size_t(pixels));
    } catch (const std::bad_alloc &) {
        CheckImageBytes(int(width), int(height), ~std::uint64_t(0));
    }
    char reason[1024] = "";
    TIFFRGBAImage rgba;
    if (!TIFFRGBAImageOK(holder.Tiff, reason) || !TIFFRGBAImageBegin(&rgba, holder.Tiff, 0, reason)) {
        if (source.Message[0] == '\0')
            std::snprintf(source.Message, sizeof source.Message, "%s", reason);
        Fail(source);
    }
    rgba.req_orientation = ORIENTATION_TOPLEFT;
    const bool alpha = rgba.alpha != 0;
    const int read = TIFFRGBAImageGet(&rgba, raster.data(), width, height);
    TIFFRGBAImageEnd(&rgba);
    if (!read)
        Fail(source);

    // The first page's colours, straight, and its alpha in the plane. Colours
    // that libtiff hands back multiplied by their alpha are divided again.
    const bool multiplied = alpha && !straight;
    if (alpha)
        decoded.AllocateAlpha();
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint32_t *src = raster.data() + std::size_t(y) * width;
        std::uint8_t *dst = decoded.ScanLine(int(y));
        std::uint8_t *plane = alpha ? decoded.AlphaLine(int(y)) : nullptr;
        for (std::uint32_t x = 0; x < width; ++x, dst += 3) {
            unsigned r = TIFFGetR(src[x]), g = TIFFGetG(src[x]), b = TIFFGetB(src[x]);
            if (plane) {
                const unsigned a = TIFFGetA(src[x]);
                plane[x] = std::uint8_t(a);
                if (multiplied && a < 255) {
                    const auto divide = [a](unsigned c) { return a == 0 ? 0u : std::min(255u, (c * 255 + a / 2) / a); };
                    r = divide(r);
                    g = divide(g);
                    b = divide(b);
                }
            }
            dst[0] = std::uint8_t(b);
            dst[1] = std::uint8_t(g);
            dst[2] = std::uint8_t(r);
        }
    }
    decoded.DropOpaqueAlpha();
    // The resolution, kept as outputs keep a source's.
    float xres = 0, yres = 0;
    std::uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(holder.Tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
    if ((unit == RESUNIT_INCH || unit == RESUNIT_CENTIMETER) && TIFFGetField(holder.Tiff, TIFFTAG_XRESOLUTION, &xres)
        && TIFFGetField(holder.Tiff, TIFFTAG_YRESOLUTION, &yres) && xres > 0 && yres > 0 && xres < 1e6f && yres < 1e6f) {
        const double perMetre = unit == RESUNIT_INCH ? 100 / 2.54 : 100;
        decoded.SetPpm(int(std::lround(xres * perMetre)), int(std::lround(yres * perMetre)));
    }
    std::swap(image, decoded);
}

bool ReadTiffMetadata(const QByteArray &bytes, QByteArray &icc, QByteArray &xmp)
{
    TTiffSource source{reinterpret_cast<const std::uint8_t *>(bytes.constData()), toff_t(bytes.size()), 0, {}};
    TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
    if (options == nullptr)
        return false;
    TIFFOpenOptionsSetErrorHandlerExtR(options, TiffError, &source);
    TIFFOpenOptionsSetWarningHandlerExtR(options, TiffWarning, &source);
    TTiffHolder holder;
    holder.Tiff = TIFFClientOpenExt(kTiffName, "rm", &source, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize,
                                    nullptr, nullptr, options);
    TIFFOpenOptionsFree(options);
    if (holder.Tiff == nullptr)
        return false;
    const auto take = [&](ttag_t tag, QByteArray &out) {
        std::uint32_t size = 0;
        const void *data = nullptr;
        if (TIFFGetField(holder.Tiff, tag, &size, &data) && data != nullptr && size > 0 && size <= (16u << 20))
            out = QByteArray(static_cast<const char *>(data), qsizetype(size));
    };
    take(TIFFTAG_ICCPROFILE, icc);
    take(TIFFTAG_XMLPACKET, xmp);
    return true;
}

bool TiffPixelSize(const QString &path, int &width, int &height)
{
    TTiffSource quiet{nullptr, 0, 0, {}};
    TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
    if (options == nullptr)
        return false;
    TIFFOpenOptionsSetErrorHandlerExtR(options, TiffError, &quiet);
    TIFFOpenOptionsSetWarningHandlerExtR(options, TiffWarning, &quiet);
    TTiffHolder holder;
    holder.Tiff = TIFFOpenExt(EncodeFileName(path).constData(), "rm", options);
    TIFFOpenOptionsFree(options);
    std::uint32_t w = 0, h = 0;
    if (holder.Tiff == nullptr || !TIFFGetField(holder.Tiff, TIFFTAG_IMAGEWIDTH, &w)
        || !TIFFGetField(holder.Tiff, TIFFTAG_IMAGELENGTH, &h) || w == 0 || h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF)
        return false;
    width = int(w);
    height = int(h);
    return true;
}

void LoadTiffFile(const QString &path, TRasterImage &image)
{
    DecodeTiff(ReadCodecFile(path), image);
}

namespace {

// The file being written, in memory; libtiff may read back what it wrote
// (directories) and seek anywhere in it.
struct TTiffSink {
    std::vector<std::uint8_t> Data;
    toff_t Pos = 0;
    char Message[256] = {};
};

tmsize_t SinkRead(thandle_t handle, void *buffer, tmsize_t count)
{
    auto *sink = static_cast<TTiffSink *>(handle);
    if (count <= 0 || sink->Pos >= sink->Data.size())
        return 0;
    const std::size_t n = std::min<std::size_t>(std::size_t(count), std::size_t(sink->Data.size() - sink->Pos));
    std::memcpy(buffer, sink->Data.data() + sink->Pos, n);
    sink->Pos += n;
    return tmsize_t(n);
}

tmsize_t SinkWrite(thandle_t handle, void *buffer, tmsize_t count)
{
    auto *sink = static_cast<TTiffSink *>(handle);
    if (count <= 0)
        return 0;
    const std::size_t end = std::size_t(sink->Pos) + std::size_t(count);
    if (end > sink->Data.size())
        sink->Data.resize(end);
    std::memcpy(sink->Data.data() + sink->Pos, buffer, std::size_t(count));
    sink->Pos = end;
    return count;
}

toff_t SinkSeek(thandle_t handle, toff_t offset, int whence)
{
    auto *sink = static_cast<TTiffSink *>(handle);
    const toff_t base = whence == SEEK_CUR ? sink->Pos : whence == SEEK_END ? toff_t(sink->Data.size()) : 0;
    sink->Pos = base + offset;
    return sink->Pos;
}

toff_t SinkSize(thandle_t handle) { return toff_t(static_cast<TTiffSink *>(handle)->Data.size()); }

int SinkError(TIFF *, void *userData, const char *, const char *format, va_list args)
{
    auto *sink = static_cast<TTiffSink *>(userData);
    if (sink->Message[0] == '\0')
        std::vsnprintf(sink->Message, sizeof(sink->Message), format, args);
    return 1;
}

[[noreturn]] void FailWrite(const TTiffSink &sink)
{
    QString text = QString::fromLocal8Bit(sink.Message);
    const QString prefix = QLatin1String(kTiffName) + QStringLiteral(": ");
    if (text.startsWith(prefix))
        text.remove(0, prefix.size());
    if (text.isEmpty())
        text = CodecText("msgTIFFInvalidData");
    throw EBrimzel(text);
}

// A grey image whose palette is the plain ramp is written as grey samples.
bool IsPlainGrey(const TRasterImage &image)
{
    if (image.PixelFormat() != ifGray256)
        return false;
    const std::vector<TPixelRGB> &palette = image.Palette();
    for (std::size_t i = 0; i < palette.size(); ++i)
        if (palette[i] != PackRGB(unsigned(i), unsigned(i), unsigned(i)))
            return false;
    return palette.size() == 256;
}

} // namespace

TEncodedImage EncodeTiff(const TRasterImage &image, const TTiffSaveOptions &options)
{
    if (image.IsEmpty())
        ThrowCodecError("msgTIFFInvalidData");
    TTiffSink sink;
    TIFFOpenOptions *openOptions = TIFFOpenOptionsAlloc();
    if (openOptions == nullptr)
        throw std::bad_alloc();
    TIFFOpenOptionsSetErrorHandlerExtR(openOptions, SinkError, &sink);
    TIFFOpenOptionsSetWarningHandlerExtR(openOptions, TiffWarning, &sink);
    TTiffHolder holder;
    holder.Tiff = TIFFClientOpenExt(kTiffName, "wm", &sink, SinkRead, SinkWrite, SinkSeek, TiffClose, SinkSize,
                                    nullptr, nullptr, openOptions);
    TIFFOpenOptionsFree(openOptions);
    if (holder.Tiff == nullptr)
        FailWrite(sink);
    TIFF *tif = holder.Tiff;

    const int width = image.Width();
    const int height = image.Height();
    const bool grey = IsPlainGrey(image);
    const bool alpha = !grey && image.PixelFormat() == ifTrueColor && image.HasAlpha();
    const std::uint16_t samples = grey ? 1 : alpha ? 4 : 3;
    std::uint16_t compression = COMPRESSION_ADOBE_DEFLATE;
    if (options.Compression == tcLzw)
        compression = COMPRESSION_LZW;
    else if (options.Compression == tcNone)
        compression = COMPRESSION_NONE;
    bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, std::uint32_t(width))
        && TIFFSetField(tif, TIFFTAG_IMAGELENGTH, std::uint32_t(height))
        && TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, std::uint16_t(8))
        && TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples)
        && TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, std::uint16_t(grey ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB))
        && TIFFSetField(tif, TIFFTAG_PLANARCONFIG, std::uint16_t(PLANARCONFIG_CONTIG))
        && TIFFSetField(tif, TIFFTAG_ORIENTATION, std::uint16_t(ORIENTATION_TOPLEFT))
        && TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    if (ok && alpha) {
        const std::uint16_t kind = EXTRASAMPLE_UNASSALPHA;
        ok = TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, std::uint16_t(1), &kind);
    }
    // Each sample as its difference from the pixel before: photographs then
    // take a tenth less room with deflate, a fifth less with LZW. libtiff's
    // strips of about 8 KB keep deflate quick (taller ones gain 5% for twice
    // the time).
    if (ok && compression != COMPRESSION_NONE)
        ok = TIFFSetField(tif, TIFFTAG_PREDICTOR, std::uint16_t(PREDICTOR_HORIZONTAL));
    if (ok)
        ok = TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    if (ok && image.PpmX() > 0 && image.PpmY() > 0)
        ok = TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, std::uint16_t(RESUNIT_CENTIMETER))
            && TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(image.PpmX()) / 100.0f)
            && TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(image.PpmY()) / 100.0f);
    if (ok && !options.IccProfile.isEmpty())
        ok = TIFFSetField(tif, TIFFTAG_ICCPROFILE, std::uint32_t(options.IccProfile.size()),
                          options.IccProfile.constData());
    if (!ok)
        FailWrite(sink);

    std::vector<std::uint8_t> row(std::size_t(width) * samples);
    for (int y = 0; y < height; ++y) {
        if (grey) {
            std::memcpy(row.data(), image.ScanLine(y), std::size_t(width));
        } else if (image.PixelFormat() == ifTrueColor) {
            const std::uint8_t *in = image.ScanLine(y);
            const std::uint8_t *a = alpha ? image.AlphaLine(y) : nullptr;
            std::uint8_t *out = row.data();
            for (int x = 0; x < width; ++x, in += 3, out += samples) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
                if (a)
                    out[3] = a[x];
            }
        } else {
            std::uint8_t *out = row.data();
            for (int x = 0; x < width; ++x, out += 3) {
                const TPixelRGB c = image.GetPixel(x, y);
                out[0] = std::uint8_t(RedOf(c));
                out[1] = std::uint8_t(GreenOf(c));
                out[2] = std::uint8_t(BlueOf(c));
            }
        }
        if (TIFFWriteScanline(tif, row.data(), std::uint32_t(y), 0) != 1)
            FailWrite(sink);
    }
    if (!TIFFWriteDirectory(tif))
        FailWrite(sink);
    TIFFClose(tif);
    holder.Tiff = nullptr;
    TEncodedImage encoded;
    encoded.Bytes = std::move(sink.Data);
    return encoded;
}

void SaveTiffFile(const TRasterImage &image, const QString &path, const TTiffSaveOptions &options)
{
    const TEncodedImage encoded = EncodeTiff(image, options);
    WriteCodecFile(path, encoded.Bytes.data(), encoded.Bytes.size());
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
void SaveTiffDefault(const TRasterImage &image, const QString &path) { SaveTiffFile(image, path, TTiffSaveOptions{}); }
} // namespace

const TImageCodec kTiffCodec = {"TIFF", IsTiffHead, kTiffExtensions, true, LoadTiffFile, DecodeTiff,
                                SaveTiffDefault, TCodecHolds{true, true, true, 16}};
