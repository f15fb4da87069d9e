#include "i18n/MessageDialog.h"

#include "i18n/DialogTexts.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <memory>

namespace {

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

const char kButtonProperty[] = "msgDlgBtn";

QString applicationTitle()
{
    return QGuiApplication::applicationDisplayName();
}

} // namespace

QMessageBox *CreateMessageDialog(const QString &title, const QString &text, TMsgDlgType kind,
                                 TMsgDlgButtons buttons, TMsgDlgBtn defaultButton, QWidget *parent)
{
    auto box = std::make_unique<QMessageBox>(parent);
    QString caption;
    switch (kind) {
    case TMsgDlgType::mtWarning:
        caption = DialogTexts::Text(QStringLiteral("lng_MsgDlgWarning"));
        box->setIcon(QMessageBox::Warning);
        break;
    case TMsgDlgType::mtError:
        caption = DialogTexts::Text(QStringLiteral("lng_MsgDlgError"));
        box->setIcon(QMessageBox::Critical);
        break;
    case TMsgDlgType::mtInformation:
        caption = DialogTexts::Text(QStringLiteral("lng_MsgDlgInformation"));
        box->setIcon(QMessageBox::Information);
        break;
    case TMsgDlgType::mtConfirmation:
        caption = DialogTexts::Text(QStringLiteral("lng_MsgDlgConfirm"));
        box->setIcon(QMessageBox::Question);
        break;
    case TMsgDlgType::mtCustom:
        caption = applicationTitle();
        box->setIcon(QMessageBox::NoIcon);
        break;
    }
    box->setWindowTitle(caption);
    box->setTextFormat(Qt::PlainText);
    box->setText(title.isEmpty() ? applicationTitle() : title);
    box->setInformativeText(text);

    QPushButton *escape = nullptr;
    for (const ButtonInfo &info : kButtons) {
        if (!buttons.testFlag(info.button))
            continue;
        QPushButton *button = box->addButton(DialogTexts::Text(QLatin1String(info.key)), info.role);
        button->setProperty(kButtonProperty, static_cast<unsigned>(info.button));
        if (info.button == defaultButton)
            box->setDefaultButton(button);
        if (info.button == mbCancel || (!escape && info.button == mbClose))
            escape = button;
    }
    if (escape)
        box->setEscapeButton(escape);
    // Without a default button none is preselected: Enter must not press the
    // button that happens to have the focus (an overwrite question's Yes).
    if (!box->defaultButton()) {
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
    if (!clicked)
        return mbCancel;
    return static_cast<TMsgDlgBtn>(clicked->property(kButtonProperty).toUInt());
}

QString ErrorBoxText(const QString &message)
{
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

QMessageBox *CreateErrorBox(const QString &message, QWidget *parent)
{
    auto *box = new QMessageBox(parent);
    box->setWindowTitle(applicationTitle());
    box->setIcon(QMessageBox::Critical);
    box->setTextFormat(Qt::PlainText);
    box->setText(ErrorBoxText(message));
    QPushButton *ok = box->addButton(DialogTexts::Text(QStringLiteral("lng_MsgBtnOK")), QMessageBox::AcceptRole);
    box->setDefaultButton(ok);
    box->setEscapeButton(ok);
    return box;
}

void ShowErrorBox(const QString &message, QWidget *parent)
{
    std::unique_ptr<QMessageBox> box(CreateErrorBox(message, parent));
    box->exec();
}
