// SPDX-License-Identifier: GPL-3.0-or-later
// The message dialog's captions: the title of each kind and the twelve
// button captions ("&" marks the access key). Shared by both programs. The
// built-in texts are the French ones; a language that lacks a key brings the
// built-in text back.
#pragma once

#include <QString>
#include <QStringList>

class TLanguageManager;

namespace DialogTexts {

// Current text of a lng_ entry (key case-insensitive); unknown keys give the key.
QString Text(const QString &key);
QString BuiltIn(const QString &key);
QStringList Keys();
void ReloadDialogTexts(const TLanguageManager &lm);
void ResetDialogTexts();

} // namespace DialogTexts
