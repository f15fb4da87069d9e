// SPDX-License-Identifier: GPL-3.0-or-later
// Files that one program writes for another in the temporary folder (the
// updater, its hand-off file and release notes). They go to a folder that
// only this user can change and are always created anew, so no other user can
// plant a file or a link under their names.
#pragma once

#include <QByteArray>
#include <QString>

// The folder for the updater's files, with a trailing '/': GetTempFolder()
// when that folder is this user's and closed to writing by others, otherwise
// the private per-user folder under the system's temporary folder. Empty when
// neither can be had.
QString UpdaterTempFolder();

// Removes whatever `path` names (a link is removed, not followed) and creates
// a new file there with `mode`, holding `bytes`. Returns false with `error`
// set when the file cannot be created or written.
bool WriteNewFile(const QString &path, const QByteArray &bytes, int mode, QString *error = nullptr);
