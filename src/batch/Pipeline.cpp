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

// A resampler fed from the same rows as the main one.
struct TRowTee {
    TRowResampler *Resampler = nullptr;
    int Top = 0;
    int Bottom = 0;
    bool SameRows = false; // the main one's crop: the rows go to both at once
};

// The part of a row-by-row resample that a decoder feeds: rows go in blocks
// through the thread's own resampler (and the tee's, when there is one); rows
// outside the crop are read (so a damaged end of file fails as it would in a
// full decode) and dropped.
void StreamJpeg(TJpegRowReader &reader, TRowResampler &resampler, int top, int bottom, const TRowTee &tee)
{
    thread_local std::vector<std::uint8_t> block;
    constexpr int kBlockRows = 16;
    const std::size_t rowBytes = std::size_t(reader.Width()) * (reader.Format() == ifTrueColor ? 3 : 1);
    block.resize(rowBytes * kBlockRows);
    std::uint8_t *rows[kBlockRows];
    for (int r = 0; r < kBlockRows; ++r)
        rows[r] = block.data() + std::size_t(r) * rowBytes;
    const int height = reader.Height();
    const auto push = [&](TRowResampler &to, int y0, int count, int cropTop, int cropBottom) {
        // The rows of this block that survive the crop.
        const int first = std::max(y0, cropTop);
        const int end = std::min(y0 + count, height - cropBottom);
        if (first < end)
            to.PushRows(rows + (first - y0), end - first);
    };
    while (reader.RowsRead() < height) {
        const int y0 = reader.RowsRead();
        const int count = std::min(kBlockRows, height - y0);
        reader.ReadRows(rows, count);
        if (tee.SameRows) {
            const int first = std::max(y0, top);
            const int end = std::min(y0 + count, height - bottom);
            if (first < end)
                resampler.PushRows(rows + (first - y0), end - first, *tee.Resampler);
            continue;
        }
        push(resampler, y0, count, top, bottom);
        if (tee.Resampler)
            push(*tee.Resampler, y0, count, tee.Top, tee.Bottom);
    }
}

// The resampler of a second result made on the same thread as the first.
TRowResampler &SideRowResampler()
{
    thread_local TRowResampler resampler;
    return resampler;
}

// Whether a plan goes through the row-by-row resampler.
bool Streams(const TResizePlan &plan, TResizeStep resize)
{
    return resize == rsResize && plan.Resample && plan.Width >= 2 && plan.Height >= 2;
}

// The scale (in eighths) a JPEG of width x height is decoded at for `plan`.
int DecodeEighths(int width, int height, const TResizePlan &plan, const TPipelineParams &params, TResizeStep resize)
{
    if (!params.FFast || !Streams(plan, resize))
        return 8;
    return FastDecodeEighths(width - plan.CropLeft - plan.CropRight, height - plan.CropTop - plan.CropBottom,
                             plan.Width, plan.Height);
}

std::uint64_t ImageBytes(int width, int height, TPixelFormat format)
{
    return std::uint64_t(RowBytes(width, format)) * std::uint64_t(std::max(height, 0));
}

void LoadAndResize(TRasterImage &image, const TPipelineParams &params, TResizeStep resize,
                   const std::function<void()> &loaded, TSideResize *side)
{
    const auto done = [&] {
        if (loaded)
            loaded();
    };
    if (!IsJpegExt(params.FFileExt)) {
        LoadSourceImage(image, params);
        done();
        if (side)
            MakeSideResize(image, *side);
        if (resize == rsResize)
            ResizeImage(image, params);
        return;
    }

    // The plan is made on the stored size, so fast mode gives the exact
    // mode's output size and crop.
    TResizePlan plan, sidePlan;
    int eighths = 8, sideEighths = 8;
    const auto choose = [&](int width, int height) {
        plan = PlanResize(width, height, params);
        eighths = DecodeEighths(width, height, plan, params, resize);
        if (side) {
            sidePlan = PlanResize(width, height, side->Params);
            sideEighths = DecodeEighths(width, height, sidePlan, side->Params, side->Resize);
        }
        return eighths;
    };
    TJpegRowReader reader(params.FFile, choose);
    // The side result's own read would decode at the same scale.
    const bool sideFits = side && sideEighths == eighths;
    TRasterImage result;
    TRowResampler &resampler = ThreadRowResampler();
    if (Streams(plan, resize)) {
        // A crop, in the decoded image's pixels.
        const auto scaled = [&](int v) { return eighths == 8 ? v : int(std::int64_t(v) * eighths / 8); };
        const int top = scaled(plan.CropTop), left = scaled(plan.CropLeft), bottom = scaled(plan.CropBottom),
                  right = scaled(plan.CropRight);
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
            // The side result comes from the same rows when its own read
            // would stream them too; a failure to set it up only loses it.
            TRowTee tee;
            TRasterImage sideResult;
            if (sideFits && Streams(sidePlan, side->Resize)
                && ImageBytes(sidePlan.Width, sidePlan.Height, reader.Format()) <= side->MaxBytes) {
                TRowSource sideSource = source;
                tee.Top = scaled(sidePlan.CropTop);
                tee.Bottom = scaled(sidePlan.CropBottom);
                sideSource.FirstColumn = scaled(sidePlan.CropLeft);
                sideSource.Width = reader.Width() - sideSource.FirstColumn - scaled(sidePlan.CropRight);
                sideSource.Height = reader.Height() - tee.Top - tee.Bottom;
                try {
                    SideRowResampler().Begin(sideSource, sidePlan.Width, sidePlan.Height, sideResult);
                    tee.Resampler = &SideRowResampler();
                    tee.SameRows = tee.Top == top && tee.Bottom == bottom && sideSource.FirstColumn == left
                        && sideSource.Width == source.Width;
                } catch (const EBrimzel &) {
                }
            }
            try {
                StreamJpeg(reader, resampler, top, bottom, tee);
            } catch (...) {
                resampler.Release();
                if (tee.Resampler)
                    tee.Resampler->Release();
                throw;
            }
            resampler.Release();
            result.SetDpi(reader.DpiX(), reader.DpiY());
            if (tee.Resampler) {
                tee.Resampler->Release();
                sideResult.SetDpi(reader.DpiX(), reader.DpiY());
                side->Image = std::move(sideResult);
                side->Made = true;
            }
            done();
            image = std::move(result);
            return;
        }
    }
    reader.ReadImage(image);
    done();
    // A whole image at full scale is what the side result's own read would
    // start from too.
    if (sideFits && reader.ScaleEighths() == 8)
        MakeSideResize(image, *side);
    if (resize == rsResize)
        ResizeImage(image, params);
}

} // namespace

void LoadAndResizeImage(TRasterImage &image, const TPipelineParams &params, TResizeStep resize,
                        const std::function<void()> &loaded)
{
    LoadAndResize(image, params, resize, loaded, nullptr);
}

void LoadAndResizeImage(TRasterImage &image, const TPipelineParams &params, TResizeStep resize,
                        const std::function<void()> &loaded, TSideResize &side)
{
    side.Made = false;
    side.Image.Clear();
    LoadAndResize(image, params, resize, loaded, &side);
}

void MakeSideResize(const TRasterImage &source, TSideResize &side)
{
    side.Made = false;
    side.Image.Clear();
    try {
        const TResizePlan plan = PlanResize(source.Width(), source.Height(), side.Params);
        if (side.Resize == rsSkip || !plan.Resample) {
            // The source itself, as ResizeImage leaves it.
            if (ImageBytes(source.Width(), source.Height(), source.PixelFormat()) > side.MaxBytes)
                return;
            side.Image = source;
            side.Made = true;
            return;
        }
        // ResizeImage's crop and resample, reading the source's rows in place.
        if (ImageBytes(plan.Width, plan.Height, source.PixelFormat()) > side.MaxBytes)
            return;
        TRowSource rows;
        rows.Width = source.Width() - plan.CropLeft - plan.CropRight;
        rows.Height = source.Height() - plan.CropTop - plan.CropBottom;
        rows.Format = source.PixelFormat();
        rows.Palette = &source.Palette();
        rows.FirstColumn = plan.CropLeft;
        TRowResampler &resampler = SideRowResampler();
        TRasterImage result;
        resampler.Begin(rows, plan.Width, plan.Height, result);
        try {
            constexpr int kBlockRows = 16;
            const std::uint8_t *block[kBlockRows];
            for (int y0 = 0; y0 < rows.Height; y0 += kBlockRows) {
                const int count = std::min(kBlockRows, rows.Height - y0);
                for (int r = 0; r < count; ++r)
                    block[r] = source.ScanLine(plan.CropTop + y0 + r);
                resampler.PushRows(block, count);
            }
        } catch (...) {
            resampler.Release();
            throw;
        }
        resampler.Release();
        result.SetPpm(source.PpmX(), source.PpmY());
        side.Image = std::move(result);
        side.Made = true;
    } catch (...) {
        // The side result's own read reports whatever went wrong here.
        side.Made = false;
        side.Image.Clear();
    }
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
