// Options > Update: the check at start-up and on request.
#include "app/fmMain.h"

#include "app/AppDialogs.h"
#include "i18n/LanguageManager.h"
#include "update/ThreadUpdater.h"

namespace {

// Answers a check's questions with the window's dialogs. A child of the
// window: when the window goes, a check still running finds no one to ask.
class TUpdateCheckAnswers : public QObject, public TUpdateCheckUi {
public:
    TUpdateCheckAnswers(QWidget *window, TAppDialogs &dialogs) : QObject(window), FWindow(window), FDialogs(dialogs) {}

    TMsgDlgBtn UpdateMessage(const QString &title, const QString &text, TMsgDlgType kind, TMsgDlgButtons buttons,
                             TMsgDlgBtn defaultButton) override
    {
        return FDialogs.Message(FWindow, title, text, kind, buttons, defaultButton);
    }

private:
    QWidget *FWindow;
    TAppDialogs &FDialogs;
};

TUpdateCheckAnswers *AnswersOf(QWidget *window, TAppDialogs &dialogs)
{
    for (QObject *child : window->children()) {
        if (auto *answers = dynamic_cast<TUpdateCheckAnswers *>(child))
            return answers;
    }
    return new TUpdateCheckAnswers(window, dialogs);
}

} // namespace

void TBrimzelMain::ConnectUpdateMenu()
{
    connect(miCheckUpateAuto, &QAction::toggled, this, &TBrimzelMain::miCheckUpateAutoClick);
    connect(miCheckUpateNow, &QAction::triggered, this, &TBrimzelMain::miCheckUpateNowClick);
}

void TBrimzelMain::miCheckUpateAutoClick(bool checked)
{
    if (!FUpdating)
        FState.EditPreferences([checked](TPreferences &prefs) { prefs.CheckUpdateAuto = checked; });
}

void TBrimzelMain::miCheckUpateNowClick()
{
    // Ignored while a check runs.
    TUpdateCheckAnswers *answers = AnswersOf(this, *FDialogs);
    TThreadUpdater::Start(QString(), true, true, false, false, FLanguages.LanguageCode().toLower(), answers, answers);
}

void TBrimzelMain::StartUpdateCheck()
{
    // Also with the automatic check off: the check then only removes the
    // updater an earlier update left behind.
    TUpdateCheckAnswers *answers = AnswersOf(this, *FDialogs);
    TThreadUpdater::Start(QString(), miCheckUpateAuto->isChecked(), false, true, false,
                          FLanguages.LanguageCode().toLower(), answers, answers);
}

void TBrimzelMain::StopUpdateCheck()
{
    TThreadUpdater::TerminateRunning();
}
