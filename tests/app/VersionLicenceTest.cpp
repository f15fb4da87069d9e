// SPDX-License-Identifier: GPL-3.0-or-later
// --version of the three programs: the name and version, then the licence,
// answered on the terminal without a display.
#include "common/Licence.h"
#include "platform/ProgramVersion.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Starts each program as a child process with --version and compares its exit code, standard
// output and standard error with the expected text. A row pairs the name expected on the first
// line with the executable to start, and the suite at the end runs the one test body for each row.
// The child gets a changed copy of the environment, so the test process keeps its own.
struct VersionRow {
    const char *name;
    const char *program;
    friend void PrintTo(const VersionRow &row, std::ostream *os) { *os << row.name; }
};

class VersionLicence : public ::testing::TestWithParam<VersionRow> {};

TEST_P(VersionLicence, NameVersionThenTheLicence)
{
    const VersionRow &row = GetParam();
    QTemporaryDir runtime;
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    // An inherited display or QT_QPA_PLATFORM=offscreen would let a program that needs a window
    // system pass here.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    process.setProcessEnvironment(env);
    process.start(QString::fromLocal8Bit(row.program), {QStringLiteral("--version")});
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_EQ(QString::fromLocal8Bit(process.readAllStandardOutput()),
              QString::fromLatin1(row.name) + QLatin1Char(' ') + ReadFileVersion() + QLatin1Char('\n')
                  + QLatin1String(kVersionLicenceLines));
    EXPECT_EQ(QString::fromLocal8Bit(process.readAllStandardError()), QString());
}

INSTANTIATE_TEST_SUITE_P(Programs, VersionLicence,
                         ::testing::Values(VersionRow{"Brimzel", BRIMZEL_PROGRAM},
                                           VersionRow{"brimzel-cli", BRIMZEL_CLI_PROGRAM},
                                           VersionRow{"freshen", FRESHEN_PROGRAM}),
                         [](const auto &info) {
                             std::string name = info.param.name;
                             // googletest allows only letters, digits and underscores in these
                             // names, so brimzel-cli becomes brimzelcli.
                             std::erase(name, '-');
                             return name;
                         });

} // namespace
