// SPDX-License-Identifier: GPL-3.0-or-later
// Camera raw files (libraw): the sensor data demosaicked with the camera's
// white balance into 8-bit sRGB, turned upright by the file's orientation,
// or the JPEG preview the camera embedded when the caller finds it large
// enough. Nothing here writes raw files; outputs of raw sources are JPEG.
#pragma once

#include "imaging/RasterImage.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>

struct TRawReadOptions {
    // Asked with the upright size of the full picture and of the embedded
    // preview (once the preview is decoded, again with its real size): true
    // to use the preview. Empty: always the full picture.
    std::function<bool(int fullWidth, int fullHeight, int previewWidth, int previewHeight)> UsePreview;
};

// Whether the reader took the embedded preview instead of the sensor data.
enum TRawPicture { rpFull, rpPreview };

// Throws EBrimzel with the reason (the caller names the file): a damaged,
// truncated or unknown raw file, or one too large for the pixel limit or the
// decoders' memory. A TIFF file that libraw does not know as a camera's (a
// scan named .dng) is read as the TIFF it is.
TRawPicture DecodeRaw(const QByteArray &bytes, TRasterImage &image, const TRawReadOptions &options = {});
TRawPicture LoadRawFile(const QString &path, TRasterImage &image, const TRawReadOptions &options = {});

// The byte order mark and 42 that begin every TIFF file, and so most raw ones.
inline bool IsTiffSignature(const std::uint8_t *head, std::size_t size)
{
    return size >= 4
        && ((head[0] == 'I' && head[1] == 'I' && head[2] == 42 && head[3] == 0)
            || (head[0] == 'M' && head[1] == 'M' && head[2] == 0 && head[3] == 42));
}

// The reading's functions (RawLibrary.cpp), for a program that loads that part
// only when a raw file comes: name, result, parameters, arguments.
#define BRIMZEL_RAW_LIBRARY_ENTRIES(X)                                                                                 \
    X(DecodeRaw, TRawPicture, (const QByteArray &bytes, TRasterImage &image, const TRawReadOptions &options),          \
      (bytes, image, options))                                                                                          \
    X(LoadRawFile, TRawPicture, (const QString &path, TRasterImage &image, const TRawReadOptions &options),            \
      (path, image, options))
