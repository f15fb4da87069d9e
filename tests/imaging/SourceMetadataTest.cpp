// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a source's orientation and colour profile block by block: a
// profile in legal but unusual chunks is pieced together, a broken or
// oversized one is left out and noted, and neither costs the EXIF beside it.
// The files are built here, marker by marker and chunk by chunk.
#include "CodecTestSupport.h"
#include "imaging/Codecs.h"
#include "imaging/ColourProfile.h"
#include "imaging/ImageMetadata.h"
#include "imaging/MetadataBlocks.h"

#include <exiv2/exiv2.hpp>
#include <zlib.h>

#include <vector>

namespace {

// Builds small JPEG and PNG files with chosen metadata in them and checks what the readers and
// writers make of it. The helpers stack up: JpegSegment and PngChunk frame a payload, IccChunk and
// ExifOrientationSix fill one, and JpegWith and PngWith splice the result into a freshly encoded
// plain image. The table tests write each case to a temporary file, read it with
// ReadSourceMetadata and compare the profile and the notes with the row's TExpect. The last two
// tests go the other way, looking at the metadata that ends up in an encoded JPEG.
QByteArray FromVector(const std::vector<std::uint8_t> &v)
{
    return QByteArray(reinterpret_cast<const char *>(v.data()), qsizetype(v.size()));
}

TRasterImage Flat(int w, int h)
{
    TRasterImage image(w, h, ifTrueColor);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.SetPixel(x, y, PackRGB(90, 160, 70));
    return image;
}

// The big-endian length counts its own two bytes but not the marker. A payload of 314 bytes gives
// 316, written as 01 3C. Two bytes hold no more than 65535, so a payload must stay within 65533
// bytes.
QByteArray JpegSegment(unsigned marker, const QByteArray &payload)
{
    const int length = int(payload.size()) + 2;
    QByteArray out;
    out.append(char(0xFF)).append(char(marker)).append(char(length >> 8)).append(char(length & 0xFF));
    return out + payload;
}

// The explicit 12 keeps the NUL that ends the 11-letter name. Byte 12 of the payload is then the
// chunk's number, counted from 1, and byte 13 the count. Nothing checks one against the other, so
// the tests can build sets that contradict themselves.
QByteArray IccChunk(int sequence, int count, const QByteArray &part)
{
    return JpegSegment(0xE2, QByteArray("ICC_PROFILE", 12) + char(sequence) + char(count) + part);
}

// EXIF with orientation 6 (turned a quarter clockwise), as a JPEG APP1 marker.
QByteArray ExifOrientationSix()
{
    Exiv2::ExifData exif;
    exif["Exif.Image.Orientation"] = uint16_t(6);
    exif["Exif.Image.Artist"] = "Ann Example";
    Exiv2::Blob blob;
    // The null pointer and zero size mean there is no earlier EXIF block to update, so the blob is
    // built from `exif` alone.
    Exiv2::ExifParser::encode(blob, nullptr, 0, Exiv2::littleEndian, exif);
    return JpegSegment(0xE1, QByteArray("Exif\0\0", 6) + QByteArray(reinterpret_cast<const char *>(blob.data()),
                                                                      qsizetype(blob.size())));
}

// A small JPEG with `segments` right after its SOI.
QByteArray JpegWith(const QByteArray &segments)
{
    const QByteArray plain = FromVector(EncodeJpeg(Flat(16, 8), TJpegSaveOptions{}).Bytes);
    return plain.left(2) + segments + plain.mid(2);
}

// The length in front counts the data alone, while the CRC covers type and data but not the
// length. That is why the sum starts 4 bytes in and runs over 4 bytes fewer than `out` holds at
// that point.
QByteArray PngChunk(const char type[4], const QByteArray &data)
{
    QByteArray out;
    const quint32 length = quint32(data.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(char(length >> shift));
    out.append(type, 4).append(data);
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, reinterpret_cast<const Bytef *>(out.constData() + 4), uInt(out.size() - 4));
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(char(crc >> shift));
    return out;
}

QByteArray Deflated(const QByteArray &data)
{
    // compressBound gives the worst case. compress2 replaces `size` with the length really used,
    // and the buffer is cut down to that.
    uLongf size = compressBound(uLong(data.size()));
    QByteArray out(qsizetype(size), '\0');
    compress2(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(data.constData()),
              uLong(data.size()), 9);
    out.truncate(qsizetype(size));
    return out;
}

// A small PNG with `chunks` right after its IHDR, or after its image data.
QByteArray PngWith(const QByteArray &chunks, bool afterData = false)
{
    const QByteArray plain = FromVector(EncodePng(Flat(16, 8), TPngSaveOptions{}).Bytes);
    // IEND takes 12 bytes: length, type and CRC of 4 each, and no data. IHDR takes 25, as it has
    // 13 bytes of data as well, so the early position is byte 33.
    const qsizetype at = afterData ? plain.size() - 12 : 8 + 25; // before IEND, or after the signature and IHDR
    return plain.left(at) + chunks + plain.mid(at);
}

// What a table row expects the read to give.
enum TExpect { exProfile, exNone, exIncomplete, exConflicting, exDamaged, exTooLarge };

// A profile that was read and a file that has none both give an empty list. The tests tell these
// two apart by the profile bytes.
TMetadataNotes NotesFor(TExpect expect)
{
    switch (expect) {
    case exIncomplete:
        return {TMetadataNote{mpIccIncomplete, {}}};
    case exConflicting:
        return {TMetadataNote{mpIccConflicting, {}}};
    case exDamaged:
        return {TMetadataNote{mpIccDamaged, {}}};
    case exTooLarge:
        return {TMetadataNote{mpIccTooLarge, {}}};
    case exProfile:
    case exNone:
        break;
    }
    return {};
}

TEST(SourceMetadata, JpegProfileChunksInAnyOrderAndBrokenOnesLeaveTheExif)
{
    const QByteArray profile = SrgbProfile();
    // More than 400 bytes makes a quarter at least 100, so the last part cut to 10 bytes further
    // down is certain to be short.
    ASSERT_GT(profile.size(), 400);
    // Four parts, and a stand-in for the second of the same length.
    const qsizetype quarter = profile.size() / 4;
    // The fourth part runs to the end and so takes in the bytes left over when the size does not
    // divide by four.
    const QByteArray p[5] = {profile.left(quarter), profile.mid(quarter, quarter), profile.mid(2 * quarter, quarter),
                             profile.mid(3 * quarter), QByteArray(quarter, 'x')};
    const auto chunk = [&](int sequence, int count = 4) { return IccChunk(sequence, count, p[sequence - 1]); };
    // A repeat with the same bytes is harmless, but one with other bytes is a conflict, since
    // nothing tells which is right. The row "shorter than its header says" has a full set of
    // numbers 1 to 4, so the shortage shows only against the size stated in the profile itself.
    const struct {
        const char *Name;
        QByteArray Chunks;
        TExpect Expect;
    } cases[] = {
        {"in order", chunk(1) + chunk(2) + chunk(3) + chunk(4), exProfile},
        {"reversed", chunk(4) + chunk(3) + chunk(2) + chunk(1), exProfile},
        {"shuffled", chunk(3) + chunk(1) + chunk(4) + chunk(2), exProfile},
        {"every chunk twice", chunk(1) + chunk(2) + chunk(3) + chunk(4) + chunk(2) + chunk(1) + chunk(4) + chunk(3),
         exProfile},
        {"a chunk twice with other bytes", chunk(1) + chunk(2) + IccChunk(2, 4, p[4]) + chunk(3) + chunk(4),
         exConflicting},
        {"a chunk missing", chunk(1) + chunk(2) + chunk(4), exIncomplete},
        {"counts that disagree", chunk(1) + chunk(2, 5) + chunk(3) + chunk(4), exIncomplete},
        {"a number beyond the count", chunk(1) + chunk(2) + chunk(3) + IccChunk(5, 4, p[3]), exIncomplete},
        {"shorter than its header says", chunk(1) + chunk(2) + chunk(3) + IccChunk(4, 4, p[3].left(10)),
         exIncomplete},
        {"not a profile", IccChunk(1, 1, QByteArray(300, 'z')), exDamaged},
        {"none", QByteArray(), exNone},
    };
    QTemporaryDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = dir.filePath(QStringLiteral("photo.jpg"));
        // Each case overwrites the same file, and the EXIF segment stands ahead of the profile
        // chunks.
        WriteBytes(path, JpegWith(ExifOrientationSix() + c.Chunks));
        const TSourceMetadata read = ReadSourceMetadata(path);
        EXPECT_EQ(read.Orientation, 6) << "the EXIF is read whatever the profile";
        EXPECT_EQ(read.IccProfile, c.Expect == exProfile ? profile : QByteArray());
        EXPECT_EQ(read.Notes, NotesFor(c.Expect));
    }
}

TEST(SourceMetadata, PngProfileInflatesWithinItsBound)
{
    const QByteArray profile = SrgbProfile();
    // An iCCP chunk holds a name ended by a NUL, a compression method byte, where 0 means deflate,
    // and then the zlib stream.
    const auto iccp = [](const QByteArray &deflated) {
        return PngChunk("iCCP", QByteArray("ICC profile", 12) + char(0) + deflated);
    };
    // A profile header claiming 15 MB, the rest zeros: some 15 KB deflated.
    QByteArray huge(15 << 20, '\0');
    // The borrowed header still states the small profile's size, so the loop below overwrites its
    // first four bytes. 15 << 20 is 15728640, written big-endian as 00 F0 00 00.
    huge.replace(0, 128, profile.left(128));
    for (int i = 0; i < 4; ++i)
        huge[i] = char((quint32(huge.size()) >> (24 - 8 * i)) & 0xFF);
    const QByteArray hugeDeflated = Deflated(huge);
    // A small chunk proves the point of the case: it is the inflated size that has to be refused,
    // not the size in the file.
    ASSERT_LT(hugeDeflated.size(), 64 * 1024);
    QByteArray badCrc = iccp(Deflated(profile));
    // Xor with a nonzero value is certain to change the last CRC byte, while the compressed
    // profile before it stays intact.
    badCrc[badCrc.size() - 1] = char(badCrc[badCrc.size() - 1] ^ 0x55);
    // The cut stream of "broken deflate data" still gets a correct CRC, because PngChunk computes
    // it over the 40 bytes. So that row tests inflating and the next one tests the checksum.
    const struct {
        const char *Name;
        QByteArray Chunks;
        TExpect Expect;
        bool AfterData = false;
    } cases[] = {
        {"a profile", iccp(Deflated(profile)), exProfile},
        {"inflating to 15 MB", iccp(hugeDeflated), exTooLarge},
        {"broken deflate data", iccp(Deflated(profile).left(40)), exDamaged},
        {"a wrong CRC", badCrc, exDamaged},
        {"after the image data, where it counts for nothing", iccp(Deflated(profile)), exNone, true},
        {"none", QByteArray(), exNone},
    };
    QTemporaryDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = dir.filePath(QStringLiteral("picture.png"));
        WriteBytes(path, PngWith(c.Chunks, c.AfterData));
        const TSourceMetadata read = ReadSourceMetadata(path);
        EXPECT_EQ(read.IccProfile, c.Expect == exProfile ? profile : QByteArray());
        EXPECT_EQ(read.Notes, NotesFor(c.Expect));
        TRasterImage pixels;
        // A bad profile must not cost the picture, so loading has to succeed for the damaged and
        // oversized rows too.
        EXPECT_EQ(ThrownText([&] { LoadPngFile(path, pixels); }), "") << "the pixels read all the same";
    }
}

TEST(SourceMetadata, PngTextAfterTheImageDataIsCopied)
{
    // Some writers put their XMP after the image data; it is metadata all the same.
    const QByteArray packet = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                              "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
                              "rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" dc:format=\"late\"/>"
                              "</rdf:RDF></x:xmpmeta>";
    // The 18 bytes are the keyword and its NUL. The four zeros are the compression flag, the
    // compression method, and the NULs ending an empty language tag and an empty translated
    // keyword.
    const QByteArray itxt = PngChunk("iTXt", QByteArray("XML:com.adobe.xmp", 18) + QByteArray(4, '\0') + packet);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("late.png"));
    WriteBytes(path, PngWith(itxt, true));
    const QByteArray parts = ReadMetadataParts(path);
    EXPECT_LT(parts.size(), ReadBytes(path).size()) << "the image data is not read";
    // The target is a new JPEG encoded with default options, so a dc:format of "late" found in it
    // must have come from the packet.
    std::vector<std::uint8_t> output = EncodeJpeg(Flat(16, 8), TJpegSaveOptions{}).Bytes;
    TMetadataNotes notes;
    EmbedImageMetadata(output, parts, TMetadataCopy{16, 8, false}, notes);
    EXPECT_TRUE(notes.isEmpty());
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(output.data(), long(output.size()));
    image->readMetadata();
    const auto format = image->xmpData().findKey(Exiv2::XmpKey("Xmp.dc.format"));
    // This has to be an ASSERT, as the next line reads through the iterator and must not do so at
    // the end.
    ASSERT_NE(format, image->xmpData().end());
    EXPECT_EQ(format->toString(), "late");
}

TEST(SourceMetadata, JpegWriterNeverNumbersMoreThan255Markers)
{
    // `fits` fills 255 markers to the last byte, so a single byte more would need a 256th, and a
    // one-byte number cannot count that far.
    const QByteArray fits(qsizetype(kJpegIccChunkBytes * kJpegIccMaxChunks), 'p');
    const QByteArray tooLarge = fits + 'p';
    for (const QByteArray *profile : {&fits, &tooLarge}) {
        SCOPED_TRACE(profile->size());
        TJpegSaveOptions options;
        options.IccProfile = *profile;
        const TEncodedImage encoded = EncodeJpeg(Flat(8, 8), options);
        // A profile that is too large is dropped whole and reported, not cut short: further down
        // its file must show no ICC markers at all.
        EXPECT_EQ(encoded.IccLeftOut, profile == &tooLarge);
        // Every ICC marker numbered i of n, n the same in all, 1..n once each.
        std::vector<int> seen;
        for (const TJpegSegment &s : ReadJpegSegments(encoded.Bytes.data(), encoded.Bytes.size())) {
            const std::uint8_t *p = encoded.Bytes.data() + s.Payload;
            // The size test comes before the comparison, so the 12 name bytes and the two numbers
            // at 12 and 13 lie within the payload.
            if (s.Marker != 0xE2 || s.Size < 14 || std::memcmp(p, "ICC_PROFILE", 12) != 0)
                continue;
            EXPECT_EQ(p[13], 255);
            seen.push_back(p[12]);
        }
        EXPECT_EQ(seen.size(), profile == &fits ? 255u : 0u);
        // Markers must appear in rising order, starting at 1. The ASSERT stops at the first wrong
        // number rather than reporting up to 255 of them.
        for (std::size_t i = 0; i < seen.size(); ++i)
            ASSERT_EQ(seen[i], int(i + 1));
        TRasterImage back;
        EXPECT_EQ(ThrownText([&] { DecodeJpeg(FromVector(encoded.Bytes), back); }), "");
    }
}

} // namespace
