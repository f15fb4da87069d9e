/*
 * Rewrites an image's pixels in place, row by row, through an lcms2 transform, and serialises
 * lcms2's built-in sRGB profile. Smart pointers own the lcms2 handles, so every return path closes
 * them.
 */
#include "imaging/ColourProfile.h"

#include <lcms2.h>

#include <memory>

namespace {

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
    // No pixel has been written up to here, so each false return leaves the image untouched.
    if (!transform)
        return false;
    for (int y = 0; y < image.Height(); ++y) {
        std::uint8_t *row = image.ScanLine(y);
        // Input and output use the same pixel layout, so one row can serve as both.
        cmsDoTransform(transform.get(), row, row, cmsUInt32Number(image.Width()));
    }
    return true;
}

QByteArray SrgbProfile()
{
    TProfile srgb(cmsCreate_sRGBProfile());
    // The first call has no buffer and only reports the size needed; the second fills the array.
    cmsUInt32Number size = 0;
    if (!srgb || !cmsSaveProfileToMem(srgb.get(), nullptr, &size) || size == 0)
        return {};
    QByteArray bytes(qsizetype(size), '\0');
    if (!cmsSaveProfileToMem(srgb.get(), bytes.data(), &size))
        return {};
    return bytes;
}
