// How brimzel-cli itself runs: what it loads and saves, how many images it
// works on at once and how much it prints.

#include "CliOptions.h"

namespace {

const TLongOption kProgramRows[] = {
    {"no-main-config", nullptr, nullptr, opProgram,
     "Start from the initial settings instead of Brimzel's main configuration.",
     [](TCliContext &c, const QString &) { c.Cli.UseMainConfig = false; }},
    {"save-config", "FILE", nullptr, opProgram, "Write the resulting settings to FILE at the end.",
     [](TCliContext &c, const QString &v) {
         if (v.isEmpty())
             throw ECliUsage{QStringLiteral("--save-config needs a file name")};
         c.Cli.SaveConfig = v;
     }},
    {"jobs", "N", nullptr, opProgram, "Images processed at once (default: one per processor core).",
     [](TCliContext &c, const QString &v) { c.Cli.Jobs = ReadWholeNumber(QStringLiteral("jobs"), v, 1, 1024); }},
    {"no-run", nullptr, nullptr, opProgram,
     "Files and folders on the command line are added to the list, but no run starts unless /start asks for one.",
     [](TCliContext &c, const QString &) { c.Cli.NoRun = true; }},
    {"quiet", nullptr, nullptr, opProgram, "Print errors only: no progress, no summary.",
     [](TCliContext &c, const QString &) {
         c.Cli.Quiet = true;
         c.Cli.Verbose = false;
     }},
    {"verbose", nullptr, nullptr, opProgram, "Print the path of every file written, one per line.",
     [](TCliContext &c, const QString &) {
         c.Cli.Verbose = true;
         c.Cli.Quiet = false;
     }},
    {"help", nullptr, nullptr, opProgram, "Show this help and exit.",
     [](TCliContext &c, const QString &) { c.Cli.Help = true; }},
    {"version", nullptr, nullptr, opProgram, "Show the version and exit.",
     [](TCliContext &c, const QString &) { c.Cli.Version = true; }},
    // The build makes the manual pages and the completion script from these.
    {"man-page", "PROGRAM", "brimzel-cli|Brimzel", opProgram, "Print a manual page in roff.",
     [](TCliContext &c, const QString &v) {
         const int which = ReadChoice(QStringLiteral("man-page"), v, "brimzel-cli|Brimzel");
         c.Cli.ManPage = which == 0 ? QStringLiteral("brimzel-cli") : QStringLiteral("Brimzel");
     },
     true},
    {"completion", "SHELL", "bash|zsh|fish", opProgram, "Print the completion script of a shell.",
     [](TCliContext &c, const QString &v) {
         ReadChoice(QStringLiteral("completion"), v, "bash|zsh|fish");
         c.Cli.Completion = v;
     },
     true},
};
BRIMZEL_CLI_OPTION_GROUP(90, "Program", kProgramRows);

} // namespace
