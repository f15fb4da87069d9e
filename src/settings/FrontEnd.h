// What the command line and the Start command need from whatever shows the
// program: the window (message dialogs, the modal progress window) or the
// terminal of brimzel-cli. The settings layer never shows anything itself.
#pragma once

#include "batch/BatchRun.h"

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
    // A configuration named on the command line (/config) has been loaded.
    virtual void ConfigurationLoaded() {}
};

// The Start command: nothing for an empty list, msg_MustChooseDir for a
// folder text that is too short, then the folder is completed and created
// (the state shows the completed text), the run goes through the front end
// and, when it went through, the finish action follows. An image that fails
// throws EBrimzel with its text after the run has ended; a folder that cannot
// be created throws msg_CannotCreateDir.
void StartRun(TProgramState &state, TFrontEnd &frontEnd);
