// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/Codecs.h"

#include "common/Error.h"
#include "imaging/CodecSupport.h"
#include "imaging/CodecTable.h"
#include "imaging/DecodeBudget.h"

#include <QString>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>
#include <memory>
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

namespace {

// Reads and writes WebP through libwebp, converting between its buffers and TRasterImage. Decoding
// checks the header, has the size admitted, lets the animation decoder compose the first frame and
// copies that out. Encoding packs the image into tight rows, imports them into a WebPPicture,
// encodes to memory and, when a profile is given, wraps the result with the mux library. Failures
// leave as exceptions. The table entry at the end ties these functions together as one codec.
[[noreturn]] void ThrowInvalid() { ThrowCodecError("msgNotAValidWebpFile"); }

struct TAnimDecoderFree {
    void operator()(WebPAnimDecoder *d) const { WebPAnimDecoderDelete(d); }
};

} // namespace

// The result is built in a local image and moved into `image` last, so a file that fails at any
// step leaves the caller's image as it was.
void DecodeWebp(const QByteArray &bytes, TRasterImage &image)
{
    // The animation decoder reads still files too and gives the first
    // frame of an animation as it shows on the canvas.
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size()), &features)
        != VP8_STATUS_OK)
        ThrowInvalid();
    // The header's canvas is sized up before anything is allocated: the
    // decoder holds two canvases of four bytes a pixel, and we hold the image
    // and its transparency plane.
    const auto canvasBytes = [](int w, int h) { return std::uint64_t(w) * std::uint64_t(h) * 4; };
    // Example: 100 x 50 pixels make a canvas of 20000 bytes, so the request is 40000 for the
    // decoder's two, 5000 for the alpha plane (one byte a pixel) and 50 colour rows. The
    // reservation is a named local, so it lasts until the function returns.
    const TDecodeReservation reservation = AdmitDecode(
        TDecodeRequest{features.width, features.height,
                       2 * canvasBytes(features.width, features.height) + canvasBytes(features.width, features.height) / 4
                           + std::uint64_t(RowBytes(std::max(features.width, 1), ifTrueColor)) * std::uint64_t(std::max(features.height, 0)),
                       std::uint64_t(bytes.size()), 0},
        CodecText("msgNotAValidWebpFile"));
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options))
        ThrowInvalid();
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    const WebPData data = {reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size())};
    std::unique_ptr<WebPAnimDecoder, TAnimDecoderFree> decoder(WebPAnimDecoderNew(&data, &options));
    if (!decoder)
        ThrowInvalid();
    WebPAnimInfo info;
    // The size admitted above came from the header; the decoder must report the same one, because
    // the copy loop strides through its buffer with these numbers.
    if (!WebPAnimDecoderGetInfo(decoder.get(), &info) || int(info.canvas_width) != features.width
        || int(info.canvas_height) != features.height)
        ThrowInvalid();
    const int width = features.width;
    const int height = features.height;
    std::uint8_t *rgba = nullptr;
    int timestamp = 0;
    // The frame stays the decoder's own memory, so it is copied below while `decoder` is alive.
    // Later frames are never asked for.
    if (!WebPAnimDecoderGetNext(decoder.get(), &rgba, &timestamp) || rgba == nullptr)
        ThrowInvalid();
    TRasterImage decoded(width, height, ifTrueColor);
    // The colours as stored, the alpha in the image's plane (dropped again
    // when every pixel is opaque).
    decoded.AllocateAlpha();
    for (int y = 0; y < height; ++y) {
        const std::uint8_t *in = rgba + std::size_t(y) * std::size_t(width) * 4;
        std::uint8_t *out = decoded.ScanLine(y);
        std::uint8_t *alpha = decoded.AlphaLine(y);
        for (int x = 0; x < width; ++x, in += 4, out += 3) {
            // The decoder gives red, green, blue, alpha and the image stores blue first: 10, 20,
            // 30, 40 becomes 30, 20, 10 with 40 in the plane.
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            alpha[x] = in[3];
        }
    }
    decoded.DropOpaqueAlpha();
    image = std::move(decoded);
}

// Parses the header only, so the first bytes of a file are enough; a prefix that is too short or
// not WebP gives false.
bool WebpPixelSize(const QByteArray &head, int &width, int &height)
{
    return WebPGetInfo(reinterpret_cast<const std::uint8_t *>(head.constData()), std::size_t(head.size()), &width,
                       &height)
        != 0;
}

void LoadWebpFile(const QString &path, TRasterImage &image)
{
    DecodeWebp(ReadCodecFile(path), image);
}

namespace {

struct TPictureFree {
    void operator()(WebPPicture *p) const { WebPPictureFree(p); }
};

// Rows of blue, green, red, alpha from a true-colour image with transparency.
std::vector<std::uint8_t> BgraRows(const TRasterImage &image)
{
    const int width = image.Width();
    std::vector<std::uint8_t> rows(std::size_t(width) * 4 * std::size_t(image.Height()));
    for (int y = 0; y < image.Height(); ++y) {
        std::uint8_t *out = rows.data() + std::size_t(y) * std::size_t(width) * 4;
        const std::uint8_t *in = image.ScanLine(y);
        const std::uint8_t *alpha = image.AlphaLine(y);
        for (int x = 0; x < width; ++x, in += 3, out += 4) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
            out[3] = alpha[x];
        }
    }
    return rows;
}

// Rows of blue, green, red for any pixel format.
std::vector<std::uint8_t> BgrRows(const TRasterImage &image)
{
    const int width = image.Width();
    std::vector<std::uint8_t> rows(std::size_t(width) * 3 * std::size_t(image.Height()));
    for (int y = 0; y < image.Height(); ++y) {
        std::uint8_t *out = rows.data() + std::size_t(y) * std::size_t(width) * 3;
        if (image.PixelFormat() == ifTrueColor) {
            std::memcpy(out, image.ScanLine(y), std::size_t(width) * 3);
            continue;
        }
        for (int x = 0; x < width; ++x, out += 3) {
            const TPixelRGB c = image.GetPixel(x, y);
            out[0] = std::uint8_t(BlueOf(c));
            out[1] = std::uint8_t(GreenOf(c));
            out[2] = std::uint8_t(RedOf(c));
        }
    }
    return rows;
}

} // namespace

TEncodedImage EncodeWebp(const TRasterImage &image, const TWebpSaveOptions &options)
{
    // WebP stores a side in 14 bits, so 16383 pixels pass and 16384 are refused before anything is
    // packed. That also keeps the int strides below in range: 16383 x 4 is 65532.
    if (image.IsEmpty() || image.Width() > WEBP_MAX_DIMENSION || image.Height() > WEBP_MAX_DIMENSION)
        ThrowCodecError("msgNotWritableAsWebp");
    WebPConfig config;
    if (!WebPConfigInit(&config))
        ThrowCodecError("msgNotAValidWebpFile");
    if (options.Lossless) {
        WebPConfigLosslessPreset(&config, 6);
        // Keeps the colour values under fully transparent pixels, which the encoder may otherwise
        // change to compress better.
        config.exact = 1;
    } else {
        config.quality = float(std::clamp(options.Quality, 1, 100));
        config.method = 4;
    }
    WebPPicture picture;
    if (!WebPPictureInit(&picture))
        ThrowCodecError("msgNotAValidWebpFile");
    std::unique_ptr<WebPPicture, TPictureFree> owner(&picture);
    // Set before the import, which looks at it to choose what to store: ARGB for lossless, YUV for
    // lossy. Importing first would send lossless pixels through a lossy conversion.
    picture.use_argb = options.Lossless ? 1 : 0;
    picture.width = image.Width();
    picture.height = image.Height();
    if (image.HasAlpha()) {
        const std::vector<std::uint8_t> bgra = BgraRows(image);
        if (!WebPPictureImportBGRA(&picture, bgra.data(), image.Width() * 4))
            throw std::bad_alloc();
    } else {
        const std::vector<std::uint8_t> bgr = BgrRows(image);
        if (!WebPPictureImportBGR(&picture, bgr.data(), image.Width() * 3))
            throw std::bad_alloc();
    }
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    // Declared after `writer`, so it is destroyed first and frees the grown buffer also when an
    // exception leaves the function.
    struct TWriterFree {
        WebPMemoryWriter *W;
        ~TWriterFree() { WebPMemoryWriterClear(W); }
    } writerOwner{&writer};
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    if (!WebPEncode(&config, &picture)) {
        if (picture.error_code == VP8_ENC_ERROR_OUT_OF_MEMORY || picture.error_code == VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY)
            throw std::bad_alloc();
        ThrowCodecError("msgNotWritableAsWebp");
    }
    TEncodedImage encoded;
    if (options.IccProfile.isEmpty()) {
        encoded.Bytes.assign(writer.mem, writer.mem + writer.size);
        return encoded;
    }
    // The profile goes in an ICCP chunk beside the image data.
    const WebPData still = {writer.mem, writer.size};
    // Created without copying (the 0): the mux refers to writer.mem, so that buffer must outlive
    // it. Being declared after `writerOwner`, it is destroyed before the buffer is freed.
    struct TMuxFree {
        WebPMux *M;
        ~TMuxFree() { WebPMuxDelete(M); }
    } mux{WebPMuxCreate(&still, 0)};
    const WebPData icc = {reinterpret_cast<const std::uint8_t *>(options.IccProfile.constData()),
                          std::size_t(options.IccProfile.size())};
    WebPData assembled = {nullptr, 0};
    // Assembling allocates a new buffer, separate from the writer's, that is ours to clear. If a
    // step fails, the plain encoded file is returned with IccLeftOut set, so the picture is not
    // lost along with its profile.
    if (mux.M && WebPMuxSetChunk(mux.M, "ICCP", &icc, 0) == WEBP_MUX_OK
        && WebPMuxAssemble(mux.M, &assembled) == WEBP_MUX_OK) {
        encoded.Bytes.assign(assembled.bytes, assembled.bytes + assembled.size);
        WebPDataClear(&assembled);
    } else {
        encoded.Bytes.assign(writer.mem, writer.mem + writer.size);
        encoded.IccLeftOut = true;
    }
    return encoded;
}

void SaveWebpFile(const TRasterImage &image, const QString &path, const TWebpSaveOptions &options)
{
    const TEncodedImage encoded = EncodeWebp(image, options);
    WriteCodecFile(path, encoded.Bytes.data(), encoded.Bytes.size());
}

namespace {
const char *const kWebpExtensions[] = {".webp", nullptr};
// A RIFF container whose form type is WEBP.
bool IsWebpHead(const std::uint8_t *head, std::size_t size)
{
    // The length test comes first because the second compare reads up to byte 11.
    return size >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0;
}
void SaveWebpDefault(const TRasterImage &image, const QString &path) { SaveWebpFile(image, path, TWebpSaveOptions{}); }
} // namespace

const TImageCodec kWebpCodec = {"WebP", IsWebpHead, kWebpExtensions, true, LoadWebpFile, DecodeWebp,
                                SaveWebpDefault, TCodecHolds{true, true, true, 8}};
