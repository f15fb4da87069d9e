// SPDX-License-Identifier: GPL-3.0-or-later
// The help of brimzel-cli and Brimzel as one document, written out several
// ways: the --help text, the manual pages (roff) and the bash, zsh and fish
// completion scripts.
// The build makes the manual pages and the completion scripts by running
// brimzel-cli, so they always describe the options this build has.
#pragma once

#include <QString>

enum THelpProgram { hpCli, hpWindow }; // brimzel-cli, Brimzel

// What `brimzel-cli --help` prints.
QString CliHelpText();
// The manual page of the program, in roff (man(7)), dated `date` (the
// release's, YYYY-MM-DD).
QString ManPage(THelpProgram program, const QString &version, const QString &date);
enum TShell { shBash, shZsh, shFish };
// A completion script for brimzel-cli's options and their values.
QString CompletionScript(TShell shell);
