#include "batch/Pipeline.h"

#include "imaging/Codecs.h"
#include "imaging/Resample.h"

#include <cmath>

namespace {

// Image arithmetic rounds to nearest, halves to the even neighbour.
int RoundHalfEven(double v) { return int(std::nearbyint(v)); }

bool IsJpegExt(const QString &ext) { return ext == QLatin1String(".jpg") || ext == QLatin1String(".jpeg"); }

} // namespace

TResizePlan PlanResize(int width, int height, const TPipelineParams &params)
{
    TResizePlan plan;
    if (width == params.FWidth && height == params.FHeight)
        return plan;
    plan.Resample = true;
    plan.Width = params.FWidth;
    plan.Height = params.FHeight;
    if (!params.FKeepRatio)
        return plan;

    // Both ratios are single-precision values; everything computed from them
    // is done in double.
    const float rs = height == 0 ? 0.0f : float(double(width) / double(height));
    const float rd = float(double(params.FWidth) / double(params.FHeight));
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
        plan.Height = RoundHalfEven(double(params.FWidth) / double(rs));
    else
        plan.Width = RoundHalfEven(double(params.FHeight) * double(rs));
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
    void (*save)(const TRasterImage &, const QString &) = nullptr;
    const QString &ext = params.FFileNewExt;
    if (IsJpegExt(ext))
        save = SaveJpegFile;
    else if (ext == QLatin1String(".bmp"))
        save = SaveBmpFile;
    else if (ext == QLatin1String(".png"))
        save = SavePngFile;
    if (!save)
        return {};
    return WriteToTemporary(params.FFileNewPathNameExt, [&](const QString &path) { save(image, path); });
}

void SaveOutputImage(const TRasterImage &image, const TPipelineParams &params)
{
    EncodeOutputImage(image, params).Commit();
}
