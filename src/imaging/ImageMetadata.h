// SPDX-License-Identifier: GPL-3.0-or-later
// The metadata of image files that outputs may carry on: EXIF, XMP and IPTC
// (through exiv2) and the ICC colour profile (read here by its own blocks).
// The pixels never go through here; the encoders make the file in memory and
// the metadata is added to those bytes before they are written once.
//
// Nothing here throws on outside bytes: each kind of block is read on its
// own, and what cannot be read or cannot be held is left out and noted, for
// the run to report.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <vector>

namespace Exiv2 {
class ExifData;
class XmpData;
class IptcData;
} // namespace Exiv2

enum TMetadataProblem {
    // The source's colour profile, left out:
    mpIccIncomplete,  // chunks missing, or shorter than the profile says
    mpIccConflicting, // a chunk stored twice with different contents
    mpIccDamaged,     // not a readable profile
    mpIccTooLarge,    // beyond kMaxIccProfileBytes (MetadataBlocks.h)
    // The profile and the output:
    mpIccOtherSpace,   // it describes other samples than the output's (Detail: "CMYK", "Lab"...), left out
    mpIccNotHeld,      // the output format cannot hold it (or libpng refused it), left out
    mpIccNotConverted, // the pixels could not be converted to sRGB with it: they stay as stored
    // A kind of block of the source that could not be read (Detail: which,
    // "EXIF", "XMP" or "IPTC"), left out.
    mpUnreadable,
    // A kind of block the output cannot hold (Detail: which), left out.
    mpTooLarge,
    // The metadata could not be added to the output (Detail: the library's
    // reason); the output is written without it.
    mpNotWritten,
};
struct TMetadataNote {
    TMetadataProblem Problem;
    QString Detail;
    bool operator==(const TMetadataNote &) const = default;
};
using TMetadataNotes = QList<TMetadataNote>;

struct TSourceMetadata {
    int Orientation = 1;   // EXIF orientation, 1 when there is none or it is unreadable
    QByteArray IccProfile; // the embedded profile, empty when there is none or it was left out
    TMetadataNotes Notes;  // what was found but could not be read (EXIF, ICC)
};

// The orientation and the colour profile of a JPEG or PNG file, from its
// path or from its bytes. A file that cannot be opened gives the defaults
// (the decoder reports real damage).
TSourceMetadata ReadSourceMetadata(const QString &path);
TSourceMetadata ReadSourceMetadata(const QByteArray &bytes);

// The EXIF, XMP and IPTC of a camera raw file (as far as exiv2 reads its
// format) in the header of a small JPEG file, as ReadMetadataParts gives a
// JPEG source's: the EXIF of the photograph (camera, dates, exposure, GPS)
// without the maker notes, the raw data's layout or the orientation (the
// reader turns the pixels upright). Empty when there is none to read.
QByteArray RawMetadataParts(const QString &path);

struct TMetadataCopy {
    int Width = 0;  // the output's pixel size, written into the dimension tags
    int Height = 0;
    bool ResetOrientation = false; // the pixels were turned upright: orientation 1
    // Where the photo was taken stays out: the EXIF GPS block, the XMP GPS
    // properties and place names, the IPTC place fields (StripLocation).
    bool StripLocation = false;
};

// Adds the EXIF, XMP and IPTC of `source` (a JPEG or PNG file's bytes) to
// `encoded`, a JPEG or PNG file just made by our encoders (holding no
// metadata but its colour profile), without the EXIF thumbnail and with the
// pixel dimensions updated. XMP too large for one JPEG marker goes into
// extended-XMP markers. What cannot be read or held is left out and noted;
// when nothing can be added, `encoded` stays as it was.
// Removes every statement of where a photo was taken, and nothing else:
// the EXIF GPS block (and its pointer), the XMP GPS properties and the
// place names and location structures of the photo-metadata schemas, and the
// IPTC city, sub-location, province, country and location fields.
void StripLocation(Exiv2::ExifData &exif, Exiv2::XmpData &xmp, Exiv2::IptcData &iptc);

void EmbedImageMetadata(std::vector<std::uint8_t> &encoded, const QByteArray &source, const TMetadataCopy &copy,
                        TMetadataNotes &notes);

// The EXIF (TIFF form, without the JPEG segment's "Exif" identifier) and the
// XMP packet that EmbedImageMetadata would add from `source`, for containers
// whose own library writes them (HEIC, AVIF). Empty where the source has
// none or it could not be read or updated (noted as EmbedImageMetadata
// notes it). IPTC has no place in those containers and is left out.
struct TMetadataPackets {
    QByteArray Exif;
    QByteArray Xmp;
};
TMetadataPackets ExportImageMetadata(const QByteArray &source, const TMetadataCopy &copy, TMetadataNotes &notes);
