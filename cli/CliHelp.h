// The help of brimzel-cli and Brimzel as one document, written out three ways:
// the --help text, the manual pages (roff) and the bash completion script.
// The build makes the manual pages and the completion script by running
// brimzel-cli, so they always describe the options this build has.
#pragma once

#include <QString>

enum THelpProgram { hpCli, hpWindow }; // brimzel-cli, Brimzel

// What `brimzel-cli --help` prints.
QString CliHelpText();
// The manual page of the program, in roff (man(7)).
QString ManPage(THelpProgram program, const QString &version);
// A bash completion script for brimzel-cli's options and their values.
QString BashCompletionScript();
