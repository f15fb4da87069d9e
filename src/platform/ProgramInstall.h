// SPDX-License-Identifier: GPL-3.0-or-later
// Whether the running program may replace its own program file. There is no
// elevation here: a copy that the user cannot write (a package install) is
// updated by its package manager, never by the program itself.
#pragma once

#include <QString>

enum class TProgramInstall {
    piReplaceable,    // the user can write the file and its folder
    piPackageManaged, // installed (a data folder beside it), or not writable and not the user's
    piReadOnlyCopy,   // the user's own copy, but the file or its folder is read-only
    piRefusedAsRoot,  // running as root on a file root does not own
};

TProgramInstall ProgramInstallKind(const QString &programFile);
