// SPDX-License-Identifier: GPL-3.0-or-later
// How brimzel-cli itself runs: what it loads and saves, where its list of
// files comes from, how many images it works on at once and what it prints.

#include "CliOptions.h"

namespace {

// A value for the shared parser's "config" option that reads back as `path`
// whatever it holds.
QString QuotedValue(const QString &path)
{
    // The quotes inside the path are doubled first and the outer pair is added afterwards, so the
    // outer ones stay single: a"b becomes "a""b". The replacement works on a temporary copy
    // because replace() changes its string in place.
    return QLatin1Char('"') + QString(path).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

// Handlers either set a field of c.Cli or, for --config and --files-from, queue a step. The fields
// are plainly assigned, so when an option is given twice the handler called last decides.
const TLongOption kProgramRows[] = {
    {"main-config", nullptr, nullptr, opProgram,
     "Start from Brimzel's main configuration (the settings the window saved) instead of the initial settings.",
     [](TCliContext &c, const QString &) { c.Cli.UseMainConfig = true; }},
    {"no-main-config", nullptr, nullptr, opProgram,
     "Start from the initial settings (the default; cancels an earlier --main-config).",
     [](TCliContext &c, const QString &) { c.Cli.UseMainConfig = false; }},
    {"config", "FILE", nullptr, opProgram,
     "Load a prepared configuration file where the option stands, as /config=FILE does; a missing file is an error.",
     [](TCliContext &c, const QString &v) {
         // Called only for its check. It comes before the test of Steps, so a missing FILE is
         // refused even when there is no step list to fill.
         NeedValue(QStringLiteral("config"), v);
         // Steps may be null, and then the option has no effect beyond the check. Otherwise the
         // file is queued rather than loaded here, which keeps its place among the other steps: my
         // set.ini is stored as /config="my set.ini".
         if (c.Steps)
             c.Steps->append({skShared, QStringLiteral("/config=") + QuotedValue(v)});
     }},
    {"save-config", "FILE", nullptr, opProgram, "Write the resulting settings to FILE at the end.",
     [](TCliContext &c, const QString &v) { c.Cli.SaveConfig = NeedValue(QStringLiteral("save-config"), v); }},
    {"files-from", "FILE", nullptr, opProgram,
     "Add the files and folders listed in FILE, one per line (\"-\": the standard input), where the option stands; "
     "the list's lines are never options.",
     [](TCliContext &c, const QString &v) {
         NeedValue(QStringLiteral("files-from"), v);
         // The name is stored as given, "-" included, and without quotes, since unlike --config it
         // does not become the text of a slash option. The list is not opened here.
         if (c.Steps)
             c.Steps->append({skList, v});
     }},
    {"null", nullptr, nullptr, opProgram,
     "The lists of --files-from and \"-\" are separated by NUL characters (find -print0) instead of line breaks.",
     [](TCliContext &c, const QString &) { c.Cli.NullSeparated = true; }},
    {"jobs", "N", nullptr, opProgram, "Images processed at once (default: one per processor this process may use).",
     [](TCliContext &c, const QString &v) { c.Cli.Jobs = ReadWholeNumber(QStringLiteral("jobs"), v, 1, 1024); }},
    {"no-run", nullptr, nullptr, opProgram,
     "Files and folders on the command line are added to the list, but no run starts unless /start asks for one.",
     [](TCliContext &c, const QString &) { c.Cli.NoRun = true; }},
    {"quiet", nullptr, nullptr, opProgram, "Print errors only: no progress, no summary.",
     [](TCliContext &c, const QString &) {
         // Quiet and Verbose are never left on together by these two handlers: each one clears the
         // other's flag. Json is left as it is.
         c.Cli.Quiet = true;
         c.Cli.Verbose = false;
     }},
    {"verbose", nullptr, nullptr, opProgram,
     "Print the path of every file written on the standard output, one per line, and nothing else there.",
     [](TCliContext &c, const QString &) {
         // After --quiet and then --verbose, Verbose is true and Quiet false; in the opposite
         // order it is the other way round.
         c.Cli.Verbose = true;
         c.Cli.Quiet = false;
     }},
    {"json", nullptr, nullptr, opProgram,
     "At the end, write one JSON report on the standard output: for every file read, each output with its path, "
     "status (written, skipped, failed), reason, size in bytes and in pixels; and the totals. It takes the place of "
     "--verbose's lines.",
     [](TCliContext &c, const QString &) { c.Cli.Json = true; }},
    {"help", nullptr, nullptr, opProgram, "Show this help and exit.",
     [](TCliContext &c, const QString &) { c.Cli.Help = true; }},
    {"version", nullptr, nullptr, opProgram, "Show the version and exit.",
     [](TCliContext &c, const QString &) { c.Cli.Version = true; }},
    // The build makes the manual pages and the completion scripts from these.
    {"man-page", "PROGRAM", "brimzel-cli|brimzel", opProgram, "Print a manual page in roff.",
     [](TCliContext &c, const QString &v) {
         // ReadChoice returns the position in the list, 0 for brimzel-cli and 1 for brimzel, so
         // the test below depends on the order of the names. The row's own list must stay the same
         // as this one.
         const int which = ReadChoice(QStringLiteral("man-page"), v, "brimzel-cli|brimzel");
         c.Cli.ManPage = which == 0 ? QStringLiteral("brimzel-cli") : QStringLiteral("brimzel");
     },
     true},
    {"completion", "SHELL", "bash|zsh|fish", opProgram, "Print the completion script of a shell.",
     [](TCliContext &c, const QString &v) {
         // The position is dropped, as the shell's name itself is stored; the call is there to
         // refuse other names.
         ReadChoice(QStringLiteral("completion"), v, "bash|zsh|fish");
         c.Cli.Completion = v;
     },
     true},
};
// The table is local to this file, so this line is what makes its rows reachable from outside.
BRIMZEL_CLI_OPTION_GROUP(90, "Program", kProgramRows);

} // namespace
