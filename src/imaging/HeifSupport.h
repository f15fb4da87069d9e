// SPDX-License-Identifier: GPL-3.0-or-later
// What the HEIC and AVIF codecs share: both are ISO media files read and
// written by libheif (HEVC pictures in the one, AV1 in the other). The codec
// files hold their table rows and options; the reading, writing and the
// container's metadata live here once.
#pragma once

#include "imaging/Codecs.h"
#include "imaging/RasterImage.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

enum THeifFamily { hfNone, hfHeic, hfAvif };

// Which of the two formats the file's `ftyp` box names, by its major brand
// and then by its compatible brands (as many of them as `size` bytes hold).
THeifFamily HeifFamilyOf(const std::uint8_t *head, std::size_t size);

// Decodes the primary picture with the container's turns, mirrors and crop
// applied, samples of more than 8 bits reduced to 8, and transparency in the
// alpha plane (dropped when every pixel is opaque). Failures throw the
// family's "not valid" text, or the limits' text for an oversized picture.
void DecodeHeif(const QByteArray &bytes, TRasterImage &image, THeifFamily family);

// What an encoder is asked for beyond the pixels.
struct THeifEncodeSettings {
    int Quality = 50;      // 0..100
    int Speed = -1;        // the AV1 encoder's speed 0..9; -1: libheif's own
    const char *Preset = nullptr; // the HEVC encoder's preset; null: libheif's own
    QByteArray IccProfile; // written as the picture's colour profile when not empty
    QByteArray Exif;       // TIFF-form EXIF, added when not empty
    QByteArray Xmp;        // an XMP packet, added when not empty
};
TEncodedImage EncodeHeif(const TRasterImage &image, THeifFamily family, const THeifEncodeSettings &settings);

// The EXIF, XMP and colour profile of the primary picture, laid out as the
// metadata segments of a JPEG file (no picture data), so that everything that
// reads and copies a JPEG source's metadata reads these too. The EXIF
// orientation is set to 1: the container's own turns already stand the
// picture upright, and turning it again by the tag would be wrong. Empty when
// the bytes are not readable or hold nothing of the kind.
QByteArray HeifMetadataAsJpegSegments(const QByteArray &bytes);

// The functions of HeifLibrary.cpp, for a program that loads libheif only when
// a HEIC or AVIF file comes: name, result, parameters, arguments.
#define BRIMZEL_HEIF_LIBRARY_ENTRIES(X)                                                                                \
    X(DecodeHeif, void, (const QByteArray &bytes, TRasterImage &image, THeifFamily family), (bytes, image, family))     \
    X(EncodeHeif, TEncodedImage, (const TRasterImage &image, THeifFamily family, const THeifEncodeSettings &settings),   \
      (image, family, settings))                                                                                        \
    X(HeifMetadataAsJpegSegments, QByteArray, (const QByteArray &bytes), (bytes))
