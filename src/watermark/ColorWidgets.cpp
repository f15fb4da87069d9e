// SPDX-License-Identifier: GPL-3.0-or-later
#include "watermark/ColorWidgets.h"

#include <QColor>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <algorithm>

namespace {

constexpr int kMaxHue = 359;
constexpr int kMaxComponent = 255;
constexpr int kFieldLightness = 128;
constexpr int kMarkerRadius = 4;

} // namespace

QColor TColorToQColor(TColor color)
{
    // Red is the lowest byte: 0x000080FF gives red 255, green 128 and blue 0. The top byte is
    // ignored.
    return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}

TColor QColorToTColor(const QColor &color)
{
    const QColor rgb = color.toRgb();
    return TColor(rgb.red()) | TColor(rgb.green()) << 8 | TColor(rgb.blue()) << 16;
}

TColorButton::TColorButton(QWidget *parent) : QPushButton(parent) {}

void TColorButton::SetColor(TColor color)
{
    // Clearing the top byte keeps Color() in the plain 0x00BBGGRR form, so equal colours compare
    // equal.
    FColor = color & 0x00FFFFFF;
    update();
}

void TColorButton::paintEvent(QPaintEvent *event)
{
    QPushButton::paintEvent(event);
    QPainter painter(this);
    const QRect swatch = rect().adjusted(6, 5, -6, -5);
    painter.fillRect(swatch, TColorToQColor(FColor));
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    // A one-pixel outline reaches one pixel past the rectangle's width and height, so it is shrunk
    // to stay on the swatch.
    painter.drawRect(swatch.adjusted(0, 0, -1, -1));
}

THueSaturationField::THueSaturationField(QWidget *parent) : QWidget(parent)
{
    setCursor(Qt::CrossCursor);
}

void THueSaturationField::SetHueSaturation(int hue, int saturation)
{
    FHue = std::clamp(hue, 0, kMaxHue);
    FSaturation = std::clamp(saturation, 0, kMaxComponent);
    update();
}

QPoint THueSaturationField::PointOf(int hue, int saturation) const
{
    const int w = std::max(1, width() - 1);
    const int h = std::max(1, height() - 1);
    // Rounded both ways, so a picked point maps back to the hue it gave.
    return QPoint((hue * w + kMaxHue / 2) / kMaxHue,
                  ((kMaxComponent - saturation) * h + kMaxComponent / 2) / kMaxComponent);
}

void THueSaturationField::PickAt(QPoint point)
{
    // w and h are the last pixel positions, kept at 1 or more because they are divisors below. At
    // width 181, x = 90 gives hue (90 * 359 + 90) / 180 = 180, and PointOf leads back to x = 90.
    const int w = std::max(1, width() - 1);
    const int h = std::max(1, height() - 1);
    // A drag goes on outside the widget, so the point is held to the nearest edge.
    const int x = std::clamp(point.x(), 0, w);
    const int y = std::clamp(point.y(), 0, h);
    FHue = (x * kMaxHue + w / 2) / w;
    FSaturation = kMaxComponent - (y * kMaxComponent + h / 2) / h;
    update();
    // Emitted after both fields are set, so a slot that calls Hue() or Saturation() reads the new
    // values.
    emit picked(FHue, FSaturation);
}

void THueSaturationField::resizeEvent(QResizeEvent *event)
{
    FPlane = QImage();
    QWidget::resizeEvent(event);
}

void THueSaturationField::paintEvent(QPaintEvent *)
{
    // Moving the marker reuses the plane; it is rebuilt only after resizeEvent has dropped it or
    // before the first paint.
    if (FPlane.size() != size() && width() > 0 && height() > 0) {
        FPlane = QImage(size(), QImage::Format_RGB32);
        const int w = std::max(1, width() - 1);
        const int h = std::max(1, height() - 1);
        for (int y = 0; y < height(); ++y) {
            auto *row = reinterpret_cast<QRgb *>(FPlane.scanLine(y));
            const int saturation = kMaxComponent - std::min(y, h) * kMaxComponent / h;
            for (int x = 0; x < width(); ++x)
                row[x] = QColor::fromHsl(std::min(x, w) * kMaxHue / w, saturation, kFieldLightness).rgb();
        }
    }
    QPainter painter(this);
    painter.drawImage(0, 0, FPlane);
    const QPoint at = PointOf(FHue, FSaturation);
    painter.setRenderHint(QPainter::Antialiasing);
    // The wide white ring goes under the thin black one, which keeps the marker visible on light
    // and dark colours.
    painter.setPen(QPen(Qt::white, 3));
    painter.drawEllipse(at, kMarkerRadius, kMarkerRadius);
    painter.setPen(QPen(Qt::black, 1));
    painter.drawEllipse(at, kMarkerRadius, kMarkerRadius);
}

void THueSaturationField::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        PickAt(event->position().toPoint());
}

void THueSaturationField::mouseMoveEvent(QMouseEvent *event)
{
    // A move event reports no single button, so the held ones are tested instead.
    if (event->buttons() & Qt::LeftButton)
        PickAt(event->position().toPoint());
}

TLightnessBar::TLightnessBar(QWidget *parent) : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
}

void TLightnessBar::SetLightness(int lightness)
{
    FLightness = std::clamp(lightness, 0, kMaxComponent);
    update();
}

void TLightnessBar::SetHueSaturation(int hue, int saturation)
{
    FHue = std::clamp(hue, 0, kMaxHue);
    FSaturation = std::clamp(saturation, 0, kMaxComponent);
    update();
}

int TLightnessBar::XOf(int lightness) const
{
    // Inverse of PickAt: at width 101, x = 50 picks lightness 128, and 128 leads back to (12800 +
    // 127) / 255 = 50.
    return (lightness * std::max(1, width() - 1) + kMaxComponent / 2) / kMaxComponent;
}

QColor TLightnessBar::CurrentColor() const
{
    return QColor::fromHsl(FHue, FSaturation, FLightness);
}

void TLightnessBar::PickAt(int x)
{
    const int w = std::max(1, width() - 1);
    FLightness = (std::clamp(x, 0, w) * kMaxComponent + w / 2) / w;
    update();
    emit picked(FLightness);
}

void TLightnessBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The lowest ten pixels are kept for the marker: at height 30 the bar fills rows 0 to 19, and
    // the triangle runs from its tip at 21 to its base at 29.
    const int barHeight = std::max(1, height() - 10);
    const int w = std::max(1, width() - 1);
    for (int x = 0; x < width(); ++x) {
        painter.setPen(QColor::fromHsl(FHue, FSaturation, std::min(x, w) * kMaxComponent / w));
        painter.drawLine(x, 0, x, barHeight - 1);
    }
    // A small triangle under the bar marks the lightness.
    const int at = XOf(FLightness);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(palette().color(QPalette::WindowText));
    // Otherwise the pen of the last column would outline the triangle.
    painter.setPen(Qt::NoPen);
    const QPoint tip[] = {QPoint(at, barHeight + 1), QPoint(at - 5, height() - 1), QPoint(at + 5, height() - 1)};
    painter.drawPolygon(tip, 3);
}

void TLightnessBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        PickAt(qRound(event->position().x()));
}

void TLightnessBar::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() & Qt::LeftButton)
        PickAt(qRound(event->position().x()));
}
