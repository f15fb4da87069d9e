// SPDX-License-Identifier: GPL-3.0-or-later
// Where metadata lives in JPEG and PNG files, found without a metadata
// library: the JPEG marker segments before the first scan, the PNG chunks
// before the image data. Each kind of block is taken on its own, so one
// damaged block (a profile in chunks that do not add up, a broken EXIF) never
// hides the others. Everything here reads outside bytes and never throws.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <vector>

// The largest colour profile read from a source or written to an output:
// display and camera profiles take some kilobytes, the largest printer
// profiles a few megabytes. A PNG iCCP chunk of a few kilobytes can inflate
// to far more; beyond this it is refused rather than copied into thumbnails.
constexpr std::size_t kMaxIccProfileBytes = std::size_t(4) << 20;

// A JPEG ICC_PROFILE marker holds at most this many bytes of the profile
// (the segment's 65533 bytes less the 14 of its identifier and numbering),
// and a profile can be cut into at most 255 markers.
constexpr std::size_t kJpegIccChunkBytes = 65519;
constexpr std::size_t kJpegIccMaxChunks = 255;

enum TIccRead {
    irNone,        // the file has no profile
    irRead,        // Profile holds it
    irIncomplete,  // chunks missing, numbered beyond their count, or shorter than the profile says
    irConflicting, // one chunk number stored twice with different contents
    irDamaged,     // not a profile (header), or its compressed data does not inflate
    irTooLarge,    // larger than kMaxIccProfileBytes
};
struct TIccProfileRead {
    TIccRead Result = irNone;
    QByteArray Profile;
};

// One marker segment of a JPEG file before its first scan: the marker (0xE1
// for APP1...) and where its payload (after the two length bytes) lies.
struct TJpegSegment {
    std::uint8_t Marker = 0;
    std::size_t Start = 0; // of the marker's 0xFF
    std::size_t Payload = 0;
    std::size_t Size = 0;  // of the payload
};
bool IsJpegData(const std::uint8_t *data, std::size_t size);
// The parts of the JPEG or PNG file at `path` that metadata lives in: a JPEG
// up to its first scan; of a PNG its header, colour profile, EXIF and text
// chunks (an empty IDAT keeps the place of the image data). Reading a large
// source for its metadata costs its metadata, not its pixels. Of a HEIC or
// AVIF file its EXIF, XMP and profile as a JPEG's segments (HeifSupport.h).
// Of a JPEG XL file its profile, EXIF and XMP boxes in the same form
// (JpegHeadWith), of a .tif/.tiff file its profile and XMP tags. Empty for other files, and with `error` set when the file cannot be read.
QByteArray ReadMetadataParts(const QString &path, QString *error = nullptr);
bool IsPngData(const std::uint8_t *data, std::size_t size);
// The head of a JPEG file (SOI and the segments, no image data) holding a
// profile in APP2 markers, EXIF and XMP in APP1 markers; each is left out
// when empty or too large for what JPEG markers hold. Sources of other
// formats hand their metadata on in this form.
QByteArray JpegHeadWith(const QByteArray &icc, const QByteArray &exif, const QByteArray &xmp);
// The segments from SOI up to the first SOS (or the end of the data). A
// segment that runs past the end ends the list; the ones before it stay.
std::vector<TJpegSegment> ReadJpegSegments(const std::uint8_t *data, std::size_t size);

// The profile of a JPEG file, pieced together by the markers' sequence
// numbers (in any order; a chunk stored twice with the same contents counts
// once), or of a PNG file's iCCP chunk, inflated to kMaxIccProfileBytes at
// most. A profile whose header is not a profile's is irDamaged.
TIccProfileRead ReadJpegIccProfile(const std::uint8_t *data, std::size_t size);
TIccProfileRead ReadPngIccProfile(const std::uint8_t *data, std::size_t size);

enum TMetadataKind { mkExif, mkXmp, mkIptc };
// A small file of the source's own type that holds only the blocks of one
// kind (in a JPEG: the APP1 Exif, APP1 XMP or APP13 Photoshop segments; in a
// PNG: eXIf, or the text chunks that carry EXIF, XMP or IPTC), or empty when
// the source holds none. A metadata library reads it without meeting any
// other block, the image data or the colour profile.
QByteArray MetadataBlocksOnly(const std::uint8_t *data, std::size_t size, TMetadataKind kind);

// The XMP of a JPEG file's extended-XMP markers whose GUID is `guid`, put
// together by their offsets; empty when they are missing, overlap wrongly,
// or do not match the GUID's MD5.
QByteArray ReadJpegExtendedXmp(const std::uint8_t *data, std::size_t size, const QByteArray &guid);

// Inserts whole segments (marker, length and payload each) into a JPEG
// file made by our encoder, after its JFIF (APP0) and any other application
// segments it starts with. Returns false, changing nothing, for data that is
// not a JPEG.
bool InsertJpegSegments(std::vector<std::uint8_t> &jpeg, const std::vector<std::uint8_t> &segments);
// One segment's bytes: 0xFF, marker, length, payload. `payload` must be at
// most 65533 bytes.
void AppendJpegSegment(std::vector<std::uint8_t> &out, std::uint8_t marker, const std::uint8_t *payload,
                       std::size_t size);
