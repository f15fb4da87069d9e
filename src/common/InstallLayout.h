// SPDX-License-Identifier: GPL-3.0-or-later
// Where an installed Brimzel finds its files. A program file that sits in
// the install's program folder (bin) beside a data folder (share/brimzel) is
// an installed copy: its configuration lives in the user's folder, its
// language files and help in the data folder, and it never replaces itself.
// A copy run from its build tree or an unpacked folder has no data folder.
#pragma once

#include <QString>

// The data folder of the install that `programFolder` belongs to, or an empty
// string when there is none.
QString InstalledDataFolder(const QString &programFolder);
bool IsInstalledProgram(const QString &programFolder);
