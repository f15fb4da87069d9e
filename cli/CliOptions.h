// SPDX-License-Identifier: GPL-3.0-or-later
// brimzel-cli's GNU-style long options ("--width=1600", "--fit", "--jobs 2").
// Every option is one row of a table; the rows drive the parsing, --help, the
// manual page and the completion scripts, so they cannot disagree.
//
// Adding an option: add a row to the table of its group (JobOptions.cpp for
// job settings, ProgramOptions.cpp for how brimzel-cli itself behaves), or put
// a new group in a new cli/*Options.cpp file and register it with
// BRIMZEL_CLI_OPTION_GROUP; every cli/*.cpp except main.cpp is built into
// the options library, so nothing else needs editing. Job rows change the
// program state exactly as the window's control would (through
// TProgramState); program rows change TCliSettings. A row's action throws
// ECliUsage for a value it refuses (exit status 2).
#pragma once

#include "batch/SizeMode.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <cstdint>
#include <span>
#include <vector>

class TProgramState;

// How brimzel-cli itself runs; set by the program rows.
struct TCliSettings {
    bool UseMainConfig = false; // start from Brimzel's main configuration, not the initial settings
    QString SaveConfig;       // write the settings there at the end
    int Jobs = 0;             // images at once; 0: one per core
    bool Quiet = false;       // errors only
    bool Verbose = false;     // the path of every file written on stdout
    bool Json = false;        // one report on stdout at the end
    bool NullSeparated = false; // lists (--files-from, "-") are NUL-separated
    bool NoRun = false;       // files on the command line do not start a run
    bool Help = false;
    bool Version = false;
    QString ManPage;          // hidden: print this program's manual page (roff)
    QString Completion;       // hidden: print the completion script of this shell
};

// A refused command line: the text says what was wrong.
struct ECliUsage {
    QString Text;
};

enum TOptionPhase {
    // brimzel-cli's own behaviour; read before anything is loaded.
    opProgram,
    // A job setting. Applied after the main configuration and again after
    // every /config, so a long option wins wherever it stands.
    opJob,
};

// What the command line does, in the order it is written: a shared
// (slash) option for the shared parser, a file or folder, or a list of them.
enum TStepKind {
    skShared,  // Text: the argument, leading slash included
    skOperand, // Text: a file or folder as written
    skList,    // Text: a file holding one path per line (or NUL-separated); "-": stdin
};

struct TCliStep {
    TStepKind Kind;
    QString Text;
    bool operator==(const TCliStep &) const = default;
};

struct TCliContext {
    TProgramState &State;
    TCliSettings &Cli;
    QList<TCliStep> *Steps = nullptr; // where a program row that acts in order puts its step
};

using TOptionAction = void (*)(TCliContext &context, const QString &value);

struct TLongOption {
    const char *Name;    // without the leading "--"
    const char *Value;   // what the value is ("N", "FOLDER"); nullptr: none. The completion
                         // scripts offer file names for FILE, PATH or PICTURE, folder names
                         // for FOLDER, and Choices one at a time after commas for "X,..."
    const char *Choices; // the values it takes, "|"-separated, for completion; may be nullptr
    TOptionPhase Phase;
    const char *Help;    // what it does; several sentences are fine, no line breaks
    TOptionAction Apply; // value is empty for options without one
    bool Hidden = false; // left out of --help, the manual and completion
    // The value may be left out ("--sharpen" or "--sharpen=80,0.6,3"); it is
    // then only taken after '=', never from the next argument.
    bool OptionalValue = false;
};

struct TOptionGroup {
    int Order;           // groups are listed by this, smallest first
    const char *Heading; // shown above the group in --help and the manual
    std::span<const TLongOption> Rows;
};

// The registered groups in their order.
std::vector<TOptionGroup> OptionGroups();
// The row named `name` (without "--"), or nullptr.
const TLongOption *FindLongOption(const QString &name);

struct TOptionRegistrar {
    explicit TOptionRegistrar(const TOptionGroup &group);
};
#define BRIMZEL_CLI_OPTION_GROUP(order, heading, rows) \
    static const TOptionRegistrar brimzelCliGroup_##order{TOptionGroup{order, heading, rows}}

// One job option as it stood on the command line.
struct TJobOptionUse {
    const TLongOption *Option;
    QString Value;
};

// brimzel-cli's arguments sorted out.
struct TCliArguments {
    TCliSettings Settings;
    QList<TJobOptionUse> JobOptions; // in command-line order
    QList<TCliStep> Steps;           // in command-line order
};

// Sorts the process arguments (program path first). An argument is an option
// only when it begins with "-" ("--width=800", "-w 800", "-qv") or with "/"
// and the name of a shared option ("/output=web"), unless it is an absolute
// path naming an existing file; "-" alone is a list read from stdin; after
// "--" every argument is a file or folder; anything else is a file or folder.
// Throws ECliUsage for an unknown option, a missing or refused value (shared
// options' values included), and for a command line that names nothing to
// work on.
TCliArguments ReadCliArguments(const QStringList &arguments);

// The short form of a long option ('o' for "output"), or 0.
char ShortOptionOf(const char *longName);

// The option nearest to a mistyped name (a few letters apart), for "Did you
// mean ...?"; empty when none is near. `names` are candidates as written.
QString NearestName(const QString &typed, const QStringList &names);

// Applies the job options in order.
void ApplyJobOptions(TProgramState &state, TCliSettings &settings, const QList<TJobOptionUse> &options);

// Helpers for the rows' actions; they throw ECliUsage naming `option`
// (without "--"; the shared options' checks pass "/name" whole).
int ReadWholeNumber(const QString &option, const QString &value, int minimum, int maximum);
// A percentage with one decimal at most ("12", "12.5" or "12,5") in tenths,
// from minimum to maximum tenths; `option` is shown with its dashes or slash.
std::int32_t ReadPercentTenths(const QString &option, const QString &value, std::int32_t minimum,
                               std::int32_t maximum);
// The index of `value` in `choices` ("a|b|c"), compared exactly.
int ReadChoice(const QString &option, const QString &value, const char *choices);
// `value`, refused when empty.
QString NeedValue(const QString &option, const QString &value);
// The number of a size mode (pixels, a percentage or megapixels), as
// ReadSizeValue takes it (SizeOptions.cpp).
double ReadSizeNumber(const QString &option, TSizeMode mode, const QString &value);

// A message of the run's language: the catalog text of `key` with `args`.
QString CliText(const char *key, const QVariantList &args = {});
