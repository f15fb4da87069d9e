// SPDX-License-Identifier: GPL-3.0-or-later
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

#include <QMenuBar>
#include <QSet>
#include <QShortcut>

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
    connect(miProcessingOptions, &QAction::triggered, this, &TBrimzelMain::MiProcessingOptionsClick);
    connect(miShowWhatWouldBeWritten, &QAction::triggered, this, &TBrimzelMain::MiShowWhatWouldBeWrittenClick);
    connect(miFastMode, &QAction::toggled, this, [this](bool on) {
        if (!FUpdating)
            FState.SetFastMode(on);
    });
    connect(miSaveListIMG, &QAction::toggled, this, [this](bool on) {
        if (!FUpdating)
            FState.EditPreferences([on](TPreferences &prefs) { prefs.SaveListIMG = on; });
    });

    // F10 opens the menu bar's first menu, as on other desktops' programs.
    auto *menuKey = new QShortcut(QKeySequence(Qt::Key_F10), this);
    connect(menuKey, &QShortcut::activated, this, [this] {
        menuBar()->setActiveAction(miFile->menuAction());
    });
    AddMenuAccessKeys();
}

namespace {

// Marks the first letter of each text that no sibling has taken yet. Texts
// that carry their own "&" keep it.
void MarkAccessKeys(const QList<QAction *> &actions)
{
    QSet<QChar> used;
    for (const QAction *action : actions) {
        const QString text = action->text();
        const qsizetype amp = text.indexOf(QLatin1Char('&'));
        if (amp >= 0 && amp + 1 < text.size())
            used.insert(text.at(amp + 1).toLower());
    }
    for (QAction *action : actions) {
        const QString text = action->text();
        if (action->isSeparator() || text.isEmpty() || text.contains(QLatin1Char('&')))
            continue;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar letter = text.at(i).toLower();
            if (!letter.isLetterOrNumber() || used.contains(letter))
                continue;
            used.insert(letter);
            action->setText(text.left(i) + QLatin1Char('&') + text.mid(i));
            break;
        }
    }
}

} // namespace

void TBrimzelMain::AddMenuAccessKeys()
{
    MarkAccessKeys(menuBar()->actions());
    for (QMenu *menu : menuBar()->findChildren<QMenu *>()) {
        // The language entries show the languages' own names.
        if (menu != miLanguage)
            MarkAccessKeys(menu->actions());
    }
}

void TBrimzelMain::LoadConfiguration(const QString &path, bool full)
{
    LoadConf(FState, path, full ? csFull : csPartial);
    ConfigurationLoaded();
}

// At the end of every load, from the File menu or a command line, the
// enabling handlers run as a click on their boxes would.
void TBrimzelMain::ConfigurationLoaded()
{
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
