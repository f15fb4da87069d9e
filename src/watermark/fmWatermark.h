// SPDX-License-Identifier: GPL-3.0-or-later
// TWatermark: the watermark editor. It edits the look and place of one pass's
// watermark (font, size, style and colours of a text; opacity and key colour of
// a picture; a predefined or personalised position) and previews it on a
// sample of the image list with the run's own drawing, cut down to the region
// around the watermark. The watermark's type, text and picture are edited in
// the main window, never here.
#pragma once

#include "imaging/RasterImage.h"
#include "watermark/WatermarkSample.h"
#include "watermark/WatermarkStyle.h"

#include <QDialog>
#include <QImage>
#include <QRect>
#include <array>
#include <functional>
#include <memory>

class QAbstractButton;
class QRadioButton;
class QTimer;
class TColorButton;
class TLanguageManager;
namespace Ui {
class TWatermark;
}

// What the editor needs from its caller besides the style.
struct TWatermarkEditorOptions {
    TLanguageManager *Languages = nullptr; // null keeps the built-in texts
    // Makes the sample the way the pass would; empty: no sample.
    TWatermarkSampleLoader LoadSample;
    // Previewed in place of an empty watermark text: the web site's address.
    QString SampleText;
    // The text as typed when the style's Windows-1252 record lost part of it
    // (TPassSettings::WatermarkFullText); empty: the record's text is whole.
    // The preview draws it as a run does.
    QString FullText;
};

class TWatermark : public QDialog {
    Q_OBJECT
public:
    // Asks for a colour: `color` in and out, `defaultColor` for the Default
    // button; returns false when the user cancelled.
    using TColorChooser = std::function<bool(TColor &color, TColor defaultColor)>;
    // Shows an error message while the dialog is open.
    using TErrorReporter = std::function<void(const QString &text)>;

    explicit TWatermark(TLanguageManager *languages, QWidget *parent = nullptr);
    ~TWatermark() override;

    // Controls from `style`, then the working copy's type, text and picture,
    // then the sample and the first preview. Throws EBrimzel when the sample
    // or the picture cannot be loaded.
    void Open(const TWatermarkStyle &style, const TWatermarkEditorOptions &options);

    void RestoreSettingsFrom(const TWatermarkStyle &style);
    // Every field except WatermarkType, Text and Image.
    void SaveSettingsTo(TWatermarkStyle &style) const;
    // Redraws the preview now. Throws EBrimzel when the picture cannot be loaded.
    void MakePreview();
    // Control changes ask for a preview; it is drawn once they pause.
    void RequestPreview();
    bool PreviewPending() const;
    // Draws a pending preview now, reporting an error as the dialog does.
    void FlushPreview();
    // The double click on the preview: the whole watermarked sample as a
    // JPEG in the temporary folder, opened with the desktop's viewer.
    void OpenPreviewFile();

    void SetColorChooser(TColorChooser chooser) { FColorChooser = std::move(chooser); }
    void SetErrorReporter(TErrorReporter reporter) { FErrorReporter = std::move(reporter); }

    bool HasSample() const { return FHasSample; }
    const TRasterImage &WatermarkedSample() const { return FTmpPreviewIMG; }
    // The region shown, in sample pixels, and its pixels at full size.
    QRect PreviewRegion() const { return FPreviewRegion; }
    QImage PreviewImage() const { return FPreviewImage; }
    const TWatermarkStyle &WorkingStyle() const { return FTmpWatermarkStyle; }
    QString TemporaryFileName() const { return FtmpFileName; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void done(int result) override;
    void showEvent(QShowEvent *event) override;

private:
    void FaceChanged();
    void SizeChanged();
    void UnitChanged(int row);
    void UpdatePositionButtons();
    void ColorButtonClick(TColorButton *button);
    void DefaultClick();
    void PreviewNow();
    void ShowPreview();
    void ReleaseSample();
    void FitFixedSize();
    QRadioButton *PositionButton(int position) const;
    // The relative size, margin, text opacity and effects.
    void RestoreAddedSettings(const TWatermarkStyle &style);
    void ReadAddedSettings(TWatermarkStyle &style) const;
    void SaveAddedSettings(TWatermarkStyle &style) const;
    // The spin edits whose stored value may lie outside their range.
    enum { kOpacityValue, kHorizontalValue, kVerticalValue };
    int SpinValue(int which) const;

    std::unique_ptr<Ui::TWatermark> ui;
    TLanguageManager *FLanguages;
    QString FtmpFileName;
    bool SettingsRestored = false;
    bool FHasSample = false;
    bool FOpeningFile = false;
    int FCurrentSize = 0; // the size box's remembered size
    std::array<int, 3> FStoredValues{};     // as RestoreSettingsFrom was given them
    std::array<bool, 3> FValuesKept{};      // not set since
    TRasterImage FPreviewIMG;
    TRasterImage FTmpPreviewIMG;
    TWatermarkStyle FTmpWatermarkStyle;
    TWatermarkStyle FAddedStored; // the added fields as restored...
    TWatermarkStyle FAddedShown;  // ...and as the controls showed them then
    // The text the preview draws in place of the working style's record
    // (the full text with its codes replaced); empty: the record's text.
    QString FPreviewFullText;
    QRect FPreviewRegion;
    QImage FPreviewImage;
    QTimer *FPreviewTimer;
    TColorChooser FColorChooser;
    TErrorReporter FErrorReporter;
};

// Opens the editor modally for `style` (owner: `owner`). Only OK changes the
// style, and only the fields of SaveSettingsTo: its type, Text and Image come
// back as they went in. Throws EBrimzel, before any
// dialog shows, when the sample or the picture cannot be loaded.
bool EditWatermark(QWidget *owner, TWatermarkStyle &style, const TWatermarkEditorOptions &options);
