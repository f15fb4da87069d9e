// SPDX-License-Identifier: GPL-3.0-or-later
// Where a watermark's box (the measured text, or the picture) goes on an image:
// one of nine predefined points, or offsets in pixels or percent from chosen
// edges. Without a margin the result may lie partly or wholly outside the image.
#pragma once

#include <QPoint>

struct TWatermarkStyle;

// Top-left corner of a box of boxWidth x boxHeight on an image of width x
// height. Arithmetic wraps like signed 32-bit integers; "half" rounds toward
// zero; one percent is the image size divided by 100, remainder dropped,
// before it is multiplied by the offset. A predefined position keeps the
// style's margin from the edges it sits against; offsets have none.
QPoint GetWatermarkPosition(const TWatermarkStyle &style, int width, int height, int boxWidth,
                            int boxHeight);
