// SPDX-License-Identifier: GPL-3.0-or-later
// The camera raw reader (libraw, its embedded-preview path with the JPEG
// reader, and the TIFF reader it hands plain TIFF pictures to) on outside
// bytes. Inputs of odd length take the preview whenever there is one, so both
// paths are explored. The seeds are small DNG files written by the tests'
// fixture (tests/support/DngFile.h) and a plain TIFF.
#include "FuzzTarget.h"

#include "CodecTarget.h"
#include "imaging/RawCodec.h"

namespace {

thread_local bool gTakePreview = false;

void Decode(const QByteArray &bytes, TRasterImage &image)
{
    TRawReadOptions options;
    options.UsePreview = [](int, int, int, int) { return gTakePreview; };
    DecodeRaw(bytes, image, options);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    gTakePreview = size % 2 == 1;
    return FuzzDecoder(data, size, Decode);
}
