// SPDX-License-Identifier: GPL-3.0-or-later
#include "watermark/fmSelectColor.h"

#include "i18n/LangConsts.h"
#include "i18n/LangVCL.h"
#include "i18n/LanguageManager.h"
#include "i18n/MessageDialog.h"
#include "i18n/TextFormat.h"
#include "ui_fmSelectColor.h"
#include "watermark/ColorWidgets.h"

#include <QColor>
#include <QLineEdit>
#include <QSpinBox>

namespace {

constexpr int kMaxLightness = 255;
constexpr int kMiddleLightness = 128;

} // namespace

void ApplyWindowLanguage(TLanguageManager *languages, QWidget *window)
{
    // With no manager or an empty language code there is nothing to apply, so the window keeps the
    // texts it was built with.
    if (languages == nullptr || languages->LanguageCode().isEmpty())
        return;
    if (LangVCL(*languages, window))
        return;
    const QString text = languages->LanguageName() + QStringLiteral(" (") + languages->LanguageCode()
                         + QStringLiteral("): [") + window->objectName() + QStringLiteral(" (")
                         + QString::fromLatin1(window->metaObject()->className()) + QStringLiteral(")]")
                         + languages->LastError();
    ShowMessageDialog(QString(), text, TMsgDlgType::mtWarning, mbOK, mbOK, {}, window);
}

TSelectColor::TSelectColor(TLanguageManager *languages, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TSelectColor>())
{
    ui->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    for (QSpinBox *spin : {ui->cxseRed, ui->cxseGreen, ui->cxseBlue})
        connect(spin, &QSpinBox::valueChanged, this, [this, spin] { SpinChanged(spin); });
    // The field hands hue and saturation to the lightness bar, and FieldPicked reads the finished
    // colour from the bar, so the bar has to be up to date before that call.
    connect(ui->pnlColor, &THueSaturationField::picked, this, [this](int hue, int saturation) {
        ui->tbLightness->SetHueSaturation(hue, saturation);
        // At full black or white, hue and saturation change nothing: picking
        // in the field (drawn at middle lightness) brings the lightness there.
        if (ui->tbLightness->Lightness() == 0 || ui->tbLightness->Lightness() == kMaxLightness)
            ui->tbLightness->SetLightness(kMiddleLightness);
        FieldPicked();
    });
    connect(ui->tbLightness, &TLightnessBar::picked, this, [this] { FieldPicked(); });
    connect(ui->sbDefault, &QPushButton::clicked, this, [this] { SetColorSelected(FDefaultColor); });
    connect(ui->sbOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->sbCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The language goes in before the size is taken below, so that longer texts count in the size
    // hint.
    ApplyWindowLanguage(languages, this);
    // A fixed border: the size the texts of the language need, at least the
    // designed one.
    const QSize hint = sizeHint().expandedTo(QSize(442, 406));
    setFixedSize(hint);
}

TSelectColor::~TSelectColor() = default;

void TSelectColor::SetActualColor(TColor color)
{
    SetColorOld(color);
    SetColorSelected(color);
}

void TSelectColor::SetColorOld(TColor color)
{
    // Drops the top byte. What remains has red in the low byte and blue in the high one:
    // 0x000080FF is red 255, green 128, blue 0.
    FColorOld = color & 0x00FFFFFF;
    ShowSwatch(ui->lColorOld, FColorOld);
    ui->lColorOld->setToolTip(FormatText(LangConsts::Text(QStringLiteral("msg_RGB")),
                                         {FColorOld & 0xFF, (FColorOld >> 8) & 0xFF, (FColorOld >> 16) & 0xFF}));
}

// Moves the field, the bar, the spin edits and the new swatch to the colour; the old swatch stays.
// The given value itself is kept as the result, not one computed back from hue, saturation and
// lightness, which could round to a neighbour.
void TSelectColor::SetColorSelected(TColor color)
{
    color &= 0x00FFFFFF;
    const QColor c = TColorToQColor(color);
    // A grey has no hue: keep the field's.
    const int hue = c.hslHue() < 0 ? ui->pnlColor->Hue() : c.hslHue();
    ui->pnlColor->SetHueSaturation(hue, c.hslSaturation());
    ui->tbLightness->SetHueSaturation(hue, c.hslSaturation());
    ui->tbLightness->SetLightness(c.lightness());
    ShowRGB(color);
    FColorSelected = color;
    ShowSwatch(ui->lColorNew, color);
}

void TSelectColor::SetDefaultColor(TColor color)
{
    FDefaultColor = color & 0x00FFFFFF;
    FDefaultColorIsSet = true;
}

void TSelectColor::showEvent(QShowEvent *event)
{
    // Decided at each showing, so SetDefaultColor may be called at any time before the dialog
    // opens.
    ui->sbDefault->setVisible(FDefaultColorIsSet);
    QDialog::showEvent(event);
}

// The three edits are written one after another. Going from 0, 0, 0 to 10, 20, 30, the first write
// would otherwise make SpinChanged select 10, 0, 0, a mix of new and old parts.
void TSelectColor::ShowRGB(TColor color)
{
    CanSetColorSelectedFromRGB = false;
    // Put back on every way out, as a thrown error would leave it false.
    struct Restore {
        bool &flag;
        ~Restore() { flag = true; }
    } restore{CanSetColorSelectedFromRGB};
    ui->cxseRed->setValue(int(color & 0xFF));
    ui->cxseGreen->setValue(int((color >> 8) & 0xFF));
    ui->cxseBlue->setValue(int((color >> 16) & 0xFF));
}

void TSelectColor::SpinChanged(QObject *spin)
{
    if (CanSetColorSelectedFromRGB)
        SetColorSelected(TColor(ui->cxseRed->value()) | TColor(ui->cxseGreen->value()) << 8
                         | TColor(ui->cxseBlue->value()) << 16);
    // Runs for the program's own writes as well: the caret goes to the end of the number and a
    // selection in it is dropped.
    if (auto *edit = spin->findChild<QLineEdit *>())
        edit->end(false);
}

// Takes over a colour picked in the field or on the bar. It does not go through SetColorSelected,
// which would derive hue and saturation again from the rounded colour and could move them off the
// picked spot.
void TSelectColor::FieldPicked()
{
    const TColor color = QColorToTColor(ui->tbLightness->CurrentColor());
    FColorSelected = color;
    ShowSwatch(ui->lColorNew, color);
    ShowRGB(color);
}

void TSelectColor::ShowSwatch(QWidget *swatch, TColor color)
{
    QPalette palette = swatch->palette();
    palette.setColor(QPalette::Window, TColorToQColor(color));
    swatch->setPalette(palette);
}
