// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own version, four parts "major.minor.release.build". It is
// compiled in from the build's project version, the one place it is set, so
// the resizer, its updater and the About box always agree.
#pragma once

#include <QString>

// The running program's version text, such as "1.0.4.281".
QString ReadFileVersion();

// Display form: the text before the last ".", a space, `buildWord`, a space
// and the text after it ("1.0.4.281" -> "1.0.4 Build: 281"). A text without
// "." gives " Build: " followed by the whole text.
QString FormatVersionBuild(const QString &version, const QString &buildWord = QStringLiteral("Build:"));
