// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ShellOpen.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace {

TShellOpener &Opener()
{
    static TShellOpener opener;
    return opener;
}

TShellOpenFailed &FailureHandler()
{
    static TShellOpenFailed handler;
    return handler;
}

void ReportFailure(const QUrl &url)
{
    if (FailureHandler())
        FailureHandler()(url);
}

// xdg-open exits with a non-zero code when no program handles the address
// (3: no tool, 4: the action failed, 2: no such file). It is watched rather
// than started detached so that its answer reaches the user.
bool DesktopOpen(const QUrl &url)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (program.isEmpty())
        return QDesktopServices::openUrl(url);
    auto *process = new QProcess;
    process->setProgram(program);
    process->setArguments({url.isLocalFile() ? url.toLocalFile() : url.toString()});
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::finished, process, [process, url](int code, QProcess::ExitStatus status) {
        if (status != QProcess::NormalExit || code != 0)
            ReportFailure(url);
        process->deleteLater();
    });
    process->start();
    if (!process->waitForStarted()) {
        delete process;
        return false;
    }
    return true;
}

} // namespace

bool ShellOpen(const QUrl &url)
{
    if (Opener())
        return Opener()(url);
    return DesktopOpen(url);
}

void SetShellOpener(TShellOpener opener) { Opener() = std::move(opener); }

void SetShellOpenFailureHandler(TShellOpenFailed handler) { FailureHandler() = std::move(handler); }
