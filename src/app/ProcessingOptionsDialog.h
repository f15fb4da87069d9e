// SPDX-License-Identifier: GPL-3.0-or-later
// The "Processing options" dialog (Options menu): orientation, metadata,
// colour, only shrink, the JPEG and PNG encoder settings and how a run
// treats failures, subfolders and up-to-date outputs. It edits a copy of the
// job's processing options; the caller stores them when the dialog is
// accepted. Laid out in ProcessingOptionsDialog.ui; its texts come from the
// language files' [TProcessingOptionsDialog] section.
#pragma once

#include "batch/ProcessingOptions.h"

#include "ui_ProcessingOptionsDialog.h"

#include <QDialog>

class TLanguageManager;

class TProcessingOptionsDialog : public QDialog, public Ui::TProcessingOptionsDialogForm {
    Q_OBJECT
public:
    TProcessingOptionsDialog(TLanguageManager &languages, const TProcessingOptions &options,
                             QWidget *parent = nullptr);

    // The options as the controls show them; the per-invocation ones (dry
    // run, shard) come back as they were given.
    TProcessingOptions Options() const;

private:
    TProcessingOptions FGiven;
};
