// SPDX-License-Identifier: GPL-3.0-or-later
// The options brimzel-cli shares with Brimzel's own command line (the shared
// parser, settings/CmdLine), as brimzel-cli checks them before anything runs:
// which names there are and what values they take. The parser itself ignores
// a value it cannot use; brimzel-cli refuses it instead.
#pragma once

#include <QString>
#include <QStringList>

// The option name as the shared parser reads it: no leading "/", up to the
// first "=", lower case.
QString SharedOptionName(const QString &argument);
// True when `name` (lower case, no slash) is one of the shared options.
bool IsSharedOptionName(const QString &name);
// Every shared option name, lower case, no slash.
QStringList SharedOptionNames();
// Throws ECliUsage when the value of `argument` (a known shared option, slash
// included) is one the option cannot take: "/jpegquality=500", "/output=".
void CheckSharedOption(const QString &argument);
