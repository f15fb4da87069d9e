// The menus: wiring of every entry, the File menu with its configuration
// files, and the Options menu's radio groups and check entries. A new entry
// is added in fmMain.ui (with its built-in text and a matching entry in the
// language files) and connected in ConnectMenus, or in the file of its
// concern.
#include "app/fmMain.h"

#include "app/AppDialogs.h"
#include "app/fmMainCommon.h"
#include "common/Error.h"
#include "settings/ConfFile.h"

using namespace MainWindow;

void TBrimzelMain::ConnectMenus()
{
    connect(miOpen, &QAction::triggered, this, &TBrimzelMain::MiOpenClick);
    connect(miSave, &QAction::triggered, this, &TBrimzelMain::MiSaveClick);
    connect(miSaveAs, &QAction::triggered, this, &TBrimzelMain::MiSaveAsClick);
    connect(miAddFiles, &QAction::triggered, this, &TBrimzelMain::BtAddClick);
    connect(miDelFiles, &QAction::triggered, this, &TBrimzelMain::BtDelClick);
    connect(miClearFiles, &QAction::triggered, this, &TBrimzelMain::BtClearClick);
    connect(miClose, &QAction::triggered, this, &TBrimzelMain::MiCloseClick);

    const QAction *finish[] = {miOnFinishMessageSimple, miOnFinishMessageOpenDir, miOnFinishDoNothing,
                               miOnFinishCloseApp};
    for (int i = 0; i < 4; ++i)
        connect(finish[i], &QAction::triggered, this, [this, i] { miOnFinishClick(TFinishAction(i)); });
    const QAction *exists[] = {miOnExistsAskWhatDo, miOnExistsAutoSkip, miOnExistsAutoErase, miOnExistsAbord};
    for (int i = 0; i < 4; ++i)
        connect(exists[i], &QAction::triggered, this, [this, i] { miOnExistsClick(TOnExistsPolicy(i)); });
    connect(miSaveListIMG, &QAction::toggled, this, [this](bool on) {
        if (!FUpdating)
            FState.EditPreferences([on](TPreferences &prefs) { prefs.SaveListIMG = on; });
    });
}

void TBrimzelMain::LoadConfiguration(const QString &path, bool full)
{
    LoadConf(FState, path, full ? csFull : csPartial);
    cbResizeIMGClick();
    cbMakeMinClick();
    cbResizeThumbnailClick();
}

void TBrimzelMain::SaveConfiguration(const QString &path, bool full)
{
    SaveConf(FState, path, full ? csFull : csPartial);
}

void TBrimzelMain::MiOpenClick()
{
    const QString path = FDialogs->OpenFile(this, Msg("msg_OpenConf"), Msg("msg_Filter"));
    if (path.isEmpty())
        return;
    FConfigurationFile = path;
    setWindowTitle(QStringLiteral("Brimzel - ") + path);
    try {
        LoadConfiguration(path, false);
    } catch (const EBrimzel &error) {
        ShowErrorBox(error.text());
    }
}

void TBrimzelMain::MiSaveClick()
{
    if (FConfigurationFile.isEmpty()) {
        MiSaveAsClick();
        return;
    }
    try {
        SaveConfiguration(FConfigurationFile, false);
    } catch (const EBrimzel &error) {
        ShowErrorBox(error.text());
    }
}

void TBrimzelMain::MiSaveAsClick()
{
    const QString path =
        FDialogs->SaveFile(this, Msg("msg_SaveConf"), Msg("msg_Filter"), QStringLiteral("xml"));
    if (path.isEmpty())
        return;
    FConfigurationFile = path;
    setWindowTitle(QStringLiteral("Brimzel - ") + path);
    try {
        SaveConfiguration(path, false);
    } catch (const EBrimzel &error) {
        ShowErrorBox(error.text());
    }
}

void TBrimzelMain::MiCloseClick()
{
    close();
}
