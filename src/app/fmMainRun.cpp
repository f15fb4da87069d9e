// SPDX-License-Identifier: GPL-3.0-or-later
// A run: the Start command, the modal progress window with the "file exists"
// question, the finish action, and the command lines a second start hands
// over (queued while a run is up).
#include "app/fmMain.h"

#include "app/AppDialogs.h"
#include "app/fmMainCommon.h"
#include "app/RunResults.h"
#include "app/fmProgress.h"
#include "common/Error.h"
#include "i18n/TextFormat.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

using namespace MainWindow;

void TBrimzelMain::ConnectRun()
{
    connect(btStart, &QPushButton::clicked, this, &TBrimzelMain::BtStartClick);
}

void TBrimzelMain::BtStartClick()
{
    TDisabledWhile busy(btStart);
    eOutputExit();
    if (FState.Job().Processing.DryRun) {
        // Start only lists what it would write: the same as the menu entry.
        MiShowWhatWouldBeWrittenClick();
        return;
    }
    try {
        StartRun(FState, *this);
    } catch (const EBrimzel &error) {
        ShowErrorBox(error.text());
    }
}

TRunResult TBrimzelMain::RunBatch(const TJobSettings &settings, const QStringList &files)
{
    FRunning = true;
    bool cancelAnswered = false;
    TProgressWindow progress(
        [this, &cancelAnswered](QWidget *parent, const QString &question) {
            const TExistsAnswer answer = AskExistsQuestion(*FDialogs, parent, question);
            cancelAnswered = cancelAnswered || answer == eaCancel;
            return answer;
        },
        this);
    TRunResult result = progress.Execute(settings, files);
    FLastReports = progress.Reports();
    FRunning = false;
    // Command lines handed over during the run go now.
    QTimer::singleShot(0, this, &TBrimzelMain::RunQueuedHandOffs);

    if (result.Outcome == roFailed && !result.ErrorFile.isEmpty()) {
        // The error box says what happened to which file, and what the run
        // had done by then.
        const int items = int(
            ShardFiles(files, settings.Processing.ShardIndex, settings.Processing.ShardCount).size());
        result.ErrorText = RunStoppedText(result, FLastReports, items);
        result.ErrorFile.clear();
    } else if (result.Outcome == roCancelled && (cancelAnswered || progress.CancelRequested())) {
        // The user stopped it (not the abandon policy): what is on disk now.
        ShowMessage(RunCancelledText(FLastReports), TMsgDlgType::mtInformation, mbOK, mbOK);
    }
    return result;
}

bool TBrimzelMain::ConfirmReplacingSources(const QStringList &sources)
{
    return ShowMessage(FormatText(Msg("msg_ReplaceOriginals"), {int(sources.size())}), TMsgDlgType::mtWarning,
                       mbYes | mbNo, mbNo)
        == mbYes;
}

void TBrimzelMain::RunFinished(TFinishAction action, const QString &folder)
{
    switch (action) {
    case faMessageSimple:
        ShowMessage(Msg("msg_Finished"), TMsgDlgType::mtInformation, mbOK, mbOK);
        break;
    case faMessageOpenDir:
        if (ShowMessage(Msg("msg_FinishedAskOpenDir"), TMsgDlgType::mtConfirmation,
                              mbYes | mbNo, mbYes)
            == mbYes)
            OpenWithDesktop(QUrl::fromLocalFile(folder));
        break;
    case faDoNothing:
        break;
    case faCloseApp:
        close();
        break;
    }
}

// ---------------------------------------------------------------------------
// Second starts

// The second start is answered at once: its command line is queued and
// parsed from the event loop, after any run or dialog of this window has
// ended (parsing may itself show a dialog or start a run, which would keep
// the second start waiting for as long as they are up).
bool TBrimzelMain::HandOffCommandLine(const QString &commandLine, const QString &workingFolder)
{
    FQueuedHandOffs.append({commandLine, workingFolder});
    QTimer::singleShot(0, this, &TBrimzelMain::RunQueuedHandOffs);
    return true;
}

bool TBrimzelMain::CanTakeHandOff() const
{
    return FActivated && !FRunning && !FClosed && FTrackedDialogs->OpenCount() == 0
           && !QApplication::activeModalWidget();
}

void TBrimzelMain::RunQueuedHandOffs()
{
    while (!FQueuedHandOffs.isEmpty()) {
        if (!CanTakeHandOff()) {
            // A dialog of this window is up: look again shortly. A run
            // sends for the queue itself when it ends.
            if (!FClosed && !FRunning)
                QTimer::singleShot(200, this, &TBrimzelMain::RunQueuedHandOffs);
            return;
        }
        const auto [commandLine, workingFolder] = FQueuedHandOffs.takeFirst();
        // Relative paths of a second start name files beside where it was
        // started, not beside this instance.
        try {
            FParser->ParseCommandLine(commandLine, workingFolder);
        } catch (const EBrimzel &error) {
            ShowErrorBox(error.text());
        }
    }
}

void TBrimzelMain::BringToFront()
{
    if (isMinimized())
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}
