// SPDX-License-Identifier: GPL-3.0-or-later
// A file-name box: a line edit with a browse button that opens a file dialog,
// and that takes the first file dropped on it. The watermark picture boxes of
// the main window are two of these.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QLineEdit;
class QToolButton;

class TFileNameBox : public QWidget {
    Q_OBJECT
public:
    explicit TFileNameBox(QWidget *parent = nullptr);

    QString FileName() const;
    void SetFileName(const QString &fileName);

    // The browse dialog's title and filter (catalog form "Text|*.a;*.b").
    void SetDialogTitle(const QString &title) { FDialogTitle = title; }
    QString DialogTitle() const { return FDialogTitle; }
    void SetFilter(const QString &filter) { FFilter = filter; }
    QString Filter() const { return FFilter; }

    // Shows the open dialog; returns the chosen file, empty when cancelled.
    // The window routes it through its dialogs so tests can answer.
    std::function<QString(const QString &title, const QString &filter)> OnBrowse;

    QLineEdit *Edit() const { return FEdit; }

signals:
    // Every change of the text, typed, browsed or dropped.
    void FileNameChanged(const QString &fileName);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void Browse();

    QLineEdit *FEdit;
    QToolButton *FButton;
    QString FDialogTitle;
    QString FFilter;
};
