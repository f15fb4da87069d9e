// SPDX-License-Identifier: GPL-3.0-or-later
// The HEIC/HEIF reader (libheif with libde265) on outside bytes. The pixel
// limit is lowered so that the fuzzer spends its time on the container and
// the codec instead of on large legitimate pictures.
#include "FuzzTarget.h"

#include "CodecTarget.h"
#include "imaging/Codecs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    return FuzzDecoder(data, size, DecodeHeic);
}
