// SPDX-License-Identifier: GPL-3.0-or-later
// A leading "~" (alone or before "/") in a path the user types or passes
// means the home folder, as in a shell.
#pragma once

#include <QString>

// "~" -> the home folder, "~/x" -> home folder + "/x"; any other path
// (including "~user/x" and "a/~/b") is returned unchanged.
QString ExpandHome(const QString &path);
