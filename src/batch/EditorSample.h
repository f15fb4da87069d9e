// SPDX-License-Identifier: GPL-3.0-or-later
// The watermark editor's sample, made the way a pass makes its outputs: the
// first listed file that exists, loaded, turned upright or converted and
// resized to the pass's box by the run's own steps, with the job's
// processing options (only shrink, orientation, sRGB) and fast mode.
#pragma once

#include "batch/JobSettings.h"
#include "watermark/WatermarkSample.h"

#include <QStringList>

// What of the job besides the pass shapes the sample.
struct TSampleProcessing {
    TProcessingOptions Options;
    bool Fast = false; // the job's fast mode
};

// Walks `files` in order to the first path naming an existing file. Returns
// false when there is none (an empty list included). Throws EBrimzel when that
// file cannot be loaded.
bool LoadWatermarkSample(const QStringList &files, const TPassSettings &pass, const TSampleProcessing &processing,
                         TWatermarkSample &sample);
// With the default processing options and fast mode off.
bool LoadWatermarkSample(const QStringList &files, const TPassSettings &pass, TWatermarkSample &sample);
