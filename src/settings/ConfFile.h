// SPDX-License-Identifier: GPL-3.0-or-later
// Configuration files: the key table that maps the program state to a file,
// loading (an overlay on the current state; only the image list is replaced)
// and saving, and where the main configuration lives.
#pragma once

#include <QString>

class QByteArray;
class TProgramState;
struct TPreferences;

enum TConfScope {
    csPartial, // a configuration opened, saved or named on the command line
    csFull,    // the main configuration, with the preferences and window
};

// Reads `sConf` into `state`. A file that cannot be read or parsed throws
// before anything changes. The language code read by a full load is stored
// as it is; applying it (and falling back to "en") is the window's job.
void LoadConf(TProgramState &state, const QString &sConf, TConfScope scope);
// The same from the bytes of a file.
void LoadConfBytes(TProgramState &state, const QByteArray &bytes, TConfScope scope);
// What loading the main configuration at start-up did.
struct TMainConfLoad {
    bool Loaded = false; // read and applied
    bool Failed = false; // present but unreadable: the state kept its defaults
    QString Error;       // the reader's message
    QString KeptAs;      // where the unreadable file was moved (empty if it could not be)
    QString Message;     // the text to show the user when Failed
};
// The main configuration at start-up: a missing file is no error; a file that
// cannot be read or parsed leaves the state as it was and is renamed beside
// itself ("configuration.xml.bad", numbered when taken), so the program starts
// with defaults and the settings it saves later do not silently replace it.
TMainConfLoad LoadMainConf(TProgramState &state, const QString &path);

// Hands the preferences' pixel limit to the image readers (process-wide).
void ApplyImageLimits(const TPreferences &preferences);

// Writes `state` to `path`, creating its folder. Throws EBrimzel with
// msg_CannotEraseFile or msg_CannotSaveConf; the old file then stays as it was.
void SaveConf(const TProgramState &state, const QString &path, TConfScope scope);

enum TLocateMode {
    lmSettle,   // the program that saves it: a stranded file is moved
    lmReadOnly, // a reader that changes nothing: a stranded file is read in place
};

// The main configuration's path: "configuration.xml" in `programFolder` when
// that folder is writable, else in `userFolder` (a file left in the program
// folder is moved there). A writable program folder still defers to a file
// already in the user folder when it has none of its own.
QString LocateMainConfig(const QString &programFolder, const QString &userFolder, TLocateMode mode = lmSettle);
// The per-user folder: $XDG_CONFIG_HOME/Brimzel.
QString UserConfigFolder();
