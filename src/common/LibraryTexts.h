// SPDX-License-Identifier: GPL-3.0-or-later
// Texts that the lower layers (imaging, progress window) show to the user, keyed
// "@Module.Name" as the language files name them. Each starts as its built-in
// English text; loading a language replaces it for all later uses.
//
// Reading is safe from worker threads while the user-interface thread switches
// the language.
#pragma once

#include <QString>
#include <QStringList>

namespace LibraryTexts {

// The current text of a key; an unknown key gives the key itself.
QString text(const QString &key);
// Replaces the current text of a known key; unknown keys are ignored.
void setText(const QString &key, const QString &value);
// The built-in English text of a key (empty for unknown keys).
QString builtIn(const QString &key);
// Every known key, in the order a language reload visits them.
QStringList keys();
// Puts every key back to its built-in text.
void resetAll();

} // namespace LibraryTexts
