// A run: the Start command, the modal progress window with the "file exists"
// question, the finish action, and the command lines a second start hands
// over (queued while a run is up).
#include "app/fmMain.h"

#include "app/AppDialogs.h"
#include "app/fmMainCommon.h"
#include "app/fmProgress.h"
#include "common/Error.h"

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
                FDialogs->Message(parent, MessageDialogCaption(TMsgDlgType::mtConfirmation), question,
                                  TMsgDlgType::mtConfirmation,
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
