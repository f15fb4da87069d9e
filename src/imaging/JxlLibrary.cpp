// SPDX-License-Identifier: GPL-3.0-or-later
// JPEG XL's reading and writing through libjxl (JxlLibrary.h); the format's
// row in the codec table is JxlCodec.cpp.
#include "imaging/JxlLibrary.h"

#include "common/Error.h"
#include "imaging/CodecSupport.h"
#include "imaging/DecodeBudget.h"
#include "imaging/JxlContainer.h"

#include <QString>

#include <jxl/decode.h>
#include <jxl/decode_cxx.h>
#include <jxl/encode.h>
#include <jxl/encode_cxx.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

// JPEG XL through libjxl, one thread per image (the run already keeps every
// core busy with one image each). The decoder turns the picture upright
// itself, as the format's header orientation asks, and gives 8-bit samples
// whatever the file's depth.

namespace {

// Decodes and encodes JPEG XL in memory, with thin wrappers for files, and reads a file's profile,
// EXIF and XMP in a pass of its own that decodes no pixels. Each job makes its own libjxl coder,
// and nothing is shared between calls. The decoding jobs set the subscriptions, the input and its
// end first, then react to the events libjxl reports. Encoding is likewise tied to an order: basic
// info, colour, frame settings, samples, end of input, output. Pixel failures are thrown, whereas
// the size and metadata readers answer false.
[[noreturn]] void ThrowInvalid() { ThrowCodecError("msgNotAValidJxlFile"); }

const std::uint8_t *Data(const QByteArray &bytes) { return reinterpret_cast<const std::uint8_t *>(bytes.constData()); }

// A plain sRGB image (colour or grey) needs no profile: a caller given one
// would convert or embed for nothing.
bool IsPlainSrgb(const JxlColorEncoding &c)
{
    // Grey has no primaries to compare, so white point and transfer curve settle it; colour must
    // match on primaries too.
    return (c.color_space == JXL_COLOR_SPACE_RGB || c.color_space == JXL_COLOR_SPACE_GRAY)
        && c.white_point == JXL_WHITE_POINT_D65 && c.transfer_function == JXL_TRANSFER_FUNCTION_SRGB
        && (c.color_space == JXL_COLOR_SPACE_GRAY || c.primaries == JXL_PRIMARIES_SRGB);
}

} // namespace

void DecodeJxl(const QByteArray &bytes, TRasterImage &image)
{
    JxlDecoderPtr decoder = JxlDecoderMake(nullptr);
    if (!decoder)
        throw std::bad_alloc();
    JxlDecoder *dec = decoder.get();
    // Straight alpha is asked for, since a file may store its colours already multiplied by alpha
    // and would otherwise come out darkened where it is translucent.
    if (JxlDecoderSubscribeEvents(dec, JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE) != JXL_DEC_SUCCESS
        || JxlDecoderSetUnpremultiplyAlpha(dec, JXL_TRUE) != JXL_DEC_SUCCESS
        || JxlDecoderSetInput(dec, Data(bytes), std::size_t(bytes.size())) != JXL_DEC_SUCCESS)
        ThrowInvalid();
    // Tells libjxl that no further bytes will follow, which lets it tell a complete file from one
    // cut short.
    JxlDecoderCloseInput(dec);

    int width = 0, height = 0;
    bool alpha = false, grey = false;
    JxlPixelFormat format = {3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    TDecodeReservation reservation;
    std::vector<std::uint8_t> pixels;
    // The events come in the order basic info, request for an output buffer, finished frame. The
    // loop ends at the first finished frame, so later frames are not decoded.
    for (bool done = false; !done;) {
        switch (JxlDecoderProcessInput(dec)) {
        case JXL_DEC_BASIC_INFO: {
            JxlBasicInfo info;
            if (JxlDecoderGetBasicInfo(dec, &info) != JXL_DEC_SUCCESS || info.xsize == 0 || info.ysize == 0
                || info.xsize > 0x7FFFFFFF || info.ysize > 0x7FFFFFFF)
                ThrowInvalid();
            // The header's size is before orientation; the decoder hands the
            // picture over turned upright.
            const bool turned = info.orientation >= JXL_ORIENT_TRANSPOSE;
            // Orientations from transpose upwards swap the axes: a header of 4000 x 3000 with a
            // quarter turn gives width 3000 and height 4000. The buffer size check and the row
            // copy below rely on these upright sizes.
            width = int(turned ? info.ysize : info.xsize);
            height = int(turned ? info.xsize : info.ysize);
            alpha = info.alpha_bits > 0;
            grey = info.num_color_channels == 1;
            // The channel count fixes the sample layout for the rest of the function: grey 1, grey
            // with alpha 2, colour 3, colour with alpha 4.
            format.num_channels = std::uint32_t(grey ? (alpha ? 2 : 1) : (alpha ? 4 : 3));
            // The decoder keeps a float plane of every channel (colour and
            // extra) for the frame, and we hold its 8-bit output beside the image.
            const std::uint64_t count = std::uint64_t(width) * std::uint64_t(height);
            const std::uint64_t channels = std::uint64_t(info.num_color_channels) + info.num_extra_channels;
            // This local is a byte count and hides the parameter of the same name within the case.
            // Grey with alpha is counted as true colour, because that is how it is stored below.
            const std::uint64_t image = std::uint64_t(RowBytes(width, grey && !alpha ? ifGray256 : ifTrueColor))
                * std::uint64_t(height) + (alpha ? count : 0);
            // For 1000 x 1000 colour with alpha, the float planes take 1,000,000 * 4 * 4 = 16 MB
            // and the 8-bit output 4 MB, to which the image itself is added.
            TDecodeRequest request{width, height, count * channels * 4 + count * format.num_channels + image,
                                   std::uint64_t(bytes.size()), 0};
            // Admission comes before the pixel buffer is allocated, so a header that claims a huge
            // size is judged before memory is spent on it. The reservation is declared outside the
            // loop and thus lasts until the function returns.
            reservation = AdmitDecode(request, CodecText("msgNotAValidJxlFile"));
            CheckImageBytes(width, height, image);
            break;
        }
        case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
            std::size_t size = 0;
            // A zero width means no basic info has arrived yet. The size libjxl wants must also
            // equal tightly packed rows, as the copy loop steps through the buffer without any row
            // padding.
            if (width == 0 || JxlDecoderImageOutBufferSize(dec, &format, &size) != JXL_DEC_SUCCESS
                || size != std::size_t(width) * std::size_t(height) * format.num_channels)
                ThrowInvalid();
            pixels.resize(size);
            if (JxlDecoderSetImageOutBuffer(dec, &format, pixels.data(), pixels.size()) != JXL_DEC_SUCCESS)
                ThrowInvalid();
            break;
        }
        case JXL_DEC_FULL_IMAGE:
            // The first frame as it shows (animations are coalesced).
            done = !pixels.empty();
            // A frame reported as finished without a buffer having been set leaves nothing to
            // copy.
            if (!done)
                ThrowInvalid();
            break;
        case JXL_DEC_SUCCESS:      // ended before a frame
        case JXL_DEC_NEED_MORE_INPUT: // cut short
        case JXL_DEC_ERROR:
        default:
            ThrowInvalid();
        }
    }

    // The picture is built in a local and moved out at the end, so the caller's image keeps its
    // old content when anything above throws.
    TRasterImage decoded;
    decoded.Allocate(width, height, grey && !alpha ? ifGray256 : ifTrueColor, piNone);
    if (alpha)
        decoded.AllocateAlpha();
    const std::size_t channels = format.num_channels;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t *in = pixels.data() + std::size_t(y) * std::size_t(width) * channels;
        std::uint8_t *out = decoded.ScanLine(y);
        if (grey && !alpha) {
            std::memcpy(out, in, std::size_t(width));
            continue;
        }
        // Stays null for colour without alpha. In the grey branch below it is set, because grey
        // without alpha has already been copied and skipped.
        std::uint8_t *a = alpha ? decoded.AlphaLine(y) : nullptr;
        for (int x = 0; x < width; ++x, in += channels, out += 3) {
            if (grey) {
                out[0] = out[1] = out[2] = in[0];
                a[x] = in[1];
            } else {
                // libjxl delivers red, green, blue, while the image's rows hold blue first, hence
                // the swapped ends. EncodeJxl swaps them back.
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
                if (a)
                    a[x] = in[3];
            }
        }
    }
    decoded.DropOpaqueAlpha();
    image = std::move(decoded);
}

bool JxlPixelSize(const QByteArray &head, int &width, int &height)
{
    JxlDecoderPtr decoder = JxlDecoderMake(nullptr);
    // The bytes may be just the start of a file. When they end before the header does, the first
    // event is not the basic info and the answer is false, with width and height left as they
    // were.
    if (!decoder || JxlDecoderSubscribeEvents(decoder.get(), JXL_DEC_BASIC_INFO) != JXL_DEC_SUCCESS
        || JxlDecoderSetInput(decoder.get(), Data(head), std::size_t(head.size())) != JXL_DEC_SUCCESS)
        return false;
    JxlDecoderCloseInput(decoder.get());
    JxlBasicInfo info;
    if (JxlDecoderProcessInput(decoder.get()) != JXL_DEC_BASIC_INFO
        || JxlDecoderGetBasicInfo(decoder.get(), &info) != JXL_DEC_SUCCESS || info.xsize > 0x7FFFFFFF
        || info.ysize > 0x7FFFFFFF)
        return false;
    // The same swap as in DecodeJxl, so the size told here agrees with the size of the decoded
    // picture.
    const bool turned = info.orientation >= JXL_ORIENT_TRANSPOSE;
    width = int(turned ? info.ysize : info.xsize);
    height = int(turned ? info.xsize : info.ysize);
    return true;
}

void LoadJxlFile(const QString &path, TRasterImage &image)
{
    DecodeJxl(ReadCodecFile(path), image);
}

namespace {

// Takes the profile describing the decoded samples; none for plain sRGB.
void TakeProfile(JxlDecoder *dec, TJxlMetadata &metadata)
{
    JxlColorEncoding encoding;
    // This succeeds only for a colour space that libjxl can express as named fields. One known
    // solely by its ICC profile falls through to the profile query below.
    if (JxlDecoderGetColorAsEncodedProfile(dec, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &encoding) == JXL_DEC_SUCCESS
        && IsPlainSrgb(encoding))
        return;
    std::size_t size = 0;
    // A missing or oversized profile is simply not taken. ReadJxlMetadata still counts the colour
    // as read, so EXIF and XMP are not lost with it.
    if (JxlDecoderGetICCProfileSize(dec, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) != JXL_DEC_SUCCESS || size == 0
        || size > kMaxJxlMetadataBytes)
        return;
    metadata.IccProfile.resize(qsizetype(size));
    if (JxlDecoderGetColorAsICCProfile(dec, nullptr, JXL_COLOR_PROFILE_TARGET_DATA,
                                       reinterpret_cast<std::uint8_t *>(metadata.IccProfile.data()), size)
        != JXL_DEC_SUCCESS)
        metadata.IccProfile.clear();
}

// Box contents grow in steps as the decoder asks for more room.
struct TBoxReader {
    // Where the finished contents go; null while no wanted box is being read, which makes Finish
    // harmless after a skipped box.
    QByteArray *Target = nullptr;
    std::vector<std::uint8_t> Buffer;

    bool Start(JxlDecoder *dec, QByteArray *target)
    {
        Target = target;
        Buffer.resize(4096);
        return JxlDecoderSetBoxBuffer(dec, Buffer.data(), Buffer.size()) == JXL_DEC_SUCCESS;
    }
    bool Grow(JxlDecoder *dec)
    {
        // The call returns how many bytes of the buffer were not written. It must come before the
        // resize, which may move the memory that the decoder would still be pointing at.
        const std::size_t left = JxlDecoderReleaseBoxBuffer(dec);
        const std::size_t used = Buffer.size() - left;
        // Doubling from 4096 reaches 16 MiB after twelve steps; a box that needs more than that
        // ends the reading.
        if (Buffer.size() >= kMaxJxlMetadataBytes)
            return false;
        Buffer.resize(Buffer.size() * 2);
        // Only the part behind the bytes already written is handed over, so the box continues
        // where it stopped.
        return JxlDecoderSetBoxBuffer(dec, Buffer.data() + used, Buffer.size() - used) == JXL_DEC_SUCCESS;
    }
    void Finish(JxlDecoder *dec)
    {
        if (!Target)
            return;
        // The buffer is usually larger than the box, so the unwritten rest is taken off before the
        // copy.
        const std::size_t used = Buffer.size() - JxlDecoderReleaseBoxBuffer(dec);
        *Target = QByteArray(reinterpret_cast<const char *>(Buffer.data()), qsizetype(used));
        Target = nullptr;
    }
};

} // namespace

bool ReadJxlMetadata(const QByteArray &bytes, TJxlMetadata &metadata)
{
    // Starting from empty fields also keeps results of an earlier file out of the answer, since
    // XMP is taken only while its field is empty.
    metadata = TJxlMetadata{};
    JxlDecoderPtr decoder = JxlDecoderMake(nullptr);
    if (!decoder)
        return false;
    JxlDecoder *dec = decoder.get();
    // Boxes compressed by the container (brob) are handed over inflated.
    if (JxlDecoderSubscribeEvents(dec, JXL_DEC_COLOR_ENCODING | JXL_DEC_BOX) != JXL_DEC_SUCCESS
        || JxlDecoderSetDecompressBoxes(dec, JXL_TRUE) != JXL_DEC_SUCCESS
        || JxlDecoderSetInput(dec, Data(bytes), std::size_t(bytes.size())) != JXL_DEC_SUCCESS)
        return false;
    JxlDecoderCloseInput(dec);
    TBoxReader box;
    QByteArray exif;
    bool colour = false;
    for (;;) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(dec);
        if (status == JXL_DEC_COLOR_ENCODING) {
            TakeProfile(dec, metadata);
            colour = true;
        } else if (status == JXL_DEC_BOX) {
            // A new box means the previous one is complete. Its contents must be stored before the
            // choice of target below, which tells a first box from a repeated one by whether its
            // field is still empty.
            box.Finish(dec);
            JxlBoxType type;
            // With JXL_TRUE, a compressed box reports the type of what it holds, so it matches the
            // same names as a plain one.
            if (JxlDecoderGetBoxType(dec, type, JXL_TRUE) != JXL_DEC_SUCCESS)
                break;
            QByteArray *target = std::memcmp(type, "Exif", 4) == 0 && exif.isEmpty()         ? &exif
                : std::memcmp(type, "xml ", 4) == 0 && metadata.Xmp.isEmpty() ? &metadata.Xmp
                                                                              : nullptr;
            if (target && !box.Start(dec, target))
                break;
        } else if (status == JXL_DEC_BOX_NEED_MORE_OUTPUT) {
            if (!box.Grow(dec))
                break;
        } else {
            // The end, or damage: what was read so far counts.
            if (status == JXL_DEC_SUCCESS)
                box.Finish(dec);
            break;
        }
    }
    // The Exif box starts with the offset of the TIFF header after it.
    if (exif.size() >= 4) {
        // Big-endian, counted from the byte after the field. In a box of 104 bytes, offset 0
        // yields the last 100 and offset 6 the last 94; an offset of 101 points past the end, and
        // no EXIF is taken. The casts stop a negative char from spreading its sign bits.
        const std::uint32_t offset = (std::uint32_t(std::uint8_t(exif[0])) << 24) | (std::uint32_t(std::uint8_t(exif[1])) << 16)
            | (std::uint32_t(std::uint8_t(exif[2])) << 8) | std::uint8_t(exif[3]);
        if (offset <= std::uint32_t(exif.size() - 4))
            metadata.Exif = exif.mid(4 + qsizetype(offset));
    }
    // The result speaks for the colour alone; a missing Exif or xml box does not make it false.
    return colour;
}

namespace {

// The reference encoder's scale: quality 90 is distance 1 (visually
// lossless), each step below 30 widens faster.
float DistanceOfQuality(int quality)
{
    const int q = std::clamp(quality, 1, 100);
    // Quality 100 gives 0.1 and quality 30 gives 6.4, where the curve below takes over: quality 20
    // gives 6.4 + 6.25 / 6.25 = 7.4, quality 10 gives 12.65.
    if (q >= 30)
        return 0.1f + float(100 - q) * 0.09f;
    return 6.4f + float(std::pow(2.5, (30 - q) / 5.0)) / 6.25f;
}

} // namespace

float JxlDistanceOfQuality(int quality) { return DistanceOfQuality(quality); }

TEncodedImage EncodeJxl(const TRasterImage &image, const TJxlSaveOptions &options)
{
    if (image.IsEmpty())
        ThrowCodecError("msgNotAValidJxlFile");
    JxlEncoderPtr encoder = JxlEncoderMake(nullptr);
    if (!encoder)
        throw std::bad_alloc();
    JxlEncoder *enc = encoder.get();
    const int width = image.Width();
    const int height = image.Height();
    // Alpha is written for true colour alone. Other pixel formats go out as three opaque channels,
    // which the GetPixel loop below depends on when it steps by 3.
    const bool alpha = image.HasAlpha() && image.PixelFormat() == ifTrueColor;

    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = std::uint32_t(width);
    info.ysize = std::uint32_t(height);
    info.bits_per_sample = 8;
    info.num_color_channels = 3;
    // Lossless coding needs the samples kept in their own colour space; lossy coding may convert
    // them to libjxl's internal one.
    info.uses_original_profile = options.Lossless ? JXL_TRUE : JXL_FALSE;
    if (alpha) {
        info.alpha_bits = 8;
        info.num_extra_channels = 1;
    }
    // The output is to be a bare codestream, the form JxlContainerWith takes when metadata is
    // added.
    bool ok = JxlEncoderUseContainer(enc, JXL_FALSE) == JXL_ENC_SUCCESS
        && JxlEncoderSetBasicInfo(enc, &info) == JXL_ENC_SUCCESS;
    TEncodedImage encoded;
    if (ok && !options.IccProfile.isEmpty()
        && JxlEncoderSetICCProfile(enc, reinterpret_cast<const std::uint8_t *>(options.IccProfile.constData()),
                                   std::size_t(options.IccProfile.size()))
            != JXL_ENC_SUCCESS) {
        // A profile the encoder cannot use is left out, the file stays sRGB.
        encoded.IccLeftOut = true;
        // The new encoder knows nothing of the earlier calls, so container use and basic info are
        // given again. The raw pointer must be renewed as well, because the assignment destroys
        // the encoder it pointed to.
        encoder = JxlEncoderMake(nullptr);
        enc = encoder.get();
        ok = enc && JxlEncoderUseContainer(enc, JXL_FALSE) == JXL_ENC_SUCCESS
            && JxlEncoderSetBasicInfo(enc, &info) == JXL_ENC_SUCCESS;
    }
    if (ok && (options.IccProfile.isEmpty() || encoded.IccLeftOut)) {
        JxlColorEncoding srgb;
        JxlColorEncodingSetToSRGB(&srgb, JXL_FALSE);
        ok = JxlEncoderSetColorEncoding(enc, &srgb) == JXL_ENC_SUCCESS;
    }
    JxlEncoderFrameSettings *frame = ok ? JxlEncoderFrameSettingsCreate(enc, nullptr) : nullptr;
    // An earlier failure leaves the frame settings null, so this one test carries it forward to
    // the throw below.
    ok = frame != nullptr
        && JxlEncoderFrameSettingsSetOption(frame, JXL_ENC_FRAME_SETTING_EFFORT,
                                            std::clamp(options.Effort, 1, 9))
            == JXL_ENC_SUCCESS;
    if (ok && options.Lossless)
        ok = JxlEncoderSetFrameLossless(frame, JXL_TRUE) == JXL_ENC_SUCCESS;
    else if (ok)
        ok = JxlEncoderSetFrameDistance(frame, DistanceOfQuality(options.Quality)) == JXL_ENC_SUCCESS;
    if (!ok)
        ThrowCodecError("msgNotWritableAsJxl");

    // Rows of red, green, blue (and alpha) from any pixel format.
    const std::size_t channels = alpha ? 4 : 3;
    std::vector<std::uint8_t> samples(std::size_t(width) * std::size_t(height) * channels);
    for (int y = 0; y < height; ++y) {
        std::uint8_t *out = samples.data() + std::size_t(y) * std::size_t(width) * channels;
        if (image.PixelFormat() == ifTrueColor) {
            const std::uint8_t *in = image.ScanLine(y);
            const std::uint8_t *a = alpha ? image.AlphaLine(y) : nullptr;
            for (int x = 0; x < width; ++x, in += 3, out += channels) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
                if (a)
                    out[3] = a[x];
            }
            continue;
        }
        for (int x = 0; x < width; ++x, out += 3) {
            const TPixelRGB c = image.GetPixel(x, y);
            out[0] = std::uint8_t(RedOf(c));
            out[1] = std::uint8_t(GreenOf(c));
            out[2] = std::uint8_t(BlueOf(c));
        }
    }
    const JxlPixelFormat format = {std::uint32_t(channels), JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    if (JxlEncoderAddImageFrame(frame, &format, samples.data(), samples.size()) != JXL_ENC_SUCCESS)
        ThrowCodecError("msgNotWritableAsJxl");
    // libjxl has copied the samples by now, so they are freed before the encoding, when memory use
    // is at its highest.
    std::vector<std::uint8_t>().swap(samples);
    // Without this the encoder would wait for more frames and not finish the codestream.
    JxlEncoderCloseInput(enc);

    std::vector<std::uint8_t> &out = encoded.Bytes;
    // A first guess of a quarter byte per pixel: 4000 x 3000 starts with 3,000,000 bytes, a small
    // icon with 4096. The loop doubles it when needed.
    out.resize(std::max<std::size_t>(std::size_t(width) * std::size_t(height) / 4, 4096));
    std::size_t used = 0;
    for (;;) {
        // Worked out anew in each round, since the resize at the end of the loop may move the
        // buffer.
        std::uint8_t *next = out.data() + used;
        std::size_t avail = out.size() - used;
        const JxlEncoderStatus status = JxlEncoderProcessOutput(enc, &next, &avail);
        used = std::size_t(next - out.data());
        if (status == JXL_ENC_SUCCESS)
            break;
        if (status != JXL_ENC_NEED_MORE_OUTPUT) {
            if (JxlEncoderGetError(enc) == JXL_ENC_ERR_OOM)
                throw std::bad_alloc();
            ThrowCodecError("msgNotWritableAsJxl");
        }
        out.resize(out.size() * 2);
    }
    out.resize(used);
    return encoded;
}

void SaveJxlFile(const TRasterImage &image, const QString &path, const TJxlSaveOptions &options)
{
    // Encoding is finished before the path is touched, so a picture that cannot be encoded leaves
    // an existing file alone.
    const TEncodedImage encoded = EncodeJxl(image, options);
    WriteCodecFile(path, encoded.Bytes.data(), encoded.Bytes.size());
}
