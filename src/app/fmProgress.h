// SPDX-License-Identifier: GPL-3.0-or-later
// The modal progress window of a run. The batch engine runs on a worker
// thread; the window's observer carries each progress step, information line
// and "file exists" question over to the user-interface thread, so the window
// repaints and its Cancel button works while images are processed.
#pragma once

#include "batch/BatchRun.h"

#include <QDialog>

#include <atomic>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

class TProgressWindow : public QDialog {
    Q_OBJECT
public:
    // `ask` answers the "file exists" question on the user-interface thread.
    using TAskExists = std::function<TExistsAnswer(QWidget *parent, const QString &question)>;

    TProgressWindow(TAskExists ask, QWidget *parent = nullptr);
    ~TProgressWindow() override;

    // Shows the window modally, runs the batch on a worker while it is up and
    // closes it when the run ends. Returns the run's result; an error of the
    // engine comes back as roFailed with its text.
    TRunResult Execute(const TJobSettings &settings, const QStringList &files);

    bool CancelRequested() const { return FCancel.load(); }
    // What became of each output the run reached, in the run's order.
    const QList<TItemReport> &Reports() const { return FReports; }

    // For tests: what the window shows now.
    QString InformationText() const;
    int ProgressMaximum() const;
    int ProgressPosition() const;
    QString CountText() const;
    QString FileText() const;

public slots:
    // Only asks the run to stop; the window closes when the worker has ended.
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    class TObserver;
    void StartWorker();
    void ShowCount();

    TAskExists FAsk;
    QLabel *FInfo;
    QLabel *FCount;
    QLabel *FFile;
    QProgressBar *FBar;
    QPushButton *FCancelButton;
    std::atomic<bool> FCancel{false};
    bool FStarted = false;
    bool FFinished = false;

    TJobSettings FSettings;
    QStringList FFiles;
    QStringList FShownFiles;
    int FFileWidth = 0;
    TRunResult FResult;
    QList<TItemReport> FReports;
    QThread *FWorker = nullptr;
};
