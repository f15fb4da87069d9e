// SPDX-License-Identifier: GPL-3.0-or-later
// The program's entry: one running instance per user. A later start hands
// its command line (and the folder it was started in) to the running
// instance, which comes to the front, and exits without a window.
#pragma once

#include <QString>

struct TProgramStartOptions {
    // The folder of the instance lock and the hand-off socket; empty: the
    // user's runtime folder.
    QString RuntimeFolder;
    QString Version;
};

int RunBrimzel(int argc, char **argv, const TProgramStartOptions &options);

// The application's name and version, and the launcher's id as the desktop
// file name; no display name, so window captions stay exactly as the program
// sets them.
void SetApplicationIdentity(const QString &version);
