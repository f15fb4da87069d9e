// SPDX-License-Identifier: GPL-3.0-or-later
// One running instance per user: an advisory lock on a file in the user's
// runtime folder, held for the life of the object. The kernel drops the lock
// when the process ends, so a crashed instance never blocks the next start.
#pragma once

#include <QString>

class TInstanceLock {
public:
    // `name` is the product name; the lock file is "<runtime folder>/<name>.lock".
    explicit TInstanceLock(const QString &name, const QString &folder = QString());
    ~TInstanceLock();
    TInstanceLock(const TInstanceLock &) = delete;
    TInstanceLock &operator=(const TInstanceLock &) = delete;

    // True when this process now holds the lock (first instance); false when
    // another process holds it or the lock file cannot be opened (a later
    // instance, as when access to the lock is denied).
    bool TryAcquire();
    bool IsHeld() const { return FFd >= 0 && FHeld; }
    // Is the lock held by some process (this one included)?
    static bool IsLockHeld(const QString &name, const QString &folder = QString());

    QString Folder() const { return FFolder; }
    QString LockPath() const;

private:
    QString FName;
    QString FFolder;
    int FFd = -1;
    bool FHeld = false;
};
