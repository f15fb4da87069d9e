// SPDX-License-Identifier: GPL-3.0-or-later
// Camera raw files in the codec table: their signatures and names. The
// reading itself is RawLibrary.cpp.
#include "imaging/RawCodec.h"

#include "imaging/CodecTable.h"

#include <cstring>

namespace {

// Most raw formats are TIFF inside (CR2, NEF, ARW, DNG, PEF, SRW): their
// signature is TIFF's, and the file's name tells the two apart (the table
// gives a TIFF-headed file to the raw reader when its extension is a raw
// one). The others have signatures of their own.
bool IsRawHead(const std::uint8_t *head, std::size_t size)
{
    if (IsTiffSignature(head, size))
        return true;
    if (size >= 4
        && (std::memcmp(head, "IIRO", 4) == 0 || std::memcmp(head, "IIRS", 4) == 0 || std::memcmp(head, "MMOR", 4) == 0
            || std::memcmp(head, "IIU\0", 4) == 0))
        return true; // ORF, RW2
    if (size >= 15 && std::memcmp(head, "FUJIFILMCCD-RAW", 15) == 0)
        return true; // RAF
    return size >= 12 && std::memcmp(head + 4, "ftypcrx ", 8) == 0; // CR3
}

const char *const kRawExtensions[] = {".cr2", ".cr3", ".nef", ".arw", ".dng", ".orf", ".rw2", ".raf", ".pef", ".srw", nullptr};
void LoadRawDefault(const QString &path, TRasterImage &image) { LoadRawFile(path, image); }
void DecodeRawDefault(const QByteArray &bytes, TRasterImage &image) { DecodeRaw(bytes, image); }
} // namespace

const TImageCodec kRawCodec = {"RAW", IsRawHead, kRawExtensions, true, LoadRawDefault, DecodeRawDefault,
                               nullptr, TCodecHolds{false, false, true, 16}};
