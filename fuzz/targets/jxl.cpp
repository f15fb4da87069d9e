// SPDX-License-Identifier: GPL-3.0-or-later
// The JPEG XL reader (bare codestreams and containers, the first frame of
// animations) and the look at a file's colour profile and metadata boxes, on
// outside bytes. libjxl is the system's library (not instrumented): the
// fuzzer sees our side of it, the sizes and buffers we hand to it.
#include "FuzzTarget.h"

#include "CodecTarget.h"
#include "imaging/Codecs.h"
#include "imaging/JxlContainer.h"
#include "imaging/MetadataBlocks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    TJxlMetadata metadata;
    if (ReadJxlMetadata(FuzzBytes(data, size), metadata))
        (void)JpegHeadWith(metadata.IccProfile, metadata.Exif, metadata.Xmp);
    return FuzzDecoder(data, size, DecodeJxl);
}
