// SPDX-License-Identifier: GPL-3.0-or-later
// The HEIC and AVIF codecs' work through libheif (HeifSupport.h).
#include "imaging/HeifSupport.h"

#include "common/Error.h"
#include "imaging/CodecSupport.h"
#include "imaging/DecodeBudget.h"
#include "imaging/MetadataBlocks.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// Decodes and encodes HEIC and AVIF pictures through libheif and repacks their metadata as JPEG
// segments. DecodeHeif and HeifMetadataAsJpegSegments both start with ReadContext and
// PrimaryHandle; decoding then reserves memory, lets the library produce 8-bit RGB or RGBA and
// copies it into a raster image. EncodeHeif goes the other way and collects the file through
// WriteToVector. The family chooses the compression when encoding and the message key for errors.
// Library objects sit in owning pointers, so a throw at any step releases them.
const char *InvalidText(THeifFamily family)
{
    return family == hfAvif ? "msgNotAValidAvifFile" : "msgNotAValidHeifFile";
}

struct TContextFree {
    void operator()(heif_context *c) const { heif_context_free(c); }
};
struct THandleFree {
    void operator()(heif_image_handle *h) const { heif_image_handle_release(h); }
};
struct TImageFree {
    void operator()(heif_image *i) const { heif_image_release(i); }
};
struct TDecodingOptionsFree {
    void operator()(heif_decoding_options *o) const { heif_decoding_options_free(o); }
};
struct TEncodingOptionsFree {
    void operator()(heif_encoding_options *o) const { heif_encoding_options_free(o); }
};
struct TEncoderFree {
    void operator()(heif_encoder *e) const { heif_encoder_release(e); }
};
using TContext = std::unique_ptr<heif_context, TContextFree>;
using THandle = std::unique_ptr<heif_image_handle, THandleFree>;
using THeifImage = std::unique_ptr<heif_image, TImageFree>;

bool Failed(const heif_error &e) { return e.code != heif_error_Ok; }

// libheif's own side limit (it refuses larger pictures while parsing, and
// it sizes a derived picture's canvas by the picture's own numbers before
// our pixel budget sees them). Ours follows the pixel limit: eight times its
// square root, so a tight budget stays tight while pictures of any usual
// shape (up to 64 times as wide as high) within it pass; never above the
// library's default.
int SideLimit()
{
    constexpr std::uint64_t kLibraryDefault = 32768;
    // A limit of 1,000,000 pixels gives 1000 * 8 = 8000 a side, which still admits 8000 x 125, a
    // shape of 64 to 1. The default of 250 million gives 15811 * 8 = 126488, which is cut to
    // 32768.
    const auto side = std::uint64_t(std::sqrt(double(MaxImagePixels()))) * 8;
    return int(std::clamp<std::uint64_t>(side, 1, kLibraryDefault));
}

TContext ReadContext(const QByteArray &bytes, THeifFamily family)
{
    TContext context(heif_context_alloc());
    if (!context)
        throw std::bad_alloc();
    // Set before the read below, because the library applies the limit while it parses.
    heif_context_set_maximum_image_size_limit(context.get(), SideLimit());
    // The run decodes one picture per worker; more threads per picture would
    // only compete with the other workers.
    heif_context_set_max_decoding_threads(context.get(), 0);
    // The context keeps pointing into the caller's bytes, so they must stay alive and unchanged
    // for as long as the context or a handle from it is in use.
    if (Failed(heif_context_read_from_memory_without_copy(context.get(), bytes.constData(),
                                                           std::size_t(bytes.size()), nullptr)))
        ThrowCodecError(InvalidText(family));
    return context;
}

THandle PrimaryHandle(heif_context *context, THeifFamily family)
{
    heif_image_handle *handle = nullptr;
    if (Failed(heif_context_get_primary_image_handle(context, &handle)) || !handle)
        ThrowCodecError(InvalidText(family));
    return THandle(handle);
}

// The orientation tag of TIFF-form EXIF set to 1 in place. Everything is
// bounds-checked; EXIF that does not parse is left as it is.
void UprightExif(QByteArray &tiff)
{
    // The non-const data() detaches the array now, so the data() call at the write further down
    // returns the same buffer that d reads.
    const auto *d = reinterpret_cast<std::uint8_t *>(tiff.data());
    const std::size_t size = std::size_t(tiff.size());
    // The shortest TIFF header is 8 bytes: byte order, magic number and the offset of the first
    // directory, which is read from byte 4 below.
    if (size < 8)
        return;
    const bool little = d[0] == 'I' && d[1] == 'I';
    if (!little && !(d[0] == 'M' && d[1] == 'M'))
        return;
    // Neither reader checks its range; each call must follow a test that the bytes are there.
    const auto u16 = [&](std::size_t at) {
        return little ? unsigned(d[at] | (d[at + 1] << 8)) : unsigned((d[at] << 8) | d[at + 1]);
    };
    const auto u32 = [&](std::size_t at) {
        return little ? std::uint32_t(u16(at)) | (std::uint32_t(u16(at + 2)) << 16)
                      : (std::uint32_t(u16(at)) << 16) | std::uint32_t(u16(at + 2));
    };
    const std::size_t ifd = u32(4);
    // Testing ifd > size first keeps the subtraction from wrapping, and comparing the remainder
    // avoids adding to an offset the file chose.
    if (ifd > size || size - ifd < 2)
        return;
    const unsigned count = u16(ifd);
    constexpr unsigned kOrientationTag = 0x0112, kShort = 3;
    for (unsigned i = 0; i < count; ++i) {
        // Entries are 12 bytes each after the two-byte count: with the directory at 8, they start
        // at 10, 22, 34 and so on.
        const std::size_t entry = ifd + 2 + std::size_t(i) * 12;
        if (entry > size || size - entry < 12)
            return;
        // An entry holds its tag at 0, type at 2, count at 4 and value at 8. Only a single short
        // is accepted, since its value then lies inside the entry and can be overwritten without
        // following an offset.
        if (u16(entry) == kOrientationTag && u16(entry + 2) == kShort && u32(entry + 4) == 1) {
            auto *value = reinterpret_cast<std::uint8_t *>(tiff.data()) + entry + 8;
            // The value 1 takes the first two bytes in the file's own order: 01 00 for
            // little-endian, 00 01 for big-endian.
            value[0] = little ? 1 : 0;
            value[1] = little ? 0 : 1;
            return;
        }
    }
}

// Joins the identifier and the data into one payload before adding the marker. Callers keep the
// two together within kJpegSegmentPayload.
void AppendSegment(QByteArray &out, std::uint8_t marker, const QByteArray &id, const char *data, std::size_t size)
{
    std::vector<std::uint8_t> segment;
    QByteArray payload = id;
    payload.append(data, qsizetype(size));
    AppendJpegSegment(segment, marker, reinterpret_cast<const std::uint8_t *>(payload.constData()),
                      std::size_t(payload.size()));
    out.append(reinterpret_cast<const char *>(segment.data()), qsizetype(segment.size()));
}

// The two-byte length of a JPEG segment counts itself, which leaves 65535 - 2 bytes.
constexpr std::size_t kJpegSegmentPayload = 65533;

} // namespace

void DecodeHeif(const QByteArray &bytes, TRasterImage &image, THeifFamily family)
{
    const TContext context = ReadContext(bytes, family);
    const THandle handle = PrimaryHandle(context.get(), family);
    // The size after the container's crop and turns, as the decoder gives it.
    const int width = heif_image_handle_get_width(handle.get());
    const int height = heif_image_handle_get_height(handle.get());
    const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    // At least 8, so an unknown depth, which libheif reports as a negative number, counts as one
    // byte a sample.
    const int bits = std::max(heif_image_handle_get_luma_bits_per_pixel(handle.get()), 8);
    // The coded planes (up to two bytes a sample, four planes with alpha),
    // the interleaved picture the library converts them into, and ours.
    const std::uint64_t pixels = std::uint64_t(std::max(width, 0)) * std::uint64_t(std::max(height, 0));
    const std::uint64_t sampleBytes = bits > 8 ? 2 : 1;
    const std::uint64_t planes = (alpha ? 4 : 3) * sampleBytes * pixels;
    // For an opaque 8-bit picture of 4000 x 3000, pixels is 12 million, planes 36 million bytes
    // and interleaved 72 million; at 10 bits these become 72 and 108 million.
    const std::uint64_t interleaved = (alpha ? 4 : 3) * (sampleBytes + 1) * pixels;
    // A side of zero or less adds nothing here and never reaches RowBytes; AdmitDecode then
    // refuses the size as dvBadSize.
    const std::uint64_t ours = width > 0 && height > 0
        ? std::uint64_t(RowBytes(width, ifTrueColor)) * std::uint64_t(height) + (alpha ? pixels : 0)
        : 0;
    // Must come before heif_decode_image, which allocates the planes, and may block until other
    // decoders finish. The last field is 0 because no minimum of data is claimed, so dvDataMissing
    // cannot result. The reservation is held until this function ends.
    const TDecodeReservation reservation = AdmitDecode(
        TDecodeRequest{width, height, planes + interleaved + ours, std::uint64_t(bytes.size()), 0},
        CodecText(InvalidText(family)));

    std::unique_ptr<heif_decoding_options, TDecodingOptionsFree> options(heif_decoding_options_alloc());
    if (!options)
        throw std::bad_alloc();
    // Deeper pictures come back with 8 bits a sample, which the copy loop relies on and the check
    // after decoding confirms.
    options->convert_hdr_to_8bit = 1;
    heif_image *decodedRaw = nullptr;
    const heif_error decodeError
        = heif_decode_image(handle.get(), &decodedRaw, heif_colorspace_RGB,
                            alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get());
    // Owned before the error is looked at, so a picture handed back is released even when the next
    // check throws.
    const THeifImage decoded(decodedRaw);
    // libheif says "memory allocation" also for a damaged stream whose
    // sizes it cannot use; the picture's own memory has been admitted above,
    // so the file is what is wrong.
    if (Failed(decodeError) || !decoded)
        ThrowCodecError(InvalidText(family));
    int stride = 0;
    const std::uint8_t *samples = heif_image_get_plane_readonly(decoded.get(), heif_channel_interleaved, &stride);
    // The loop below walks width x height samples using the handle's numbers, so a decoded plane
    // of another size or depth must be refused before it is read.
    if (!samples || heif_image_get_width(decoded.get(), heif_channel_interleaved) != width
        || heif_image_get_height(decoded.get(), heif_channel_interleaved) != height
        || heif_image_get_bits_per_pixel_range(decoded.get(), heif_channel_interleaved) != 8)
        ThrowCodecError(InvalidText(family));

    // Filled apart from the caller's image and moved into it at the end, so a failure on the way
    // leaves that image as it was.
    TRasterImage result(width, height, ifTrueColor);
    if (alpha)
        result.AllocateAlpha();
    // Pictures stored with premultiplied colours are given back straight,
    // as every other reader gives them.
    const bool premultiplied = alpha && heif_image_handle_is_premultiplied_alpha(handle.get()) != 0;
    const int channels = alpha ? 4 : 3;
    for (int y = 0; y < height; ++y) {
        // Rows are found through the stride, which may be larger than width * channels because of
        // padding.
        const std::uint8_t *in = samples + std::size_t(y) * std::size_t(stride);
        std::uint8_t *out = result.ScanLine(y);
        std::uint8_t *a = alpha ? result.AlphaLine(y) : nullptr;
        for (int x = 0; x < width; ++x, in += channels, out += 3) {
            unsigned r = in[0], g = in[1], b = in[2];
            if (a) {
                const unsigned v = in[3];
                a[x] = std::uint8_t(v);
                if (premultiplied && v != 255) {
                    // Divides by alpha with rounding: a stored 64 at alpha 128 gives (16320 + 64)
                    // / 128 = 128. The cap at 255 catches colours stored larger than their alpha,
                    // and alpha 0 gives black instead of a division by zero. Alpha 255 would
                    // change nothing and is skipped above.
                    const auto straight = [v](unsigned c) { return v == 0 ? 0u : std::min(255u, (c * 255 + v / 2) / v); };
                    r = straight(r);
                    g = straight(g);
                    b = straight(b);
                }
            }
            // The library gives red first, while our rows hold blue first.
            out[0] = std::uint8_t(b);
            out[1] = std::uint8_t(g);
            out[2] = std::uint8_t(r);
        }
    }
    result.DropOpaqueAlpha();
    image = std::move(result);
}

namespace {

// Appends, so the output may arrive in several pieces. The cast is unchecked: userdata must be the
// address of a byte vector, as EncodeHeif passes it.
heif_error WriteToVector(heif_context *, const void *data, std::size_t size, void *userdata)
{
    auto *out = static_cast<std::vector<std::uint8_t> *>(userdata);
    const auto *bytes = static_cast<const std::uint8_t *>(data);
    out->insert(out->end(), bytes, bytes + size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

// Keeps running out of memory apart from other failures: it becomes std::bad_alloc, while the rest
// become a codec error with the family's text.
[[noreturn]] void ThrowEncodeError(const heif_error &e, THeifFamily family)
{
    if (e.code == heif_error_Memory_allocation_error)
        throw std::bad_alloc();
    ThrowCodecError(family == hfAvif ? "msgNotWritableAsAvif" : "msgNotWritableAsHeic");
}

void Check(const heif_error &e, THeifFamily family)
{
    if (Failed(e))
        ThrowEncodeError(e, family);
}

} // namespace

TEncodedImage EncodeHeif(const TRasterImage &image, THeifFamily family, const THeifEncodeSettings &settings)
{
    // The usage error code steers ThrowEncodeError to the "not writable" text instead of
    // std::bad_alloc.
    if (image.IsEmpty())
        ThrowEncodeError(heif_error{heif_error_Usage_error, heif_suberror_Unspecified, ""}, family);
    const int width = image.Width();
    const int height = image.Height();
    TContext context(heif_context_alloc());
    if (!context)
        throw std::bad_alloc();
    heif_encoder *encoderRaw = nullptr;
    Check(heif_context_get_encoder_for_format(context.get(),
                                              family == hfAvif ? heif_compression_AV1 : heif_compression_HEVC,
                                              &encoderRaw),
          family);
    const std::unique_ptr<heif_encoder, TEncoderFree> encoder(encoderRaw);
    Check(heif_encoder_set_lossy_quality(encoder.get(), std::clamp(settings.Quality, 0, 100)), family);
    // A negative speed or a null preset leaves the encoder's own setting. An error from either
    // call ends the save, so a caller should set only what the encoder for its family understands.
    if (settings.Speed >= 0)
        Check(heif_encoder_set_parameter_integer(encoder.get(), "speed", std::clamp(settings.Speed, 0, 9)), family);
    if (settings.Preset)
        Check(heif_encoder_set_parameter_string(encoder.get(), "preset", settings.Preset), family);

    const bool alpha = image.HasAlpha();
    heif_image *pictureRaw = nullptr;
    Check(heif_image_create(width, height, heif_colorspace_RGB,
                            alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &pictureRaw),
          family);
    const THeifImage picture(pictureRaw);
    Check(heif_image_add_plane(picture.get(), heif_channel_interleaved, width, height, 8), family);
    int stride = 0;
    std::uint8_t *samples = heif_image_get_plane(picture.get(), heif_channel_interleaved, &stride);
    if (!samples)
        throw std::bad_alloc();
    const bool trueColour = image.PixelFormat() == ifTrueColor;
    for (int y = 0; y < height; ++y) {
        std::uint8_t *out = samples + std::size_t(y) * std::size_t(stride);
        const std::uint8_t *in = image.ScanLine(y);
        const std::uint8_t *a = alpha ? image.AlphaLine(y) : nullptr;
        for (int x = 0; x < width; ++x) {
            if (trueColour) {
                out[0] = in[x * 3 + 2];
                out[1] = in[x * 3 + 1];
                out[2] = in[x * 3];
            } else {
                // Other formats go through GetPixel, which yields a colour for each pixel; the
                // scan line is used directly only for true colour.
                const TPixelRGB c = image.GetPixel(x, y);
                out[0] = std::uint8_t(RedOf(c));
                out[1] = std::uint8_t(GreenOf(c));
                out[2] = std::uint8_t(BlueOf(c));
            }
            if (a) {
                out[3] = a[x];
                out += 4;
            } else {
                out += 3;
            }
        }
    }
    // The profile belongs to the picture and must be attached before encoding, whereas EXIF and
    // XMP need the handle that encoding returns and are added after it.
    if (!settings.IccProfile.isEmpty())
        Check(heif_image_set_raw_color_profile(picture.get(), "prof", settings.IccProfile.constData(),
                                               std::size_t(settings.IccProfile.size())),
              family);

    std::unique_ptr<heif_encoding_options, TEncodingOptionsFree> options(heif_encoding_options_alloc());
    if (!options)
        throw std::bad_alloc();
    options->save_alpha_channel = alpha ? 1 : 0;
    heif_image_handle *handleRaw = nullptr;
    Check(heif_context_encode_image(context.get(), picture.get(), encoder.get(), options.get(), &handleRaw), family);
    const THandle handle(handleRaw);
    if (!settings.Exif.isEmpty())
        Check(heif_context_add_exif_metadata(context.get(), handle.get(), settings.Exif.constData(),
                                             int(settings.Exif.size())),
              family);
    if (!settings.Xmp.isEmpty())
        Check(heif_context_add_XMP_metadata(context.get(), handle.get(), settings.Xmp.constData(),
                                            int(settings.Xmp.size())),
              family);

    TEncodedImage encoded;
    heif_writer writer{};
    writer.writer_api_version = 1;
    writer.write = WriteToVector;
    // Writing comes last, once the picture and its metadata are all in the context. The vector
    // passed here is the one WriteToVector fills.
    Check(heif_context_write(context.get(), &writer, &encoded.Bytes), family);
    return encoded;
}

// Builds a small JPEG stream without picture data: start marker, EXIF, XMP, the ICC profile in
// chunks, end marker. A block that is absent, unreadable or too large is left out and the others
// still go in. A container that cannot be read gives an empty array, not an exception. The family
// passed on only selects an error text, which is dropped here, so AVIF files work too.
QByteArray HeifMetadataAsJpegSegments(const QByteArray &bytes)
{
    try {
        const TContext context = ReadContext(bytes, hfHeic);
        const THandle handle = PrimaryHandle(context.get(), hfHeic);
        QByteArray out("\xFF\xD8", 2);
        const auto block = [&](heif_item_id id) {
            const std::size_t size = heif_image_handle_get_metadata_size(handle.get(), id);
            QByteArray data(qsizetype(std::min<std::size_t>(size, std::size_t(1) << 30)), Qt::Uninitialized);
            // The library writes the full size into the buffer, so a block above the 1 GiB cap,
            // whose array is shorter than size, is refused before the copy.
            if (std::size_t(data.size()) != size
                || Failed(heif_image_handle_get_metadata(handle.get(), id, data.data())))
                return QByteArray();
            return data;
        };
        heif_item_id exifId = 0;
        // Room for one ID is offered, so only the first EXIF block is used.
        if (heif_image_handle_get_list_of_metadata_block_IDs(handle.get(), "Exif", &exifId, 1) == 1) {
            const QByteArray exif = block(exifId);
            // Four bytes tell where the TIFF header starts after them.
            if (exif.size() >= 4) {
                // Big-endian: bytes 00 00 00 06 mean that six more bytes come before the TIFF
                // header, which then starts at byte 10.
                const std::size_t skip = (std::size_t(std::uint8_t(exif[0])) << 24)
                    | (std::size_t(std::uint8_t(exif[1])) << 16) | (std::size_t(std::uint8_t(exif[2])) << 8)
                    | std::size_t(std::uint8_t(exif[3]));
                if (skip <= std::size_t(exif.size()) - 4) {
                    QByteArray tiff = exif.mid(qsizetype(4 + skip));
                    // Decoding has already applied the container's turns, so an orientation tag
                    // left in place would turn the picture a second time.
                    UprightExif(tiff);
                    static const QByteArray kExifId("Exif\0\0", 6);
                    // The identifier takes 6 bytes, so up to 65527 bytes of TIFF data fit; a
                    // larger block is left out, not split.
                    if (std::size_t(tiff.size()) + 6 <= kJpegSegmentPayload)
                        AppendSegment(out, 0xE1, kExifId, tiff.constData(), std::size_t(tiff.size()));
                }
            }
        }
        // XMP is stored as an item of type "mime" with its content type.
        const int count = heif_image_handle_get_number_of_metadata_blocks(handle.get(), "mime");
        std::vector<heif_item_id> ids(std::size_t(std::clamp(count, 0, 64)));
        heif_image_handle_get_list_of_metadata_block_IDs(handle.get(), "mime", ids.data(), int(ids.size()));
        for (heif_item_id id : ids) {
            const char *type = heif_image_handle_get_metadata_content_type(handle.get(), id);
            if (!type || std::strcmp(type, "application/rdf+xml") != 0)
                continue;
            const QByteArray xmp = block(id);
            // The length of 29 is given explicitly so that the closing zero byte, part of the
            // identifier, is kept. That leaves 65504 bytes for the XMP itself.
            static const QByteArray kXmpId("http://ns.adobe.com/xap/1.0/\0", 29);
            if (!xmp.isEmpty() && std::size_t(xmp.size()) + 29 <= kJpegSegmentPayload)
                AppendSegment(out, 0xE1, kXmpId, xmp.constData(), std::size_t(xmp.size()));
            // Only the first XMP item counts, even when it turned out empty or too large to add.
            break;
        }
        const std::size_t iccSize = heif_image_handle_get_raw_color_profile_size(handle.get());
        if (iccSize > 0 && iccSize <= kMaxIccProfileBytes) {
            QByteArray icc(qsizetype(iccSize), Qt::Uninitialized);
            if (!Failed(heif_image_handle_get_raw_color_profile(handle.get(), icc.data()))) {
                // Rounded up: a profile one byte longer than a chunk needs two, the second holding
                // that single byte.
                const std::size_t chunks = (iccSize + kJpegIccChunkBytes - 1) / kJpegIccChunkBytes;
                // The chunk limit is part of the loop condition, so a profile needing too many
                // chunks is left out whole, never cut short.
                for (std::size_t i = 0; i < chunks && chunks <= kJpegIccMaxChunks; ++i) {
                    QByteArray id("ICC_PROFILE\0", 12);
                    // Each chunk carries its own number, counted from 1, and then the total, one
                    // byte each, so a reader can put the profile together again.
                    id.append(char(i + 1)).append(char(chunks));
                    const std::size_t from = i * kJpegIccChunkBytes;
                    AppendSegment(out, 0xE2, id, icc.constData() + from, std::min(kJpegIccChunkBytes, iccSize - from));
                }
            }
        }
        // Two bytes are just the start marker: nothing was found, and the caller gets an empty
        // array instead of an empty stream.
        if (out.size() == 2)
            return {};
        out.append("\xFF\xD9", 2);
        return out;
    } catch (const EBrimzel &) {
        return {};
    } catch (const std::bad_alloc &) {
        return {};
    }
}
