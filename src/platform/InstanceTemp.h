// SPDX-License-Identifier: GPL-3.0-or-later
// The temporary folder of one running instance: a folder of its own inside the
// user's temporary folder, so that two running copies of the program never
// share, replace or remove each other's files (the help, the editor's
// preview). The folder is locked for as long as its owner lives and removed
// when the owner ends; a folder whose owner ended without removing it (a
// crash) is removed when the next instance makes its own.
#pragma once

#include <QString>

class TInstanceTempFolder {
public:
    // Makes "brimzel-run-XXXXXX" in `parent` (a folder of this user, with or
    // without a trailing '/'), after removing the folders there that no
    // running instance holds.
    explicit TInstanceTempFolder(const QString &parent);
    // Removes the folder with everything in it.
    ~TInstanceTempFolder();
    TInstanceTempFolder(const TInstanceTempFolder &) = delete;
    TInstanceTempFolder &operator=(const TInstanceTempFolder &) = delete;

    // With a trailing '/'; empty when the folder could not be made.
    QString Path() const { return FPath; }
    // The folder it was made in, as given.
    QString Parent() const { return FParent; }
    // Whether the folder is still there (nobody removed it from outside).
    bool Exists() const;

    // Removes the instance folders in `parent` that no running instance
    // holds; returns how many went. Links and other users' folders stay.
    static int RemoveAbandoned(const QString &parent);

private:
    QString FParent;
    QString FPath;
    int FFd = -1; // the folder itself, locked
};

// The folder of this process inside GetTempFolder(), made on the first call
// (again when the temporary folder changed or the folder was removed) and
// removed at the program's end (the application object going away, or the
// process's exit). GetTempFolder() itself when no folder can be made.
QString InstanceTempFolder();
