// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ProcessingOptionsDialog.h"

#include "i18n/LangVCL.h"
#include "watermark/fmSelectColor.h"

namespace {

// The button holds colour values (0x00BBGGRR), the options packed pixels (0x00RRGGBB).
TColor ToColorValue(std::uint32_t rgb) { return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16); }
std::uint32_t ToPixel(TColor color) { return ToColorValue(color) & 0xFFFFFF; }
constexpr std::uint32_t kWhite = 0xFFFFFF;

} // namespace

TProcessingOptionsDialog::TProcessingOptionsDialog(TLanguageManager &languages, const TProcessingOptions &options,
                                                   QWidget *parent)
    : QDialog(parent), FGiven(options)
{
    setupUi(this);
    LangVCL(languages, this);
    connect(btOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);

    cbAutoOrient->setChecked(options.AutoOrient);
    cbOnlyShrink->setChecked(options.OnlyShrink);
    cbToSrgb->setChecked(options.ToSrgb);
    cbKeepMetadata->setChecked(options.KeepMetadata);
    cbKeepIcc->setChecked(options.KeepIcc);
    seJpegQuality->setValue(options.JpegQuality);
    cbJpegSubsampling->setCurrentIndex(options.JpegSubsampling);
    sePngLevel->setValue(options.PngLevel);
    cbPngInterlace->setChecked(options.PngInterlace);
    seWebpQuality->setValue(options.WebpQuality);
    cbWebpLossless->setChecked(options.WebpLossless);
    seWebpQuality->setEnabled(!options.WebpLossless);
    connect(cbWebpLossless, &QCheckBox::toggled, seWebpQuality, [this](bool on) { seWebpQuality->setEnabled(!on); });
    btBackground->SetColor(ToColorValue(options.Background));
    connect(btBackground, &QPushButton::clicked, this, [this, &languages] {
        TSelectColor picker(&languages, this);
        picker.SetDefaultColor(ToColorValue(kWhite));
        picker.SetActualColor(btBackground->Color());
        if (picker.exec() == QDialog::Accepted)
            btBackground->SetColor(picker.ColorSelected());
    });
    seAvifQuality->setValue(options.AvifQuality);
    seAvifSpeed->setValue(options.AvifSpeed);
    seHeicQuality->setValue(options.HeicQuality);
    cbContinueOnError->setChecked(options.ContinueOnError);
    cbSubfolders->setChecked(options.Subfolders);
    cbSkipUpToDate->setChecked(options.SkipUpToDate);
}

TProcessingOptions TProcessingOptionsDialog::Options() const
{
    TProcessingOptions options = FGiven;
    options.AutoOrient = cbAutoOrient->isChecked();
    options.OnlyShrink = cbOnlyShrink->isChecked();
    options.ToSrgb = cbToSrgb->isChecked();
    options.KeepMetadata = cbKeepMetadata->isChecked();
    options.KeepIcc = cbKeepIcc->isChecked();
    options.JpegQuality = seJpegQuality->value();
    options.JpegSubsampling = cbJpegSubsampling->currentIndex() == 1 ? jsSub444 : jsSub420;
    options.PngLevel = sePngLevel->value();
    options.PngInterlace = cbPngInterlace->isChecked();
    options.WebpQuality = seWebpQuality->value();
    options.WebpLossless = cbWebpLossless->isChecked();
    options.Background = ToPixel(btBackground->Color());
    options.AvifQuality = seAvifQuality->value();
    options.AvifSpeed = seAvifSpeed->value();
    options.HeicQuality = seHeicQuality->value();
    options.ContinueOnError = cbContinueOnError->isChecked();
    options.Subfolders = cbSubfolders->isChecked();
    options.SkipUpToDate = cbSkipUpToDate->isChecked();
    return options;
}
