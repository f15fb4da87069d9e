#include "settings/FrontEnd.h"

#include "common/Error.h"
#include "i18n/LangConsts.h"
#include "settings/ConfFile.h"
#include "settings/ProgramState.h"

void StartRun(TProgramState &state, TFrontEnd &frontEnd)
{
    const QStringList files = state.FilePaths();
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

    const TRunResult result = frontEnd.RunBatch(state.Job(), files);
    switch (result.Outcome) {
    case roFailed:
        // The library's text, then the file it happened on, on its own line.
        if (!result.ErrorFile.isEmpty() && !result.ErrorText.contains(result.ErrorFile))
            throw EBrimzel(result.ErrorText + QStringLiteral("\r\n") + result.ErrorFile);
        throw EBrimzel(result.ErrorText);
    case roCancelled:
        return;
    case roCompleted:
        frontEnd.RunFinished(state.Job().OnFinish, folder);
        return;
    }
}
