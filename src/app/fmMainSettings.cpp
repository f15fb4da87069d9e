// SPDX-License-Identifier: GPL-3.0-or-later
// The settings controls: each writes through to the program state, and the
// state's change signal brings every control back in line with it. The
// enabling rules run when their own box changes, as a click would.
#include "app/fmMain.h"

#include "app/AppDialogs.h"
#include "app/fmMainCommon.h"
#include "settings/HomePath.h"

#include <QDir>

using namespace MainWindow;

// Must run once: a second call would connect every slot again. Each slot writes to the state first
// and then runs its enabling handler. FUpdating holds back just the write, so the handlers also
// run while the controls are being filled.
void TBrimzelMain::ConnectSettings()
{
    // Drops the edit while UpdateControlsFromState is filling the controls, so a value read from
    // the state is not written back to it. It captures nothing but this, so the slots can keep
    // their own copies after ConnectSettings has returned.
    const auto editJob = [this](auto edit) {
        if (!FUpdating)
            FState.EditJob(edit);
    };
    // Also fires on setText, which is how the folders set by BtSelectClick and eOutputExit reach
    // the state.
    connect(eOutput, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (!FUpdating)
            FState.SetOutputFolder(text);
    });
    connect(cbResizeIMG, &QCheckBox::toggled, this, [this, editJob](bool on) {
        editJob([on](TJobSettings &job) { job.Output.Resize = on; });
        cbResizeIMGClick();
    });
    connect(cbOutputRatio, &QCheckBox::toggled, this, [this, editJob](bool on) {
        editJob([on](TJobSettings &job) { job.Output.KeepRatio = on; });
        CbOutputRatioClick();
    });
    connect(cbOutputCutIfKeepRatio, &QCheckBox::toggled, this,
            [editJob](bool on) { editJob([on](TJobSettings &job) { job.Output.CutIfKeepRatio = on; }); });
    connect(cbMakeMin, &QCheckBox::toggled, this, [this](bool on) {
        if (!FUpdating)
            FState.SetMakeThumbnails(on);
        cbMakeMinClick();
    });
    connect(cbResizeThumbnail, &QCheckBox::toggled, this, [this, editJob](bool on) {
        editJob([on](TJobSettings &job) { job.Thumbnail.Resize = on; });
        cbResizeThumbnailClick();
    });
    connect(cbMinRatio, &QCheckBox::toggled, this, [this, editJob](bool on) {
        editJob([on](TJobSettings &job) { job.Thumbnail.KeepRatio = on; });
        CbMinRatioClick();
    });
    connect(cbMinCutIfKeepRatio, &QCheckBox::toggled, this,
            [editJob](bool on) { editJob([on](TJobSettings &job) { job.Thumbnail.CutIfKeepRatio = on; }); });
    // One connection serves both radio buttons: choosing rbFromOriginal unchecks this one, which
    // arrives here as false. That relies on the two being exclusive.
    connect(rbFromOutput, &QRadioButton::toggled, this, [this](bool on) {
        if (!FUpdating)
            FState.SetThumbnailSource(on ? tsFromOutput : tsFromOriginal);
    });
    connect(seOutputWidth, &QSpinBox::valueChanged, this,
            [editJob](int v) { editJob([v](TJobSettings &job) { job.Output.Width = v; }); });
    connect(seOutputHeight, &QSpinBox::valueChanged, this,
            [editJob](int v) { editJob([v](TJobSettings &job) { job.Output.Height = v; }); });
    connect(seMinWidth, &QSpinBox::valueChanged, this,
            [editJob](int v) { editJob([v](TJobSettings &job) { job.Thumbnail.Width = v; }); });
    connect(seMinHeight, &QSpinBox::valueChanged, this,
            [editJob](int v) { editJob([v](TJobSettings &job) { job.Thumbnail.Height = v; }); });
    // The index is cast straight to TOutputFormat, so the entries must stand in the order of the
    // enum. An empty selection gives -1 and is not stored.
    connect(cbOutputFormat, &QComboBox::currentIndexChanged, this, [editJob](int index) {
        if (index >= 0)
            editJob([index](TJobSettings &job) { job.Output.OutputFormat = TOutputFormat(index); });
    });
    connect(cbMinFormat, &QComboBox::currentIndexChanged, this, [editJob](int index) {
        if (index >= 0)
            editJob([index](TJobSettings &job) { job.Thumbnail.OutputFormat = TOutputFormat(index); });
    });
    connect(eOutputSuffix, &QLineEdit::textChanged, this,
            [editJob](const QString &s) { editJob([s](TJobSettings &job) { job.Output.Suffix = s; }); });
    connect(eMinSuffix, &QLineEdit::textChanged, this,
            [editJob](const QString &s) { editJob([s](TJobSettings &job) { job.Thumbnail.Suffix = s; }); });
    // The path is completed when editing ends, not at each keystroke, or a half-typed path would
    // be rewritten under the cursor.
    connect(eOutput, &QLineEdit::editingFinished, this, &TBrimzelMain::eOutputExit);
    connect(btSelect, &QPushButton::clicked, this, &TBrimzelMain::BtSelectClick);

    ConnectSizeModes();

    connect(&FState, &TProgramState::settingsChanged, this, &TBrimzelMain::UpdateControlsFromState);
    connect(&FState, &TProgramState::preferencesChanged, this, &TBrimzelMain::UpdateControlsFromState);
}

// Works in three steps: note which boxes differ from the state, set all controls with FUpdating
// raised, then run the handlers of the boxes that differed.
void TBrimzelMain::UpdateControlsFromState()
{
    const TJobSettings &job = FState.Job();
    const TPreferences &prefs = FState.Preferences();
    // A counter instead of a flag: if an update starts inside another, the inner one's decrement
    // leaves the outer one's guard up.
    ++FUpdating;
    // setText moves the cursor to the end, so an equal text is left alone; otherwise typing in the
    // middle of the path would lose its place.
    if (eOutput->text() != job.OutputFolder)
        eOutput->setText(job.OutputFolder);
    // Compared before the SetChecked calls, since afterwards box and state agree. After a user's
    // own click they agree already, and the toggled slot runs the handler instead.
    const bool resizeChanged = cbResizeIMG->isChecked() != job.Output.Resize;
    const bool ratioChanged = cbOutputRatio->isChecked() != job.Output.KeepRatio;
    const bool makeMinChanged = cbMakeMin->isChecked() != job.MakeThumbnails;
    const bool resizeMinChanged = cbResizeThumbnail->isChecked() != job.Thumbnail.Resize;
    const bool minRatioChanged = cbMinRatio->isChecked() != job.Thumbnail.KeepRatio;
    SetChecked(cbResizeIMG, job.Output.Resize);
    SetChecked(cbOutputRatio, job.Output.KeepRatio);
    SetChecked(cbOutputCutIfKeepRatio, job.Output.CutIfKeepRatio);
    SetChecked(cbMakeMin, job.MakeThumbnails);
    SetChecked(cbResizeThumbnail, job.Thumbnail.Resize);
    SetChecked(cbMinRatio, job.Thumbnail.KeepRatio);
    SetChecked(cbMinCutIfKeepRatio, job.Thumbnail.CutIfKeepRatio);
    SetChecked(job.ThumbnailSource == tsFromOutput ? static_cast<QAbstractButton *>(rbFromOutput) : rbFromOriginal,
               true);
    seOutputWidth->setValue(job.Output.Width);
    seOutputHeight->setValue(job.Output.Height);
    seMinWidth->setValue(job.Thumbnail.Width);
    seMinHeight->setValue(job.Thumbnail.Height);
    // A format outside the known range selects nothing (-1), and the slots in ConnectSettings
    // ignore that index.
    const auto formatIndex = [](TOutputFormat f) { return f >= ofOriginal && f <= kLastOutputFormat ? int(f) : -1; };
    cbOutputFormat->setCurrentIndex(formatIndex(job.Output.OutputFormat));
    cbMinFormat->setCurrentIndex(formatIndex(job.Thumbnail.OutputFormat));
    if (eOutputSuffix->text() != job.Output.Suffix)
        eOutputSuffix->setText(job.Output.Suffix);
    if (eMinSuffix->text() != job.Thumbnail.Suffix)
        eMinSuffix->setText(job.Thumbnail.Suffix);
    // Has to stay between the two FUpdating steps, because its setters fire slots that would
    // otherwise edit the job.
    UpdateSizeModesFromState();
    bool outputTypeChanged = false;
    bool minTypeChanged = false;
    UpdateWatermarksFromState(outputTypeChanged, minTypeChanged);

    // Indexed by the enum's value, so the order must match TFinishAction and the same list in
    // ConnectMenus. The range check keeps an unknown value from reading past the array; the menu
    // then keeps its mark.
    QAction *finish[] = {miOnFinishMessageSimple, miOnFinishMessageOpenDir, miOnFinishDoNothing, miOnFinishCloseApp};
    if (job.OnFinish >= faMessageSimple && job.OnFinish <= faCloseApp)
        finish[job.OnFinish]->setChecked(true);
    QAction *exists[] = {miOnExistsAskWhatDo, miOnExistsAutoSkip, miOnExistsAutoErase, miOnExistsAbord};
    if (job.OnExists >= oeAskWhatDo && job.OnExists <= oeAbandon)
        exists[job.OnExists]->setChecked(true);
    miCheckUpateAuto->setChecked(prefs.CheckUpdateAuto);
    // Setting this entry and the next fires their toggled slots in ConnectMenus, which also check
    // FUpdating.
    miSaveListIMG->setChecked(prefs.SaveListIMG);
    miFastMode->setChecked(job.Fast);
    --FUpdating;

    // A box whose value changed runs its handler, as a click would.
    if (resizeChanged)
        cbResizeIMGClick();
    // Must follow cbResizeIMGClick, which enables the crop box whatever the ratio box says. If
    // Resize goes on and the ratio goes off together, the first call enables cropping and this one
    // disables it again.
    if (ratioChanged)
        CbOutputRatioClick();
    if (makeMinChanged)
        cbMakeMinClick();
    if (resizeMinChanged)
        cbResizeThumbnailClick();
    if (minRatioChanged)
        CbMinRatioClick();
    if (outputTypeChanged)
        WatermarkTypeChange(pkOutput);
    if (minTypeChanged)
        WatermarkTypeChange(pkThumbnail);
}

// Reads nothing but the controls' present values, so it can be run again at any time, as
// ConfigurationLoaded and the size mode slot do.
void TBrimzelMain::cbResizeIMGClick()
{
    const bool on = cbResizeIMG->isChecked();
    for (QWidget *w : std::initializer_list<QWidget *>{cbOutputRatio, cbOutputCutIfKeepRatio, seOutputWidth,
                                                       seOutputHeight, Label1, Label2, Label3, Label4})
        w->setEnabled(on);
    // Comes last because in modes other than the box it disables again what the loop has just
    // enabled.
    SizeModeChange(pkOutput);
}

void TBrimzelMain::CbOutputRatioClick()
{
    // With Resize off the crop box stays disabled; without this check, ticking the ratio would
    // enable it.
    if (cbResizeIMG->isChecked())
        cbOutputCutIfKeepRatio->setEnabled(cbOutputRatio->isChecked());
    SizeModeChange(pkOutput);
}

void TBrimzelMain::cbMakeMinClick()
{
    const bool on = cbMakeMin->isChecked();
    for (QWidget *w : std::initializer_list<QWidget *>{rbFromOriginal, rbFromOutput, cbResizeThumbnail, cbMinFormat,
                                                       eMinSuffix, cbMinWatermarkType, jvfeMinWatermark,
                                                       eMinWatermark, btModifyMinWatermark, Label11, Label12})
        w->setEnabled(on);
    // The thumbnail's size controls depend on this box too, so their rule is worked out again.
    cbResizeThumbnailClick();
}

void TBrimzelMain::cbResizeThumbnailClick()
{
    // A disabled box keeps its tick, so both are asked: Resize ticked with thumbnails off still
    // gives false.
    const bool on = cbResizeThumbnail->isChecked() && cbMakeMin->isChecked();
    for (QWidget *w : std::initializer_list<QWidget *>{cbMinRatio, cbMinCutIfKeepRatio, seMinWidth, seMinHeight,
                                                       Label7, Label8, Label9, Label10})
        w->setEnabled(on);
    SizeModeChange(pkThumbnail);
}

void TBrimzelMain::CbMinRatioClick()
{
    if (cbResizeThumbnail->isChecked() && cbMakeMin->isChecked())
        cbMinCutIfKeepRatio->setEnabled(cbMinRatio->isChecked());
    SizeModeChange(pkThumbnail);
}

void TBrimzelMain::miOnFinishClick(TFinishAction action)
{
    if (!FUpdating)
        FState.SetOnFinish(action);
}

void TBrimzelMain::miOnExistsClick(TOnExistsPolicy policy)
{
    if (!FUpdating)
        FState.SetOnExists(policy);
}

void TBrimzelMain::BtSelectClick()
{
    TDisabledWhile busy(btSelect);
    const QString folder = FDialogs->ChooseFolder(this, Msg("msg_ChooseDir"), eOutput->text());
    // An empty result leaves the present folder as it is.
    if (!folder.isEmpty())
        eOutput->setText(QDir::toNativeSeparators(folder));
}

// BtStartClick calls this as well, before it reads the job, so a run gets the completed path.
void TBrimzelMain::eOutputExit()
{
    const QString text = eOutput->text();
    // A text too short for a folder is left for the Start checks to refuse.
    if (text.size() < 3)
        return;
    // Comes before the relative test, because QDir counts a path like ~/pics as relative and would
    // join it to the current folder.
    QString folder = ExpandHome(text);
    // With /work as the current folder, "photos" becomes /work/photos.
    if (QDir::isRelativePath(folder))
        folder = QDir::current().absoluteFilePath(folder);
    if (folder != text)
        eOutput->setText(folder);
}
