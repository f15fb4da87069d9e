// SPDX-License-Identifier: GPL-3.0-or-later
// The Language menu (one radio entry per available language) and applying a
// language to the window: the catalogs, the controls by their object names,
// and the selections that replacing combo box items would lose.
#include "app/fmMain.h"

#include "app/AppDialogs.h"
#include "i18n/DialogTexts.h"
#include "i18n/LangConsts.h"
#include "i18n/LangVCL.h"
#include "i18n/LanguageManager.h"

#include <QActionGroup>
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

void TBrimzelMain::BuildLanguageMenu()
{
    miLanguage->clear();
    delete FLanguageGroup;
    FLanguageGroup = new QActionGroup(this);
    for (const QString &pair : FLanguages.GetAvailableLanguages()) {
        const qsizetype equals = pair.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        const QString code = pair.left(equals);
        const QString name = pair.mid(equals + 1);
        auto *entry = new QAction(name, FLanguageGroup);
        entry->setCheckable(true);
        entry->setData(code);
        entry->setStatusTip(code);
        entry->setChecked(code.compare(FLanguages.LanguageCode(), Qt::CaseInsensitive) == 0);
        QAction *before = nullptr;
        for (QAction *existing : miLanguage->actions()) {
            if (existing->text().compare(name, Qt::CaseSensitive) > 0) {
                before = existing;
                break;
            }
        }
        miLanguage->insertAction(before, entry);
        connect(entry, &QAction::triggered, this, [this, entry] { MiChangeLanguageClick(entry); });
    }
}

void TBrimzelMain::MiChangeLanguageClick(QAction *entry)
{
    entry->setChecked(true);
    FLanguages.SetLanguageCode(entry->data().toString());
    if (!FLanguages.LastError().isEmpty()) {
        FDialogs->Message(this, windowTitle(), FLanguages.LastError(), TMsgDlgType::mtWarning, mbOK, mbOK);
        return;
    }
    const QString code = FLanguages.LanguageCode();
    FState.EditPreferences([&code](TPreferences &prefs) { prefs.Language = code; });
}

void TBrimzelMain::ApplyQtTranslations()
{
    // Qt's own texts (file dialogs, the names of keys in shortcuts) follow
    // the interface language; English is Qt's built-in language.
    const QString code = FLanguages.LanguageCode().toLower();
    if (code == FQtTranslationsCode)
        return;
    if (FQtTranslator) {
        QCoreApplication::removeTranslator(FQtTranslator.get());
        FQtTranslator.reset();
    }
    FQtTranslationsCode = code;
    if (code.isEmpty() || code == QLatin1String("en"))
        return;
    auto translator = std::make_unique<QTranslator>();
    if (translator->load(QLocale(code), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator.get());
        FQtTranslator = std::move(translator);
    }
}

void TBrimzelMain::ApplyLanguage()
{
    ApplyQtTranslations();
    DialogTexts::ReloadDialogTexts(FLanguages);
    LangConsts::ReloadMessages(FLanguages);
    LangConsts::ReloadLibraryTexts(FLanguages);
    FLanguages.ClearConstants();
    // Replacing the combo boxes' items clears their selections; the state
    // still holds them and puts them back below.
    ++FUpdating;
    LangVCL(FLanguages, this);
    --FUpdating;
    AddMenuAccessKeys();
    SetPictureBoxTexts();
    UpdateControlsFromState();
    UpdateStatusFileCount();
    UpdateListFromState(); // the sizes in the language's units
    FitSettingsArea();
}
