#include "batch/Pipeline.h"

#include "imaging/Codecs.h"
#include "imaging/ImageMetadata.h"
#include "imaging/Resample.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// Image arithmetic rounds to nearest, halves to the even neighbour.
int RoundHalfEven(double v) { return int(std::nearbyint(v)); }

bool IsJpegExt(const QString &ext) { return ext == QLatin1String(".jpg") || ext == QLatin1String(".jpeg"); }

} // namespace

TResizePlan PlanResize(int width, int height, const TPipelineParams &params)
{
    TResizePlan plan;
    int boxWidth = params.FWidth;
    int boxHeight = params.FHeight;
    if (params.FOptions.OnlyShrink) {
        // Never enlarge: the box shrinks to the image on each side where the
        // image is smaller, so a source inside the box keeps its own size.
        boxWidth = std::min(boxWidth, width);
        boxHeight = std::min(boxHeight, height);
    }
    if (width == boxWidth && height == boxHeight)
        return plan;
    plan.Resample = true;
    plan.Width = boxWidth;
    plan.Height = boxHeight;
    if (!params.FKeepRatio)
        return plan;

    // Both ratios are single-precision values; everything computed from them
    // is done in double.
    const float rs = height == 0 ? 0.0f : float(double(width) / double(height));
    const float rd = float(double(boxWidth) / double(boxHeight));
    if (params.FCutIfKeepRatio && rs != rd) {
        if (rs < rd) {
            // Relatively taller than the box: rows go, the odd one from the top.
            const int d = RoundHalfEven(double(height) - double(height) / double(rd) * double(rs));
            if (d > 0) {
                plan.CropTop = (d + 1) / 2;
                plan.CropBottom = d / 2;
            }
        } else {
            const int d = RoundHalfEven(double(width) - double(width) / double(rs) * double(rd));
            if (d > 0) {
                plan.CropLeft = (d + 1) / 2;
                plan.CropRight = d / 2;
            }
        }
        return plan;
    }
    if (rs > rd)
        plan.Height = RoundHalfEven(double(boxWidth) / double(rs));
    else
        plan.Width = RoundHalfEven(double(boxHeight) * double(rs));
    return plan;
}

void LoadSourceImage(TRasterImage &image, const TPipelineParams &params)
{
    const QString &ext = params.FFileExt;
    if (IsJpegExt(ext))
        LoadJpegFile(params.FFile, image);
    else if (ext == QLatin1String(".bmp"))
        LoadBmpFile(params.FFile, image);
    else if (ext == QLatin1String(".png"))
        LoadPngFile(params.FFile, image);
}

void ResizeImage(TRasterImage &image, const TPipelineParams &params)
{
    const TResizePlan plan = PlanResize(image.Width(), image.Height(), params);
    if (!plan.Resample)
        return;
    if (plan.CropTop || plan.CropLeft || plan.CropBottom || plan.CropRight)
        image.Crop(plan.CropTop, plan.CropLeft, plan.CropBottom, plan.CropRight);
    ResampleImage(image, plan.Width, plan.Height, kLanczos3Filter);
}

TPendingOutput EncodeOutputImage(const TRasterImage &image, const TPipelineParams &params)
{
    return EncodeOutputImage(image, params, TOutputExtras{});
}

TPendingOutput EncodeOutputImage(const TRasterImage &image, const TPipelineParams &params,
                                 const TOutputExtras &extras)
{
    const TProcessingOptions &o = params.FOptions;
    std::function<void(const QString &)> save;
    bool carriesMetadata = false;
    const QString &ext = params.FFileNewExt;
    if (IsJpegExt(ext)) {
        const TJpegSaveOptions jpeg{o.JpegQuality, o.JpegSubsampling == jsSub444, extras.IccProfile};
        save = [&image, jpeg](const QString &path) { SaveJpegFile(image, path, jpeg); };
        carriesMetadata = true;
    } else if (ext == QLatin1String(".bmp")) {
        save = [&image](const QString &path) { SaveBmpFile(image, path); };
    } else if (ext == QLatin1String(".png")) {
        const TPngSaveOptions png{o.PngLevel, o.PngInterlace, extras.IccProfile};
        save = [&image, png](const QString &path) { SavePngFile(image, path, png); };
        carriesMetadata = true;
    }
    if (!save)
        return {};
    return WriteToTemporary(params.FFileNewPathNameExt, [&](const QString &path) {
        save(path);
        if (carriesMetadata && !extras.MetadataSource.isEmpty())
            CopyImageMetadata(extras.MetadataSource, path,
                              TMetadataCopy{image.Width(), image.Height(), extras.ResetOrientation});
    });
}

void SaveOutputImage(const TRasterImage &image, const TPipelineParams &params)
{
    EncodeOutputImage(image, params).Commit();
}
