// SPDX-License-Identifier: GPL-3.0-or-later
// The functions of JxlLibrary.cpp (declared in Codecs.h and JxlContainer.h),
// for a program that loads libjxl only when a JPEG XL file is read or
// written: name, result, parameters, arguments.
#pragma once

#include "imaging/Codecs.h"
#include "imaging/JxlContainer.h"

#define BRIMZEL_JXL_LIBRARY_ENTRIES(X)                                                                                 \
    X(LoadJxlFile, void, (const QString &path, TRasterImage &image), (path, image))                                   \
    X(DecodeJxl, void, (const QByteArray &bytes, TRasterImage &image), (bytes, image))                                 \
    X(SaveJxlFile, void, (const TRasterImage &image, const QString &path, const TJxlSaveOptions &options),             \
      (image, path, options))                                                                                           \
    X(EncodeJxl, TEncodedImage, (const TRasterImage &image, const TJxlSaveOptions &options), (image, options))          \
    X(JxlDistanceOfQuality, float, (int quality), (quality))                                                           \
    X(JxlPixelSize, bool, (const QByteArray &head, int &width, int &height), (head, width, height))                     \
    X(ReadJxlMetadata, bool, (const QByteArray &bytes, TJxlMetadata &metadata), (bytes, metadata))
