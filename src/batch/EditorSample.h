// The watermark editor's sample, made the way a pass makes its outputs: the
// first listed file that exists, loaded with LoadSourceImage and, when the
// pass resizes, resized with ResizeImage to the pass's box.
#pragma once

#include "batch/JobSettings.h"
#include "watermark/WatermarkSample.h"

#include <QStringList>

// Walks `files` in order to the first path naming an existing file. Returns
// false when there is none (an empty list included). Throws EBrimzel when that
// file cannot be loaded.
bool LoadWatermarkSample(const QStringList &files, const TPassSettings &pass, TWatermarkSample &sample);
