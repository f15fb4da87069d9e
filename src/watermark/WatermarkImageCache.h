// SPDX-License-Identifier: GPL-3.0-or-later
// The process-wide slot that holds the loaded watermark picture for one pass of
// a run, or one preview. It is not keyed by file name: every image of a pass
// gets the picture loaded for the first one. Worker threads of a pass may read
// it at the same time; the picture is loaded once, by whichever comes first.
#pragma once

#include "watermark/WatermarkStyle.h"
#include "watermark/WatermarkTransform.h"

#include <functional>
#include <memory>

class QString;

// Decodes `path` into `image` with the decoder its extension selects, without
// regard to case: JPG, JPEG, PNG, ICO, TIF, TIFF, TGA, VST, AFI and BMP. Any
// other extension throws "Graphic files of %s format are not supported or not
// registered" with the extension (and its dot) for %s.
void LoadWatermarkPicture(const QString &path, TRasterImage &image);

// Decodes a picture file; tests replace the decoder to count or fake loads.
using TWatermarkPictureLoader = std::function<void(const QString &path, TRasterImage &image)>;

namespace WatermarkImageCache {

// The cached picture; when the slot is empty, loads `path` first and, with
// `useTransparency`, gives it `transparentColor` (a colour value 0x00BBGGRR) as
// its key. Concurrent callers wait for one load. A failed load leaves the slot
// empty and throws. The returned picture stays valid after the slot is freed.
std::shared_ptr<const TWatermarkPicture> Acquire(const QString &path, bool useTransparency,
                                                 TColor transparentColor);
// The cached picture, or null when the slot is empty.
std::shared_ptr<const TWatermarkPicture> Peek();
// Fills the slot with a ready picture (replacing any other).
void Put(TWatermarkPicture picture);
// Replaces the decoder Acquire uses; an empty function restores LoadWatermarkPicture.
void SetLoader(TWatermarkPictureLoader loader);

} // namespace WatermarkImageCache

// Empties the slot; does nothing when it is empty.
void FreeWatermarkImageCache();

// A colour value 0x00BBGGRR as a packed pixel 0x00RRGGBB (the top byte dropped).
constexpr TPixelRGB ColorToPixel(TColor color)
{
    return PackRGB(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}
