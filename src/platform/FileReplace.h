// SPDX-License-Identifier: GPL-3.0-or-later
// Replacing a program file by a new one so that, whatever fails, the old file
// stays intact and runnable: the new bytes go to a temporary name beside the
// target (moved there on the same filesystem, copied across filesystems), get
// the old file's permission bits and are renamed over the target, which the
// system does in one step.
#pragma once

#include <QString>

// Moves `source` onto `target`. On success `source` is gone and `target`
// holds its bytes with the permission bits `target` had (0755 when there was
// no target). On failure `target` is unchanged, `source` is left where it was
// whenever possible, and `error` (when given) says why.
//
// `heldFile`, when given, is a descriptor of `source` that the caller opened
// and checked: the file moved must be that very file (otherwise nothing
// changes and the call fails), and a copy across filesystems reads from it,
// so the bytes installed are the bytes the caller checked.
bool ReplaceFileAtomically(const QString &source, const QString &target, QString *error = nullptr,
                           int heldFile = -1);
