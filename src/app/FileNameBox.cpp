// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/FileNameBox.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMimeData>
#include <QToolButton>
#include <QUrl>

// Joins a line edit and a browse button into one widget whose only state for the name is the
// edit's text. Browsing and dropping both end in SetFileName, and the edit's textChanged signal is
// passed on as FileNameChanged, so listeners hear of a change whichever way it came. The browse
// button does nothing until OnBrowse is set.
TFileNameBox::TFileNameBox(QWidget *parent) : QWidget(parent), FEdit(new QLineEdit(this)), FButton(new QToolButton(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(FEdit, 1);
    layout->addWidget(FButton);
    FButton->setText(QStringLiteral("..."));
    FButton->setFocusPolicy(Qt::NoFocus);
    setFocusProxy(FEdit);
    setAcceptDrops(true);
    // The edit would take a dropped URL as text; the box handles drops itself.
    FEdit->setAcceptDrops(false);
    connect(FEdit, &QLineEdit::textChanged, this, &TFileNameBox::FileNameChanged);
    connect(FButton, &QToolButton::clicked, this, &TFileNameBox::Browse);
}

QString TFileNameBox::FileName() const
{
    return FEdit->text();
}

void TFileNameBox::SetFileName(const QString &fileName)
{
    // Setting an equal text again would still move the cursor and clear the selection and undo
    // history.
    if (FEdit->text() != fileName)
        FEdit->setText(fileName);
}

void TFileNameBox::Browse()
{
    if (!OnBrowse)
        return;
    // Stays disabled while OnBrowse runs, so a second click cannot open another dialog.
    FButton->setEnabled(false);
    const QString chosen = OnBrowse(FDialogTitle, FFilter);
    FButton->setEnabled(true);
    if (!chosen.isEmpty())
        SetFileName(chosen);
}

void TFileNameBox::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TFileNameBox::dropEvent(QDropEvent *event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    // The first local file wins; web links before it are passed over, and with no local file the
    // text stays.
    for (const QUrl &url : urls) {
        if (url.isLocalFile()) {
            SetFileName(url.toLocalFile());
            event->acceptProposedAction();
            return;
        }
    }
}
