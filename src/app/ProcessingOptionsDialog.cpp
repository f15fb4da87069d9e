// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ProcessingOptionsDialog.h"

#include "batch/NamePattern.h"
#include "i18n/LangConsts.h"
#include "i18n/LangVCL.h"
#include "i18n/TextFormat.h"
#include "settings/ProcessingSettings.h"
#include "watermark/fmSelectColor.h"

#include <QPalette>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <QStyle>

namespace {

// The button holds colour values (0x00BBGGRR), the options packed pixels (0x00RRGGBB).
TColor ToColorValue(std::uint32_t rgb) { return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16); }
// Swapping red and blue is its own inverse, so the same function converts both ways: colour value
// 0x0080FF becomes pixel 0xFF8000. The mask keeps the top byte zero.
std::uint32_t ToPixel(TColor color) { return ToColorValue(color) & 0xFFFFFF; }
constexpr std::uint32_t kWhite = 0xFFFFFF;

} // namespace

// Fills the controls from the options, then connects those that switch others on and off. FGiven
// and FGivenSets keep the input unchanged, because Options() and SizeSets() need it later to
// restore what the controls cannot show.
TProcessingOptionsDialog::TProcessingOptionsDialog(TLanguageManager &languages, const TProcessingOptions &options,
                                                   QWidget *parent, const QList<TSizeSet> &sizeSets)
    : QDialog(parent), FGiven(options), FGivenSets(sizeSets)
{
    setupUi(this);
    LangVCL(languages, this);
    connect(btOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);

    cbAutoOrient->setChecked(options.AutoOrient);
    cbOnlyShrink->setChecked(options.OnlyShrink);
    // The enum's value doubles as the list index, here and on the way back in Options(), so the
    // order of the list entries has to follow the enum. The filter list below works the same way.
    cbCropAnchor->setCurrentIndex(int(options.CropAnchor));
    cbFilter->setCurrentIndex(int(options.Filter));
    cbLinearLight->setChecked(options.LinearLight);
    cbSharpen->setChecked(options.Sharpen);
    seSharpenAmount->setValue(options.SharpenAmount);
    seSharpenRadius->setValue(options.SharpenRadius);
    seSharpenThreshold->setValue(options.SharpenThreshold);
    // The mask's settings count only while sharpening is on.
    const auto sharpenSettings = [this](bool on) {
        for (QWidget *w : std::initializer_list<QWidget *>{lSharpenAmount, seSharpenAmount, lSharpenRadius,
                                                          seSharpenRadius, lSharpenThreshold, seSharpenThreshold,
                                                          btSharpenPreset})
            w->setEnabled(on);
    };
    // toggled fires only on a later change, so the opening state has to be applied once by hand.
    sharpenSettings(options.Sharpen);
    connect(cbSharpen, &QCheckBox::toggled, this, sharpenSettings);
    connect(btSharpenPreset, &QPushButton::clicked, this, [this] {
        // This local object only carries the three preset values to the boxes. The other controls
        // and FGiven stay as they are, and the preset counts only if the dialog is accepted.
        TProcessingOptions preset;
        UseSharpenPreset(preset);
        seSharpenAmount->setValue(preset.SharpenAmount);
        seSharpenRadius->setValue(preset.SharpenRadius);
        seSharpenThreshold->setValue(preset.SharpenThreshold);
    });
    cbRawPreview->setChecked(options.RawPreview);
    cbToSrgb->setChecked(options.ToSrgb);
    cbKeepMetadata->setChecked(options.KeepMetadata);
    cbStripGps->setChecked(options.StripGps);
    // Only a copy of the metadata can leave the location out.
    cbStripGps->setEnabled(options.KeepMetadata);
    // Disabling the box does not clear its check mark, so the choice is still there when metadata
    // is switched on again, and Options() returns it either way.
    connect(cbKeepMetadata, &QCheckBox::toggled, cbStripGps, &QWidget::setEnabled);
    cbKeepIcc->setChecked(options.KeepIcc);
    seJpegQuality->setValue(options.JpegQuality);
    cbJpegSubsampling->setCurrentIndex(options.JpegSubsampling);
    sePngLevel->setValue(options.PngLevel);
    cbPngInterlace->setChecked(options.PngInterlace);
    seWebpQuality->setValue(options.WebpQuality);
    cbWebpLossless->setChecked(options.WebpLossless);
    // The quality box is the opposite of the lossless one: set once here for the opening state,
    // then inverted on each toggle. The JPEG XL pair below follows the same pattern.
    seWebpQuality->setEnabled(!options.WebpLossless);
    connect(cbWebpLossless, &QCheckBox::toggled, seWebpQuality, [this](bool on) { seWebpQuality->setEnabled(!on); });
    btBackground->SetColor(ToColorValue(options.Background));
    // The language manager is captured by reference, so it must outlive the dialog. Cancelling the
    // picker leaves the button's colour as it was.
    connect(btBackground, &QPushButton::clicked, this, [this, &languages] {
        TSelectColor picker(&languages, this);
        picker.SetDefaultColor(ToColorValue(kWhite));
        picker.SetActualColor(btBackground->Color());
        if (picker.exec() == QDialog::Accepted)
            btBackground->SetColor(picker.ColorSelected());
    });
    seJxlQuality->setValue(options.JxlQuality);
    cbJxlLossless->setChecked(options.JxlLossless);
    seJxlEffort->setValue(options.JxlEffort);
    seJxlQuality->setEnabled(!options.JxlLossless);
    connect(cbJxlLossless, &QCheckBox::toggled, seJxlQuality, [this](bool on) { seJxlQuality->setEnabled(!on); });
    cbTiffCompression->setCurrentIndex(options.TiffCompression);
    seAvifQuality->setValue(options.AvifQuality);
    seAvifSpeed->setValue(options.AvifSpeed);
    seHeicQuality->setValue(options.HeicQuality);
    // Shown in thousands of bytes, rounded up, so the box never shows a
    // limit looser than the one set.
    seMaxFileSize->setValue(int(std::min<long long>((options.MaxFileSize + 999) / 1000, seMaxFileSize->maximum())));
    cbContinueOnError->setChecked(options.ContinueOnError);
    cbSubfolders->setChecked(options.Subfolders);
    cbSkipUpToDate->setChecked(options.SkipUpToDate);
    // The normal notes are copied before the first CheckTexts, which may replace the labels with
    // an error. Copied any later, an error could be kept as the normal note.
    FFieldsNote = lNamePatternFields->text();
    FSizeSetsNote = lSizeSetsNote->text();
    eNamePattern->setText(options.NamePattern);
    eSizeSets->setText(SizeSetEdges(sizeSets));
    connect(eNamePattern, &QLineEdit::textChanged, this, &TProcessingOptionsDialog::CheckTexts);
    connect(eSizeSets, &QLineEdit::textChanged, this, &TProcessingOptionsDialog::CheckTexts);
    // The texts were set before their signals were connected, so nothing has checked them yet.
    // This call sets the marks, the notes and the OK button for the opening values.
    CheckTexts();
}

// Runs on each edit of either box and rechecks both. The tooltips carry the result: an empty one
// means the text can be used, and the loop that colours the boxes relies on that.
void TProcessingOptionsDialog::CheckTexts()
{
    TNamePattern pattern;
    QString patternError;
    pattern.Parse(eNamePattern->text(), patternError);
    eNamePattern->setToolTip(patternError);
    QList<TSizeSet> sets;
    const bool setsRead = ParseSizeSets(eSizeSets->text(), sets);
    // title() returns a copy, so taking out the mnemonic ampersand does not alter the group box.
    // The message also gets the allowed range and the text as typed.
    eSizeSets->setToolTip(setsRead ? QString()
                                   : FormatText(LangConsts::Text(QStringLiteral("msg_CliSizeSets")),
                                                {gbSizeSets->title().remove(QLatin1Char('&')), kMinSizeSetEdge,
                                                 kMaxSizeSetEdge, eSizeSets->text()}));
    // A box that cannot be used is marked the way the style marks a wrong entry.
    for (QLineEdit *edit : {eNamePattern, eSizeSets}) {
        // Starting from the style's palette each time removes the red tint as soon as the text is
        // valid again.
        QPalette palette = edit->style()->standardPalette();
        if (!edit->toolTip().isEmpty())
            palette.setColor(QPalette::Base, QColor(255, 220, 220));
        edit->setPalette(palette);
    }
    lNamePatternFields->setText(patternError.isEmpty() ? FFieldsNote : patternError);
    lSizeSetsNote->setText(setsRead ? FSizeSetsNote : eSizeSets->toolTip());
    btOk->setEnabled(patternError.isEmpty() && setsRead);
}

// Matches the typed edges with the given sets by long edge. The result follows the order typed:
// with 800 and 1600 given and 1600, 800, 400 typed, the first two come back as they were given and
// 400 as ParseSizeSets made it. A given set whose edge was deleted is dropped.
QList<TSizeSet> TProcessingOptionsDialog::SizeSets() const
{
    QList<TSizeSet> edges;
    // Text that cannot be read gives back the original sets whole, not a partial list.
    if (!ParseSizeSets(eSizeSets->text(), edges))
        return FGivenSets;
    QList<TSizeSet> given = FGivenSets;
    for (TSizeSet &set : edges) {
        for (qsizetype i = 0; i < given.size(); ++i) {
            if (given.at(i).LongEdge == set.LongEdge) {
                // Taking the set out of the list means it is used once. A second equal edge gets
                // the next given set with that edge, or stays as parsed.
                set = given.takeAt(i);
                break;
            }
        }
    }
    return edges;
}

// Two boxes round what they show, so their values are written back only when they differ from what
// was given. A radius of 0.333 shows as 0.33, which is 0.003 off and below 0.005, so 0.333 stays.
// A limit of 1500 bytes shows as 2; left at 2 it stays 1500 and does not become 2000.
TProcessingOptions TProcessingOptionsDialog::Options() const
{
    // Starting from the given options carries through the fields that have no control here.
    TProcessingOptions options = FGiven;
    options.AutoOrient = cbAutoOrient->isChecked();
    options.OnlyShrink = cbOnlyShrink->isChecked();
    // currentIndex() is -1 when nothing is selected; the clamp keeps the cast within the enum's
    // range.
    options.CropAnchor = TCropAnchor(std::clamp(cbCropAnchor->currentIndex(), int(caTopLeft), int(caSmart)));
    options.Filter = TResizeFilter(std::clamp(cbFilter->currentIndex(), 0, kResizeFilterCount - 1));
    options.LinearLight = cbLinearLight->isChecked();
    options.Sharpen = cbSharpen->isChecked();
    options.SharpenAmount = seSharpenAmount->value();
    // The box shows two decimals; a value it cannot show (a file's 0.333)
    // stays as it was unless the box was changed.
    if (std::abs(seSharpenRadius->value() - FGiven.SharpenRadius) >= 0.005)
        options.SharpenRadius = seSharpenRadius->value();
    options.SharpenThreshold = seSharpenThreshold->value();
    options.RawPreview = cbRawPreview->isChecked();
    options.ToSrgb = cbToSrgb->isChecked();
    options.KeepMetadata = cbKeepMetadata->isChecked();
    options.KeepIcc = cbKeepIcc->isChecked();
    options.JpegQuality = seJpegQuality->value();
    // Any index other than 1, also -1 for no selection, gives jsSub420.
    options.JpegSubsampling = cbJpegSubsampling->currentIndex() == 1 ? jsSub444 : jsSub420;
    options.PngLevel = sePngLevel->value();
    options.PngInterlace = cbPngInterlace->isChecked();
    options.WebpQuality = seWebpQuality->value();
    options.WebpLossless = cbWebpLossless->isChecked();
    options.Background = ToPixel(btBackground->Color());
    options.JxlQuality = seJxlQuality->value();
    options.JxlLossless = cbJxlLossless->isChecked();
    options.JxlEffort = seJxlEffort->value();
    options.TiffCompression = TTiffCompression(std::clamp(cbTiffCompression->currentIndex(), int(tcDeflate), int(tcNone)));
    options.AvifQuality = seAvifQuality->value();
    options.AvifSpeed = seAvifSpeed->value();
    options.HeicQuality = seHeicQuality->value();
    // A limit in bytes (from a file or the command line) stays as it was
    // unless the box was changed.
    if (seMaxFileSize->value() != int(std::min<long long>((FGiven.MaxFileSize + 999) / 1000, seMaxFileSize->maximum())))
        options.MaxFileSize = (long long)seMaxFileSize->value() * 1000;
    options.ContinueOnError = cbContinueOnError->isChecked();
    options.Subfolders = cbSubfolders->isChecked();
    options.SkipUpToDate = cbSkipUpToDate->isChecked();
    options.StripGps = cbStripGps->isChecked();
    // Taken as typed, without a check: CheckTexts keeps OK disabled while the pattern does not
    // parse.
    options.NamePattern = eNamePattern->text();
    return options;
}
