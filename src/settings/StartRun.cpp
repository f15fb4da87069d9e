#include "settings/FrontEnd.h"

#include "common/Error.h"
#include "i18n/LangConsts.h"
#include "settings/ConfFile.h"
#include "settings/ProgramState.h"

void StartRun(TProgramState &state, TFrontEnd &frontEnd)
{
    const QStringList files = state.FilePaths();
    QString folder = state.Job().OutputFolder;
    switch (PrepareOutputFolder(folder, int(files.size()))) {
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
        throw EBrimzel(result.ErrorText);
    case roCancelled:
        return;
    case roCompleted:
        frontEnd.RunFinished(state.Job().OnFinish, folder);
        return;
    }
}
