// SPDX-License-Identifier: GPL-3.0-or-later
// The JPEG XL container around a codestream: the metadata boxes a file
// carries (EXIF, XMP) and a container made for a codestream that gets them.
// A file is a row of boxes (size, type, payload); a bare codestream has none.
// Nothing here throws on outside bytes.
#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <vector>

// The largest profile, EXIF or XMP block taken from a file.
constexpr std::size_t kMaxJxlMetadataBytes = std::size_t(16) << 20;

struct TJxlMetadata {
    QByteArray IccProfile; // describes the decoded samples; empty for plain sRGB
    QByteArray Exif;       // TIFF-structured EXIF ("II*\0" or "MM\0*"), without the box's offset field
    QByteArray Xmp;        // the XMP packet
};

// The colour profile and the container's first Exif and xml boxes (also
// when Brotli-compressed), through libjxl. False when the bytes are not a
// JPEG XL file whose colour could be read.
bool ReadJxlMetadata(const QByteArray &bytes, TJxlMetadata &metadata);

bool IsJxlCodestream(const std::uint8_t *data, std::size_t size);
// `codestream` (a bare one, as our encoder writes) in a container with an
// Exif box holding `exif` (TIFF-structured) and an xml box holding `xmp`,
// each left out when empty.
std::vector<std::uint8_t> JxlContainerWith(const std::vector<std::uint8_t> &codestream, const QByteArray &exif,
                                           const QByteArray &xmp);
