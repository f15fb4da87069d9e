// SPDX-License-Identifier: GPL-3.0-or-later
// What a run would do, worked out without writing anything: for every listed
// file (and every thumbnail) the path read, the path written, the size the
// image would get and what the existing-file policy would do.
#pragma once

#include "batch/JobSettings.h"

#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

enum TDryRunAction {
    daWrite,         // no file there yet
    daOverwrite,     // the policy overwrites it
    daSkip,          // the policy skips it
    daSkipUpToDate,  // kept: newer than its source
    daAsk,           // the run would ask
    daAbandon,       // the run would end here
    daMissingSource, // nothing to read: the item is passed over
    daUnreadable,    // the run's reader refuses the source: Reason says why
};

struct TDryRunItem {
    bool Thumbnail = false;
    QString Source;
    QString Target;
    int Width = 0; // 0 x 0 when the source's size cannot be read
    int Height = 0;
    TDryRunAction Action = daWrite;
    QString Reason{}; // daUnreadable: the reader's error, as the run would say it
    int SizeSet = -1; // an extra output of the source: its place among the job's size sets
};

// The size a pass gives a source of `size` (upright, as the run reads it):
// `size` itself when the pass does not resize or the size is unknown.
QSize PlannedOutputSize(QSize size, const TPassSettings &pass, const TProcessingOptions &options);

// The items of both passes in the order a run visits them. `settings`'
// OutputFolder must end with '/'. Sharding and subfolders apply as in a run.
QList<TDryRunItem> PlanBatch(const TJobSettings &settings, const QStringList &files);
// One line per item: "source -> target (W x H): action", and the reason in
// brackets for an unreadable source.
QString FormatDryRun(const QList<TDryRunItem> &items);
// The listed files that the run would write over with their own outputs
// (the destination is their folder and the names come out the same).
QStringList SourcesReplaced(const TJobSettings &settings, const QStringList &files);
