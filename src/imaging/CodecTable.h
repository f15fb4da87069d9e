// SPDX-License-Identifier: GPL-3.0-or-later
// The image formats the program knows, one row each: how a file of the format
// begins, the extensions it goes by, its reader and writer, and what it can
// hold. Each codec's file defines its own row; CodecTable.cpp lists the rows.
// A file's content picks its reader; extensions only decide which names the
// image list takes and which writer an output name asks for.
#pragma once

#include "imaging/RasterImage.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

struct TCodecHolds {
    bool Alpha = false;   // a transparency channel or mask (outputs of a format without are flattened)
    bool Icc = false;     // an embedded colour profile
    bool ExifXmp = false; // EXIF and XMP blocks
    int MaxBitsPerSample = 8;
};

struct TImageCodec {
    const char *Name; // "JPEG", as messages and dialogs name the format
    // True when the first bytes (`size` of them, as many as the file has up
    // to kCodecHeadBytes) are this format's. Null for a format that has no
    // signature: only its extensions lead to it.
    bool (*Matches)(const std::uint8_t *head, std::size_t size);
    const char *const *Extensions; // lower case with the dot, null-terminated; the first is the usual one
    bool ListSource;               // the image list, the folder scan and the command line take these files
    void (*Load)(const QString &path, TRasterImage &image);
    void (*Decode)(const QByteArray &bytes, TRasterImage &image);
    void (*Save)(const TRasterImage &image, const QString &path); // null: read only
    TCodecHolds Holds;
};

// The rows, for callers that treat one format in its own way (the JPEG
// reader that streams rows, the encoders that take options).
extern const TImageCodec kJpegCodec;
extern const TImageCodec kPngCodec;
extern const TImageCodec kBmpCodec;
extern const TImageCodec kIcoCodec;
extern const TImageCodec kTiffCodec;
extern const TImageCodec kTgaCodec;
extern const TImageCodec kWebpCodec;
extern const TImageCodec kHeicCodec;
extern const TImageCodec kAvifCodec;
extern const TImageCodec kRawCodec;
extern const TImageCodec kJxlCodec;

// Enough for every signature in the table (the ISO media files name their
// kind among the brands that follow the first 16 bytes).
constexpr std::size_t kCodecHeadBytes = 64;

// Every row, in the order content is tried.
const TImageCodec *const *ImageCodecs(std::size_t &count);
// The codec whose signature the bytes carry, or null.
const TImageCodec *CodecForContent(const std::uint8_t *head, std::size_t size);
const TImageCodec *CodecForContent(const QByteArray &bytes);
// The codec that owns `extension` (lower case, dot included), or null.
const TImageCodec *CodecForExtension(const QString &extension);
// The codec of a file on disk: by its first bytes, and for a format without
// a signature by `extension`. When the codec that owns `extension` also
// takes the first bytes (camera raw files are TIFF inside), it reads them. Null when neither tells; throws the codecs'
// file error ("<path>: <reason>") when the file cannot be read.
const TImageCodec *CodecForFile(const QString &path, const QString &extension);
// Reads `path` with the reader its content asks for. A file no reader
// recognises throws EBrimzel "Unable to determine graphic format" (callers
// name the file, as they do for every decoder's message).
void LoadImageFile(const QString &path, const QString &extension, TRasterImage &image);
// The extensions of every list source, in table order (".jpg", ".jpeg", ...).
QStringList ListSourceExtensions();
