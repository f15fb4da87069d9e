// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/Codecs.h"

#include "imaging/CodecSupport.h"
#include "imaging/CodecTable.h"
#include "imaging/HeifSupport.h"

#include <QString>

// Reads and writes AVIF pictures by handing the work to the shared HEIF code with the family
// hfAvif. Loading reads the file's bytes and decodes them; saving encodes to memory and then
// writes the result. The codec table entry at the end publishes these functions.
void DecodeAvif(const QByteArray &bytes, TRasterImage &image)
{
    DecodeHeif(bytes, image, hfAvif);
}

void LoadAvifFile(const QString &path, TRasterImage &image)
{
    DecodeAvif(ReadCodecFile(path), image);
}

// A settings field not copied here keeps the default of THeifEncodeSettings.
TEncodedImage EncodeAvif(const TRasterImage &image, const TAvifSaveOptions &options)
{
    THeifEncodeSettings settings;
    settings.Quality = options.Quality;
    settings.Speed = options.Speed;
    settings.IccProfile = options.IccProfile;
    settings.Exif = options.Exif;
    settings.Xmp = options.Xmp;
    return EncodeHeif(image, hfAvif, settings);
}

// Encoding finishes before the path is touched, so an encoder that throws leaves an existing file
// as it was.
void SaveAvifFile(const TRasterImage &image, const QString &path, const TAvifSaveOptions &options)
{
    const TEncodedImage encoded = EncodeAvif(image, options);
    WriteCodecFile(path, encoded.Bytes.data(), encoded.Bytes.size());
}

namespace {
const char *const kAvifExtensions[] = {".avif", nullptr};
// An ISO media file whose brands name AV1 pictures.
bool IsAvifHead(const std::uint8_t *head, std::size_t size) { return HeifFamilyOf(head, size) == hfAvif; }
void SaveAvifDefault(const TRasterImage &image, const QString &path) { SaveAvifFile(image, path, TAvifSaveOptions{}); }
} // namespace

const TImageCodec kAvifCodec = {"AVIF", IsAvifHead, kAvifExtensions, true, LoadAvifFile, DecodeAvif,
                                SaveAvifDefault, TCodecHolds{true, true, true, 8}};
