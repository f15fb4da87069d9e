// SPDX-License-Identifier: GPL-3.0-or-later
// What the results window shows, without the window: one row per output of
// a dry run or of a run's report, the counts above the table, the rows as
// tab-separated or CSV text, and the texts of a run that stopped on an error
// or was cancelled.
#pragma once

#include "batch/BatchRun.h"
#include "batch/DryRun.h"

#include <QList>
#include <QString>

enum TResultKind {
    // A dry run's plan.
    rkWrite,
    rkOverwrite,
    rkSkip,
    rkSkipUpToDate,
    rkAsk,
    rkAbandon,
    rkNothingToRead,
    rkUnreadable,
    // What a run did.
    rkWritten,
    rkWrittenWarned,
    rkSkipped,
    rkSkippedUpToDate,
    rkSourceMissing,
    rkFailed,
    rkKindCount
};

struct TResultRow {
    QString File;   // the listed file, full path
    QString Output; // the output's full path
    int Width = 0;  // 0 x 0: no size to show
    int Height = 0;
    TResultKind Kind = rkWrite;
    QString Reason;
};

struct TResults {
    bool DryRun = true;
    QString Folder; // the destination, with a trailing '/'
    QList<TResultRow> Rows;
};

TResults DryRunResults(const QList<TDryRunItem> &items, const QString &folder);
TResults RunReportResults(const QList<TItemReport> &reports, const QString &folder);

// The catalog text of a kind ("write", "unreadable", "failed").
QString ResultKindText(TResultKind kind);
// The five column captions of the table.
QStringList ResultColumns(bool dryRun);
// "Files: 300. write: 280, overwrite: 18, unreadable: 2" (kinds in their
// order, only those present).
QString ResultSummary(const TResults &results);
// The output's path below the destination ("2024/a_min.jpg"), or its full
// path when it lies elsewhere.
QString OutputShown(const QString &output, const QString &folder);
// "640 x 480", or empty without a size.
QString PixelSizeText(const TResultRow &row);
// A reason without the file's own path in front ("a.jpg: a.jpg: ..." is
// said once), on one line.
QString ReasonShown(const QString &reason, const QString &file);

enum TTextForm { tfTabSeparated, tfCsv };
// The rows at `indexes` (all rows when empty) with full paths, one line each,
// after a line of column captions when `withCaptions`.
QString ResultsText(const TResults &results, const QList<int> &indexes, TTextForm form, bool withCaptions);

// The error box of a run that stopped on an error: the reason, the file by
// its name and folder, then how many files were written and how many were
// not processed. `files` are the items of the run (its shard).
QString RunStoppedText(const TRunResult &result, const QList<TItemReport> &reports, int files);
// After Cancel: "Run cancelled. Files already written: 3."
QString RunCancelledText(const QList<TItemReport> &reports);
