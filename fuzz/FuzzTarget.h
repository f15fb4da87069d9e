// SPDX-License-Identifier: GPL-3.0-or-later
// What every fuzz target shares: the libFuzzer entry point's signature, and a
// guard that turns the errors a reader is allowed to raise into a quiet return.
// A reader of outside bytes may refuse its input with EBrimzel; anything else
// (a crash, a sanitizer report, another exception, a hang) is a finding.
#pragma once

#include "common/Error.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

// The input as a byte array without a copy; valid during the call only.
inline QByteArray FuzzBytes(const std::uint8_t *data, std::size_t size)
{
    return QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
}

template <typename Body>
void Refusable(Body body)
{
    try {
        body();
    } catch (const EBrimzel &) {
    }
}
