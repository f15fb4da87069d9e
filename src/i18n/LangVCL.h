// SPDX-License-Identifier: GPL-3.0-or-later
// Applies the loaded language's window texts to a Qt widget tree. A section
// is named after the window's class ("TBrimzelMain"); each entry names a
// component by its objectName (compared without regard to case, "Self" being
// the window) and a property path such as "Caption", "Hint", "Items.Text" or
// "Columns[1].Caption". How these paths map onto Qt properties is kept in
// LangVCL.cpp, in one place.
#pragma once

#include <QString>

class QWidget;
class TLanguageManager;

// Applies section (empty: the window's class name without namespace) to
// window. Entries are applied in case-insensitive alphabetical order; entries
// naming a missing component are skipped. Returns false when some entry could
// not be applied; the reasons are then lines of lm.LastError(), which this
// clears first.
bool LangVCL(TLanguageManager &lm, QWidget *window, const QString &section = QString());
