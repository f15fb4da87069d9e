// SPDX-License-Identifier: GPL-3.0-or-later
// Brimzel's own message catalog: every text the resizer shows from code
// (messages, questions, dialog titles and filters, progress captions and the
// watermark placeholder codes). Built-in texts are French; a language
// replaces them when it is applied. Texts are read at the moment they are
// shown, from any thread.
#pragma once

#include <QString>
#include <QStringList>

class TLanguageManager;

namespace LangConsts {

// Current text of a msg_ entry; the key is matched without regard to case.
// An unknown key gives the key itself, so a typo shows up on screen.
QString Text(const QString &key);
// The compiled-in text of an entry (empty for unknown keys).
QString BuiltIn(const QString &key);
// Every msg_ key, in reload order.
QStringList Keys();

// Takes each msg_ text from the language, keeping the current text for keys
// the language lacks.
void ReloadMessages(const TLanguageManager &lm);
// Takes each "@" library text from the language, or keeps the one in effect,
// and hands the result to the lower layers (LibraryTexts).
void ReloadLibraryTexts(const TLanguageManager &lm);
// Puts every msg_ entry back to its built-in text (start-up state).
void ResetMessages();

} // namespace LangConsts
