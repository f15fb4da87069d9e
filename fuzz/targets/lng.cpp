// SPDX-License-Identifier: GPL-3.0-or-later
// The language-file reader: byte-order detection, Windows-1252, sections,
// entries, escapes and the [messages] pairs.
#include "FuzzTarget.h"

#include "i18n/LngFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const TLngFile file = ParseLngFile(FuzzBytes(data, size));
    (void)file.value(QStringLiteral("TBrimzelMain"), QStringLiteral("Caption"));
    for (const TLngSection &section : file.sections) {
        for (const TLngEntry &entry : section.entries)
            (void)UnescapeLngValue(entry.value);
    }
    return 0;
}
