// SPDX-License-Identifier: GPL-3.0-or-later
// The picture the watermark editor previews on: the first existing file of the
// image list, loaded and brought to the pass's size as a run would, with the
// names the watermark text's file-name codes expand to. The run engine's layer
// builds it (it owns loading and resizing); the editor only draws on it.
#pragma once

#include "imaging/CaptureFacts.h"
#include "imaging/RasterImage.h"

#include <QString>
#include <functional>

struct TWatermarkSample {
    TRasterImage Image;      // as loaded and resized; the editor copies it for every preview
    QString OriginalName;    // source name with its extension in lower case ("photo.jpg")
    QString DestinationName; // name the pass writes: base name + suffix + output extension
    TCaptureFacts Facts;       // what the file's EXIF says, for the photo codes
};

// Fills `sample` and returns true, or returns false when the list holds no
// existing file. Throws EBrimzel when the file cannot be loaded.
using TWatermarkSampleLoader = std::function<bool(TWatermarkSample &sample)>;
