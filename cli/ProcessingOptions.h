// brimzel-cli's long options for the processing options. Each one stands for
// a slash option of the shared command-line parser, so the program and the
// command line of Brimzel behave alike; they are applied before every other
// argument, so that "--recursive" reaches the folders and "--dry-run" the
// start option wherever they are written.
#pragma once

#include <QString>
#include <QStringList>

// When `argument` is one of the options, appends its slash form to
// `slashOptions` and returns true; `error` is set (and true returned) for a
// bad value. False for any other argument.
bool ReadProcessingOption(const QString &argument, QStringList &slashOptions, QString &error);

// The usage lines of these options.
extern const char kProcessingUsage[];
