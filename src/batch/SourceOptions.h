// The per-image processing options that act between loading and resizing:
// the source turned upright by its EXIF orientation, its pixels converted
// to sRGB, and what its output is to carry on (metadata, ICC profile).
#pragma once

#include "batch/Pipeline.h"

// Runs right after LoadSourceImage on the loaded `image`. With every option
// at its default it reads nothing and changes nothing.
TOutputExtras PrepareSourceImage(TRasterImage &image, const TPipelineParams &params);

// The user's text for something an output was written without.
QString MetadataNoteText(const TMetadataNote &note);
