// SPDX-License-Identifier: GPL-3.0-or-later
// Every modal dialog freshen shows goes through TUpdaterDialogs, so tests and
// the scripted mode answer them instead of a person.
#pragma once

#include "i18n/MessageDialog.h"

#include <QString>

class QWidget;

class TUpdaterDialogs {
public:
    virtual ~TUpdaterDialogs() = default;
    // The localized message dialog; returns the button pressed.
    virtual TMsgDlgBtn Message(QWidget *parent, const QString &title, const QString &text, TMsgDlgType kind,
                               TMsgDlgButtons buttons, TMsgDlgBtn defaultButton) = 0;
    // A plain message box with OK.
    virtual void PlainMessage(QWidget *parent, const QString &text) = 0;
};

class TDesktopUpdaterDialogs : public TUpdaterDialogs {
public:
    TMsgDlgBtn Message(QWidget *parent, const QString &title, const QString &text, TMsgDlgType kind,
                       TMsgDlgButtons buttons, TMsgDlgBtn defaultButton) override;
    void PlainMessage(QWidget *parent, const QString &text) override;
};

// Answers every dialog with its default button after a short pause (during
// which events are processed), and writes what it answered on stderr. Only
// for windows nobody can see: see ScriptedDialogsAllowed.
class TScriptedUpdaterDialogs : public TUpdaterDialogs {
public:
    TMsgDlgBtn Message(QWidget *parent, const QString &title, const QString &text, TMsgDlgType kind,
                       TMsgDlgButtons buttons, TMsgDlgBtn defaultButton) override;
    void PlainMessage(QWidget *parent, const QString &text) override;
};

// The environment variable that asks for scripted answers.
inline constexpr char kUpdaterScriptVariable[] = "BRIMZEL_UPDATER_SCRIPTED";

// True when BRIMZEL_UPDATER_SCRIPTED is "1" and the program runs on the
// offscreen platform. Only dialogs that no person could see or answer are
// ever answered this way: on a real display the variable does nothing.
bool ScriptedDialogsAllowed();
