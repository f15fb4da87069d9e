// SPDX-License-Identifier: GPL-3.0-or-later
// Drawing a style's watermark onto an image in place: one line of text in the
// style's font and colours, or a picture blended with its opacity and key
// colour, at the style's position. Safe to call from several worker threads at
// once on different images (the picture comes from WatermarkImageCache).
#pragma once

#include "imaging/RasterImage.h"
#include "watermark/WatermarkStyle.h"

struct TWatermarkPicture;
class QFont;
class QSize;
class QString;

// What DrawWatermark does with the cached picture when it returns.
enum class TWatermarkCacheUse {
    Keep, // leave it for the next image of the pass
    Free, // empty the cache, also when the call fails (one-off previews)
};

// Draws nothing for wtNone, an empty text, an empty or missing picture file, or
// an unknown type. Throws EBrimzel when the picture cannot be loaded.
void DrawWatermark(TRasterImage &image, const TWatermarkStyle &style, TWatermarkCacheUse cacheUse);
// The same, drawing `fullText` instead of the style's Text when it is not
// empty: the text as typed, when the style's Windows-1252 record lost part of it.
void DrawWatermark(TRasterImage &image, const TWatermarkStyle &style, TWatermarkCacheUse cacheUse,
                   const QString &fullText);

// The font a text watermark is drawn with: the style's face (empty keeps the
// default face), its four flags, and a pixel size from FontSize points at the
// screen's pixels per inch (the default size when FontSize is 0).
QFont WatermarkFont(const TWatermarkStyle &style);
// The box of `text` drawn with WatermarkFont(style): its advance width and the
// font's line height. The editor's preview region uses this same measure.
QSize MeasureWatermarkText(const TWatermarkStyle &style, const QString &text);

// The same on an image of width x height: with a relative size the pixel
// size is chosen so that `text` spans that share of the image.
QFont WatermarkFontOn(const TWatermarkStyle &style, const QString &text, int width, int height);
QSize MeasureWatermarkTextOn(const TWatermarkStyle &style, const QString &text, int width, int height);
// The size a picture watermark is blended at on that image: its own, or
// brought to the style's relative width with its proportions kept.
QSize WatermarkPictureBox(const TWatermarkStyle &style, const TWatermarkPicture &picture, int width, int height);

// Reads the primary screen's logical pixels per inch (96 without a screen).
// Call once on the user-interface thread at start; until then, the first call
// of WatermarkScreenDpi on that thread reads it, and other threads get 96.
void InitWatermarkScreenDpi();
int WatermarkScreenDpi();
// points x dpi / 72, rounded to the nearest integer with halves away from zero.
int PointsToPixels(int points, int dpi);
