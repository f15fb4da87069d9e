// The metadata of image files that outputs may carry on: EXIF, XMP and IPTC
// and the ICC colour profile, read and written with exiv2. The pixels never
// go through here; the codecs write them and this copies the rest beside.
#pragma once

#include <QByteArray>
#include <QString>

struct TSourceMetadata {
    int Orientation = 1;   // EXIF orientation, 1 when there is none or it is unreadable
    QByteArray IccProfile; // the embedded profile, empty when there is none
};

// Never throws: a file whose metadata cannot be read gives the defaults
// (its pixels may still be fine, and the decoder reports real damage).
TSourceMetadata ReadSourceMetadata(const QString &path);

struct TMetadataCopy {
    int Width = 0;  // the output's pixel size, written into the dimension tags
    int Height = 0;
    bool ResetOrientation = false; // the pixels were turned upright: orientation 1
};

// Copies EXIF, XMP and IPTC of `sourcePath` into the JPEG or PNG file at
// `targetPath` (already written, holding no metadata of its own), without
// the embedded EXIF thumbnail, with the pixel dimensions updated. A source
// without readable metadata copies nothing. Throws EBrimzel when the target
// cannot be rewritten.
void CopyImageMetadata(const QString &sourcePath, const QString &targetPath, const TMetadataCopy &copy);
