// A run: the Start command, the modal progress window with the "file exists"
// question, the finish action, and the command lines a second start hands
// over (queued while a run is up).
#include "app/fmMain.h"

#include "app/AppDialogs.h"
#include "app/fmMainCommon.h"
#include "app/fmProgress.h"
#include "common/Error.h"
#include "platform/ShellOpen.h"

#include <QTimer>
#include <QUrl>

using namespace MainWindow;

void TBrimzelMain::BtStartClick()
{
    TDisabledWhile busy(btStart);
    try {
        StartRun(FState, *this);
    } catch (const EBrimzel &error) {
        ShowErrorBox(error.text());
    }
}

TRunResult TBrimzelMain::RunBatch(const TJobSettings &settings, const QStringList &files)
{
    FRunning = true;
    TProgressWindow progress(
        [this](QWidget *parent, const QString &question) {
            const TMsgDlgBtn answer =
                FDialogs->Message(parent, QString(), question, TMsgDlgType::mtConfirmation,
                                  mbYes | mbNo | mbCancel | mbNoToAll | mbYesToAll, TMsgDlgBtn(0));
            switch (answer) {
            case mbYes:
                return eaYes;
            case mbCancel:
                return eaCancel;
            case mbNoToAll:
                return eaNoToAll;
            case mbYesToAll:
                return eaYesToAll;
            default:
                return eaNo;
            }
        },
        this);
    const TRunResult result = progress.Execute(settings, files);
    FRunning = false;
    // Command lines handed over during the run go now.
    QTimer::singleShot(0, this, &TBrimzelMain::RunQueuedHandOffs);
    return result;
}

void TBrimzelMain::RunFinished(TFinishAction action, const QString &folder)
{
    switch (action) {
    case faMessageSimple:
        FDialogs->Message(this, QString(), Msg("msg_Finished"), TMsgDlgType::mtInformation, mbOK, mbOK);
        break;
    case faMessageOpenDir:
        if (FDialogs->Message(this, QString(), Msg("msg_FinishedAskOpenDir"), TMsgDlgType::mtConfirmation,
                              mbYes | mbNo, mbYes)
            == mbYes)
            ShellOpen(QUrl::fromLocalFile(folder));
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

bool TBrimzelMain::HandOffCommandLine(const QString &commandLine, const QString &workingFolder)
{
    if (FRunning || !FActivated) {
        FQueuedHandOffs.append({commandLine, workingFolder});
        return true;
    }
    // Relative paths of a second start name files beside where it was
    // started, not beside this instance.
    try {
        FParser->ParseCommandLine(commandLine, workingFolder);
    } catch (const EBrimzel &error) {
        ShowErrorBox(error.text());
    }
    return true;
}

void TBrimzelMain::RunQueuedHandOffs()
{
    while (!FQueuedHandOffs.isEmpty() && !FRunning && FActivated && !FClosed) {
        const auto [commandLine, workingFolder] = FQueuedHandOffs.takeFirst();
        HandOffCommandLine(commandLine, workingFolder);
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
