// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/FrontEnd.h"

#include "batch/DryRun.h"
#include "common/Error.h"
#include "i18n/LangConsts.h"
#include "i18n/TextFormat.h"
#include "settings/ConfFile.h"
#include "settings/ProgramState.h"

#include <QDir>

void StartRun(TProgramState &state, TFrontEnd &frontEnd)
{
    const QStringList files = state.FilePaths();
    if (state.Job().Processing.DryRun) {
        ShowDryRun(state, frontEnd);
        return;
    }
    QString folder = state.Job().OutputFolder;
    TStartCheck check = scStart;
    try {
        check = PrepareOutputFolder(folder, int(files.size()));
    } catch (const EBrimzel &) {
        // The folder text shows its delimiter before the folder is created.
        state.SetOutputFolder(folder);
        throw;
    }
    switch (check) {
    case scEmptyList:
        return;
    case scNoFolder:
        frontEnd.ShowError(LangConsts::Text(QStringLiteral("msg_MustChooseDir")));
        return;
    case scStart:
        break;
    }
    state.SetOutputFolder(folder);
    ApplyImageLimits(state.Preferences());

    TJobSettings job = state.Job();
    if (job.Processing.Subfolders)
        job.MirrorRoots = state.MirrorRoots();
    // A policy that skips existing files, or abandons at the first, never
    // replaces a source; the others would, once for each such file.
    if (job.OnExists == oeAutoErase || job.OnExists == oeAskWhatDo) {
        const QStringList replaced = SourcesReplaced(job, files);
        if (!replaced.isEmpty() && !frontEnd.ConfirmReplacingSources(replaced))
            return;
    }
    const TRunResult result = frontEnd.RunBatch(job, files);
    switch (result.Outcome) {
    case roFailed:
        // The library's text, then the file it happened on, on its own line.
        if (!result.ErrorFile.isEmpty() && !result.ErrorText.contains(result.ErrorFile))
            throw EBrimzel(result.ErrorText + QStringLiteral("\r\n") + result.ErrorFile);
        throw EBrimzel(result.ErrorText);
    case roCancelled:
        return;
    case roCompleted:
        // A run that went on after failures ends with its report instead.
        if (!result.Failures.isEmpty()) {
            frontEnd.ShowRunReport(FormatRunReport(result));
            return;
        }
        // What outputs were written without is said before the finish.
        if (!result.Warnings.isEmpty())
            frontEnd.ShowRunWarnings(FormatRunWarnings(result.Warnings));
        frontEnd.RunFinished(state.Job().OnFinish, folder);
        return;
    }
}

QString FormatRunReport(const TRunResult &result)
{
    QString text = FormatText(LangConsts::Text(QStringLiteral("msg_RunReport")),
                              {result.Counts.Written, result.Counts.SkippedExisting + result.Counts.SkippedMissing,
                               int(result.Failures.size())});
    for (const TFailedItem &failure : result.Failures) {
        // The readers' errors begin with the file they read: it is said once.
        const QString path = QDir::toNativeSeparators(failure.Path) + QStringLiteral(": ");
        text += QStringLiteral("\r\n") + (failure.Error.startsWith(path) ? QString() : path) + failure.Error;
    }
    if (!result.Warnings.isEmpty())
        text += QStringLiteral("\r\n") + FormatRunWarnings(result.Warnings);
    return text;
}

QString FormatRunWarnings(const QList<TRunWarning> &warnings)
{
    QString text = LangConsts::Text(QStringLiteral("msg_RunWarnings"));
    for (const TRunWarning &warning : warnings)
        text += QStringLiteral("\r\n") + QDir::toNativeSeparators(warning.Path) + QStringLiteral(": ") + warning.Text;
    return text;
}

void ShowDryRun(const TProgramState &state, TFrontEnd &frontEnd)
{
    const QStringList files = state.FilePaths();
    TJobSettings job = state.Job();
    if (files.isEmpty())
        return;
    if (job.Processing.Subfolders)
        job.MirrorRoots = state.MirrorRoots();
    if (job.OutputFolder.size() < 3) {
        frontEnd.ShowError(LangConsts::Text(QStringLiteral("msg_MustChooseDir")));
        return;
    }
    // Nothing is created: the folder text is only completed for the names.
    if (!job.OutputFolder.endsWith(QLatin1Char('/')))
        job.OutputFolder += QLatin1Char('/');
    // The sources are looked at with the run's own limits.
    ApplyImageLimits(state.Preferences());
    frontEnd.ShowDryRunItems(PlanBatch(job, files), job.OutputFolder);
}
