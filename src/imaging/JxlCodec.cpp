// SPDX-License-Identifier: GPL-3.0-or-later
// JPEG XL in the codec table: its signatures and name. The reading and
// writing are JxlLibrary.cpp.
#include "imaging/Codecs.h"

#include "imaging/CodecTable.h"

#include <QString>

#include <cstring>

namespace {
const char *const kJxlExtensions[] = {".jxl", nullptr};
// A bare codestream (FF 0A) or the container's signature box.
bool IsJxlHead(const std::uint8_t *head, std::size_t size)
{
    static const std::uint8_t kBox[] = {0, 0, 0, 0x0C, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    return (size >= 2 && head[0] == 0xFF && head[1] == 0x0A)
        || (size >= sizeof kBox && std::memcmp(head, kBox, sizeof kBox) == 0);
}
void SaveJxlDefault(const TRasterImage &image, const QString &path) { SaveJxlFile(image, path, TJxlSaveOptions{}); }
} // namespace

const TImageCodec kJxlCodec = {"JPEG XL", IsJxlHead, kJxlExtensions, true, LoadJxlFile, DecodeJxl,
                               SaveJxlDefault, TCodecHolds{true, true, true, 16}};
