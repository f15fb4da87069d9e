#include "batch/Pipeline.h"

#include "common/Error.h"
#include "imaging/Codecs.h"
#include "imaging/ImageMetadata.h"
#include "imaging/Resample.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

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

int FastDecodeEighths(int cropWidth, int cropHeight, int boxWidth, int boxHeight)
{
    // libjpeg-turbo sizes a scaled image ceil(size * eighths / 8).
    const auto scaled = [](int size, int eighths) { return (std::int64_t(size) * eighths + 7) / 8; };
    // Only the halving scales: libjpeg-turbo has fast transforms for them,
    // while 3/8, 5/8... cost as much as a full decode or more.
    for (int eighths : {1, 2, 4})
        if (scaled(cropWidth, eighths) >= 2 * std::int64_t(boxWidth) && scaled(cropHeight, eighths) >= 2 * std::int64_t(boxHeight))
            return eighths;
    return 8;
}

namespace {

// The part of a row-by-row resample that a decoder feeds: rows go in blocks
// through the thread's own resampler; rows outside the crop are read (so a
// damaged end of file fails as it would in a full decode) and dropped.
void StreamJpeg(TJpegRowReader &reader, TRowResampler &resampler, int top, int bottom)
{
    thread_local std::vector<std::uint8_t> block;
    constexpr int kBlockRows = 16;
    const std::size_t rowBytes = std::size_t(reader.Width()) * (reader.Format() == ifTrueColor ? 3 : 1);
    block.resize(rowBytes * kBlockRows);
    std::uint8_t *rows[kBlockRows];
    for (int r = 0; r < kBlockRows; ++r)
        rows[r] = block.data() + std::size_t(r) * rowBytes;
    const int height = reader.Height();
    while (reader.RowsRead() < height) {
        const int y0 = reader.RowsRead();
        const int count = std::min(kBlockRows, height - y0);
        reader.ReadRows(rows, count);
        // The rows of this block that survive the crop.
        const int first = std::max(y0, top);
        const int end = std::min(y0 + count, height - bottom);
        if (first < end)
            resampler.PushRows(rows + (first - y0), end - first);
    }
}

} // namespace

void LoadAndResizeImage(TRasterImage &image, const TPipelineParams &params, TResizeStep resize,
                        const std::function<void()> &loaded)
{
    const auto done = [&] {
        if (loaded)
            loaded();
    };
    if (!IsJpegExt(params.FFileExt)) {
        LoadSourceImage(image, params);
        done();
        if (resize == rsResize)
            ResizeImage(image, params);
        return;
    }

    // The plan is made on the stored size, so fast mode gives the exact
    // mode's output size and crop.
    TResizePlan plan;
    int eighths = 8;
    const auto choose = [&](int width, int height) {
        plan = PlanResize(width, height, params);
        if (!params.FFast || resize != rsResize || !plan.Resample || plan.Width < 2 || plan.Height < 2)
            return 8;
        eighths = FastDecodeEighths(width - plan.CropLeft - plan.CropRight, height - plan.CropTop - plan.CropBottom,
                                    plan.Width, plan.Height);
        return eighths;
    };
    TJpegRowReader reader(params.FFile, choose);
    const bool stream = resize == rsResize && plan.Resample && plan.Width >= 2 && plan.Height >= 2;
    TRasterImage result;
    TRowResampler &resampler = ThreadRowResampler();
    if (stream) {
        // The crop, in the decoded image's pixels.
        const auto scaled = [&](int v) { return int(std::int64_t(v) * eighths / 8); };
        int top = plan.CropTop, left = plan.CropLeft, bottom = plan.CropBottom, right = plan.CropRight;
        if (eighths != 8) {
            top = scaled(top);
            left = scaled(left);
            bottom = scaled(bottom);
            right = scaled(right);
        }
        TRowSource source;
        source.Width = reader.Width() - left - right;
        source.Height = reader.Height() - top - bottom;
        source.Format = reader.Format();
        source.FirstColumn = left;
        bool begun = false;
        try {
            resampler.Begin(source, plan.Width, plan.Height, result);
            begun = true;
        } catch (const EBrimzel &) {
            // Too large to set up: the one-at-a-time order below reports it
            // at the step where it belongs.
        }
        if (begun) {
            try {
                StreamJpeg(reader, resampler, top, bottom);
            } catch (...) {
                resampler.Release();
                throw;
            }
            resampler.Release();
            result.SetDpi(reader.DpiX(), reader.DpiY());
            done();
            image = std::move(result);
            return;
        }
    }
    reader.ReadImage(image);
    done();
    if (resize == rsResize)
        ResizeImage(image, params);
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
