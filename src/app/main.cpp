// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ProgramStart.h"

// Passes the command line and the build's version to RunBrimzel, whose result becomes the exit
// code.
int main(int argc, char **argv)
{
    TProgramStartOptions options;
    options.Version = QStringLiteral(BRIMZEL_VERSION);
    return RunBrimzel(argc, argv, options);
}
