// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/Codecs.h"

#include "imaging/CodecSupport.h"
#include "imaging/CodecTable.h"
#include "imaging/HeifSupport.h"

#include <QString>

namespace {

// The x265 preset: "medium" writes files within a few per cent of "slow"
// (libheif's own choice) at equal quality in well under half the time.
constexpr const char *kHeicPreset = "medium";

} // namespace

void DecodeHeic(const QByteArray &bytes, TRasterImage &image)
{
    DecodeHeif(bytes, image, hfHeic);
}

void LoadHeicFile(const QString &path, TRasterImage &image)
{
    DecodeHeic(ReadCodecFile(path), image);
}

TEncodedImage EncodeHeic(const TRasterImage &image, const THeicSaveOptions &options)
{
    THeifEncodeSettings settings;
    settings.Quality = options.Quality;
    settings.Preset = kHeicPreset;
    settings.IccProfile = options.IccProfile;
    settings.Exif = options.Exif;
    settings.Xmp = options.Xmp;
    return EncodeHeif(image, hfHeic, settings);
}

void SaveHeicFile(const TRasterImage &image, const QString &path, const THeicSaveOptions &options)
{
    const TEncodedImage encoded = EncodeHeic(image, options);
    WriteCodecFile(path, encoded.Bytes.data(), encoded.Bytes.size());
}

namespace {
const char *const kHeicExtensions[] = {".heic", ".heif", ".hif", nullptr};
// An ISO media file whose brands name HEVC pictures.
bool IsHeicHead(const std::uint8_t *head, std::size_t size) { return HeifFamilyOf(head, size) == hfHeic; }
void SaveHeicDefault(const TRasterImage &image, const QString &path) { SaveHeicFile(image, path, THeicSaveOptions{}); }
} // namespace

const TImageCodec kHeicCodec = {"HEIC", IsHeicHead, kHeicExtensions, true, LoadHeicFile, DecodeHeic,
                                SaveHeicDefault, TCodecHolds{true, true, true, 8}};
