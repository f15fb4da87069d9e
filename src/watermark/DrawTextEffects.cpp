// SPDX-License-Identifier: GPL-3.0-or-later
#include "watermark/TextEffects.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QString>
#include <algorithm>

namespace {

// Fractions of the font's pixel size, chosen by eye: a line a little thicker
// than a hairline at 20 px, a shadow that separates from the letters without
// reading as a second line.
constexpr int kOutlineDivisor = 24;
constexpr int kShadowDivisor = 14;

QColor ToQColor(TColor color)
{
    return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}

int Share(int pixelSize, int divisor) { return std::max(1, (pixelSize + divisor / 2) / divisor); }

} // namespace

TTextEffectGeometry TextEffectGeometry(const TWatermarkStyle &style, int pixelSize)
{
    TTextEffectGeometry g;
    if (style.TextEffects & teOutline)
        g.Outline = Share(pixelSize, kOutlineDivisor);
    if (style.TextEffects & teShadow)
        g.ShadowOffset = Share(pixelSize, kShadowDivisor);
    return g;
}

bool HasTextEffects(const TWatermarkStyle &style)
{
    return (style.TextEffects & (teShadow | teOutline)) != 0 || style.TextOpacity != 100;
}

TColor ContrastingColor(TColor textColor)
{
    const int r = int(textColor & 0xFF), g = int((textColor >> 8) & 0xFF), b = int((textColor >> 16) & 0xFF);
    // Rec. 601 luma in integers; light text gets a black edge.
    return (299 * r + 587 * g + 114 * b) >= 128 * 1000 ? 0x00000000 : 0x00FFFFFF;
}

void PaintTextWithEffects(QPainter &painter, const TWatermarkStyle &style, const QFont &font, const QString &text,
                          QPoint at, QSize box, int ascent)
{
    const int pixelSize = std::max(1, font.pixelSize());
    const TTextEffectGeometry g = TextEffectGeometry(style, pixelSize);
    const int reach = g.Reach() + 2;
    // The layer covers the box and what the ink and effects may add around it.
    const QRect area = QRect(at, box).adjusted(-pixelSize - reach, -pixelSize - reach, pixelSize + reach,
                                               pixelSize + reach);
    QImage layer(area.size(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(-area.topLeft());
        if (!style.BackgroundTransparent)
            p.fillRect(QRect(at, box), ToQColor(style.BackgroundColor));
        const QPoint baseline(at.x(), at.y() + ascent);
        QPainterPath glyphs;
        glyphs.addText(baseline, font, text);
        const QColor edge = ToQColor(ContrastingColor(style.TextColor));
        QPainterPath outline;
        if (g.Outline > 0) {
            QPainterPathStroker stroker;
            stroker.setWidth(2 * g.Outline);
            stroker.setJoinStyle(Qt::RoundJoin);
            stroker.setCapStyle(Qt::RoundCap);
            // The stroke rings every contour; the letters cover its inner half.
            outline = stroker.createStroke(glyphs);
        }
        if (g.ShadowOffset > 0) {
            const int d = g.ShadowOffset;
            p.fillPath(glyphs.translated(d, d), edge);
            if (g.Outline > 0)
                p.fillPath(outline.translated(d, d), edge);
        }
        if (g.Outline > 0) {
            p.fillPath(outline, edge);
            p.fillPath(glyphs, edge);
        }
        // The letters as the plain drawing makes them.
        p.setFont(font);
        p.setPen(ToQColor(style.TextColor));
        p.drawText(baseline, text);
    }
    const qreal old = painter.opacity();
    painter.setOpacity(std::clamp(style.TextOpacity, 0, 100) / 100.0);
    painter.drawImage(area.topLeft(), layer);
    painter.setOpacity(old);
}
