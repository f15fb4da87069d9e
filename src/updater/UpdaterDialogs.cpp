// SPDX-License-Identifier: GPL-3.0-or-later
#include "updater/UpdaterDialogs.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QMessageBox>

#include <cstdio>

TMsgDlgBtn TDesktopUpdaterDialogs::Message(QWidget *parent, const QString &title, const QString &text,
                                           TMsgDlgType kind, TMsgDlgButtons buttons, TMsgDlgBtn defaultButton)
{
    return ShowMessageDialog(title, text, kind, buttons, defaultButton, {}, parent);
}

void TDesktopUpdaterDialogs::PlainMessage(QWidget *parent, const QString &text)
{
    QMessageBox::information(parent, QCoreApplication::applicationName(), text);
}

namespace {

// Long enough that a waiting loop polls gently, short enough for tests.
constexpr int kScriptedPauseMs = 150;

void Pause()
{
    // Events keep running during the pause, so an answer that comes at once, asked for again and
    // again in MakeUpdate's wait loop, neither freezes the window nor spins.
    const QDeadlineTimer deadline(kScriptedPauseMs);
    // processEvents returns once nothing is pending, so the loop repeats until the 150 ms are
    // over. The floor of 1 covers a deadline that runs out between the check and the call.
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, int(qMax<qint64>(1, deadline.remainingTime())));
}

} // namespace

TMsgDlgBtn TScriptedUpdaterDialogs::Message(QWidget *, const QString &, const QString &text, TMsgDlgType,
                                            TMsgDlgButtons, TMsgDlgBtn defaultButton)
{
    Pause();
    std::fprintf(stderr, "freshen: dialog answered %u: %s\n", unsigned(defaultButton),
                 qPrintable(QString(text).replace(QLatin1String("\r\n"), QLatin1String(" "))));
    return defaultButton;
}

void TScriptedUpdaterDialogs::PlainMessage(QWidget *, const QString &text)
{
    // Nothing is awaited here, unlike in Message: there is no answer to give.
    std::fprintf(stderr, "freshen: message: %s\n", qPrintable(text));
}

bool ScriptedDialogsAllowed()
{
    // Both conditions must hold. platformName is empty before the application object exists, so an
    // earlier call gives false.
    return qEnvironmentVariable(kUpdaterScriptVariable) == QLatin1String("1")
        && QGuiApplication::platformName() == QLatin1String("offscreen");
}
