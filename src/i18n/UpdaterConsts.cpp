// SPDX-License-Identifier: GPL-3.0-or-later
#include "i18n/UpdaterConsts.h"

#include "i18n/Catalog.h"

namespace {

using i18n_detail::Catalog;
using i18n_detail::CatalogEntry;
using i18n_detail::MissingKey;

// Reload order; the built-in texts are those of the English language file.
const CatalogEntry kMessages[] = {
    {"msg_ActualVer", "Current Version: %s"},
    {"msg_Author", "Author: %s"},
    {"msg_btStart", "Update"},
    {"msg_btStop", "Stop"},
    {"msg_Build", "Build:"},
    {"msg_CheckFail", "Checking update failed try again in a moment."},
    {"msg_CheckIfRun", "ERROR: Program is in use..."},
    {"msg_CheckMD5", "Checking file..."},
    {"msg_Copy", "Updating..."},
    {"msg_Details", "Details"},
    {"msg_ErrMD5", "ERROR: The file is damaged"},
    {"msg_ErrMove", "ERROR: Unable to update"},
    {"msg_ErrStartInstall", "Can not run the update file."},
    {"msg_Finish", "Update completed."},
    {"msg_Finnish", "Update succeeded."},
    {"msg_InfoVer", "Version informations"},
    {"msg_Install", "Install in progress..."},
    {"msg_Mail", "Email: %s"},
    {"msg_NewVer", "New version: %s"},
    {"msg_NoConnection", "You are not currently connected to the Internet can not continue."},
    {"msg_Restart", "Restart the program"},
    {"msg_Size", "Size:"},
    {"msg_StateCancel", "Download canceled"},
    {"msg_StateDown", "Downloading"},
    {"msg_StateDownSpeed", "Download @ %s Ko/sec..."},
    {"msg_StateUpdate", "State update:"},
    {"msg_StateZero", "Waiting..."},
    {"msg_StopBeforeContinue",
     "The upgrade wizard has detected that Brimzel is currently running.\r\n\r\nPlease close all instances of it and "
     "press OK to continue,\r\nor click Cancel for abort the update."},
    {"msg_Time", "Time remaining: %s"},
    {"msg_UnknowError", "Unknown error"},
    {"msg_UpdateOk", "Update succeeded!\r\nYou can restart the program."},
    {"msg_UpdateRunning", "Another window is already updating this program."},
    {"msg_UpToDate", "Already updated."},
};

// Every function of UpdaterConsts goes through this one object, so a reload or reset made by one
// caller shows in the texts that later callers get.
Catalog &messages()
{
    // Built on the first call, whichever function makes it. C++ runs this construction once even
    // when threads race to it, but that guarantee ends with construction and does not cover later
    // reloads. KeepCurrent selects what a reload does with a key the language lacks.
    static Catalog catalog(kMessages, MissingKey::KeepCurrent);
    return catalog;
}

} // namespace

namespace UpdaterConsts {

// Takes no arguments, so placeholders come back unfilled: before any reload msg_ActualVer gives
// "Current Version: %s", and the caller has to put the version in.
QString Text(const QString &key)
{
    return messages().text(key);
}

QString BuiltIn(const QString &key)
{
    return messages().builtIn(key);
}

QStringList Keys()
{
    return messages().keys();
}

// Reloads build on each other: if one language supplies msg_Size and the next lacks it, the text
// of the first one stays.
void ReloadMessages(const TLanguageManager &lm)
{
    messages().reload(lm);
}

void ResetMessages()
{
    messages().reset();
}

} // namespace UpdaterConsts
