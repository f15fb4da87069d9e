// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/ColourProfile.h"

#include "imaging/CancelCheck.h"

#include <lcms2.h>

#include <memory>

namespace {

// Converts true-colour images into sRGB in place and answers questions about ICC profiles: which
// colour space one describes, how to name it and which pixel formats it fits. ConvertToSrgb lets
// lcms2 parse the whole profile, while ProfileColourSpace reads just the header signature; its
// TProfileSpace result is what ProfileSpaceName and ProfileFitsPixels take. The two deleters here
// free the lcms2 handles on every way out, a thrown cancellation included.
struct TProfileCloser {
    void operator()(void *p) const { cmsCloseProfile(p); }
};
struct TTransformDeleter {
    void operator()(void *t) const { cmsDeleteTransform(t); }
};
using TProfile = std::unique_ptr<void, TProfileCloser>;
using TTransform = std::unique_ptr<void, TTransformDeleter>;

} // namespace

bool ConvertToSrgb(TRasterImage &image, const QByteArray &profile)
{
    if (image.PixelFormat() != ifTrueColor || image.IsEmpty() || profile.isEmpty())
        return false;
    TProfile source(cmsOpenProfileFromMem(profile.constData(), cmsUInt32Number(profile.size())));
    if (!source || cmsGetColorSpace(source.get()) != cmsSigRgbData)
        return false;
    TProfile srgb(cmsCreate_sRGBProfile());
    // The image holds blue, green, red per pixel.
    TTransform transform(cmsCreateTransform(source.get(), TYPE_BGR_8, srgb.get(), TYPE_BGR_8,
                                            INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE));
    if (!transform)
        return false;
    for (int y = 0; y < image.Height(); ++y) {
        if (y % 32 == 0)
            ThrowIfCancelled(); // a cancelled step leaves the image half done: it is dropped
        std::uint8_t *row = image.ScanLine(y);
        // Input and output are the same row: both sides use the same three-byte layout, so pixels
        // are replaced in place without a second buffer.
        cmsDoTransform(transform.get(), row, row, cmsUInt32Number(image.Width()));
    }
    return true;
}

QByteArray SrgbProfile()
{
    TProfile srgb(cmsCreate_sRGBProfile());
    cmsUInt32Number size = 0;
    // With a null buffer the call only reports the size needed; the second call fills an array of
    // that size.
    if (!srgb || !cmsSaveProfileToMem(srgb.get(), nullptr, &size) || size == 0)
        return {};
    QByteArray bytes(qsizetype(size), '\0');
    if (!cmsSaveProfileToMem(srgb.get(), bytes.data(), &size))
        return {};
    return bytes;
}

TProfileSpace ProfileColourSpace(const QByteArray &profile)
{
    // The data colour space signature, bytes 16..19 of the header.
    if (profile.size() < 20)
        return psOther;
    // Signatures are four characters padded with spaces, so "RGB " and "Lab " need their trailing
    // space to match.
    const QByteArray signature = profile.mid(16, 4);
    if (signature == "RGB ")
        return psRgb;
    if (signature == "GRAY")
        return psGrey;
    if (signature == "CMYK")
        return psCmyk;
    if (signature == "Lab ")
        return psLab;
    return psOther;
}

QString ProfileSpaceName(TProfileSpace space)
{
    switch (space) {
    case psRgb:
        return QStringLiteral("RGB");
    case psGrey:
        return QStringLiteral("Gray");
    case psCmyk:
        return QStringLiteral("CMYK");
    case psLab:
        return QStringLiteral("Lab");
    case psOther:
        break;
    }
    return QStringLiteral("?");
}

bool ProfileFitsPixels(TProfileSpace space, TPixelFormat format)
{
    switch (format) {
    case ifTrueColor:
    case ifColor16:
    case ifColor256:
        return space == psRgb;
    case ifBlackWhite:
    case ifGray16:
    case ifGray256:
        // Grey formats whose palette is not the plain ramp are written as
        // palette images; libpng then refuses a grey profile, and says so.
        return space == psGrey;
    }
    // Reached for a format value that no case names; it fits no profile.
    return false;
}
