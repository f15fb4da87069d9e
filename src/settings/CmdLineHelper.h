// SPDX-License-Identifier: GPL-3.0-or-later
// Splitting a command-line text into arguments. A command line is one string,
// program path first, as a second start hands it over; quotes group spaces and
// backslashes escape quotes. BuildCommandLine goes the other way for argument
// arrays, so every source of arguments goes through the same parser.
#pragma once

#include <QString>
#include <QStringList>

// Reads the argument that starts at or after `pos` into `token` and moves
// `pos` past it. False when only blanks (codes up to 32) are left.
bool NextCommandLineToken(const QString &text, qsizetype &pos, QString &token);
// Number of arguments after the program path.
int CommandLineParamCount(const QString &text);
// Argument `index` (1 = first after the program path); empty when absent.
QString CommandLineParamStr(int index, const QString &text);
// Every argument, program path first.
QStringList SplitCommandLine(const QString &text);
// One command-line text that SplitCommandLine reads back as `arguments`.
QString BuildCommandLine(const QStringList &arguments);
