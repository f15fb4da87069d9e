// SPDX-License-Identifier: GPL-3.0-or-later
#include "i18n/MessageDialog.h"

#include "i18n/DialogTexts.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>

#include <algorithm>
#include <memory>

namespace {

// Builds modal message boxes with translated captions and buttons and reports which button was
// pressed. One table ties each button flag to its text key and Qt role; creating a box walks that
// table and stores the flag on every button made, and showing the box reads the flag back from the
// button clicked. Error boxes take a shorter path with a single OK button. Both kinds have their
// texts set first and are then widened to fit them. Creating and showing are separate steps, so a
// box can also be had without running it.
struct ButtonInfo {
    TMsgDlgBtn button;
    const char *key;
    QMessageBox::ButtonRole role;
};

// Fixed display order.
const ButtonInfo kButtons[] = {
    {mbYes, "lng_MsgBtnYes", QMessageBox::YesRole},
    {mbNo, "lng_MsgBtnNo", QMessageBox::NoRole},
    {mbOK, "lng_MsgBtnOK", QMessageBox::AcceptRole},
    {mbCancel, "lng_MsgBtnCancel", QMessageBox::RejectRole},
    {mbAbort, "lng_MsgBtnAbort", QMessageBox::RejectRole},
    {mbRetry, "lng_MsgBtnRetry", QMessageBox::AcceptRole},
    {mbIgnore, "lng_MsgBtnIgnore", QMessageBox::AcceptRole},
    {mbAll, "lng_MsgBtnAll", QMessageBox::YesRole},
    {mbNoToAll, "lng_MsgBtnNoToAll", QMessageBox::NoRole},
    {mbYesToAll, "lng_MsgBtnYesToAll", QMessageBox::YesRole},
    {mbHelp, "lng_MsgBtnHelp", QMessageBox::HelpRole},
    {mbClose, "lng_MsgBtnClose", QMessageBox::RejectRole},
};

// Name of the dynamic property that carries the flag from CreateMessageDialog to
// ShowMessageDialog; both must use the same name and an unsigned value.
const char kButtonProperty[] = "msgDlgBtn";

QString applicationTitle()
{
    return QGuiApplication::applicationDisplayName();
}

// A message box sizes its text to a narrow column by default, wrapping one
// sentence over several lines and cutting the window caption. Its text
// column gets the width of the longest line (up to a limit past which lines
// wrap), and never less than the caption needs.
void SizeToText(QMessageBox &box, const QString &caption)
{
    const QFontMetrics metrics(box.font());
    int longest = 0;
    // CR LF comes first in the pattern so that it counts as one break. Each line is measured
    // alone, as the width has to suit the longest one and not the whole text.
    for (const QString &line : box.informativeText().split(QRegularExpression(QStringLiteral("\\r\\n|\\n|\\r"))))
        longest = std::max(longest, metrics.horizontalAdvance(line));
    longest = std::max(longest, metrics.horizontalAdvance(box.text()));
    const int unit = metrics.averageCharWidth();
    // Room for the caption beside the title bar's buttons.
    const int captionWidth = metrics.horizontalAdvance(caption) + 14 * unit;
    // With a unit of 7 pixels the limits are 280 and 560: a longest line of 300 gives 307, one of
    // 50 gives 280, and one of 900 gives 560 and wraps.
    const int width = std::clamp(std::max(longest + unit, captionWidth), 40 * unit, 80 * unit);
    // These are the names Qt gives its own labels inside the box. The informative label exists
    // only after an informative text was set, so this must run after the texts are in place; a
    // label not found is passed over.
    for (const char *name : {"qt_msgbox_label", "qt_msgbox_informativelabel"}) {
        if (auto *label = box.findChild<QLabel *>(QLatin1String(name)))
            label->setMinimumWidth(width);
    }
}

} // namespace

QString MessageDialogCaption(TMsgDlgType kind)
{
    switch (kind) {
    case TMsgDlgType::mtWarning:
        return DialogTexts::Text(QStringLiteral("lng_MsgDlgWarning"));
    case TMsgDlgType::mtError:
        return DialogTexts::Text(QStringLiteral("lng_MsgDlgError"));
    case TMsgDlgType::mtInformation:
        return DialogTexts::Text(QStringLiteral("lng_MsgDlgInformation"));
    case TMsgDlgType::mtConfirmation:
        return DialogTexts::Text(QStringLiteral("lng_MsgDlgConfirm"));
    case TMsgDlgType::mtCustom:
        break;
    }
    // Custom boxes get the application's name, as there is no translated caption for them.
    return applicationTitle();
}

// The caller owns the box returned, besides any parent it was given. The title becomes the bold
// main text, not the window caption, which follows from the kind.
QMessageBox *CreateMessageDialog(const QString &title, const QString &text, TMsgDlgType kind,
                                 TMsgDlgButtons buttons, TMsgDlgBtn defaultButton, QWidget *parent)
{
    auto box = std::make_unique<QMessageBox>(parent);
    switch (kind) {
    case TMsgDlgType::mtWarning:
        box->setIcon(QMessageBox::Warning);
        break;
    case TMsgDlgType::mtError:
        box->setIcon(QMessageBox::Critical);
        break;
    case TMsgDlgType::mtInformation:
        box->setIcon(QMessageBox::Information);
        break;
    case TMsgDlgType::mtConfirmation:
        box->setIcon(QMessageBox::Question);
        break;
    case TMsgDlgType::mtCustom:
        box->setIcon(QMessageBox::NoIcon);
        break;
    }
    const QString caption = MessageDialogCaption(kind);
    box->setWindowTitle(caption);
    // Plain text keeps Qt from taking a message with "<" or "&" in it for markup.
    box->setTextFormat(Qt::PlainText);
    box->setText(title.isEmpty() ? applicationTitle() : title);
    box->setInformativeText(text);
    SizeToText(*box, caption);

    QPushButton *escape = nullptr;
    for (const ButtonInfo &info : kButtons) {
        if (!buttons.testFlag(info.button))
            continue;
        QPushButton *button = box->addButton(DialogTexts::Text(QLatin1String(info.key)), info.role);
        button->setProperty(kButtonProperty, static_cast<unsigned>(info.button));
        // A defaultButton that is not among buttons matches nothing here, and the box ends up with
        // no default.
        if (info.button == defaultButton)
            box->setDefaultButton(button);
        // Cancel takes the Escape key whenever it is present, and Close only when no other button
        // has it yet. With neither, QMessageBox applies its own rules.
        if (info.button == mbCancel || (!escape && info.button == mbClose))
            escape = button;
    }
    if (escape)
        box->setEscapeButton(escape);
    // Without a default button none is preselected: Enter must not press the
    // button that happens to have the focus (an overwrite question's Yes).
    if (!box->defaultButton()) {
        // Qt makes push buttons in a dialog auto-default, so the one with the focus would answer
        // Enter unless this is switched off on each.
        for (QAbstractButton *button : box->buttons()) {
            if (auto *push = qobject_cast<QPushButton *>(button))
                push->setAutoDefault(false);
        }
    }
    return box.release();
}

TMsgDlgBtn ShowMessageDialog(const QString &title, const QString &text, TMsgDlgType kind, TMsgDlgButtons buttons,
                             TMsgDlgBtn defaultButton, TMsgDlgButtons elevated, QWidget *parent)
{
    Q_UNUSED(elevated);
    std::unique_ptr<QMessageBox> box(CreateMessageDialog(title, text, kind, buttons, defaultButton, parent));
    box->exec();
    QAbstractButton *clicked = box->clickedButton();
    // A box closed without a button counts as Cancel, even when no Cancel button was shown, so
    // callers must be ready for that answer.
    if (!clicked)
        return mbCancel;
    return static_cast<TMsgDlgBtn>(clicked->property(kButtonProperty).toUInt());
}

// Adds a full stop when the last character sorts after ".", as letters and digits do: "Disk full"
// becomes "Disk full.", while "Stop!" and a text already ending in "." stay as they are.
QString ErrorBoxText(const QString &message)
{
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

// The message is the main text here, with no informative part. The caller owns the box, as with
// CreateMessageDialog.
QMessageBox *CreateErrorBox(const QString &message, QWidget *parent)
{
    auto *box = new QMessageBox(parent);
    box->setWindowTitle(applicationTitle());
    box->setIcon(QMessageBox::Critical);
    box->setTextFormat(Qt::PlainText);
    box->setText(ErrorBoxText(message));
    SizeToText(*box, box->windowTitle());
    QPushButton *ok = box->addButton(DialogTexts::Text(QStringLiteral("lng_MsgBtnOK")), QMessageBox::AcceptRole);
    box->setDefaultButton(ok);
    // OK is both default and escape button, so Enter, Escape and closing the window all end the
    // box the same way.
    box->setEscapeButton(ok);
    return box;
}

// Blocks until the user closes the box, which is then destroyed.
void ShowErrorBox(const QString &message, QWidget *parent)
{
    std::unique_ptr<QMessageBox> box(CreateErrorBox(message, parent));
    box->exec();
}
