// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/MetadataBlocks.h"

#include "common/FileNames.h"
#include "imaging/CodecTable.h"
#include "imaging/HeifSupport.h"
#include "imaging/ImageMetadata.h"
#include "imaging/Codecs.h"
#include "imaging/JxlContainer.h"

#include <QCryptographicHash>
#include <QFile>
#include <zlib.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

namespace {

// Finds the colour profile, EXIF, XMP and IPTC blocks in JPEG and PNG data and copies them without
// decoding the picture. Two walkers, one for JPEG segments and one for PNG chunks, check lengths
// against the data; the readers filter their lists by marker, type and identifier.
// ReadMetadataParts works from a path instead and reduces a file to a small JPEG head or PNG
// skeleton that the same walkers can read. Other formats are brought into the JPEG form, so later
// steps need to know just two layouts. The lists point into the caller's bytes, which must outlive
// them.
constexpr std::uint8_t kSoi = 0xD8;
constexpr std::uint8_t kEoi = 0xD9;
constexpr std::uint8_t kSos = 0xDA;
constexpr std::uint8_t kApp0 = 0xE0;
constexpr std::uint8_t kApp1 = 0xE1;
constexpr std::uint8_t kApp2 = 0xE2;
constexpr std::uint8_t kApp13 = 0xED;
constexpr std::uint8_t kApp15 = 0xEF;
// A marker segment holds this many bytes after its length.
constexpr std::size_t kJpegMarkerBytes = 65533;

constexpr char kIccId[] = "ICC_PROFILE"; // with its NUL: 12 bytes
constexpr char kExifId[] = "Exif\0";     // "Exif\0\0"
constexpr char kXmpId[] = "http://ns.adobe.com/xap/1.0/";
constexpr char kExtendedXmpId[] = "http://ns.adobe.com/xmp/extension/";
constexpr char kPhotoshopId[] = "Photoshop 3.0";

// Extended XMP beyond this is not pieced together (photo editors write a
// few hundred kilobytes; the field is 32 bits wide).
constexpr std::uint32_t kMaxExtendedXmpBytes = std::uint32_t(16) << 20;

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// The caller must have made sure that four bytes are there.
std::uint32_t Be32(const std::uint8_t *p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// Whether a payload starts with an identifier and its NUL.
bool HasId(const std::uint8_t *payload, std::size_t size, const char *id, std::size_t idSize)
{
    return size >= idSize && std::memcmp(payload, id, idSize) == 0;
}

// The fixed part of an ICC profile's header: its size field and the 'acsp'
// signature. Anything else is for the colour library to judge.
TIccProfileRead CheckedProfile(QByteArray profile)
{
    TIccProfileRead read;
    constexpr qsizetype kHeaderBytes = 128;
    // The size test comes first, as it makes the reads of the signature at byte 36 and of the size
    // field possible.
    if (profile.size() < kHeaderBytes || std::memcmp(profile.constData() + 36, "acsp", 4) != 0) {
        read.Result = irDamaged;
        return read;
    }
    const std::uint32_t declared = Be32(reinterpret_cast<const std::uint8_t *>(profile.constData()));
    if (declared < std::uint32_t(kHeaderBytes)) {
        read.Result = irDamaged;
        return read;
    }
    // With 3144 bytes declared, 3000 present bytes are incomplete, while 3150 are cut back to
    // 3144.
    if (declared > std::uint64_t(profile.size())) {
        read.Result = irIncomplete;
        return read;
    }
    // Bytes past the declared size are padding some writers leave.
    profile.truncate(qsizetype(declared));
    read.Result = irRead;
    read.Profile = std::move(profile);
    return read;
}

// One chunk as found in the data. The pointer refers to the caller's buffer and the type carries a
// NUL of its own; Start and Total together allow the chunk to be copied whole.
struct TPngChunk {
    std::size_t Start = 0; // of the length field
    std::uint32_t Length = 0;
    char Type[5] = {};
    const std::uint8_t *Data = nullptr;
    std::size_t Total = 0; // length, type, data and CRC
};

// The chunks of a PNG file other than its image data, up to IEND (text
// chunks may follow the image data). A chunk that runs past the end ends the
// list. `beforeData` counts the chunks that come before the first IDAT.
std::vector<TPngChunk> ReadPngChunks(const std::uint8_t *data, std::size_t size, std::size_t *beforeData = nullptr)
{
    std::vector<TPngChunk> chunks;
    if (beforeData != nullptr)
        *beforeData = 0;
    bool dataSeen = false;
    if (!IsPngData(data, size))
        return chunks;
    std::size_t pos = sizeof kPngSignature;
    // Twelve bytes are the smallest chunk: length, type and CRC around no data. The subtraction
    // cannot wrap, because the signature was checked and each step below stays within the data.
    while (size - pos >= 12) {
        TPngChunk chunk;
        chunk.Start = pos;
        chunk.Length = Be32(data + pos);
        std::memcpy(chunk.Type, data + pos + 4, 4);
        // Compared by subtraction, so that a huge length cannot overflow a sum. With 100 bytes
        // left, a chunk may hold at most 88.
        if (chunk.Length > size - pos - 12)
            break;
        chunk.Data = data + pos + 8;
        chunk.Total = std::size_t(chunk.Length) + 12;
        pos += chunk.Total;
        if (std::memcmp(chunk.Type, "IEND", 4) == 0)
            break;
        if (std::memcmp(chunk.Type, "IDAT", 4) == 0) {
            dataSeen = true;
            continue;
        }
        chunks.push_back(chunk);
        // Chunks are listed in file order, so this count marks a prefix of the list: the first
        // that many entries precede the image data.
        if (!dataSeen && beforeData != nullptr)
            ++*beforeData;
    }
    return chunks;
}

bool CrcMatches(const TPngChunk &chunk)
{
    // A PNG CRC covers the type and the data but not the length. The stored value lies right
    // behind the data, inside the range ReadPngChunks has checked.
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(chunk.Type), 4);
    const uLong whole = crc32(crc, chunk.Data, uInt(chunk.Length));
    return std::uint32_t(whole) == Be32(chunk.Data + chunk.Length);
}

// zlib data inflated to at most `limit` bytes; irTooLarge when it would be
// more, irDamaged when the stream is broken or ends early.
TIccRead Inflate(const std::uint8_t *data, std::size_t size, std::size_t limit, QByteArray &out)
{
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return irDamaged;
    stream.next_in = const_cast<Bytef *>(data);
    stream.avail_in = uInt(std::min<std::size_t>(size, UINT32_MAX));
    std::vector<std::uint8_t> buffer;
    std::uint8_t block[16384];
    TIccRead result = irDamaged;
    for (;;) {
        stream.next_out = block;
        stream.avail_out = sizeof block;
        const int status = inflate(&stream, Z_NO_FLUSH);
        const std::size_t produced = sizeof block - stream.avail_out;
        // Tested before the block is appended, so a small stream that inflates enormously never
        // makes the buffer exceed the limit.
        if (buffer.size() + produced > limit) {
            result = irTooLarge;
            break;
        }
        buffer.insert(buffer.end(), block, block + produced);
        if (status == Z_STREAM_END) {
            result = irRead;
            break;
        }
        if (status != Z_OK || (produced == 0 && stream.avail_in == 0))
            break; // broken, or the data ended before the stream did
    }
    inflateEnd(&stream);
    // The output is set only on success; after a failure the caller's array is as it was.
    if (result == irRead)
        out = QByteArray(reinterpret_cast<const char *>(buffer.data()), qsizetype(buffer.size()));
    return result;
}

// The keyword of a PNG text chunk, or empty.
QByteArray TextKeyword(const TPngChunk &chunk)
{
    // A PNG keyword has at most 79 characters, so its NUL must be within the first 80 bytes. The
    // search also stops at the chunk's end, and without a NUL the keyword counts as empty.
    const auto *end = static_cast<const std::uint8_t *>(std::memchr(chunk.Data, 0, std::min<std::size_t>(chunk.Length, 80)));
    if (end == nullptr)
        return {};
    return QByteArray(reinterpret_cast<const char *>(chunk.Data), qsizetype(end - chunk.Data));
}

bool IsText(const TPngChunk &chunk)
{
    return std::memcmp(chunk.Type, "tEXt", 4) == 0 || std::memcmp(chunk.Type, "zTXt", 4) == 0
        || std::memcmp(chunk.Type, "iTXt", 4) == 0;
}

bool PngChunkIs(const TPngChunk &chunk, TMetadataKind kind)
{
    // EXIF has a chunk type of its own, but may also sit in a text chunk under one of the keywords
    // below. XMP and IPTC are recognised by keyword alone.
    if (kind == mkExif && std::memcmp(chunk.Type, "eXIf", 4) == 0)
        return true;
    if (!IsText(chunk))
        return false;
    const QByteArray keyword = TextKeyword(chunk);
    switch (kind) {
    case mkExif:
        return keyword == "Raw profile type exif" || keyword == "Raw profile type APP1";
    case mkXmp:
        return keyword == "XML:com.adobe.xmp";
    case mkIptc:
        return keyword == "Raw profile type iptc";
    }
    return false;
}

bool JpegSegmentIs(const std::uint8_t *data, const TJpegSegment &s, TMetadataKind kind)
{
    // The marker alone does not decide, since EXIF and XMP share APP1. Extended XMP has another
    // identifier and does not match here. For IPTC the whole Photoshop block matches, whatever
    // records it holds.
    const std::uint8_t *p = data + s.Payload;
    switch (kind) {
    case mkExif:
        return s.Marker == kApp1 && HasId(p, s.Size, kExifId, 6);
    case mkXmp:
        return s.Marker == kApp1 && HasId(p, s.Size, kXmpId, sizeof kXmpId);
    case mkIptc:
        return s.Marker == kApp13 && HasId(p, s.Size, kPhotoshopId, sizeof kPhotoshopId);
    }
    return false;
}

} // namespace

bool IsJpegData(const std::uint8_t *data, std::size_t size)
{
    // The third byte is the start of the marker that has to follow; two bytes alone are not
    // accepted.
    return size >= 3 && data[0] == 0xFF && data[1] == kSoi && data[2] == 0xFF;
}

bool IsPngData(const std::uint8_t *data, std::size_t size)
{
    return size >= sizeof kPngSignature && std::memcmp(data, kPngSignature, sizeof kPngSignature) == 0;
}

std::vector<TJpegSegment> ReadJpegSegments(const std::uint8_t *data, std::size_t size)
{
    std::vector<TJpegSegment> segments;
    if (!IsJpegData(data, size))
        return segments;
    std::size_t pos = 2;
    while (pos < size) {
        if (data[pos] != 0xFF)
            break; // not a marker where one must be
        // Fill bytes before the marker belong to the segment's range, so a copy from Start on
        // takes them along.
        const std::size_t start = pos;
        while (pos < size && data[pos] == 0xFF)
            ++pos; // fill bytes
        if (pos >= size)
            break;
        const std::uint8_t marker = data[pos++];
        // Compressed picture data follows the start of scan, and it cannot be walked as segments.
        if (marker == kSos || marker == kEoi)
            break;
        // Markers without a length: TEM and the restart markers.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;
        if (size - pos < 2)
            break;
        // The length counts its own two bytes: a field of 16 means 14 bytes of payload. A value
        // below 2, or one that runs past the end, stops the walk and keeps the segments found so
        // far.
        const std::size_t length = (std::size_t(data[pos]) << 8) | data[pos + 1];
        if (length < 2 || length - 2 > size - pos - 2)
            break;
        segments.push_back(TJpegSegment{marker, start, pos + 2, length - 2});
        pos += length;
    }
    return segments;
}

TIccProfileRead ReadJpegIccProfile(const std::uint8_t *data, std::size_t size)
{
    TIccProfileRead read;
    // By sequence number, 1..count; libjpeg numbers them so, in any order.
    std::map<int, std::pair<const std::uint8_t *, std::size_t>> chunks;
    int count = -1;
    bool consistent = true;
    bool conflicting = false;
    std::size_t total = 0;
    for (const TJpegSegment &s : ReadJpegSegments(data, size)) {
        const std::uint8_t *p = data + s.Payload;
        // Fourteen bytes are the identifier with its NUL, the sequence number and the chunk count.
        // Anything shorter could not be read below.
        if (s.Marker != kApp2 || !HasId(p, s.Size, kIccId, sizeof kIccId) || s.Size < 14)
            continue;
        const int sequence = p[12];
        const int markers = p[13];
        const std::uint8_t *chunk = p + 14;
        const std::size_t chunkSize = s.Size - 14;
        // The first chunk sets the count that the others must agree with.
        if (count < 0)
            count = markers;
        if (markers != count || sequence < 1 || sequence > markers) {
            consistent = false;
            continue;
        }
        const auto found = chunks.find(sequence);
        if (found != chunks.end()) {
            // The same chunk written twice is harmless; two different ones
            // leave no way to tell which belongs.
            if (found->second.second != chunkSize || std::memcmp(found->second.first, chunk, chunkSize) != 0)
                conflicting = true;
            continue;
        }
        // Only pointers are stored; the bytes are copied once the set has proved complete. Chunks
        // arriving as 2, 1, 3 are put in order by the map's keys.
        chunks.emplace(sequence, std::make_pair(chunk, chunkSize));
        total += chunkSize;
    }
    // No profile segment at all is not an error, so the result goes back as it was constructed.
    if (count < 0)
        return read;
    if (conflicting) {
        read.Result = irConflicting;
        return read;
    }
    // The stored numbers are distinct and lie in 1..count, so an equal number of entries proves
    // that none is missing.
    if (!consistent || int(chunks.size()) != count) {
        read.Result = irIncomplete;
        return read;
    }
    if (total > kMaxIccProfileBytes) {
        read.Result = irTooLarge;
        return read;
    }
    QByteArray profile;
    profile.reserve(qsizetype(total));
    for (const auto &[sequence, chunk] : chunks)
        profile.append(reinterpret_cast<const char *>(chunk.first), qsizetype(chunk.second));
    return CheckedProfile(std::move(profile));
}

TIccProfileRead ReadPngIccProfile(const std::uint8_t *data, std::size_t size)
{
    TIccProfileRead read;
    // The profile must come before the image data; one after it is ignored,
    // as libpng ignores it.
    std::size_t beforeData = 0;
    // Only the first beforeData entries are looked at, which leaves out the chunks behind the
    // image data.
    const std::vector<TPngChunk> chunks = ReadPngChunks(data, size, &beforeData);
    for (std::size_t i = 0; i < beforeData; ++i) {
        const TPngChunk &chunk = chunks[i];
        if (std::memcmp(chunk.Type, "iCCP", 4) != 0)
            continue;
        // The first one counts; a file may hold only one.
        const QByteArray name = TextKeyword(chunk);
        const std::size_t at = std::size_t(name.size()) + 1; // the compression method
        // The chunk holds the name, a NUL, the method byte and the zlib stream. For the name
        // "icc", at is 4 and the stream starts at byte 5. Method 0, deflate, is the only one PNG
        // defines.
        if (name.isEmpty() || at + 1 > chunk.Length || chunk.Data[at] != 0 || !CrcMatches(chunk)) {
            read.Result = irDamaged;
            return read;
        }
        QByteArray profile;
        read.Result = Inflate(chunk.Data + at + 1, chunk.Length - at - 1, kMaxIccProfileBytes, profile);
        if (read.Result != irRead)
            return read;
        return CheckedProfile(std::move(profile));
    }
    return read;
}

QByteArray MetadataBlocksOnly(const std::uint8_t *data, std::size_t size, TMetadataKind kind)
{
    QByteArray out;
    const auto append = [&out](const std::uint8_t *from, std::size_t count) {
        out.append(reinterpret_cast<const char *>(from), qsizetype(count));
    };
    if (IsJpegData(data, size)) {
        out.append("\xFF\xD8", 2);
        bool any = false;
        for (const TJpegSegment &s : ReadJpegSegments(data, size)) {
            if (!JpegSegmentIs(data, s, kind))
                continue;
            // From the first marker byte to the end of the payload, which includes the length
            // field that lies between the two.
            append(data + s.Start, s.Payload + s.Size - s.Start);
            any = true;
        }
        // Without a match the answer is empty, not a file of bare start and end markers, so
        // callers can test it with isEmpty.
        if (!any)
            return {};
        out.append("\xFF\xD9", 2);
        return out;
    }
    const std::vector<TPngChunk> chunks = ReadPngChunks(data, size);
    // A PNG has to begin with its header chunk, which the reduced file needs as well.
    if (chunks.empty() || std::memcmp(chunks.front().Type, "IHDR", 4) != 0)
        return {};
    append(data, sizeof kPngSignature);
    append(data + chunks.front().Start, chunks.front().Total);
    bool any = false;
    for (const TPngChunk &chunk : chunks) {
        if (!PngChunkIs(chunk, kind))
            continue;
        append(data + chunk.Start, chunk.Total);
        any = true;
    }
    if (!any)
        return {};
    // The end chunk holds no data, so its bytes, CRC included, are the same in any PNG. The walker
    // does not list it, hence this copy.
    static const std::uint8_t kIend[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    append(kIend, sizeof kIend);
    return out;
}

QByteArray ReadJpegExtendedXmp(const std::uint8_t *data, std::size_t size, const QByteArray &guid)
{
    // The GUID is compared as 32 raw bytes below, so any other length is turned away before the
    // memcmp.
    if (guid.size() != 32)
        return {};
    // Identifier and NUL, GUID, full length, offset.
    constexpr std::size_t kHead = sizeof kExtendedXmpId + 32 + 8;
    QByteArray xmp;
    std::vector<bool> filled;
    std::uint32_t fullLength = 0;
    bool begun = false;
    for (const TJpegSegment &s : ReadJpegSegments(data, size)) {
        const std::uint8_t *p = data + s.Payload;
        // The head is 35 + 32 + 8 = 75 bytes. The size test guards the reads of the GUID, the
        // length and the offset.
        if (s.Marker != kApp1 || s.Size < kHead || !HasId(p, s.Size, kExtendedXmpId, sizeof kExtendedXmpId)
            || std::memcmp(p + sizeof kExtendedXmpId, guid.constData(), 32) != 0)
            continue;
        const std::uint32_t length = Be32(p + sizeof kExtendedXmpId + 32);
        const std::uint32_t offset = Be32(p + sizeof kExtendedXmpId + 36);
        const std::size_t part = s.Size - kHead;
        // The first matching portion decides the full length, and the limit is applied before that
        // much memory is allocated.
        if (!begun) {
            if (length == 0 || length > kMaxExtendedXmpBytes)
                return {};
            fullLength = length;
            xmp = QByteArray(qsizetype(length), '\0');
            filled.assign(length, false);
            begun = true;
        }
        // A portion must name the same full length and fit inside it. For 100,000 bytes, one of
        // 65,400 at offset 0 and one of 34,600 at offset 65,400 fill it exactly; one byte more in
        // the second refuses the whole. The subtraction avoids an overflowing sum.
        if (length != fullLength || offset > fullLength || part > fullLength - offset)
            return {};
        std::memcpy(xmp.data() + offset, p + kHead, part);
        std::fill(filled.begin() + offset, filled.begin() + offset + std::ptrdiff_t(part), true);
    }
    // Portions may come in any order and may overlap, but a single byte that none has covered
    // gives an empty result rather than a packet with a hole.
    if (!begun || std::find(filled.begin(), filled.end(), false) != filled.end())
        return {};
    // The GUID is the MD5 of the complete packet in upper-case hex, so it also proves that the
    // portions were joined correctly.
    const QByteArray digest = QCryptographicHash::hash(xmp, QCryptographicHash::Md5).toHex().toUpper();
    if (digest != guid)
        return {};
    return xmp;
}

void AppendJpegSegment(std::vector<std::uint8_t> &out, std::uint8_t marker, const std::uint8_t *payload,
                       std::size_t size)
{
    // The field is 16 bits wide and includes itself: 100 bytes of payload are written as 102, or
    // 00 66. Callers must keep the payload within kJpegMarkerBytes, or the upper bits of the
    // length would be cut off.
    const std::size_t length = size + 2;
    out.push_back(0xFF);
    out.push_back(marker);
    out.push_back(std::uint8_t(length >> 8));
    out.push_back(std::uint8_t(length & 0xFF));
    out.insert(out.end(), payload, payload + size);
}

QByteArray JpegHeadWith(const QByteArray &icc, const QByteArray &exif, const QByteArray &xmp)
{
    // No end marker is added; ReadJpegSegments stops where the bytes end.
    std::vector<std::uint8_t> out = {0xFF, kSoi};
    const auto segment = [&out](std::uint8_t marker, const char *id, std::size_t idSize, const QByteArray &body,
                                std::size_t at, std::size_t count, const std::uint8_t *numbering = nullptr) {
        std::vector<std::uint8_t> payload(id, id + idSize);
        if (numbering)
            payload.insert(payload.end(), numbering, numbering + 2);
        payload.insert(payload.end(), body.constData() + at, body.constData() + at + count);
        AppendJpegSegment(out, marker, payload.data(), payload.size());
    };
    // A block that does not fit into one segment together with its identifier is left out, and the
    // others are still written.
    if (!exif.isEmpty() && std::size_t(exif.size()) + 6 <= kJpegMarkerBytes)
        segment(kApp1, "Exif\0", 6, exif, 0, std::size_t(exif.size()));
    if (!xmp.isEmpty() && std::size_t(xmp.size()) + sizeof kXmpId <= kJpegMarkerBytes)
        segment(kApp1, kXmpId, sizeof kXmpId, xmp, 0, std::size_t(xmp.size()));
    // Rounded up, so a profile one byte larger than a chunk takes two. An empty one gives zero
    // chunks.
    const std::size_t chunks = (std::size_t(icc.size()) + kJpegIccChunkBytes - 1) / kJpegIccChunkBytes;
    if (!icc.isEmpty() && chunks <= kJpegIccMaxChunks)
        for (std::size_t i = 0; i < chunks; ++i) {
            // Numbers start at 1, as ReadJpegIccProfile expects, and each chunk repeats the total.
            const std::uint8_t numbering[2] = {std::uint8_t(i + 1), std::uint8_t(chunks)};
            const std::size_t at = i * kJpegIccChunkBytes;
            segment(kApp2, kIccId, sizeof kIccId, icc, at, std::min(kJpegIccChunkBytes, std::size_t(icc.size()) - at),
                    numbering);
        }
    return QByteArray(reinterpret_cast<const char *>(out.data()), qsizetype(out.size()));
}

bool InsertJpegSegments(std::vector<std::uint8_t> &jpeg, const std::vector<std::uint8_t> &segments)
{
    if (!IsJpegData(jpeg.data(), jpeg.size()))
        return false;
    // Starts right after the start marker, which is where the segments go when the file has no
    // application segments.
    std::size_t at = 2;
    for (const TJpegSegment &s : ReadJpegSegments(jpeg.data(), jpeg.size())) {
        // Only the leading run of APP0 to APP15 is passed. The new segments thus follow a JFIF
        // header, which has to stay first, and precede the tables and the frame.
        if (s.Marker < kApp0 || s.Marker > kApp15)
            break;
        at = s.Payload + s.Size;
    }
    jpeg.insert(jpeg.begin() + std::ptrdiff_t(at), segments.begin(), segments.end());
    return true;
}

namespace {

// A chunk of a PNG skeleton larger than this is skipped: no metadata we copy
// comes close, and the skeleton must stay small.
constexpr std::uint32_t kMaxSkeletonChunk = std::uint32_t(64) << 20;

bool KeptInSkeleton(const char type[4])
{
    for (const char *kept : {"IHDR", "iCCP", "eXIf", "tEXt", "zTXt", "iTXt"})
        if (std::memcmp(type, kept, 4) == 0)
            return true;
    return false;
}

QByteArray PngSkeleton(QFile &file, const QByteArray &signature)
{
    // The file must stand just behind the signature, which the caller has already read and passes
    // in.
    QByteArray out = signature;
    bool dataMarked = false;
    for (;;) {
        const QByteArray head = file.read(8);
        if (head.size() < 8)
            break;
        const std::uint32_t length = Be32(reinterpret_cast<const std::uint8_t *>(head.constData()));
        const char *type = head.constData() + 4;
        if (std::memcmp(type, "IEND", 4) == 0)
            break;
        // The marker keeps the order visible: a profile that followed the image data in the file
        // is still ignored by ReadPngIccProfile. One is enough, however many data chunks there
        // are.
        if (std::memcmp(type, "IDAT", 4) == 0 && !dataMarked) {
            // An empty IDAT with its CRC: what comes later is after the data.
            out.append("\0\0\0\0IDAT\x35\xAF\x06\x1E", 12);
            dataMarked = true;
        }
        if (!KeptInSkeleton(type) || length > kMaxSkeletonChunk) {
            // Skipped chunks, image data among them, are passed by seeking over data and CRC, so a
            // large picture costs little reading and no memory.
            if (!file.seek(file.pos() + qint64(length) + 4))
                break;
            continue;
        }
        const QByteArray rest = file.read(qint64(length) + 4);
        // A chunk cut off by the end of the file is dropped whole, and the skeleton still gets its
        // end chunk.
        if (rest.size() < qsizetype(length) + 4)
            break;
        out.append(head).append(rest);
    }
    static const char kIend[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', char(0xAE), 0x42, 0x60, char(0x82)};
    out.append(kIend, sizeof kIend);
    return out;
}

QByteArray JpegHead(QFile &file)
{
    // The file must stand behind the start marker. This is the walk of ReadJpegSegments done on a
    // file, so the picture data is never loaded.
    QByteArray out("\xFF\xD8", 2);
    char c = 0;
    for (;;) {
        if (!file.getChar(&c) || std::uint8_t(c) != 0xFF)
            break;
        while (file.getChar(&c) && std::uint8_t(c) == 0xFF) {
        }
        const std::uint8_t marker = std::uint8_t(c);
        // The marker is still 0xFF when the file ended within the fill bytes. Fill bytes are not
        // copied; each marker goes out with a single 0xFF.
        if (marker == 0xFF || marker == kSos || marker == kEoi)
            break;
        out.append(char(0xFF)).append(char(marker));
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;
        const QByteArray length = file.read(2);
        if (length.size() < 2)
            break;
        const int size = (std::uint8_t(length[0]) << 8) | std::uint8_t(length[1]);
        // A length below 2 is invalid; the maximum keeps the read from getting a negative count
        // before the test below stops the loop.
        const QByteArray payload = file.read(std::max(size - 2, 0));
        out.append(length).append(payload);
        // A segment cut short has been appended by now, but ReadJpegSegments drops it later
        // because its length runs past the end.
        if (size < 2 || payload.size() < size - 2)
            break;
    }
    return out;
}

// A camera raw file, told as the image list tells it: by the name's
// extension where its content is TIFF's.
bool IsRawFile(const QString &path)
{
    const int slash = int(path.lastIndexOf(QLatin1Char('/')));
    const int dot = int(path.lastIndexOf(QLatin1Char('.')));
    // The dot must come after the last slash, or a folder such as "/a.b/c" would lend its name as
    // an extension.
    const QString extension = dot > slash ? path.mid(dot).toLower() : QString();
    try {
        // The table's entry is recognised by its address. A file whose codec cannot be determined
        // counts as not raw, instead of letting the exception out.
        return CodecForFile(path, extension) == &kRawCodec;
    } catch (const std::exception &) {
        return false;
    }
}

} // namespace

QByteArray ReadMetadataParts(const QString &path, QString *error)
{
    // Opened by the name's bytes, so a name that is not UTF-8 is read too.
    QFile file;
    // O_NONBLOCK keeps the open from hanging on a named pipe that has no writer.
    const int fd = ::open(EncodeFileName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (error != nullptr)
            *error = qt_error_string(fd < 0 ? errno : EBADF);
        // The file object takes over the descriptor only when its open succeeds; otherwise it must
        // be closed here.
        if (fd >= 0)
            ::close(fd);
        return {};
    }
    // These eight bytes choose the branch. Reading them moves the file position, so each branch
    // that reads on first makes sure where it stands.
    const QByteArray start = file.read(8);
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(start.constData());
    QByteArray parts;
    if (IsPngData(bytes, std::size_t(start.size()))) {
        parts = PngSkeleton(file, start);
    } else if (start.size() >= 3 && IsJpegData(bytes, 3)) {
        file.seek(2);
        parts = JpegHead(file);
    } else if (const QByteArray head = start + file.read(56);
               HeifFamilyOf(reinterpret_cast<const std::uint8_t *>(head.constData()), std::size_t(head.size()))
               != hfNone) {
        // The container's boxes may lie anywhere in the file; libheif finds them.
        file.seek(0);
        // The test above has read up to 64 bytes, hence the rewind before the whole file is handed
        // over.
        parts = HeifMetadataAsJpegSegments(file.readAll());
    } else if (start.size() >= 2 && (IsJxlCodestream(bytes, 2) || start.startsWith(QByteArray("\0\0\0\x0CJXL ", 8)))) {
        // A JPEG XL file's profile and metadata boxes, as the head of a JPEG
        // file would hold them, so they are read and copied as a JPEG's are.
        file.seek(0);
        TJxlMetadata metadata;
        // When the colour could not be read, the parts stay empty even if a metadata box was
        // found.
        if (ReadJxlMetadata(file.readAll(), metadata))
            parts = JpegHeadWith(metadata.IccProfile, metadata.Exif, metadata.Xmp);
    } else if (IsRawFile(path)) {
        // Asked before the TIFF test, since many raw files begin with the same bytes as a TIFF
        // file.
        parts = RawMetadataParts(path);
    } else if (start.size() >= 4 && (start.startsWith("II*") || start.startsWith(QByteArray("MM\0*", 4)))
               && (path.endsWith(QLatin1String(".tif"), Qt::CaseInsensitive)
                   || path.endsWith(QLatin1String(".tiff"), Qt::CaseInsensitive))) {
        // A TIFF file's profile and XMP tags in the same form; camera raw
        // files, which look alike, are left alone.
        file.seek(0);
        QByteArray icc, xmp;
        if (ReadTiffMetadata(file.readAll(), icc, xmp))
            parts = JpegHeadWith(icc, QByteArray(), xmp);
    }
    // A read error is told in addition to whatever parts were gathered, so a caller may receive
    // both.
    if (file.error() != QFileDevice::NoError && error != nullptr)
        *error = file.errorString();
    return parts;
}
