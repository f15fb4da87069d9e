// SPDX-License-Identifier: GPL-3.0-or-later
// What the HEIC and AVIF codecs know without libheif: which of the two a
// file is. The rest of HeifSupport.h is HeifLibrary.cpp.
#include "imaging/HeifSupport.h"

#include <algorithm>
#include <cstring>

THeifFamily HeifFamilyOf(const std::uint8_t *head, std::size_t size)
{
    if (size < 12 || std::memcmp(head + 4, "ftyp", 4) != 0)
        return hfNone;
    const std::size_t box = (std::size_t(head[0]) << 24) | (std::size_t(head[1]) << 16)
        | (std::size_t(head[2]) << 8) | std::size_t(head[3]);
    if (box < 16)
        return hfNone;
    const auto brand = [](const std::uint8_t *b) -> THeifFamily {
        static const char *const kHeic[] = {"heic", "heix", "heim", "heis", "hevc", "hevx", "hevm", "hevs"};
        static const char *const kAvif[] = {"avif", "avis"};
        for (const char *name : kHeic)
            if (std::memcmp(b, name, 4) == 0)
                return hfHeic;
        for (const char *name : kAvif)
            if (std::memcmp(b, name, 4) == 0)
                return hfAvif;
        return hfNone;
    };
    if (const THeifFamily major = brand(head + 8); major != hfNone)
        return major;
    // A generic major brand ("mif1", "msf1") leaves it to the compatible
    // brands, which follow the minor version.
    const std::size_t end = std::min(box, size);
    for (std::size_t at = 16; at + 4 <= end; at += 4)
        if (const THeifFamily compatible = brand(head + at); compatible != hfNone)
            return compatible;
    return hfNone;
}
