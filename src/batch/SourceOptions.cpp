/*
 * Brings the loaded pixels in line with the orientation and colour options, using one metadata
 * read, and collects what the encoder must add to the output.
 */
#include "batch/SourceOptions.h"

#include "imaging/ColourProfile.h"
#include "imaging/ImageMetadata.h"
#include "imaging/Orientation.h"

namespace {

bool IsJpegExt(const QString &ext) { return ext == QLatin1String(".jpg") || ext == QLatin1String(".jpeg"); }

} // namespace

TOutputExtras PrepareSourceImage(TRasterImage &image, const TPipelineParams &params)
{
    const TProcessingOptions &o = params.FOptions;
    TOutputExtras extras;
    if (!o.AutoOrient && !o.KeepMetadata && !o.KeepIcc && !o.ToSrgb)
        return extras;

    const TSourceMetadata source = ReadSourceMetadata(params.FFile);
    if (o.AutoOrient && IsJpegExt(params.FFileExt) && source.Orientation != 1) {
        ApplyExifOrientation(image, source.Orientation);
        // The pixels are already turned, so a copied orientation tag would make viewers turn them
        // again.
        extras.ResetOrientation = true;
    }
    bool converted = false;
    if (o.ToSrgb && !source.IccProfile.isEmpty())
        converted = ConvertToSrgb(image, source.IccProfile);
    // Converted pixels no longer match the source's profile, so the sRGB one replaces it.
    if (o.KeepIcc && !source.IccProfile.isEmpty())
        extras.IccProfile = converted ? SrgbProfile() : source.IccProfile;
    if (o.KeepMetadata)
        extras.MetadataSource = params.FFile;
    return extras;
}
