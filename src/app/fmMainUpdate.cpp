// Options > Update: the check at start-up and on request.
#include "app/fmMain.h"

void TBrimzelMain::ConnectUpdateMenu()
{
    connect(miCheckUpateAuto, &QAction::toggled, this, &TBrimzelMain::miCheckUpateAutoClick);
    connect(miCheckUpateNow, &QAction::triggered, this, &TBrimzelMain::miCheckUpateNowClick);
}

void TBrimzelMain::miCheckUpateAutoClick(bool checked)
{
    if (!FUpdating)
        FState.EditPreferences([checked](TPreferences &prefs) { prefs.CheckUpdateAuto = checked; });
}

void TBrimzelMain::miCheckUpateNowClick()
{
    // The update check on request starts here once the updates layer exists.
}

void TBrimzelMain::StartUpdateCheck()
{
    // Runs when the window is first shown: the update check starts here once
    // the updates layer exists (it reads miCheckUpateAuto).
}

void TBrimzelMain::StopUpdateCheck()
{
    // Runs when the window closes: a running update check is asked to stop
    // here once it exists.
}
