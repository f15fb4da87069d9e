// Options > Processing options: the dialog that edits the job's processing
// options; Options > Show what would be written: the Start command's dry run.
#include "app/fmMain.h"

#include "app/AppDialogs.h"
#include "app/ProcessingOptionsDialog.h"

void TBrimzelMain::MiProcessingOptionsClick()
{
    TProcessingOptionsDialog dialog(FLanguages, FState.Job().Processing, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const TProcessingOptions options = dialog.Options();
    FState.EditJob([&options](TJobSettings &job) { job.Processing = options; });
}

void TBrimzelMain::MiShowWhatWouldBeWrittenClick()
{
    ::ShowDryRun(FState, *this);
}

void TBrimzelMain::ShowDryRun(const QString &listing)
{
    FDialogs->Message(this, QString(), listing, TMsgDlgType::mtInformation, mbOK, mbOK);
}

void TBrimzelMain::ShowRunWarnings(const QString &warnings)
{
    FDialogs->Message(this, QString(), warnings, TMsgDlgType::mtWarning, mbOK, mbOK);
}
