// SPDX-License-Identifier: GPL-3.0-or-later
// The watermark controls of both passes: the type box that shows the text
// box or the picture box with its Customize button, the boxes that write
// through to the pass's style, and the Customize buttons (the editor).
#include "app/fmMain.h"

#include "app/AppDialogs.h"
#include "app/WebSite.h"
#include "app/fmMainCommon.h"
#include "batch/EditorSample.h"
#include "common/Error.h"
#include "imaging/CodecTable.h"
#include "watermark/fmWatermark.h"

using namespace MainWindow;

namespace {

// The picture boxes' filter after the catalog's description: every format a
// reader knows (a picture is read by its content, as sources are).
QString WatermarkPictureFilter()
{
    QStringList patterns;
    std::size_t count = 0;
    const TImageCodec *const *codecs = ImageCodecs(count);
    for (std::size_t i = 0; i < count; ++i)
        for (const char *const *ext = codecs[i]->Extensions; ext && *ext; ++ext)
            patterns << QLatin1Char('*') + QLatin1String(*ext);
    return QLatin1Char('|') + patterns.join(QLatin1Char(';'));
}

// The watermark editor on a pass's style. Its sample is the first existing
// listed file made with that pass's size, ratio, crop, suffix and format and
// the job's processing options; only
// OK changes the state. Throws EBrimzel when the sample or the picture cannot
// be loaded, before any dialog shows.
void EditPassWatermark(QWidget *owner, TProgramState &state, TLanguageManager &languages, TPassKind pass)
{
    const TPassSettings settings = state.Pass(pass);
    const QStringList files = state.FilePaths();
    TWatermarkEditorOptions options;
    options.Languages = &languages;
    options.SampleText = WebSiteAddress();
    options.FullText = settings.WatermarkFullText;
    // The run's processing options and fast mode shape the sample as they
    // shape the outputs.
    const TSampleProcessing processing{state.Job().Processing, state.Job().Fast};
    options.LoadSample = [&](TWatermarkSample &sample) {
        return LoadWatermarkSample(files, settings, processing, sample);
    };
    TWatermarkStyle style = settings.WatermarkStyle;
    // The editor changes the look only: the text and picture boxes (and a
    // text the record cannot hold) stay as typed.
    if (EditWatermark(owner, style, options))
        state.SetWatermarkLook(pass, style);
}

} // namespace

void TBrimzelMain::ConnectWatermarks()
{
    connect(cbOutputWatermarkType, &QComboBox::currentIndexChanged, this, &TBrimzelMain::cbOutputWatermarkTypeChange);
    connect(cbMinWatermarkType, &QComboBox::currentIndexChanged, this, &TBrimzelMain::cbMinWatermarkTypeChange);
    // eOutputWatermarkChange, eMinWatermarkChange, jvfeOutputWatermarkChange,
    // jvfeMinWatermarkChange: the boxes write through to the pass's style.
    connect(eOutputWatermark, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (!FUpdating)
            FState.SetWatermarkText(pkOutput, text);
    });
    connect(eMinWatermark, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (!FUpdating)
            FState.SetWatermarkText(pkThumbnail, text);
    });
    connect(jvfeOutputWatermark, &TFileNameBox::FileNameChanged, this, [this](const QString &path) {
        if (!FUpdating)
            FState.SetWatermarkImage(pkOutput, path);
    });
    connect(jvfeMinWatermark, &TFileNameBox::FileNameChanged, this, [this](const QString &path) {
        if (!FUpdating)
            FState.SetWatermarkImage(pkThumbnail, path);
    });
    const auto browsePicture = [this](const QString &title, const QString &filter) {
        return FDialogs->OpenFile(this, title, filter);
    };
    jvfeOutputWatermark->OnBrowse = browsePicture;
    jvfeMinWatermark->OnBrowse = browsePicture;
    connect(btModifyOutputWatermark, &QPushButton::clicked, this, &TBrimzelMain::BtModifyOutputWatermarkClick);
    connect(btModifyMinWatermark, &QPushButton::clicked, this, &TBrimzelMain::BtModifyMinWatermarkClick);
}

// Part of UpdateControlsFromState (inside its FUpdating bracket): the text
// and picture boxes and the type boxes from the state. Reports which type
// box changed, so its handler runs afterwards.
void TBrimzelMain::UpdateWatermarksFromState(bool &outputTypeChanged, bool &minTypeChanged)
{
    const TJobSettings &job = FState.Job();
    if (eOutputWatermark->text() != FState.WatermarkText(pkOutput))
        eOutputWatermark->setText(FState.WatermarkText(pkOutput));
    if (eMinWatermark->text() != FState.WatermarkText(pkThumbnail))
        eMinWatermark->setText(FState.WatermarkText(pkThumbnail));
    jvfeOutputWatermark->SetFileName(FState.WatermarkImage(pkOutput));
    jvfeMinWatermark->SetFileName(FState.WatermarkImage(pkThumbnail));
    const auto typeIndex = [](TWatermarkType t) { return t <= wtImage ? int(t) : -1; };
    const int outputType = typeIndex(job.Output.WatermarkStyle.WatermarkType);
    const int minType = typeIndex(job.Thumbnail.WatermarkStyle.WatermarkType);
    outputTypeChanged = cbOutputWatermarkType->currentIndex() != outputType;
    minTypeChanged = cbMinWatermarkType->currentIndex() != minType;
    cbOutputWatermarkType->setCurrentIndex(outputType);
    cbMinWatermarkType->setCurrentIndex(minType);
}

void TBrimzelMain::cbOutputWatermarkTypeChange()
{
    WatermarkTypeChange(pkOutput);
}

void TBrimzelMain::cbMinWatermarkTypeChange()
{
    WatermarkTypeChange(pkThumbnail);
}

void TBrimzelMain::WatermarkTypeChange(TPassKind pass)
{
    QComboBox *type = pass == pkOutput ? cbOutputWatermarkType : cbMinWatermarkType;
    QLineEdit *text = pass == pkOutput ? eOutputWatermark : eMinWatermark;
    TFileNameBox *picture = pass == pkOutput ? jvfeOutputWatermark : jvfeMinWatermark;
    QPushButton *modify = pass == pkOutput ? btModifyOutputWatermark : btModifyMinWatermark;
    const int item = type->currentIndex();
    // While the language replaces the items the box has no selection; the
    // boxes keep their state until it is restored.
    if (item < 0)
        return;
    text->setVisible(item == 1);
    picture->setVisible(item == 2);
    modify->setVisible(item == 1 || item == 2);
    if (!FUpdating)
        FState.SetWatermarkType(pass, TWatermarkType(item));
}

void TBrimzelMain::SetPictureBoxTexts()
{
    const QString filter = Msg("msg_AllIMG") + WatermarkPictureFilter();
    for (TFileNameBox *box : {jvfeOutputWatermark, jvfeMinWatermark}) {
        box->SetFilter(filter);
        box->SetDialogTitle(Msg("msg_SelectImage"));
    }
}

void TBrimzelMain::BtModifyOutputWatermarkClick()
{
    TDisabledWhile busy(btModifyOutputWatermark);
    try {
        EditPassWatermark(this, FState, FLanguages, pkOutput);
    } catch (const EBrimzel &error) {
        ShowErrorBox(error.text());
    }
}

void TBrimzelMain::BtModifyMinWatermarkClick()
{
    TDisabledWhile busy(btModifyMinWatermark);
    try {
        EditPassWatermark(this, FState, FLanguages, pkThumbnail);
    } catch (const EBrimzel &error) {
        ShowErrorBox(error.text());
    }
}
