// SPDX-License-Identifier: GPL-3.0-or-later
// The "Processing options" dialog (Options menu): orientation, metadata,
// colour, only shrink, the JPEG and PNG encoder settings and how a run
// treats failures, subfolders and up-to-date outputs. It edits a copy of the
// job's processing options; the caller stores them when the dialog is
// accepted. Laid out in ProcessingOptionsDialog.ui; its texts come from the
// language files' [TProcessingOptionsDialog] section.
#pragma once

#include "batch/JobSettings.h"
#include "batch/ProcessingOptions.h"

#include "ui_ProcessingOptionsDialog.h"

#include <QDialog>

class TLanguageManager;

class TProcessingOptionsDialog : public QDialog, public Ui::TProcessingOptionsDialogForm {
    Q_OBJECT
public:
    TProcessingOptionsDialog(TLanguageManager &languages, const TProcessingOptions &options,
                             QWidget *parent = nullptr, const QList<TSizeSet> &sizeSets = {});

    // The options as the controls show them; the per-invocation ones (dry
    // run, shard) come back as they were given.
    TProcessingOptions Options() const;
    // The size sets of the long edges shown; a set whose edge stays keeps
    // what a configuration file gave it besides (format, suffix, watermark).
    QList<TSizeSet> SizeSets() const;

private:
    // OK only while the name pattern and the long edges can be used; the
    // box that cannot says why in its tooltip.
    void CheckTexts();

    TProcessingOptions FGiven;
    QList<TSizeSet> FGivenSets;
    // The notes under the two boxes, which say what is wrong while it is.
    QString FFieldsNote;
    QString FSizeSetsNote;
};
