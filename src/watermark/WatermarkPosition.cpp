// SPDX-License-Identifier: GPL-3.0-or-later
#include "watermark/WatermarkPosition.h"

#include "watermark/WatermarkScale.h"
#include "watermark/WatermarkStyle.h"

#include <cstdint>

namespace {

// Two's-complement wrapping arithmetic: stored offsets are not validated, and
// an extreme one must give some position (clipped later), never undefined
// behaviour.
std::int32_t Sub(std::int32_t a, std::int32_t b) { return std::int32_t(std::uint32_t(a) - std::uint32_t(b)); }
std::int32_t Mul(std::int32_t a, std::int32_t b) { return std::int32_t(std::uint32_t(a) * std::uint32_t(b)); }
// Division by 2 toward zero, as C++ integer division does.
std::int32_t Half(std::int32_t a) { return a / 2; }

// The offset along one axis from the near (left/top) or far (right/bottom) edge.
std::int32_t Personalized(bool fromFarEdge, TPositionPersonalizedType type, std::int32_t value,
                          std::int32_t size, std::int32_t box)
{
    const std::int32_t distance = type == pptPercentage ? Mul(size / 100, value) : value;
    return fromFarEdge ? Sub(Sub(size, box), distance) : distance;
}

} // namespace

QPoint GetWatermarkPosition(const TWatermarkStyle &style, int width, int height, int boxWidth,
                            int boxHeight)
{
    if (style.TextPositionType == tptPersonalized) {
        const TTextPositionPersonalized &p = style.TextPositionPersonalized;
        return QPoint(Personalized(p.HorizontalPosition == hpRight, p.HorizontalType,
                                   p.HorizontalValue, width, boxWidth),
                      Personalized(p.VerticalPosition == vpBottom, p.VerticalType, p.VerticalValue,
                                   height, boxHeight));
    }
    // The margin moves the box away from the edges it sits against, by the
    // same number of pixels across and down so the gap looks even; centred
    // sides stay centred.
    const std::int32_t m = WatermarkMarginPixels(style, width, height);
    const std::int32_t right = Sub(Sub(width, boxWidth), m);
    const std::int32_t bottom = Sub(Sub(height, boxHeight), m);
    const std::int32_t centreX = Half(Sub(width, boxWidth));
    const std::int32_t centreY = Half(Sub(height, boxHeight));
    switch (style.TextPositionPredefined) {
    case TpTopLeft: return QPoint(m, m);
    case TpTopMiddle: return QPoint(centreX, m);
    case TpTopRight: return QPoint(right, m);
    case TpMiddleLeft: return QPoint(m, centreY);
    case TpMiddle: return QPoint(centreX, centreY);
    case TpMiddleRight: return QPoint(right, centreY);
    case TpBottomLeft: return QPoint(m, bottom);
    case TpBottomMiddle: return QPoint(centreX, bottom);
    case TpBottomRight: return QPoint(right, bottom);
    }
    return QPoint(0, 0);
}
