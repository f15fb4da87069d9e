// SPDX-License-Identifier: GPL-3.0-or-later
// Options > Update: the check at start-up and on request.
#include "app/fmMain.h"

#include "app/AppDialogs.h"
#include "i18n/LangConsts.h"
#include "i18n/LanguageManager.h"
#include "update/ThreadUpdater.h"

#include <QLabel>
#include <QStatusBar>

namespace {

// The start-up check's failure stays in the status bar, beside the hints
// the list writes there, until the next check or a click on it.
class TUpdateNotice : public QLabel {
public:
    explicit TUpdateNotice(QWidget *parent) : QLabel(parent)
    {
        setObjectName(QStringLiteral("lbUpdateNotice"));
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        QLabel::mousePressEvent(event);
        hide();
    }
};

TUpdateNotice *UpdateNoticeOf(QMainWindow *window)
{
    if (auto *notice = window->statusBar()->findChild<TUpdateNotice *>())
        return notice;
    auto *notice = new TUpdateNotice(window->statusBar());
    window->statusBar()->addPermanentWidget(notice);
    notice->hide();
    return notice;
}

// Answers a check's questions with the window's dialogs. A child of the
// window: when the window goes, a check still running finds no one to ask.
// The check at start-up tells of a failed check (an offline laptop, a
// server down) in the status bar: no box greets every start without a
// network. A check the user asked for still answers with a box.
class TUpdateCheckAnswers : public QObject, public TUpdateCheckUi {
public:
    TUpdateCheckAnswers(QMainWindow *window, TAppDialogs &dialogs) : QObject(window), FWindow(window), FDialogs(dialogs)
    {
    }

    void SetQuietFailure(bool quiet) { FQuietFailure = quiet; }

    TMsgDlgBtn UpdateMessage(const QString &title, const QString &text, TMsgDlgType kind, TMsgDlgButtons buttons,
                             TMsgDlgBtn defaultButton) override
    {
        if (FQuietFailure && buttons == mbOK && text == LangConsts::Text(QStringLiteral("msg_UpdMsgCheckFail"))) {
            TUpdateNotice *notice = UpdateNoticeOf(FWindow);
            notice->setText(text.simplified());
            notice->show();
            return mbOK;
        }
        return FDialogs.Message(FWindow, title, text, kind, buttons, defaultButton);
    }

private:
    QMainWindow *FWindow;
    TAppDialogs &FDialogs;
    bool FQuietFailure = false;
};

TUpdateCheckAnswers *AnswersOf(QMainWindow *window, TAppDialogs &dialogs)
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
    if (TThreadUpdater::Running())
        return;
    UpdateNoticeOf(this)->hide();
    TUpdateCheckAnswers *answers = AnswersOf(this, *FDialogs);
    answers->SetQuietFailure(false);
    TThreadUpdater::Start(QString(), true, true, false, false, FLanguages.LanguageCode().toLower(), answers, answers);
}

void TBrimzelMain::StartUpdateCheck()
{
    // Also with the automatic check off: the check then only removes the
    // updater an earlier update left behind.
    if (TThreadUpdater::Running())
        return;
    UpdateNoticeOf(this)->hide();
    TUpdateCheckAnswers *answers = AnswersOf(this, *FDialogs);
    answers->SetQuietFailure(true);
    TThreadUpdater::Start(QString(), miCheckUpateAuto->isChecked(), false, true, false,
                          FLanguages.LanguageCode().toLower(), answers, answers);
}

void TBrimzelMain::StopUpdateCheck()
{
    TThreadUpdater::TerminateRunning();
}
