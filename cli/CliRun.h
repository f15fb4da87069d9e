// What brimzel-cli does with its sorted-out arguments: the long options on
// top of the main configuration and of every /config, the shared parser for
// the rest, and the run that files named on the command line start.
#pragma once

#include "CliOptions.h"

class TCmdLineParser;
class TFrontEnd;
class TTerminalFrontEnd;

enum TExitCode {
    ecOk = 0,
    ecError = 1,        // an error was shown: a file could not be read or written, ...
    ecUsage = 2,        // the command line was wrong
    ecCancelled = 3,    // the run was cancelled or abandoned
    ecSkippedUnasked = 4, // files existed, "ask" had nobody to ask: they were skipped
};

// True when the parser's arguments name files or folders for the list:
// /file or /dir with a value, or an argument that names an existing file or
// folder and no option.
bool HasFileArguments(const QStringList &parserArguments);

// Applies everything after the main configuration has been loaded. When
// files are named, the list holds just those (the main configuration's list
// is dropped) and the job runs after the last argument unless --no-run was
// given, the command line holds /start, or an argument failed.
void RunCliCommandLine(TProgramState &state, TCmdLineParser &parser, TFrontEnd &frontEnd, TCliArguments &arguments);

// The exit status after everything has been done.
TExitCode ExitStatus(const TTerminalFrontEnd &frontEnd);
