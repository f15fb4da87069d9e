// SPDX-License-Identifier: GPL-3.0-or-later
// What the command line and the Start command need from whatever shows the
// program: the window (message dialogs, the modal progress window) or the
// terminal of brimzel-cli. The settings layer never shows anything itself.
#pragma once

#include "batch/BatchRun.h"
#include "batch/DryRun.h"

#include <QString>
#include <QStringList>

class TProgramState;

class TFrontEnd {
public:
    virtual ~TFrontEnd() = default;
    // An error message with an OK button.
    virtual void ShowError(const QString &text) = 0;
    // Runs the batch over `files` while showing its progress; returns when
    // the run has ended.
    virtual TRunResult RunBatch(const TJobSettings &settings, const QStringList &files) = 0;
    // The finish action of a run that went through; `folder` is the
    // destination.
    virtual void RunFinished(TFinishAction action, const QString &folder) = 0;
    // The end of a run that went on after failures: "N written, M skipped,
    // K failed" and one line per failed file. Shown as an error by default.
    virtual void ShowRunReport(const QString &report) { ShowError(report); }
    // The outputs of a run that went through but were written without
    // something of their source (a colour profile, metadata): shown before
    // the finish action. As a run report by default.
    virtual void ShowRunWarnings(const QString &warnings) { ShowRunReport(warnings); }
    // What a dry run found: one line per file that would be read.
    virtual void ShowDryRun(const QString &listing) { ShowError(listing); }
    // The dry run's items as they are; by default their lines go to
    // ShowDryRun. `folder` is the destination, with its trailing '/'.
    virtual void ShowDryRunItems(const QList<TDryRunItem> &items, const QString &folder)
    {
        (void)folder;
        ShowDryRun(FormatDryRun(items));
    }
    // Before a run that would write over listed files with their own
    // outputs (`sources`): true goes on. Goes on by default.
    virtual bool ConfirmReplacingSources(const QStringList &sources)
    {
        (void)sources;
        return true;
    }
    // A configuration named on the command line (/config) has been loaded.
    virtual void ConfigurationLoaded() {}
};

// The Start command: nothing for an empty list, msg_MustChooseDir for a
// folder text that is too short, then the folder is completed and created
// (the state shows the completed text), the run goes through the front end
// and, when it went through, the finish action follows. An image that fails
// throws EBrimzel with its text after the run has ended; a folder that cannot
// be created throws msg_CannotCreateDir.
// Before a run that would replace listed files with their outputs (an
// overwriting or asking policy), the front end confirms it.
// With the job's DryRun option, shows what the run would write and writes
// nothing (not even the destination folder). A run that went on after
// failures ends with ShowRunReport instead of the finish action.
void StartRun(TProgramState &state, TFrontEnd &frontEnd);
// The report of a run that went on after failures (and its warnings).
QString FormatRunReport(const TRunResult &result);
// msg_RunWarnings, then "<file>: <what was left out, or not done>" per line.
QString FormatRunWarnings(const QList<TRunWarning> &warnings);
// The Start command's dry run on its own (the window's "Show what would be
// written" entry).
void ShowDryRun(const TProgramState &state, TFrontEnd &frontEnd);
