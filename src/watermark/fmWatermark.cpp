// SPDX-License-Identifier: GPL-3.0-or-later
#include "watermark/fmWatermark.h"

#include "common/Error.h"
#include "common/LibraryTexts.h"
#include "i18n/LanguageManager.h"
#include "i18n/MessageDialog.h"
#include "imaging/Codecs.h"
#include "platform/ShellOpen.h"
#include "platform/InstanceTemp.h"
#include "ui_fmWatermark.h"
#include "watermark/BBCode.h"
#include "watermark/ColorWidgets.h"
#include "watermark/DrawWatermark.h"
#include "watermark/FontCombos.h"
#include "watermark/PhotoCodes.h"
#include "watermark/WatermarkImageCache.h"
#include "watermark/WatermarkPosition.h"
#include "watermark/fmSelectColor.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QPixmap>
#include <QLayout>
#include <QSignalBlocker>
#include <QTemporaryFile>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

// Room around the watermark's box that the preview shows.
constexpr int kPreviewMargin = 50;
// Control changes come in bursts (typing a number, dragging a spin edit); the
// preview is drawn once they pause for this long.
constexpr int kPreviewDelayMs = 40;
constexpr TColor kWhite = 0x00FFFFFF;
constexpr TColor kBlack = 0x00000000;
// A size box whose text is not a number saves this size.
constexpr int kFallbackFontSize = 8;

// Empties the picture cache when the preview is done with it, also on errors.
struct TCacheRelease {
    ~TCacheRelease() { FreeWatermarkImageCache(); }
};

// Writes `image` as a JPEG (quality 80) to `target` through a fresh,
// unpredictably named file beside it that is then renamed over the target:
// whatever sits at the target, even a planted link, is replaced, never
// written through.
void WritePreviewJpeg(const TRasterImage &image, const QString &target)
{
    // The conversion works on a copy, because the caller's image is the drawn sample the dialog
    // goes on using. Grey images stay grey; other formats become true colour.
    TRasterImage picture = image;
    if (picture.PixelFormat() != ifTrueColor && picture.PixelFormat() != ifGray256)
        picture.ConvertToTrueColor();
    // The new file is created in the target's own folder so that the rename below stays within one
    // file system, where it replaces the target in a single step.
    QTemporaryFile file(QFileInfo(target).absolutePath() + QStringLiteral("/.brimzel_preview_XXXXXX.jpg"));
    if (!file.open())
        throw EBrimzel(target + QStringLiteral(": ") + file.errorString());
    // The file keeps its name after closing, and SaveJpegFile writes to it by that name. If saving
    // or renaming fails, the QTemporaryFile object removes the file as it goes out of scope; after
    // a successful rename its old name no longer exists.
    file.close();
    SaveJpegFile(picture, file.fileName());
    if (std::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(target).constData()) != 0)
        throw EBrimzel(target + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

// Builds the controls, gives them starting values, connects them, and applies the language last so
// that the final size fits the translated texts. Changes made here draw nothing, since
// RequestPreview waits for both restored settings and a sample.
TWatermark::TWatermark(TLanguageManager *languages, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TWatermark>()), FLanguages(languages),
      FPreviewTimer(new QTimer(this))
{
    ui->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // The name changes only with the day, so repeated previews in one folder replace the same
    // file; ReleaseSample removes it.
    FtmpFileName = InstanceTempFolder() + QStringLiteral("brimzel_")
                   + QDate::currentDate().toString(QStringLiteral("yyyy_MM_dd")) + QStringLiteral(".jpg");
    // The list has to be filled before Open, which looks the style's face up in it.
    FillFontFaceList(ui->cbFont);
    ui->pcWatermarkPosition->setCurrentWidget(ui->tswpPredefined);
    ui->swAppearance->setCurrentWidget(ui->pTextSettings);
    // The hint shows until there is a sample; the preview then takes its place.
    ui->swOverview->setCurrentWidget(ui->lPreview);
    ui->JvColorButtonBackground->SetColor(kWhite);
    ui->JvColorButtonText->SetColor(kBlack);
    ui->jvcbImageColorTransparent->SetColor(kWhite);
    // The filter lets eventFilter see double clicks, which open the preview as a file, and
    // resizes, which scale it again.
    ui->cxiPreview->installEventFilter(this);
    // The preview's context menu offers only Copy, in the words of the
    // language's copy entry (its library text).
    auto *copy = new QAction(ui->cxiPreview);
    copy->setObjectName(QStringLiteral("miCopyPreview"));
    copy->setText(LibraryTexts::text(QStringLiteral("@cxEditConsts.cxSMenuItemCaptionCopy")));
    copy->setShortcut(QKeySequence::Copy);
    // The copy shortcut works only while the preview has the focus, so it does not take the key
    // from the edit boxes.
    copy->setShortcutContext(Qt::WidgetShortcut);
    connect(copy, &QAction::triggered, this, [this] {
        // Copies the region at its full size, not the pixmap that ShowPreview may have scaled
        // down.
        if (!FPreviewImage.isNull())
            QApplication::clipboard()->setImage(FPreviewImage);
    });
    ui->cxiPreview->addAction(copy);
    ui->cxiPreview->setContextMenuPolicy(Qt::ActionsContextMenu);

    // Starting a running timer restarts it, so a burst of changes ends in one drawing, 40 ms after
    // the last of them.
    FPreviewTimer->setSingleShot(true);
    FPreviewTimer->setInterval(kPreviewDelayMs);
    connect(FPreviewTimer, &QTimer::timeout, this, &TWatermark::PreviewNow);

    // Contract of the chooser: true means `color` holds the new choice; false means it was
    // cancelled and `color` is as it was passed in.
    FColorChooser = [this](TColor &color, TColor defaultColor) {
        TSelectColor picker(FLanguages, this);
        picker.SetDefaultColor(defaultColor);
        picker.SetActualColor(color);
        if (picker.exec() != QDialog::Accepted)
            return false;
        color = picker.ColorSelected();
        return true;
    };
    FErrorReporter = [this](const QString &text) { ShowErrorBox(text, this); };

    connect(ui->cbFont, &QComboBox::currentIndexChanged, this, &TWatermark::FaceChanged);
    connect(ui->cbFontSizeComboBox, &QComboBox::currentTextChanged, this, &TWatermark::SizeChanged);
    for (QCheckBox *box : {ui->cbBold, ui->cbItalic, ui->cbUnderline, ui->cbStrikeOut, ui->cbBackgroundTransparent,
                           ui->cbImageUseTransparent, ui->cbTextShadow, ui->cbTextOutline, ui->cbWatermarkScale})
        connect(box, &QCheckBox::toggled, this, &TWatermark::RequestPreview);
    connect(ui->cbWatermarkScale, &QCheckBox::toggled, ui->cxseWatermarkScale, &QWidget::setEnabled);
    connect(ui->cxseTextOpacity, &QSpinBox::valueChanged, this, &TWatermark::RequestPreview);
    for (QDoubleSpinBox *spin : {ui->cxseWatermarkScale, ui->cxseWatermarkMargin})
        connect(spin, &QDoubleSpinBox::valueChanged, this, &TWatermark::RequestPreview);
    connect(ui->cbWatermarkScaleReference, &QComboBox::currentIndexChanged, this, &TWatermark::RequestPreview);
    for (TColorButton *button : {ui->JvColorButtonBackground, ui->JvColorButtonText, ui->jvcbImageColorTransparent})
        connect(button, &QPushButton::clicked, this, [this, button] { ColorButtonClick(button); });
    // `clicked` comes from the user and not from setChecked, so code that checks a button itself
    // has to call UpdatePositionButtons afterwards.
    for (int position = TpTopLeft; position <= TpBottomRight; ++position)
        connect(PositionButton(position), &QRadioButton::clicked, this, [this] {
            UpdatePositionButtons();
            RequestPreview();
        });
    // The open tab is itself a setting: SaveSettingsTo derives the position type from it, so
    // switching tabs needs a new drawing.
    connect(ui->pcWatermarkPosition, &QTabWidget::currentChanged, this, &TWatermark::RequestPreview);
    for (QComboBox *edge : {ui->cbwppHorizontalPosition, ui->cbwppVerticalPosition})
        connect(edge, &QComboBox::currentIndexChanged, this, &TWatermark::RequestPreview);
    for (QSpinBox *spin : {ui->cxsewppHorizontalValue, ui->cxsewppVerticalValue, ui->cxseImageOpacity})
        connect(spin, &QSpinBox::valueChanged, this, &TWatermark::RequestPreview);
    // Set by the user (or Default, or a unit change), a spin edit's own value counts.
    const std::pair<QSpinBox *, int> kept[] = {{ui->cxseImageOpacity, kOpacityValue},
                                               {ui->cxsewppHorizontalValue, kHorizontalValue},
                                               {ui->cxsewppVerticalValue, kVerticalValue}};
    // While the first restore fills the controls, their changes do not count as the user's. A
    // later restore sets the flags back to true at its end.
    for (const auto &[spin, which] : kept)
        connect(spin, &QSpinBox::valueChanged, this, [this, which = which] {
            if (SettingsRestored)
                FValuesKept[which] = false;
        });
    connect(ui->cbwppHorizontalType, &QComboBox::currentIndexChanged, this, [this] { UnitChanged(0); });
    connect(ui->cbwppVerticalType, &QComboBox::currentIndexChanged, this, [this] { UnitChanged(1); });
    connect(ui->btDefault, &QPushButton::clicked, this, &TWatermark::DefaultClick);
    // Accepting and rejecting both pass through done(), which frees the sample but leaves the
    // controls filled, so the settings can still be read after exec() returns.
    connect(ui->cxbOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->cxbCancel, &QPushButton::clicked, this, &QDialog::reject);

    ApplyWindowLanguage(languages, this);
    // Replacing the unit lists' items (language) dropped their selection.
    for (QComboBox *combo : {ui->cbwppHorizontalPosition, ui->cbwppVerticalPosition, ui->cbwppHorizontalType,
                             ui->cbwppVerticalType, ui->cbWatermarkScaleReference})
        if (combo->currentIndex() < 0 && combo->count() > 0)
            combo->setCurrentIndex(0);
    ui->rbTopLeft->setChecked(true);
    UpdatePositionButtons();
    FitFixedSize();
}

void TWatermark::FitFixedSize()
{
    // A fixed border, as designed, grown where a language's texts (or an
    // editable size box) need more.
    ensurePolished();
    // Changed texts or an edit field that has appeared must reach the layout before its size hint
    // is asked for.
    layout()->activate();
    // The method runs from the constructor, Open and showEvent, so the limits set by an earlier
    // call are lifted first. A hint of 500 x 520 then gives 500 x 541, each side being at least
    // the designed one.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    setFixedSize(sizeHint().expandedTo(QSize(456, 541)));
}

TWatermark::~TWatermark()
{
    // Covers a dialog destroyed without done(). Running after done() does no harm: the images are
    // already empty and removing a missing file just fails.
    ReleaseSample();
}

// Maps a position to its button. The array goes row by row in the order of the positions, so the
// two must be kept in step. Values outside the range are clamped: -1 gives the top left button, 9
// the bottom right one.
QRadioButton *TWatermark::PositionButton(int position) const
{
    QRadioButton *const buttons[] = {ui->rbTopLeft,    ui->rbTopMiddle, ui->rbTopRight,
                                     ui->rbMiddleLeft, ui->rbMiddle,    ui->rbMiddleRight,
                                     ui->rbBottomLeft, ui->rbBottomMiddle, ui->rbBottomRight};
    return buttons[std::clamp(position, 0, 8)];
}

// Fills the controls from the style, then tries to load a sample and draw the first preview.
// Without a loader, or when it returns false, the dialog still works but keeps showing the hint.
void TWatermark::Open(const TWatermarkStyle &style, const TWatermarkEditorOptions &options)
{
    RestoreSettingsFrom(style);
    // Type, text and image have no control that SaveSettingsTo reads, so the working style for the
    // preview gets them here.
    FTmpWatermarkStyle.WatermarkType = style.WatermarkType;
    FTmpWatermarkStyle.Text = style.Text;
    FTmpWatermarkStyle.Image = style.Image;
    // Restoring the face may have made the size box editable, which can need more room.
    FitFixedSize();
    if (!options.LoadSample)
        return;
    TWatermarkSample sample;
    if (!options.LoadSample(sample))
        return;
    // FPreviewIMG stays the clean sample; FTmpPreviewIMG is the copy that gets drawn on, renewed
    // from it for each preview.
    FPreviewIMG = std::move(sample.Image);
    FTmpPreviewIMG = FPreviewIMG;
    FHasSample = true;
    ui->swOverview->setCurrentWidget(ui->cxiPreview);
    // As a run does: the codes are replaced in the text as typed; the record
    // takes the result, and a text the record cannot hold is drawn as typed.
    const QString text = options.FullText.isEmpty() ? style.Text.ToString() : options.FullText;
    FPreviewFullText.clear();
    if (!text.isEmpty()) {
        // The replacements are nested: dates first, then file names, then photo codes, each
        // working on the result of the one before.
        const QString replaced = ReplaceBBCodePhoto(
            ReplaceBBCodeFileNames(ReplaceBBCodeDate(text), sample.OriginalName, sample.DestinationName), sample.Facts);
        FTmpWatermarkStyle.Text.Assign(replaced);
        // Only a full text given by the caller is handed to the drawing separately; otherwise the
        // style's own text is what gets drawn.
        if (!options.FullText.isEmpty())
            FPreviewFullText = replaced;
    } else {
        // A style without text would show nothing, so the caller's sample text takes its place in
        // the preview. The style passed in is not changed.
        FTmpWatermarkStyle.Text.Assign(options.SampleText);
    }
    // Called directly rather than through PreviewNow, so an error in the first drawing reaches the
    // caller of Open instead of the error reporter.
    MakePreview();
}

void TWatermark::RestoreSettingsFrom(const TWatermarkStyle &style)
{
    // A style without a face (a fresh profile's) shows the face and size it
    // is drawn with, so OK keeps that look; a face named with its foundry
    // (as earlier versions listed it) is the family's entry.
    QString face = FontFamilyWithoutFoundry(style.FontName.ToString());
    if (face.isEmpty())
        face = FallbackFontFace();
    // The stored size counts when it is positive or when a face is named. No face with size 0
    // gives the default size, no face with size 12 gives 12, and a named face with size 0 keeps 0.
    const int fontSize = style.FontSize > 0 || !style.FontName.IsEmpty() ? style.FontSize : DefaultFontPointSize();
    // Set before the face, because FaceChanged looks this size up in the new face's list.
    FCurrentSize = fontSize;
    ui->cbFont->setCurrentIndex(ui->cbFont->findText(face, Qt::MatchFixedString));
    // Called by hand as well, since the combo box sends no signal when its index stays the same.
    FaceChanged();

    TFontSizeComboBox *size = ui->cbFontSizeComboBox;
    {
        // The stored size is put in without SizeChanged running. An editable box shows a size such
        // as 13 even when the list lacks it.
        const QSignalBlocker blocker(size);
        const QString number = QString::number(fontSize);
        const int index = size->findText(number, Qt::MatchFixedString);
        size->setCurrentIndex(index);
        if (size->isEditable())
            size->setEditText(number);
    }
    // Set again because FaceChanged, finding the size missing from the list, may have moved to the
    // first listed one and recorded that.
    FCurrentSize = fontSize;

    ui->cbBold->setChecked(style.FontStyle & fsBold);
    ui->cbItalic->setChecked(style.FontStyle & fsItalic);
    ui->cbUnderline->setChecked(style.FontStyle & fsUnderline);
    ui->cbStrikeOut->setChecked(style.FontStyle & fsStrikeOut);
    ui->cbBackgroundTransparent->setChecked(style.BackgroundTransparent);
    ui->JvColorButtonBackground->SetColor(style.BackgroundColor);
    ui->JvColorButtonText->SetColor(style.TextColor);

    // A stored position beyond the last button falls back to the top left one.
    PositionButton(style.TextPositionPredefined <= TpBottomRight ? style.TextPositionPredefined : TpTopLeft)
        ->setChecked(true);
    UpdatePositionButtons();

    const TTextPositionPersonalized &p = style.TextPositionPersonalized;
    ui->pcWatermarkPosition->setCurrentWidget(ui->tswpPersonalized);
    ui->cbwppHorizontalPosition->setCurrentIndex(p.HorizontalPosition);
    ui->cxsewppHorizontalValue->setValue(p.HorizontalValue);
    ui->cbwppHorizontalType->setCurrentIndex(p.HorizontalType);
    // Called by hand because an unchanged unit sends no signal, and the value's maximum has to
    // match the unit in any case.
    UnitChanged(0);
    ui->cbwppVerticalPosition->setCurrentIndex(p.VerticalPosition);
    ui->cxsewppVerticalValue->setValue(p.VerticalValue);
    ui->cbwppVerticalType->setCurrentIndex(p.VerticalType);
    UnitChanged(1);
    ui->pcWatermarkPosition->setCurrentIndex(style.TextPositionType == tptPersonalized ? 1 : 0);

    ui->swAppearance->setCurrentWidget(style.WatermarkType == wtImage ? ui->pImageSettings : ui->pTextSettings);
    ui->cxseImageOpacity->setValue(style.Opacity);
    ui->cbImageUseTransparent->setChecked(style.UseTransparency);
    ui->jvcbImageColorTransparent->SetColor(style.ColorTransparency);
    RestoreAddedSettings(style);

    // A stored value the spin edits cannot show (an opacity of -1, say) is
    // saved back as it was unless the user sets the control.
    FStoredValues = {style.Opacity, p.HorizontalValue, p.VerticalValue};
    // Set after the setValue calls above, whose signals would clear these flags when the settings
    // are restored a second time.
    FValuesKept = {true, true, true};
    // From here on, changes to the controls count as the user's, and previews may be requested
    // once there is a sample.
    SettingsRestored = true;
}

// Gives the value to save for one spin edit. With a stored opacity of -1 and an edit that starts
// at 0, the edit shows 0; as long as the flag is set and 0 is still shown, -1 is returned. Once
// the user sets 40, the flag is cleared and 40 is returned.
int TWatermark::SpinValue(int which) const
{
    const QSpinBox *const spins[] = {ui->cxseImageOpacity, ui->cxsewppHorizontalValue, ui->cxsewppVerticalValue};
    const QSpinBox *spin = spins[which];
    const int stored = FStoredValues[which];
    // A percentage above 100 comes down to it, as a unit change brings it.
    if (which != kOpacityValue && stored > spin->maximum())
        return spin->value();
    if (FValuesKept[which] && spin->value() == std::clamp(stored, spin->minimum(), spin->maximum()))
        return stored;
    return spin->value();
}

// Writes what the controls say into the style and leaves its type, text and image alone. It serves
// both the final save and each preview, so it must not change the dialog.
void TWatermark::SaveSettingsTo(TWatermarkStyle &style) const
{
    // No selected face is stored as an empty name, which RestoreSettingsFrom answers with the
    // fallback face.
    style.FontName.Assign(ui->cbFont->currentIndex() >= 0 ? ui->cbFont->currentText() : QString());
    bool isNumber = false;
    const int size = ui->cbFontSizeComboBox->currentText().toInt(&isNumber);
    style.FontSize = isNumber ? size : kFallbackFontSize;
    style.FontStyle = (ui->cbBold->isChecked() ? fsBold : 0) | (ui->cbItalic->isChecked() ? fsItalic : 0)
                      | (ui->cbUnderline->isChecked() ? fsUnderline : 0)
                      | (ui->cbStrikeOut->isChecked() ? fsStrikeOut : 0);
    style.BackgroundTransparent = ui->cbBackgroundTransparent->isChecked();
    style.BackgroundColor = ui->JvColorButtonBackground->Color();
    style.TextColor = ui->JvColorButtonText->Color();
    style.TextPositionType = ui->pcWatermarkPosition->currentIndex() == 1 ? tptPersonalized : tptPredefined;
    // When no button is checked, the style keeps the position it had.
    for (int position = TpTopLeft; position <= TpBottomRight; ++position)
        if (PositionButton(position)->isChecked()) {
            style.TextPositionPredefined = TTextPosition(position);
            break;
        }
    TTextPositionPersonalized &p = style.TextPositionPersonalized;
    // The list index is used directly as the enum value, so the items must stay in the enum's
    // order. An index of -1 means nothing is selected, and the stored value is then kept; the same
    // goes for the other three lists below.
    if (ui->cbwppHorizontalPosition->currentIndex() >= 0)
        p.HorizontalPosition = THorizontalPosition(ui->cbwppHorizontalPosition->currentIndex());
    if (ui->cbwppVerticalPosition->currentIndex() >= 0)
        p.VerticalPosition = TVerticalPosition(ui->cbwppVerticalPosition->currentIndex());
    p.HorizontalValue = SpinValue(kHorizontalValue);
    p.VerticalValue = SpinValue(kVerticalValue);
    if (ui->cbwppHorizontalType->currentIndex() >= 0)
        p.HorizontalType = TPositionPersonalizedType(ui->cbwppHorizontalType->currentIndex());
    if (ui->cbwppVerticalType->currentIndex() >= 0)
        p.VerticalType = TPositionPersonalizedType(ui->cbwppVerticalType->currentIndex());
    style.Opacity = SpinValue(kOpacityValue);
    style.UseTransparency = ui->cbImageUseTransparent->isChecked();
    style.ColorTransparency = ui->jvcbImageColorTransparent->Color();
    SaveAddedSettings(style);
}

void TWatermark::RestoreAddedSettings(const TWatermarkStyle &style)
{
    ui->cbTextShadow->setChecked(style.TextEffects & teShadow);
    ui->cbTextOutline->setChecked(style.TextEffects & teOutline);
    ui->cxseTextOpacity->setValue(style.TextOpacity);
    // Zero or less means no scaling. The spin edit then keeps its number, greyed out, and only the
    // check box decides that 0 is saved.
    const bool scaled = style.Scale > 0;
    ui->cbWatermarkScale->setChecked(scaled);
    // Set directly because the check box sends no signal when its state does not change.
    ui->cxseWatermarkScale->setEnabled(scaled);
    // Scale and margin are stored in tenths of what the edits show: 125 appears as 12.5.
    if (scaled)
        ui->cxseWatermarkScale->setValue(style.Scale / 10.0);
    ui->cbWatermarkScaleReference->setCurrentIndex(style.ScaleReference == srShortEdge ? 1 : 0);
    ui->cxseWatermarkMargin->setValue(std::max(0, style.Margin) / 10.0);
    // What the controls now say, beside what the style held: a stored value
    // they cannot show goes back as it was unless the user changes it.
    FAddedStored = style;
    FAddedShown = style;
    // Reading the controls back gives the stored values as the edits really show them, after
    // clamping and rounding, for SaveAddedSettings to compare with.
    ReadAddedSettings(FAddedShown);
}

// The reverse of RestoreAddedSettings. It reads only the controls and knows nothing of values they
// could not show.
void TWatermark::ReadAddedSettings(TWatermarkStyle &style) const
{
    // Only the two bits with a check box are replaced; other bits in the style pass through
    // unchanged.
    style.TextEffects = std::uint8_t((style.TextEffects & ~(teShadow | teOutline))
                                     | (ui->cbTextShadow->isChecked() ? teShadow : 0)
                                     | (ui->cbTextOutline->isChecked() ? teOutline : 0));
    style.TextOpacity = ui->cxseTextOpacity->value();
    // Rounded rather than cut off, since decimals such as 0.3 are not exact in binary and a
    // product could land just below the whole number.
    style.Scale = ui->cbWatermarkScale->isChecked() ? int(std::lround(ui->cxseWatermarkScale->value() * 10)) : 0;
    style.ScaleReference = ui->cbWatermarkScaleReference->currentIndex() == 1 ? srShortEdge : srWidth;
    style.Margin = int(std::lround(ui->cxseWatermarkMargin->value() * 10));
}

// Decides field by field, so changing one setting leaves the others as stored. A stored margin of
// -5 is shown as 0: if the edit still says 0, -5 is saved; if it says 2.0, 20 is saved. Unlike the
// values SpinValue guards, a control moved away and back to what it first showed also gives the
// stored value.
void TWatermark::SaveAddedSettings(TWatermarkStyle &style) const
{
    TWatermarkStyle now = style;
    ReadAddedSettings(now);
    auto keep = [](auto &out, auto shown, auto stored, auto value) { out = value == shown ? stored : value; };
    keep(style.TextEffects, FAddedShown.TextEffects, FAddedStored.TextEffects, now.TextEffects);
    keep(style.TextOpacity, FAddedShown.TextOpacity, FAddedStored.TextOpacity, now.TextOpacity);
    keep(style.Scale, FAddedShown.Scale, FAddedStored.Scale, now.Scale);
    keep(style.ScaleReference, FAddedShown.ScaleReference, FAddedStored.ScaleReference, now.ScaleReference);
    keep(style.Margin, FAddedShown.Margin, FAddedStored.Margin, now.Margin);
}

// Draws the watermark on a fresh copy of the sample, finds the box it covers, cuts out that part
// with a margin and shows it. Errors from the drawing go to the caller.
void TWatermark::MakePreview()
{
    if (!SettingsRestored || !FHasSample)
        return;
    // This drawing already uses the current settings, so one still waiting is no longer needed.
    FPreviewTimer->stop();
    // Starting from the clean sample keeps earlier watermarks from piling up.
    FTmpPreviewIMG = FPreviewIMG;
    SaveSettingsTo(FTmpWatermarkStyle);
    const int width = FTmpPreviewIMG.Width();
    const int height = FTmpPreviewIMG.Height();
    int boxWidth = 0;
    int boxHeight = 0;
    {
        // The run's own drawing; the picture stays cached just long enough
        // to read its size for the region, and is freed however this ends.
        const TCacheRelease release;
        DrawWatermark(FTmpPreviewIMG, FTmpWatermarkStyle, TWatermarkCacheUse::Keep, FPreviewFullText);
        if (FTmpWatermarkStyle.WatermarkType == wtImage) {
            // With no picture in the cache the box stays 0 x 0, and the region is just the margin
            // around the position.
            if (const auto picture = WatermarkImageCache::Peek()) {
                const QSize box = WatermarkPictureBox(FTmpWatermarkStyle, *picture, width, height);
                boxWidth = box.width();
                boxHeight = box.height();
            }
        } else {
            // Measures the same text the drawing used: the full one when there is one, otherwise
            // the style's.
            const QSize box = MeasureWatermarkTextOn(
                FTmpWatermarkStyle, FPreviewFullText.isEmpty() ? FTmpWatermarkStyle.Text.ToString() : FPreviewFullText,
                width, height);
            boxWidth = box.width();
            boxHeight = box.height();
        }
    }
    const QPoint at = GetWatermarkPosition(FTmpWatermarkStyle, width, height, boxWidth, boxHeight);
    // 64-bit: a stored offset may put the box anywhere in the 32-bit range.
    using Wide = long long;
    // Example: on an 800 x 600 sample, a box of 200 x 40 at (10, 550) gives left 0, top 500, right
    // 260 and, cut at the edge, bottom 600, so a region of 260 x 100.
    const Wide left = std::max<Wide>(0, Wide(at.x()) - kPreviewMargin);
    const Wide top = std::max<Wide>(0, Wide(at.y()) - kPreviewMargin);
    const Wide right = std::min<Wide>(width, Wide(at.x()) + boxWidth + kPreviewMargin);
    const Wide bottom = std::min<Wide>(height, Wide(at.y()) + boxHeight + kPreviewMargin);
    if (left >= right || top >= bottom)
        return; // nothing of the watermark on the sample: the last preview stays
    FPreviewRegion = QRect(int(left), int(top), int(right - left), int(bottom - top));
    QImage region(FPreviewRegion.size(), QImage::Format_RGB32);
    for (int y = 0; y < region.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(region.scanLine(y));
        // Pixels are packed as 0x00RRGGBB, which matches QRgb once the top byte is filled with
        // 0xFF.
        for (int x = 0; x < region.width(); ++x)
            row[x] = 0xFF000000u | FTmpPreviewIMG.GetPixel(FPreviewRegion.x() + x, FPreviewRegion.y() + y);
    }
    // Kept at full size, for copying and for scaling again when the preview's box changes.
    FPreviewImage = region;
    ShowPreview();
}

void TWatermark::ShowPreview()
{
    if (FPreviewImage.isNull())
        return;
    // Shown whole: scaled down to the box when larger, never enlarged.
    const QSize room = ui->cxiPreview->contentsRect().size().expandedTo(QSize(1, 1));
    QPixmap pixmap = QPixmap::fromImage(FPreviewImage);
    // A 400 x 100 region in a 200 x 200 box becomes 200 x 50.
    if (pixmap.width() > room.width() || pixmap.height() > room.height())
        pixmap = pixmap.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    ui->cxiPreview->setPixmap(pixmap);
}

// The common end of the change handlers: it (re)starts the delay and draws nothing itself. Without
// a sample there is nothing to wait for.
void TWatermark::RequestPreview()
{
    if (SettingsRestored && FHasSample)
        FPreviewTimer->start();
}

bool TWatermark::PreviewPending() const
{
    return FPreviewTimer->isActive();
}

// Draws a waiting preview at once, so that the drawn sample matches the controls before it is
// used.
void TWatermark::FlushPreview()
{
    if (FPreviewTimer->isActive())
        PreviewNow();
}

// The timer calls this, and no caller there could handle an error, so an EBrimzel ends here as a
// message. FPreviewImage is replaced only after a successful drawing, so the previous preview
// stays on show.
void TWatermark::PreviewNow()
{
    try {
        MakePreview();
    } catch (const EBrimzel &error) {
        FErrorReporter(error.text());
    }
}

// Refills the size box for the chosen face and tries to keep the current size. With no face
// selected the sizes are left as they are.
void TWatermark::FaceChanged()
{
    if (ui->cbFont->currentIndex() < 0)
        return;
    const QString face = ui->cbFont->currentText();
    TFontSizeComboBox *size = ui->cbFontSizeComboBox;
    {
        // Refilling the box passes through states that are nobody's choice; with its signals
        // blocked, SizeChanged runs just once, below, on the final text.
        const QSignalBlocker blocker(size);
        size->SetFontName(face);
        size->setEditable(IsTrueTypeFont(face));
        if (size->count() > 0) {
            // A size the new face does not list gives way to the first one listed.
            const int index = size->findText(QString::number(FCurrentSize), Qt::MatchFixedString);
            size->setCurrentIndex(index >= 0 ? index : 0);
        }
    }
    if (size->count() > 0)
        SizeChanged();
    else
        RequestPreview();
}

// Remembers the size for the next change of face, using the same fallback of 8 as SaveSettingsTo
// so that both agree on a text that is not a number.
void TWatermark::SizeChanged()
{
    bool isNumber = false;
    const int size = ui->cbFontSizeComboBox->currentText().toInt(&isNumber);
    FCurrentSize = isNumber ? size : kFallbackFontSize;
    RequestPreview();
}

// Row 0 is the horizontal line, any other the vertical one. Going from pixels to percent turns 250
// into 100, and going back leaves it at 100.
void TWatermark::UnitChanged(int row)
{
    QComboBox *unit = row == 0 ? ui->cbwppHorizontalType : ui->cbwppVerticalType;
    QSpinBox *value = row == 0 ? ui->cxsewppHorizontalValue : ui->cxsewppVerticalValue;
    // Percent stops at 100 (a larger value comes down to it); pixels have no bound.
    value->setMaximum(unit->currentIndex() == pptPercentage ? 100 : INT_MAX);
    RequestPreview();
}

void TWatermark::UpdatePositionButtons()
{
    for (int position = TpTopLeft; position <= TpBottomRight; ++position) {
        QRadioButton *button = PositionButton(position);
        QFont font = button->font();
        font.setBold(button->isChecked());
        button->setFont(font);
    }
}

void TWatermark::ColorButtonClick(TColorButton *button)
{
    const bool background = button == ui->JvColorButtonBackground;
    TColor color = button->Color();
    // The background button offers white as its default, the other two offer black. A cancelled
    // choice leaves everything as it was.
    if (!FColorChooser(color, background ? kWhite : kBlack))
        return;
    button->SetColor(color);
    // A chosen background colour would not be seen while the background is transparent, so
    // choosing one turns that off.
    if (background)
        ui->cbBackgroundTransparent->setChecked(false);
    RequestPreview();
}

void TWatermark::DefaultClick()
{
    // Needed because setting an edit to the number it already shows sends no signal. A stored
    // opacity of 300 shown as 100 would otherwise still be saved as 300.
    FValuesKept.fill(false); // Default sets every value
    ui->cbFont->setCurrentIndex(-1);
    TFontSizeComboBox *size = ui->cbFontSizeComboBox;
    // FaceChanged returns early when no face is selected, so the size box has to be reset by hand.
    size->clear();
    size->setEditable(false);
    size->SetFontName(QString());
    SizeChanged();
    for (QCheckBox *box : {ui->cbBold, ui->cbItalic, ui->cbUnderline, ui->cbStrikeOut, ui->cbBackgroundTransparent})
        box->setChecked(false);
    ui->JvColorButtonBackground->SetColor(kWhite);
    ui->JvColorButtonText->SetColor(kBlack);
    ui->pcWatermarkPosition->setCurrentWidget(ui->tswpPredefined);
    ui->rbTopLeft->setChecked(true);
    UpdatePositionButtons();
    ui->cbwppHorizontalPosition->setCurrentIndex(hpLeft);
    ui->cbwppVerticalPosition->setCurrentIndex(vpTop);
    ui->cxsewppHorizontalValue->setValue(0);
    ui->cxsewppVerticalValue->setValue(0);
    ui->cbwppHorizontalType->setCurrentIndex(pptPixels);
    ui->cbwppVerticalType->setCurrentIndex(pptPixels);
    // The unit may already have been pixels, in which case no signal came, so the maximums are set
    // directly.
    UnitChanged(0);
    UnitChanged(1);
    ui->cxseImageOpacity->setValue(100);
    ui->cbTextShadow->setChecked(false);
    ui->cbTextOutline->setChecked(false);
    ui->cxseTextOpacity->setValue(100);
    ui->cbWatermarkScale->setChecked(false);
    ui->cbWatermarkScaleReference->setCurrentIndex(srWidth);
    ui->cxseWatermarkMargin->setValue(0);
    // Default sets these too: what they show is what OK saves.
    FAddedShown = FAddedStored = TWatermarkStyle();
    ReadAddedSettings(FAddedShown);
    // With shown and stored equal, SaveAddedSettings gives the control's value whichever way its
    // comparison goes.
    FAddedStored = FAddedShown;
    // "Use transparency" and its colour keep their state.
    RequestPreview();
}

void TWatermark::OpenPreviewFile()
{
    // The flag turns away a second double click that arrives while this call is still busy, for
    // instance with an error box open.
    if (FOpeningFile || !FHasSample)
        return;
    FOpeningFile = true;
    struct Reset {
        bool &flag;
        ~Reset() { flag = false; }
    } reset{FOpeningFile};
    FlushPreview();
    try {
        // Writes the whole drawn sample, not just the region the preview shows.
        WritePreviewJpeg(FTmpPreviewIMG, FtmpFileName);
    } catch (const EBrimzel &error) {
        FErrorReporter(error.text());
        return;
    }
    if (QFileInfo::exists(FtmpFileName))
        ShellOpen(QUrl::fromLocalFile(FtmpFileName));
}

void TWatermark::showEvent(QShowEvent *event)
{
    FitFixedSize();
    QDialog::showEvent(event);
}

bool TWatermark::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->cxiPreview) {
        if (event->type() == QEvent::MouseButtonDblClick) {
            OpenPreviewFile();
            // The double click is used up here; a resize goes on to the normal handling after the
            // preview has been scaled again.
            return true;
        }
        if (event->type() == QEvent::Resize)
            ShowPreview();
    }
    return QDialog::eventFilter(watched, event);
}

void TWatermark::done(int result)
{
    ReleaseSample();
    QDialog::done(result);
}

void TWatermark::ReleaseSample()
{
    // With the timer stopped and FHasSample cleared before the images are emptied, no later
    // request can draw on an empty sample.
    FPreviewTimer->stop();
    FHasSample = false;
    FPreviewIMG.Clear();
    FTmpPreviewIMG.Clear();
    // Whichever way the dialog ends, the preview file goes with it.
    if (!FtmpFileName.isEmpty())
        QFile::remove(FtmpFileName);
}

// Runs the dialog on `style` and returns whether it was accepted. On cancel `style` is untouched;
// on OK the settings with controls are written into it, and its type, text and image stay as they
// were.
bool EditWatermark(QWidget *owner, TWatermarkStyle &style, const TWatermarkEditorOptions &options)
{
    TWatermark dialog(options.Languages, owner);
    dialog.Open(style, options);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    dialog.SaveSettingsTo(style);
    return true;
}
