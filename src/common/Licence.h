// SPDX-License-Identifier: GPL-3.0-or-later
// The licence of every program of the project, as --version and the About
// box state it. The full text is the LICENSE file at the top of the tree
// (installed as the package's copyright file).
#pragma once

// The SPDX identifier: the GNU General Public License, version 3 or later.
inline constexpr char kLicenceId[] = "GPL-3.0-or-later";

// The lines --version prints after the program's name and version.
inline constexpr char kVersionLicenceLines[] =
    "License GPL-3.0-or-later: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";
