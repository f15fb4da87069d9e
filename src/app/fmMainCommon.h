// SPDX-License-Identifier: GPL-3.0-or-later
// Small pieces the main window's files share.
#pragma once

#include "i18n/LangConsts.h"

#include <QAbstractButton>
#include <QString>
#include <QWidget>

namespace MainWindow {

// The current text of a catalog message.
inline QString Msg(const char *key)
{
    return LangConsts::Text(QString::fromLatin1(key));
}

// A button stays disabled while the command it started runs. Disabling the
// focused button would send the focus on to the next control (after Clean ->
// No the destination box would be selected and the next key replace it), so
// the focus goes back where it was.
class TDisabledWhile {
public:
    explicit TDisabledWhile(QWidget *widget) : FWidget(widget), FWasEnabled(widget->isEnabled())
    {
        FHadFocus = FWidget->window()->focusWidget() == FWidget;
        FWidget->setEnabled(false);
    }
    ~TDisabledWhile()
    {
        FWidget->setEnabled(FWasEnabled);
        if (FHadFocus && FWasEnabled)
            FWidget->setFocus(Qt::OtherFocusReason);
    }
    TDisabledWhile(const TDisabledWhile &) = delete;
    TDisabledWhile &operator=(const TDisabledWhile &) = delete;

private:
    QWidget *FWidget;
    bool FWasEnabled;
    bool FHadFocus = false;
};

inline void SetChecked(QAbstractButton *button, bool checked)
{
    if (button->isChecked() != checked)
        button->setChecked(checked);
}

} // namespace MainWindow
