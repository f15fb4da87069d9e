// SPDX-License-Identifier: GPL-3.0-or-later
// Small colour controls of the watermark editor and its colour picker: a
// button that shows and holds one colour, and the two halves of a colour field
// in hue-saturation-lightness space (a hue x saturation plane and a lightness
// bar). Colours are TColor values, 0x00BBGGRR.
#pragma once

#include "watermark/WatermarkStyle.h"

#include <QPushButton>
#include <QWidget>

class QColor;

QColor TColorToQColor(TColor color);
TColor QColorToTColor(const QColor &color);

// A push button whose face shows its colour. Clicking only emits clicked();
// the owner decides how a new colour is chosen.
class TColorButton : public QPushButton {
    Q_OBJECT
public:
    explicit TColorButton(QWidget *parent = nullptr);

    TColor Color() const { return FColor; }
    void SetColor(TColor color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TColor FColor = 0x00FFFFFF;
};

// Hue runs left to right (0..359), saturation bottom to top (0..255); the
// plane is drawn at middle lightness. A click or drag picks a point.
class THueSaturationField : public QWidget {
    Q_OBJECT
public:
    explicit THueSaturationField(QWidget *parent = nullptr);

    int Hue() const { return FHue; }
    int Saturation() const { return FSaturation; }
    // Moves the marker without emitting picked().
    void SetHueSaturation(int hue, int saturation);
    // The point of the plane for a hue and saturation, and back.
    QPoint PointOf(int hue, int saturation) const;

signals:
    void picked(int hue, int saturation);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void PickAt(QPoint point);

    int FHue = 0;
    int FSaturation = 0;
    QImage FPlane; // drawn once per size
};

// Lightness 0..255 left to right, at the field's hue and saturation. A click
// or drag picks a lightness.
class TLightnessBar : public QWidget {
    Q_OBJECT
public:
    explicit TLightnessBar(QWidget *parent = nullptr);

    int Lightness() const { return FLightness; }
    // Move the marker and recolour the bar without emitting picked().
    void SetLightness(int lightness);
    void SetHueSaturation(int hue, int saturation);
    int XOf(int lightness) const;
    // The colour the bar shows at its marker.
    QColor CurrentColor() const;

signals:
    void picked(int lightness);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void PickAt(int x);

    int FHue = 0;
    int FSaturation = 0;
    int FLightness = 128;
};
