// SPDX-License-Identifier: GPL-3.0-or-later
// Per-user folders of the running program: the private runtime folder that holds
// the instance lock and the hand-off socket, and the temporary folder for the
// files the program writes for a moment (help, previews, updater hand-off).
#pragma once

#include <QString>

// $XDG_RUNTIME_DIR when it is set and ours; otherwise the private temporary
// folder below; when that one is taken by another user, "brimzel-runtime" in
// the user's cache folder (said once on stderr). Empty only when none of them
// can be had. No trailing delimiter.
QString UserRuntimeFolder();

// The folder for temporary files, with a trailing '/': $TEMP when it names a
// folder of this user that nobody else may write (the user's own choice);
// otherwise a private folder "brimzel-<uid>" under the system's temporary
// folder, created mode 0700 and refused when another user owns it, then
// "brimzel-temp" in the user's cache folder; the program's own folder when
// none of them can be had. A shared $TEMP (/tmp, world-writable or sticky, or
// another user's) is never used: others could plant or replace files there.
QString GetTempFolder();

// Creates `path` with mode 0700 when missing and checks that it is a real
// folder (not a link) owned by this user and closed to others.
bool EnsurePrivateFolder(const QString &path);

// Whether `path` (after resolving links) is a folder owned by this user that
// neither its group nor others may write.
bool IsOwnClosedFolder(const QString &path);
