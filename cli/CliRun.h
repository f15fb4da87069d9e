// SPDX-License-Identifier: GPL-3.0-or-later
// What brimzel-cli does with its sorted-out arguments: the long options on
// top of the starting settings and of every /config, the steps of the command
// line in order (shared options through the shared parser, files, folders and
// lists checked and added), and the run that files named on the command line
// start.
#pragma once

#include "CliOptions.h"

class TCmdLineParser;
class TFrontEnd;
class TTerminalFrontEnd;

enum TExitCode {
    ecOk = 0,
    ecError = 1,        // an error was shown: an input could not be read, an image not written, ...
    ecUsage = 2,        // the command line was wrong
    ecCancelled = 3,    // the run was cancelled or abandoned
    ecSkippedUnasked = 4, // files existed, "ask" had nobody to ask: they were skipped
};

// True when the steps name files or folders for the list: an operand, a list,
// or /file or /dir with a value.
bool NamesFiles(const QList<TCliStep> &steps);
// True when the command line gives brimzel-cli something to work on: files,
// folders or lists, a configuration (/config, --config), /start with the
// main configuration's list, or --save-config. Without any, brimzel-cli refuses the command line.
bool NamesWork(const TCliArguments &arguments);
// True when a step reads the standard input, which then cannot answer
// questions.
bool ReadsStdin(const QList<TCliStep> &steps);

// Applies everything after the starting settings have been loaded. When
// files are named, the list holds just those (the list the starting settings
// held is dropped) and the job runs after the last argument unless --no-run
// was given, the command line holds /start, or an argument failed. A file or
// folder that cannot be added (missing, unreadable, an empty folder, a
// refused extension) is an error: every such argument is named, and nothing
// runs.
void RunCliCommandLine(TProgramState &state, TCmdLineParser &parser, TFrontEnd &frontEnd, TCliArguments &arguments);

// The exit status after everything has been done.
TExitCode ExitStatus(const TTerminalFrontEnd &frontEnd);
