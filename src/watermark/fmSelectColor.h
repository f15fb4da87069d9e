// SPDX-License-Identifier: GPL-3.0-or-later
// TSelectColor: the colour picker the watermark editor's colour buttons open.
// A hue x saturation field and a lightness bar pick a colour; three spin
// edits show and set its red, green and blue; the "Old:" swatch shows the
// colour the picker was opened with, the "New:" swatch the one it returns.
#pragma once

#include "watermark/WatermarkStyle.h"

#include <QDialog>
#include <memory>

class TLanguageManager;
namespace Ui {
class TSelectColor;
}

// Applies the language's section of `window` (named after its class) and, when
// some entry fails, says so in a warning naming the language and the window.
void ApplyWindowLanguage(TLanguageManager *languages, QWidget *window);

class TSelectColor : public QDialog {
    Q_OBJECT
public:
    // `languages` may be null: the built-in (French) texts stay.
    explicit TSelectColor(TLanguageManager *languages, QWidget *parent = nullptr);
    ~TSelectColor() override;

    // Both the old and the new colour.
    void SetActualColor(TColor color);

    TColor ColorSelected() const { return FColorSelected; }
    void SetColorSelected(TColor color);
    TColor ColorOld() const { return FColorOld; }
    void SetColorOld(TColor color);

    // What Default selects; the Default button shows only once it is set.
    TColor DefaultColor() const { return FDefaultColor; }
    void SetDefaultColor(TColor color);
    bool DefaultColorIsSet() const { return FDefaultColorIsSet; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void SpinChanged(QObject *spin);
    void ShowRGB(TColor color);
    void FieldPicked();
    void ShowSwatch(QWidget *swatch, TColor color);

    std::unique_ptr<Ui::TSelectColor> ui;
    TColor FColorSelected = 0;
    TColor FColorOld = 0;
    TColor FDefaultColor = 0;
    bool FDefaultColorIsSet = false;
    // False while the program itself writes the spin edits, so their change
    // events do not feed back into the field.
    bool CanSetColorSelectedFromRGB = true;
};
