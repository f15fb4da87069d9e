// SPDX-License-Identifier: GPL-3.0-or-later
// TThreadUpdater: the update check of the resizer, on its own worker thread.
// It waits a moment after start, removes the updater file an earlier update
// left in the temporary folder, asks the update server whether a newer
// version exists, asks the user (through the window, on the user-interface
// thread, while it waits) and, when the user agrees, writes the updater, its
// hand-off file and the release notes and starts the updater.
//
// The thread frees itself when it ends. One check runs at a time; the window
// requests termination when it closes and never waits.
#pragma once

#include "i18n/MessageDialog.h"

#include <QPointer>
#include <QString>
#include <QThread>

#include <functional>

// What a check needs of the window: its message dialog. Called on the
// user-interface thread only.
struct TUpdateDescription;

class TUpdateCheckUi {
public:
    virtual ~TUpdateCheckUi() = default;
    virtual TMsgDlgBtn UpdateMessage(const QString &title, const QString &text, TMsgDlgType kind,
                                     TMsgDlgButtons buttons, TMsgDlgBtn defaultButton) = 0;
};

// Where a check looks and how it starts the updater. Empty fields take the
// running program's own values; tests replace them.
struct TUpdateEnvironment {
    QString ProgramFile;     // the program file to update
    QString LocalVersion;    // its version text
    QString UpdaterResource; // the updater program's bytes (":/updater")
    // Starts the updater; false when it could not be started.
    std::function<bool(const QString &program)> StartProgram;
};

// Process-wide; set before a check starts.
void SetUpdateEnvironment(const TUpdateEnvironment &environment);

class TThreadUpdater : public QThread {
    Q_OBJECT
public:
    // Creates and starts a check unless one is running (then returns null).
    // `ui` answers the check's questions while `uiOwner` (on the
    // user-interface thread) lives; afterwards questions count as No.
    static TThreadUpdater *Start(const QString &ASkin, bool AUpdateAtStart, bool AWarnNoNew, bool AWaitBeforeStart,
                                 bool AUseSkin, const QString &ALanguage, TUpdateCheckUi *ui, QObject *uiOwner);
    // The running check, or null.
    static TThreadUpdater *Running();
    // Asks the running check to end at its next check point; never waits.
    static void TerminateRunning();

    // The path of the updater program for `programFile`: the updater's folder
    // in the temporary folder, the program's whole file name and
    // "_updater_tmp" (Brimzel-1.0.0 gives Brimzel-1.0.0_updater_tmp).
    static QString UpdaterNameFor(const QString &programFile);

    QString NewVersionName;
    QString UpdaterName;
    QString Skin;
    QString Language;
    bool UpdateAtStart = false;
    bool WarnNoNew = false;
    bool WaitBeforeStart = false;
    bool DownUpdate = false;

protected:
    void run() override;

private:
    TThreadUpdater(const QString &ASkin, bool AUpdateAtStart, bool AWarnNoNew, bool AWaitBeforeStart, bool AUseSkin,
                   const QString &ALanguage, TUpdateCheckUi *ui, QObject *uiOwner);

    void Execute();
    void CheckForUpdate();
    void StartUpdater(const QString &localVersion, const TUpdateDescription &update);
    // Shows a catalog message on the user-interface thread and waits for it.
    TMsgDlgBtn Message(const QString &titleKey, const QString &text, TMsgDlgType kind, TMsgDlgButtons buttons,
                       TMsgDlgBtn defaultButton, TMsgDlgBtn whenNoWindow);

    TUpdateEnvironment FEnv;
    TUpdateCheckUi *FUi;
    QPointer<QObject> FUiOwner; // read on the user-interface thread only
};
