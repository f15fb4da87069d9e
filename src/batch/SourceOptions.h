// SPDX-License-Identifier: GPL-3.0-or-later
// The per-image processing options that act between loading and resizing:
// the source turned upright by its EXIF orientation, its pixels converted
// to sRGB, and what its output is to carry on (metadata, ICC profile).
#pragma once

#include "batch/Pipeline.h"
#include "imaging/ImageMetadata.h"

// Runs right after LoadSourceImage on the loaded `image`. With every option
// at its default it reads nothing and changes nothing.
TOutputExtras PrepareSourceImage(TRasterImage &image, const TPipelineParams &params);
// The same with the source's metadata already read (ReadSourceMetadata), for
// a caller that needed it before loading.
TOutputExtras PrepareSourceImage(TRasterImage &image, const TPipelineParams &params, const TSourceMetadata &source);
// The EXIF orientation PrepareSourceImage turns `source` by (1: none).
int OrientationToApply(const TPipelineParams &params, const TSourceMetadata &source);

// Whether the source must be whole in memory before the box applies: a JPEG
// to be turned upright (its orientation is not 1) or a conversion to sRGB.
// Otherwise the load may stream its rows through the resampler (and decode
// at a reduced scale in fast mode), and PrepareSourceImage after it changes
// no pixel. (In fast mode the whole source is the reduced decode.)
bool PreparesBeforeResize(const TPipelineParams &params);

// LoadSourceImage, PrepareSourceImage and ResizeImage (when asked), as a run
// makes one output: streamed and in fast mode when nothing has to be done to
// the whole source first.
TOutputExtras LoadPreparedImage(TRasterImage &image, const TPipelineParams &params, TResizeStep resize);
// The same for a source PreparesBeforeResize is true for, with `side` made
// as LoadPrepareAndResize makes it and `prepared` called once the source is
// loaded and prepared (a later error is the resize step's).
TOutputExtras LoadPreparedImage(TRasterImage &image, const TPipelineParams &params, TResizeStep resize,
                                TSideResize *side, const std::function<void()> &prepared);
TOutputExtras LoadPreparedImage(TRasterImage &image, const TPipelineParams &params, TResizeStep resize,
                                const TSideResizes &sides, const std::function<void()> &prepared);

// The user's text for something an output was written without.
QString MetadataNoteText(const TMetadataNote &note);
