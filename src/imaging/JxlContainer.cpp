// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/JxlContainer.h"

#include <cstring>

namespace {

// Wraps a bare JPEG XL codestream in the box container, so that EXIF and XMP can travel with it.
// The output is built front to back: the two fixed boxes, the metadata boxes that have content,
// then the codestream. Nothing is kept between calls.
constexpr std::uint8_t kSignatureBox[] = {0, 0, 0, 0x0C, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A};
constexpr std::uint8_t kFileTypeBox[] = {0, 0, 0, 0x14, 'f', 't', 'y', 'p', 'j', 'x', 'l', ' ',
                                         0, 0, 0, 0,    'j', 'x', 'l', ' '};

void PutBe32(std::vector<std::uint8_t> &out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(std::uint8_t(v >> shift));
}

void AppendBox(std::vector<std::uint8_t> &out, const char *type, const std::uint8_t *prefix, std::size_t prefixSize,
               const std::uint8_t *payload, std::size_t size)
{
    // The size field counts its own four bytes and the type as well: 100 bytes of EXIF behind the
    // 4-byte prefix give 8 + 4 + 100 = 112.
    PutBe32(out, std::uint32_t(8 + prefixSize + size));
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), prefix, prefix + prefixSize);
    out.insert(out.end(), payload, payload + size);
}

} // namespace

bool IsJxlCodestream(const std::uint8_t *data, std::size_t size)
{
    return size >= 2 && data[0] == 0xFF && data[1] == 0x0A;
}

std::vector<std::uint8_t> JxlContainerWith(const std::vector<std::uint8_t> &codestream, const QByteArray &exif,
                                           const QByteArray &xmp)
{
    std::vector<std::uint8_t> out(std::begin(kSignatureBox), std::end(kSignatureBox));
    out.insert(out.end(), std::begin(kFileTypeBox), std::end(kFileTypeBox));
    const auto bytes = [](const QByteArray &b) { return reinterpret_cast<const std::uint8_t *>(b.constData()); };
    static const std::uint8_t kNoOffset[4] = {0, 0, 0, 0};
    if (!exif.isEmpty())
        AppendBox(out, "Exif", kNoOffset, sizeof kNoOffset, bytes(exif), std::size_t(exif.size()));
    if (!xmp.isEmpty())
        AppendBox(out, "xml ", nullptr, 0, bytes(xmp), std::size_t(xmp.size()));
    // The codestream goes last, so a reader meets the metadata without first stepping over the
    // image data.
    AppendBox(out, "jxlc", nullptr, 0, codestream.data(), codestream.size());
    return out;
}
