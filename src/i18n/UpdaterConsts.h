// SPDX-License-Identifier: GPL-3.0-or-later
// freshen's own message catalog. Built-in texts are English; a language
// replaces them once at start.
#pragma once

#include <QString>
#include <QStringList>

class TLanguageManager;

namespace UpdaterConsts {

// Current text of a msg_ entry (key case-insensitive); unknown keys give the key.
QString Text(const QString &key);
QString BuiltIn(const QString &key);
QStringList Keys();
// Keeps the current text for keys the language lacks.
void ReloadMessages(const TLanguageManager &lm);
void ResetMessages();

} // namespace UpdaterConsts
