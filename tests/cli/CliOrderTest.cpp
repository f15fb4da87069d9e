// SPDX-License-Identifier: GPL-3.0-or-later
// The order rule that --help states between long options, slash options and
// /config files, checked on the settings a command line leaves.

#include "CliHelp.h"
#include "CliOptions.h"
#include "CliRun.h"

#include "../settings/SettingsTestUtil.h"

#include "settings/CmdLine.h"
#include "settings/ConfFile.h"
#include "settings/ProgramState.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Saves a settings file whose output folder is c, then runs argument lists that set the folder in
// different ways and checks which setting is left. The table fits one rule: long options take
// effect after the last config file but before the slash options that follow it. The last part
// holds the help text to the same rule.
TEST(CliOrderTest, WhatHelpSaysIsWhatHappens)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString previous = QDir::currentPath();
    // The cases name job.xml by a relative path, so the current folder must be the one it is saved
    // in.
    QDir::setCurrent(dir.path());
    TProgramState prepared;
    prepared.SetOutputFolder(dir.filePath(QStringLiteral("c")));
    SaveConf(prepared, dir.filePath(QStringLiteral("job.xml")), csPartial);

    struct Case {
        QStringList arguments;
        const char *folder; // where the outputs go
    };
    const Case cases[] = {
        {{"--output=a", "/output=b"}, "b"},
        {{"/output=b", "--output=a"}, "b"},
        {{"/output=b", "/config=job.xml", "--output=a"}, "a"},
        {{"--output=a", "/config=job.xml"}, "a"},
        {{"/config=job.xml", "/output=b", "--output=a"}, "b"},
        {{"/config=job.xml"}, "c"},
        {{"--output=a", "--output=d"}, "d"},
        {{"/output=b", "/output=e"}, "e"},
        {{"--output=a", "/output=b", "--config=job.xml"}, "a"},
        {{"/output=b", "--config=job.xml"}, "c"},
        {{"--config=job.xml", "/output=b"}, "b"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        TProgramState state;
        TRecordingFrontEnd frontEnd;
        TCmdLineParser parser(state, frontEnd);
        TCliArguments parsed = ReadCliArguments(QStringList{QStringLiteral("brimzel-cli")} + c.arguments);
        RunCliCommandLine(state, parser, frontEnd, parsed);
        EXPECT_EQ(QDir(state.Job().OutputFolder).dirName(), QLatin1String(c.folder));
    }
    // Restored before dir goes out of scope and removes the folder that is still current.
    QDir::setCurrent(previous);

    // simplified() turns line breaks and runs of spaces into single spaces, so the wrapping of the
    // help cannot hide the sentence.
    const QString help = CliHelpText().simplified();
    EXPECT_TRUE(help.contains(QStringLiteral("So --output=a /output=b and /output=b --output=a both write into b, and "
                                             "/output=b /config=job.xml --output=a writes into a.")))
        << help.toStdString();
    // Position does matter: /output=b before --config=job.xml leaves c, after it b.
    EXPECT_FALSE(help.contains(QStringLiteral("wherever they stand.")));
}
