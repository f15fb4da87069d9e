// SPDX-License-Identifier: GPL-3.0-or-later
// TfmMainUpdater, freshen's only window: the installed and the new version
// with the release notes, the download with its progress, the check of the
// downloaded file, the wait for the resizer to end, the replacement of its
// program file and the offer to start the new version.
//
// The window owns its TConf, its language manager and the link its download
// workers report through; workers are never owned (they free themselves).
#pragma once

#include "updater/Conf.h"
#include "updater/ThreadDown.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QTimer;
class TInstanceLock;
class TLanguageManager;
class TUpdaterDialogs;
namespace Ui {
class TfmMainUpdater;
}

struct TUpdaterOptions {
    // The updater's own program path, which names the hand-off files and the
    // download; empty: the running program file.
    QString ProgramPath;
    // Where dialogs go; null: the desktop's. Not owned.
    TUpdaterDialogs *Dialogs = nullptr;
    // The folder of the resizer's instance lock; empty: the user's runtime folder.
    QString RuntimeFolder;
    // Starts the new resizer; empty: started detached.
    std::function<bool(const QString &program)> StartProgram;
    // Press "Restart the program" as soon as it is offered (scripted runs).
    bool RestartWhenDone = false;
    // Write each status line on stderr (scripted runs).
    bool EchoStatus = false;
};

class TfmMainUpdater : public QWidget, private TDownloadUi {
    Q_OBJECT
public:
    explicit TfmMainUpdater(TUpdaterOptions options = {}, QWidget *parent = nullptr);
    ~TfmMainUpdater() override;

    const TConf &Conf() const { return FConf; }
    bool ReadyToClose() const { return FReadyToClose; }
    // Another updater of the same program file runs: this one does nothing.
    bool Blocked() const { return FBlocked; }

    // The name of the lock an updater holds on the program file it updates
    // (the same file reached by another path gives the same name).
    static QString UpdateLockName(const QString &programFile);
    QString IniFile() const { return sINIFile; }
    QString DizFile() const { return sDIZFile; }

    void btStartStopClick();
    void btQuitClick();
    void lMailClick();
    void lWebPageClick();

    // TDownloadUi's installation step; also run directly for a valid
    // earlier download. Checks the digest of `file`, waits for the resizer
    // to end and installs exactly that file; a download the user abandoned
    // at the wait is kept for a later attempt.
    void MakeUpdate(TDownloadedFile &file) override;
    void ResetInfos();
    void UpToDateInfos();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate();
    void FormShow();
    void TimerTimer();
    void LanguageChanged();
    void LayOutDetails();
    void ShowReleaseNotes();
    // lProgress = msg_StateUpdate, a space and `text`.
    void SetStatus(const QString &text);
    TUpdaterDialogs &Dialogs();

    // TDownloadUi
    void DownloadingStep() override;
    void ProgressStep(const TDownloadProgress &progress) override;
    void CompleteStep() override;
    void CancelledStep() override;
    void ErrorStep(const QString &className, const QString &message) override;
    void NoConnectionStep() override;

    std::unique_ptr<Ui::TfmMainUpdater> ui;
    TUpdaterOptions FOptions;
    std::unique_ptr<TUpdaterDialogs> FOwnDialogs;
    std::unique_ptr<TLanguageManager> FLanguages;
    std::shared_ptr<TDownloadLink> FLink;
    QTimer *Timer = nullptr;

    TConf FConf;
    std::unique_ptr<TInstanceLock> FUpdateLock;
    bool FBlocked = false;
    bool FReadyToClose = true;
    QString sINIFile;
    QString sDIZFile;
    QPointer<TTDown> Download;
};
