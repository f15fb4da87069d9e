// SPDX-License-Identifier: GPL-3.0-or-later
// The programs' message dialog and error box. Captions of the window and of
// the buttons come from the dialog catalog (DialogTexts), so they follow the
// applied language.
#pragma once

#include <QFlags>
#include <QString>

class QMessageBox;
class QWidget;

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// The buttons, in the fixed order in which the dialog shows them.
enum TMsgDlgBtn : unsigned {
    mbYes = 1u << 0,
    mbNo = 1u << 1,
    mbOK = 1u << 2,
    mbCancel = 1u << 3,
    mbAbort = 1u << 4,
    mbRetry = 1u << 5,
    mbIgnore = 1u << 6,
    mbAll = 1u << 7,
    mbNoToAll = 1u << 8,
    mbYesToAll = 1u << 9,
    mbHelp = 1u << 10,
    mbClose = 1u << 11,
};
Q_DECLARE_FLAGS(TMsgDlgButtons, TMsgDlgBtn)
Q_DECLARE_OPERATORS_FOR_FLAGS(TMsgDlgButtons)

// The window caption of a kind: its catalog text, the application title for
// mtCustom. Callers pass it as the title too, so heading and caption agree.
QString MessageDialogCaption(TMsgDlgType kind);

// Builds the dialog without showing it. The window caption is the kind's
// catalog text (the application title for mtCustom); title is the heading
// above text, the application title when empty. Each button carries its
// TMsgDlgBtn value in the property "msgDlgBtn". The caller owns the box.
QMessageBox *CreateMessageDialog(const QString &title, const QString &text, TMsgDlgType kind,
                                 TMsgDlgButtons buttons, TMsgDlgBtn defaultButton, QWidget *parent = nullptr);

// Shows the dialog modally and returns the button pressed. Closing the window
// without a button counts as Cancel. Buttons marked as needing elevation look
// no different here: this platform has no elevation prompt to announce.
TMsgDlgBtn ShowMessageDialog(const QString &title, const QString &text, TMsgDlgType kind, TMsgDlgButtons buttons,
                             TMsgDlgBtn defaultButton, TMsgDlgButtons elevated = {}, QWidget *parent = nullptr);

// The text of the error box: a full stop is appended when the last
// character's code is above the one of ".".
QString ErrorBoxText(const QString &message);
// The program's error box: application title, error icon, OK and the text.
QMessageBox *CreateErrorBox(const QString &message, QWidget *parent = nullptr);
void ShowErrorBox(const QString &message, QWidget *parent = nullptr);
