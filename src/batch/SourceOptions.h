// The per-image processing options that act between loading and resizing:
// the source turned upright by its EXIF orientation, its pixels converted
// to sRGB, and what its output is to carry on (metadata, ICC profile).
#pragma once

#include "batch/Pipeline.h"

// Runs right after LoadSourceImage on the loaded `image`. With every option
// at its default it reads nothing and changes nothing.
TOutputExtras PrepareSourceImage(TRasterImage &image, const TPipelineParams &params);

// Whether the source must be whole in memory before the box applies: a JPEG
// to be turned upright (its orientation is not 1) or a conversion to sRGB.
// Otherwise the load may stream its rows through the resampler (and decode
// at a reduced scale in fast mode), and PrepareSourceImage after it changes
// no pixel.
bool PreparesBeforeResize(const TPipelineParams &params);

// LoadSourceImage, PrepareSourceImage and ResizeImage (when asked), as a run
// makes one output: streamed and in fast mode when nothing has to be done to
// the whole source first.
TOutputExtras LoadPreparedImage(TRasterImage &image, const TPipelineParams &params, TResizeStep resize);

// The user's text for something an output was written without.
QString MetadataNoteText(const TMetadataNote &note);
