// SPDX-License-Identifier: GPL-3.0-or-later
// The camera raw reader's work through libraw (RawCodec.h); the format's
// row in the codec table is RawCodec.cpp.
#include "imaging/RawCodec.h"

#include "common/Error.h"
#include "common/FileNames.h"
#include "imaging/CancelCheck.h"
#include "imaging/CodecSupport.h"
#include "imaging/Codecs.h"
#include "imaging/DecodeBudget.h"
#include "imaging/Orientation.h"

#include <libraw/libraw.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <new>

// libraw keeps the sensor data (two bytes a photosite for a colour filter
// array, eight for other sensors) and its working image of four 16-bit
// channels a pixel, and we keep the 8-bit result beside them: about 13 bytes
// a pixel for a usual camera, all asked of the decoders' budget before libraw
// allocates any of it.

namespace {

struct TRawFree {
    void operator()(LibRaw *raw) const { delete raw; }
};

// libraw asks between its stages whether to go on.
int RawProgress(void *, enum LibRaw_progress, int, int) { return CancelPending() ? 1 : 0; }

// The user's text for libraw's error codes.
[[noreturn]] void Fail(int code, int width, int height)
{
    switch (code) {
    case LIBRAW_CANCELLED_BY_CALLBACK:
        ThrowIfCancelled();
        break;
    case LIBRAW_FILE_UNSUPPORTED:
        ThrowCodecError("msgRawFormatNotSupported");
    case LIBRAW_IO_ERROR:
        ThrowCodecError("msgRawFileTruncated");
    case LIBRAW_UNSUFFICIENT_MEMORY:
    case LIBRAW_TOO_BIG:
    case LIBRAW_MEMPOOL_OVERFLOW:
        if (width > 0 && height > 0)
            CheckImageBytes(width, height, ~std::uint64_t(0));
        throw std::bad_alloc();
    case LIBRAW_DATA_ERROR:
        break;
    default:
        throw EBrimzel(CodecText("msgNotAValidRawFile") + QStringLiteral(" (") + QString::fromLatin1(libraw_strerror(code))
                       + QLatin1Char(')'));
    }
    ThrowCodecError("msgNotAValidRawFile");
}

// libraw's flip (0, 3, 5, 6) as the EXIF orientation that turns the stored
// picture upright.
int FlipOrientation(int flip)
{
    switch (flip) {
    case 3: return 3;
    case 5: return 8;
    case 6: return 6;
    default: return 1;
    }
}

// Whether the levels and the white balance leave libraw's scaling to 16 bits
// in range: a white level well above the black level, and channel
// multipliers whose spread is small beside that range (a camera's differ by
// a factor of a few; files that claim thousands make the scaling overflow).
bool PlausibleLevels(const libraw_colordata_t &color)
{
    const unsigned black = color.black + *std::max_element(color.cblack, color.cblack + 4);
    if (color.maximum <= black || color.maximum - black < 32)
        return false;
    // The multipliers libraw takes: the camera's, else the daylight ones.
    const bool camera = color.cam_mul[0] > 0.00001f && color.cam_mul[2] > 0.00001f;
    const float *given = camera ? color.cam_mul : color.pre_mul;
    float mul[4] = {given[0], given[1] == 0 ? 1.0f : given[1], given[2], given[3]};
    if (mul[3] == 0)
        mul[3] = mul[1];
    float low = mul[0], high = mul[0];
    for (const float m : mul) {
        if (!(m > 0) || !std::isfinite(m))
            return false;
        low = std::min(low, m);
        high = std::max(high, m);
    }
    return low > 0 && double(high) / low * 4 <= double(color.maximum - black);
}

// The embedded JPEG preview, upright, or false when there is none, it cannot
// be read, or the caller finds it too small.
bool ReadPreview(LibRaw &raw, int fullWidth, int fullHeight, const TRawReadOptions &options, TRasterImage &image)
{
    const libraw_thumbnail_t &thumb = raw.imgdata.thumbnail;
    const int flip = raw.imgdata.sizes.flip;
    const bool across = (flip & 4) != 0;
    const auto fits = [&](int width, int height) {
        return width > 0 && height > 0
            && options.UsePreview(fullWidth, fullHeight, across ? height : width, across ? width : height);
    };
    // The header's size of the preview first, so a small one is not even read.
    if (!fits(thumb.twidth, thumb.theight) || raw.unpack_thumb() != LIBRAW_SUCCESS)
        return false;
    if (thumb.tformat != LIBRAW_THUMBNAIL_JPEG || thumb.thumb == nullptr || thumb.tlength == 0)
        return false;
    TRasterImage preview;
    try {
        DecodeJpeg(QByteArray::fromRawData(thumb.thumb, int(std::min<unsigned>(thumb.tlength, 0x7FFFFFFF))), preview);
    } catch (const EBrimzel &) {
        return false; // the sensor data may still be whole
    }
    if (!fits(preview.Width(), preview.Height()))
        return false;
    preview.ConvertToTrueColor();
    ApplyExifOrientation(preview, FlipOrientation(flip));
    image = std::move(preview);
    return true;
}

using TRawHolder = std::unique_ptr<LibRaw, TRawFree>;

TRawHolder NewRaw()
{
    TRawHolder raw(new LibRaw(LIBRAW_OPIONS_NO_MEMERR_CALLBACK | LIBRAW_OPIONS_NO_DATAERR_CALLBACK));
    raw->set_progress_handler(RawProgress, nullptr);
    // libraw's own cap on one allocation follows the decoders' budget.
    raw->imgdata.params.max_raw_memory_mb =
        unsigned(std::clamp<std::uint64_t>(DecodeBudgetBytes() >> 20, 1, LIBRAW_MAX_ALLOC_MB_DEFAULT));
    return raw;
}

// The picture of an opened raw file (`code`: what opening it gave). `bytes`
// gives the whole file, for a TIFF picture that is no camera's.
TRawPicture Develop(TRawHolder raw, int code, const std::function<QByteArray()> &bytes, TRasterImage &image,
                    const TRawReadOptions &options)
{
    if (code != LIBRAW_SUCCESS) {
        if (code == LIBRAW_FILE_UNSUPPORTED) {
            // Not a camera's: perhaps a plain TIFF picture under a raw name.
            // When it is none either, libraw's verdict is the one to tell.
            raw.reset();
            const QByteArray file = bytes();
            if (IsTiffSignature(reinterpret_cast<const std::uint8_t *>(file.constData()), std::size_t(file.size()))) {
                try {
                    DecodeTiff(file, image);
                    return rpFull;
                } catch (const EBrimzel &) {
                }
            }
        }
        Fail(code, 0, 0);
    }
    libraw_output_params_t &params = raw->imgdata.params;

    const libraw_image_sizes_t &sizes = raw->imgdata.sizes;
    const bool across = (sizes.flip & 4) != 0;
    const int width = across ? sizes.height : sizes.width;
    const int height = across ? sizes.width : sizes.height;
    if (width <= 0 || height <= 0)
        ThrowCodecError("msgNotAValidRawFile");

    if (options.UsePreview && ReadPreview(*raw, width, height, options, image))
        return rpPreview;

    // Everything libraw and we hold at once, asked before any of it exists.
    TDecodeRequest request;
    request.Width = width;
    request.Height = height;
    const std::uint64_t photosites = std::uint64_t(sizes.raw_width) * sizes.raw_height;
    const std::uint64_t working = std::uint64_t(sizes.iwidth) * sizes.iheight * 8;
    const std::uint64_t result = std::uint64_t(RowBytes(width, ifTrueColor)) * std::uint64_t(height);
    request.Bytes = photosites * (raw->imgdata.idata.filters ? 2 : 8) + working + result;
    const TDecodeReservation reservation = AdmitDecode(request, CodecText("msgRawFileTruncated"));

    code = raw->unpack();
    if (code != LIBRAW_SUCCESS)
        Fail(code, width, height);
    // Data that did not decode (libraw fills it in and counts it) is a
    // damaged file, not a picture to resize.
    if (raw->error_count() > 0)
        ThrowCodecError("msgNotAValidRawFile");
    if (!PlausibleLevels(raw->imgdata.color))
        ThrowCodecError("msgNotAValidRawFile");

    // The camera's white balance, sRGB primaries and the sRGB tone curve,
    // 8 bits; libraw's default demosaic and brightness.
    params.use_camera_wb = 1;
    params.output_color = 1;
    params.output_bps = 8;
    params.gamm[0] = 1.0 / 2.4;
    params.gamm[1] = 12.92;
    code = raw->dcraw_process();
    if (code != LIBRAW_SUCCESS)
        Fail(code, width, height);

    int outWidth = 0, outHeight = 0, colors = 0, bps = 0;
    raw->get_mem_image_format(&outWidth, &outHeight, &colors, &bps);
    if (outWidth <= 0 || outHeight <= 0 || bps != 8 || (colors != 1 && colors != 3))
        ThrowCodecError("msgNotAValidRawFile");
    TRasterImage decoded;
    decoded.Allocate(outWidth, outHeight, colors == 3 ? ifTrueColor : ifGray256, piNone);
    // libraw writes the rows upright, blue first, at our stride.
    code = raw->copy_mem_image(decoded.ScanLine(0), int(decoded.Stride()), 1);
    if (code != LIBRAW_SUCCESS)
        Fail(code, outWidth, outHeight);
    if (colors == 1)
        decoded.ConvertToTrueColor();
    raw.reset();
    image = std::move(decoded);
    return rpFull;
}

} // namespace

TRawPicture DecodeRaw(const QByteArray &bytes, TRasterImage &image, const TRawReadOptions &options)
{
    TRawHolder raw = NewRaw();
    const int code = raw->open_buffer(const_cast<char *>(bytes.constData()), std::size_t(bytes.size()));
    return Develop(std::move(raw), code, [&] { return bytes; }, image, options);
}

TRawPicture LoadRawFile(const QString &path, TRasterImage &image, const TRawReadOptions &options)
{
    // libraw reads the file itself, as it needs it, rather than a copy of the
    // whole file beside its buffers; a file that cannot be read gives the
    // codecs' own error first.
    (void)ReadCodecFileHead(path, 1);
    TRawHolder raw = NewRaw();
    const int code = raw->open_file(EncodeFileName(path).constData());
    return Develop(std::move(raw), code, [&] { return ReadCodecFile(path); }, image, options);
}

