// SPDX-License-Identifier: GPL-3.0-or-later
// A text watermark's opacity, shadow and outline, which keep white text
// legible on a bright sky: the text is painted on a layer of its own (shadow,
// then outline, then the letters) and the layer is laid on the image with the
// style's text opacity, so where shadow and letters overlap nothing shows
// through twice.
#pragma once

#include "watermark/WatermarkStyle.h"

#include <QPoint>
#include <QSize>

class QFont;
class QPainter;
class QString;

// How far the effects reach beyond the glyphs, for a font of `pixelSize`.
struct TTextEffectGeometry {
    int Outline = 0;      // half the outline's width; 0 without an outline
    int ShadowOffset = 0; // down and to the right; 0 without a shadow
    // The most any effect adds on any side of the glyphs' ink.
    int Reach() const { return Outline + ShadowOffset; }
};
TTextEffectGeometry TextEffectGeometry(const TWatermarkStyle &style, int pixelSize);

// Whether the style's text needs the layer: an opacity below 100 % or an effect.
bool HasTextEffects(const TWatermarkStyle &style);

// Black for a light text colour, white for a dark one (by luminance): the
// colour of the shadow and the outline.
TColor ContrastingColor(TColor textColor);

// Paints `text` with its box (unless the background is transparent), shadow
// and outline at `at` (the box's top-left corner, `ascent` above the baseline)
// with the style's opacity. The painter's opacity is restored afterwards.
void PaintTextWithEffects(QPainter &painter, const TWatermarkStyle &style, const QFont &font, const QString &text,
                          QPoint at, QSize box, int ascent);
