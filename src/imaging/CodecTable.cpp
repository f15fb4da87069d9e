// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/CodecTable.h"

#include "common/Error.h"
#include "imaging/CodecSupport.h"

namespace {

// Each row lives in its codec's file; content is tried in this order.
const TImageCodec *const kCodecs[] = {
    &kJpegCodec, &kPngCodec, &kBmpCodec, &kWebpCodec, &kHeicCodec, &kAvifCodec, &kJxlCodec, &kIcoCodec, &kTiffCodec, &kTgaCodec,
    // Camera raw files mostly share TIFF's signature: after TIFF, so that
    // content alone gives TIFF, and their names give them to this reader.
    &kRawCodec,
};

} // namespace

// The returned array is static: callers must not free it, and `count` is its only length, as no
// null entry ends it.
const TImageCodec *const *ImageCodecs(std::size_t &count)
{
    count = std::size(kCodecs);
    return kCodecs;
}

const TImageCodec *CodecForContent(const std::uint8_t *head, std::size_t size)
{
    // The first match wins, so table order settles signatures that overlap. Rows without a
    // signature test are skipped.
    for (const TImageCodec *codec : kCodecs)
        if (codec->Matches && codec->Matches(head, size))
            return codec;
    return nullptr;
}

const TImageCodec *CodecForContent(const QByteArray &bytes)
{
    return CodecForContent(reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size()));
}

const TImageCodec *CodecForExtension(const QString &extension)
{
    for (const TImageCodec *codec : kCodecs)
        for (const char *const *e = codec->Extensions; *e; ++e)
            if (extension == QLatin1String(*e))
                return codec;
    return nullptr;
}

const TImageCodec *CodecForFile(const QString &path, const QString &extension)
{
    const QByteArray head = ReadCodecFileHead(path, kCodecHeadBytes);
    const TImageCodec *named = CodecForExtension(extension);
    // The named codec is asked before the table so that a later row can win over an earlier one
    // that takes the same bytes. A PNG file named ".jpg" fails this test and is found by content
    // below.
    if (named && named->Matches
        && named->Matches(reinterpret_cast<const std::uint8_t *>(head.constData()), std::size_t(head.size())))
        return named;
    if (const TImageCodec *codec = CodecForContent(head))
        return codec;
    // The extension alone decides only for a codec with no signature test; one whose test just
    // failed gives null.
    return named && !named->Matches ? named : nullptr;
}

void LoadImageFile(const QString &path, const QString &extension, TRasterImage &image)
{
    const TImageCodec *codec = CodecForFile(path, extension);
    if (!codec)
        ThrowCodecError("msgUnableToDetermineGraphicFormat");
    // The codec opens the path afresh, since the head read for detection is not passed on.
    codec->Load(path, image);
}

QStringList ListSourceExtensions()
{
    QStringList extensions;
    for (const TImageCodec *codec : kCodecs)
        if (codec->ListSource)
            for (const char *const *e = codec->Extensions; *e; ++e)
                extensions << QLatin1String(*e);
    return extensions;
}
