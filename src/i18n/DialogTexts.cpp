// SPDX-License-Identifier: GPL-3.0-or-later
#include "i18n/DialogTexts.h"

#include "i18n/Catalog.h"

namespace {

using i18n_detail::Catalog;
using i18n_detail::CatalogEntry;
using i18n_detail::MissingKey;

// Holds the built-in captions in one table and serves them through a single catalog that the
// public functions all reach by the same accessor. A reload asks the language for each key and
// falls back to this table, so no caption of an earlier language lingers. A reset needs no
// language and copies the table back.
const CatalogEntry kDialogTexts[] = {
    {"lng_MsgDlgWarning", "Avertissement"},
    {"lng_MsgDlgError", "Erreur"},
    {"lng_MsgDlgInformation", "Informations"},
    {"lng_MsgDlgConfirm", "Confirmer"},
    {"lng_MsgBtnYes", "&Oui"},
    {"lng_MsgBtnNo", "&Non"},
    {"lng_MsgBtnOK", "OK"},
    {"lng_MsgBtnCancel", "Annuler"},
    {"lng_MsgBtnAbort", "A&bandonner"},
    {"lng_MsgBtnRetry", "&Réessayer"},
    {"lng_MsgBtnIgnore", "&Ignorer"},
    {"lng_MsgBtnAll", "&Tous"},
    {"lng_MsgBtnNoToAll", "Non &pour tout"},
    {"lng_MsgBtnYesToAll", "O&ui pour tout"},
    {"lng_MsgBtnHelp", "&Aide"},
    {"lng_MsgBtnClose", "&Fermer"},
};

// Created by the first call, and once only even if several threads make that call together.
Catalog &dialogTexts()
{
    static Catalog catalog(kDialogTexts, MissingKey::UseBuiltIn);
    return catalog;
}

} // namespace

namespace DialogTexts {

QString Text(const QString &key)
{
    return dialogTexts().text(key);
}

QString BuiltIn(const QString &key)
{
    return dialogTexts().builtIn(key);
}

QStringList Keys()
{
    return dialogTexts().keys();
}

void ReloadDialogTexts(const TLanguageManager &lm)
{
    dialogTexts().reload(lm);
}

void ResetDialogTexts()
{
    dialogTexts().reset();
}

} // namespace DialogTexts
