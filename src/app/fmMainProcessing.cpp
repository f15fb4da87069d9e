// SPDX-License-Identifier: GPL-3.0-or-later
// Options > Processing options: the dialog that edits the job's processing
// options; Options > Show what would be written: the Start command's dry run.
#include "app/fmMain.h"

#include "app/AppDialogs.h"
#include "app/ProcessingOptionsDialog.h"
#include "app/RunResults.h"
#include "app/fmResults.h"

#include <QGuiApplication>
#include <QUrl>

#include <utility>

void TBrimzelMain::MiProcessingOptionsClick()
{
    TProcessingOptionsDialog dialog(FLanguages, FState.Job().Processing, this, FState.Job().SizeSets);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const TProcessingOptions options = dialog.Options();
    const QList<TSizeSet> sizeSets = dialog.SizeSets();
    FState.EditJob([&](TJobSettings &job) {
        job.Processing = options;
        job.SizeSets = sizeSets;
    });
}

void TBrimzelMain::MiShowWhatWouldBeWrittenClick()
{
    // Every source is read: that can take a moment for a long list.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    FWaitCursor = true;
    ::ShowDryRun(FState, *this);
    if (std::exchange(FWaitCursor, false))
        QGuiApplication::restoreOverrideCursor();
}

void TBrimzelMain::ShowResultsWindow(const TResults &results)
{
    TResultsWindow window(FLanguages, *FDialogs, results,
                          [this](const QString &folder) { OpenWithDesktop(QUrl::fromLocalFile(folder)); }, this);
    FDialogs->ShowResults(this, window);
}

void TBrimzelMain::ShowDryRunItems(const QList<TDryRunItem> &items, const QString &folder)
{
    if (std::exchange(FWaitCursor, false))
        QGuiApplication::restoreOverrideCursor();
    ShowResultsWindow(DryRunResults(items, folder));
}

// The run's own reports say more than the text: every output with its size
// and result, the failed ones with their reasons.
void TBrimzelMain::ShowRunReport(const QString &report)
{
    Q_UNUSED(report);
    ShowResultsWindow(RunReportResults(FLastReports, FState.Job().OutputFolder));
}

void TBrimzelMain::ShowRunWarnings(const QString &warnings)
{
    Q_UNUSED(warnings);
    ShowResultsWindow(RunReportResults(FLastReports, FState.Job().OutputFolder));
}
