// SPDX-License-Identifier: GPL-3.0-or-later
// Watermark sizes and gaps given as percentages of the image they are drawn
// on, so one style suits a 640-pixel thumbnail and a 4000-pixel output alike:
// the box's width (the text line or the picture) and the margin kept from the
// edges of a predefined position, both in tenths of a percent of the image's
// width or of its shorter side.
#pragma once

#include "watermark/WatermarkStyle.h"

#include <QSize>
#include <QString>
#include <memory>

struct TWatermarkPicture;

// Relative sizes stop at the reference length itself, margins at half of it;
// a stored style is not validated, so these bound what it can ask for.
constexpr std::int32_t kMaxWatermarkScale = 1000; // tenths of a percent
constexpr std::int32_t kMaxWatermarkMargin = 500;

// "12", "12.5" or "12,5" (a percentage with one decimal at most) as tenths
// of a percent; false for anything else (signs, blanks, units, 5 digits).
bool ParseTenthsOfPercent(const QString &text, std::int32_t &tenths);

// The length the style's percentages are taken of: the width, or the shorter
// side of width x height.
int WatermarkReferenceLength(const TWatermarkStyle &style, int width, int height);
// `tenths` tenths of a percent of `length`, rounded to the nearest pixel
// (halves up); negative values count as 0.
int TenthsOfPercent(std::int32_t tenths, int length);
// The gap a predefined position keeps from the edges it sits against; 0 when
// the style has no margin.
int WatermarkMarginPixels(const TWatermarkStyle &style, int width, int height);
// The width the style asks its box to have on that image (at least 2); 0 when
// the watermark keeps its own size.
int WatermarkTargetWidth(const TWatermarkStyle &style, int width, int height);
// `own` brought to `targetWidth` with its proportions kept (each side at
// least 2, what resampling needs); `own` itself when targetWidth is 0 or
// `own` is empty.
QSize ScaleBoxToWidth(QSize own, int targetWidth);

// `picture` resampled to `size` (Lanczos-3, its key colour and transparency
// plane carried along); the same picture when it already has that size. The
// last result is kept, so a pass whose outputs share a size resamples once.
std::shared_ptr<const TWatermarkPicture> ScaledWatermarkPicture(std::shared_ptr<const TWatermarkPicture> picture,
                                                                QSize size);
// Lets the kept result go (FreeWatermarkImageCache calls it at a pass's end).
void ForgetScaledWatermarkPicture();
