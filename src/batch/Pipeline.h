// SPDX-License-Identifier: GPL-3.0-or-later
// The three steps that turn one image file into one output file: load, resize
// to the pass's target box, save. The parameters of one image travel in a
// small record so the steps can run on worker threads.
#pragma once

#include "batch/OutputFile.h"
#include "batch/ProcessingOptions.h"
#include "batch/SizeMode.h"
#include "imaging/ImageMetadata.h"
#include "imaging/RasterImage.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

struct TQualityHint;

struct TPipelineParams {
    QString FFile;               // full path of the file to load
    QString FFileExt;            // its extension with the dot, lower case (".jpg")
    QString FFileNewPathNameExt; // full path of the file to write
    QString FFileNewExt;         // extension to write, with the dot, lower case
    std::int32_t FWidth = 0;     // target box
    std::int32_t FHeight = 0;
    bool FKeepRatio = false;
    bool FCutIfKeepRatio = false; // with FKeepRatio: crop so the box is filled exactly
    // smBox: the box above; another mode sizes by FSizeValue instead and
    // ignores the box and both flags.
    TSizeMode FSizeMode = smBox;
    double FSizeValue = 0;
    // Fast mode: JPEG sources shrunk while decoding (DCT scaling) to no less
    // than twice the target box, then resampled as usual. Close to, but not
    // the same bytes as, the exact result.
    bool FFast = false;
    // Fast mode: the box of another pass over the same source that this
    // read's decoded rows should also serve. The scale is then the larger of
    // the two boxes' own, so the two passes decode alike and one read can make
    // both results. Unset: this box alone decides.
    struct TSharedDecode {
        bool Set = false;
        bool Resize = false; // the other pass resizes at all
        std::int32_t Width = 0;
        std::int32_t Height = 0;
        bool KeepRatio = false;
        bool CutIfKeepRatio = false;
        TSizeMode SizeMode = smBox;
        double SizeValue = 0;
    } FFastShare;
    TProcessingOptions FOptions;  // only shrink, encoder settings; defaults: the classic steps
    // With FOptions.MaxFileSize: the quality the last output of the run's
    // pass found, where the next search starts (shared by the workers; the
    // answer does not depend on it, only the number of encodes). Null: none.
    TQualityHint *FQualityHint = nullptr;
};

struct TPassSettings;
// The target fields of `params` (box, ratio, crop, size mode and its value)
// from a pass.
void SetPassSize(TPipelineParams &params, const TPassSettings &pass);

// What an output carries from its source besides the pixels.
struct TOutputExtras {
    QString MetadataSource;   // copy EXIF/XMP/IPTC from this file; empty: none
    bool ResetOrientation = false;
    bool StripLocation = false; // the copied metadata goes without where the photo was taken
    QByteArray IccProfile;    // embedded in JPEG and PNG outputs; empty: none
    TMetadataNotes Notes;     // what preparing the source left out, for the run's report
};

// What ResizeImage does to an image of width x height: nothing, or an
// optional crop (rows or columns removed from each side) followed by one
// resample to Width x Height.
struct TResizePlan {
    bool Resample = false;
    int CropTop = 0;
    int CropLeft = 0;
    int CropBottom = 0;
    int CropRight = 0;
    int Width = 0;
    int Height = 0;
    // The crop's place is chosen from the pixels (ApplySmartCrop); until
    // then it is centred.
    bool SmartCrop = false;
};
TResizePlan PlanResize(int width, int height, const TPipelineParams &params);
// Moves a smart crop of `plan` (on `image`, of the size the plan was made
// for) to the most detailed stretch along the axis that is cut: the luma of
// the image sampled on a grid of at most 256 points a side, its gradient
// energy (the absolute differences to the right and below neighbours) summed
// across the kept axis, and the window of the kept length with the largest
// sum along the cut one (of equal sums, the one nearest the centre).
// Nothing for any other plan.
void ApplySmartCrop(const TRasterImage &image, TResizePlan &plan);

// Reads FFile into `image` with the reader its content asks for, when FFileExt
// is one the list takes (ExtAllowed); any other extension reads nothing and
// leaves `image` as it was. With FOptions.RawPreview a camera raw source
// gives its embedded preview when that holds the pixels the box takes.
void LoadSourceImage(TRasterImage &image, const TPipelineParams &params);
// Brings `image` to the target box (stretch, fit, or crop to fill).
void ResizeImage(TRasterImage &image, const TPipelineParams &params);
// Whether the resize step runs after loading.
enum TResizeStep { rsSkip, rsResize };
// The unsharp mask of the options (when Sharpen is on) on the image a
// resizing pass made, before its watermark is drawn.
void SharpenResizedImage(TRasterImage &image, const TProcessingOptions &options);
// Hands `task` to another thread and returns true, or returns false at once
// when no thread is free for it. A load that streams rows offers its
// resampling this way while it decodes, so an image decoded while other
// workers wait for work finishes sooner; the bytes are the same either way.
using TLendWork = std::function<bool(std::function<void()> task)>;
// LoadSourceImage followed by ResizeImage (when asked), with the same result
// and the same errors, but a JPEG source goes through the resampler row by
// row as it is decoded, so the full-size image is never held. `loaded` is
// called once loading has succeeded: an error before that is the load
// step's, any later one the resize step's. With FFast a JPEG source is
// decoded at a reduced scale first.
void LoadAndResizeImage(TRasterImage &image, const TPipelineParams &params, TResizeStep resize,
                        const std::function<void()> &loaded = {}, const TLendWork &lend = {});

// A second result from the same read of a source: what LoadAndResizeImage
// (or LoadSourceImage and ResizeImage) with `Params` and `Resize` would give,
// made while the first result is. `Params` names the same file, extension,
// options and mode as the first read; only the box may differ (in fast mode,
// with FFastShare naming the first read's box, both decode alike). Nothing is
// made when it would not be the same bytes (fast mode decoding at another
// scale), when it would need more than MaxBytes, or when making it fails:
// the caller then reads the source again for it.
struct TSideResize {
    TPipelineParams Params;
    TResizeStep Resize = rsResize;
    std::uint64_t MaxBytes = 0;
    bool Made = false; // set when Image holds the result
    TRasterImage Image;
};
// LoadAndResizeImage, with `side` made from the same decoded rows.
void LoadAndResizeImage(TRasterImage &image, const TPipelineParams &params, TResizeStep resize,
                        const std::function<void()> &loaded, TSideResize &side, const TLendWork &lend = {});
// The same with any number of side results, each made as `side` is above
// (the first one with the main result's crop shares its rows' expansion).
using TSideResizes = std::vector<TSideResize *>;
void LoadAndResizeImage(TRasterImage &image, const TPipelineParams &params, TResizeStep resize,
                        const std::function<void()> &loaded, const TSideResizes &sides, const TLendWork &lend = {});
// Makes `side` from a whole loaded (and prepared) source, which is left as
// it is. Never throws.
void MakeSideResize(const TRasterImage &source, TSideResize &side);
// LoadSourceImage, then `prepare` on the loaded image (it turns it by the
// EXIF orientation that `orientation` gives, and may convert its colours),
// then `side` made from it (when given) and ResizeImage (when asked). With
// FFast a JPEG source is decoded at the reduced scale that the upright
// image's box allows, turned and converted at that scale, and resampled to
// the output size and crop of the full-size one; `orientation` is asked once
// the file's header has been read, and `side` is made only from a full-scale
// decode.
void LoadPrepareAndResize(TRasterImage &image, const TPipelineParams &params, TResizeStep resize,
                          const std::function<int()> &orientation, const std::function<void(TRasterImage &)> &prepare,
                          TSideResize *side = nullptr);
void LoadPrepareAndResize(TRasterImage &image, const TPipelineParams &params, TResizeStep resize,
                          const std::function<int()> &orientation, const std::function<void(TRasterImage &)> &prepare,
                          const TSideResizes &sides);
// How many reads of a source the two functions above have begun since the
// program started: what a run's images cost in decodes, for tests.
std::uint64_t SourceReadCount();
// The decoding scale fast mode picks, in eighths: the smallest of 1/8, 1/4
// and 1/2 that leaves at least twice `box` pixels (after the crop) in both
// directions; 8 (no scaling) when none does.
int FastDecodeEighths(int cropWidth, int cropHeight, int boxWidth, int boxHeight);
// Writes `image` to FFileNewPathNameExt by FFileNewExt, through a temporary
// file in the destination folder renamed into place. Any other extension
// writes nothing.
void SaveOutputImage(const TRasterImage &image, const TPipelineParams &params);
// The first half of SaveOutputImage, for callers that decide later (in list
// order) when each output takes its place: encodes into the temporary file
// and hands it back uncommitted. Empty for an extension without an encoder.
TPendingOutput EncodeOutputImage(const TRasterImage &image, const TPipelineParams &params);
// With `extras`: JPEG and PNG outputs are made in memory with the profile
// and the metadata, then written in one checked write. What the output
// cannot hold (a profile of other samples, XMP or EXIF too large) is left
// out and added to `notes`; the pixels are written all the same.
TPendingOutput EncodeOutputImage(const TRasterImage &image, const TPipelineParams &params,
                                 const TOutputExtras &extras);
TPendingOutput EncodeOutputImage(const TRasterImage &image, const TPipelineParams &params,
                                 const TOutputExtras &extras, TMetadataNotes &notes);
// What an encoding under a file size limit chose.
struct TEncodeChoice {
    int Quality = 0; // the quality written; 0 when no limit applied
    int Width = 0;   // the pixel size written (smaller than the image's when it had to shrink)
    int Height = 0;
    int Encodes = 0;
};
TPendingOutput EncodeOutputImage(const TRasterImage &image, const TPipelineParams &params,
                                 const TOutputExtras &extras, TMetadataNotes &notes, TEncodeChoice &choice);
