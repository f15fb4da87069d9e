// brimzel-cli's GNU-style long options ("--width=1600", "--fit", "--jobs 2").
// Every option is one row of a table; the rows drive the parsing, --help, the
// manual page and the bash completion, so the four cannot disagree.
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

#include <QString>
#include <QStringList>

#include <span>
#include <vector>

class TProgramState;

// How brimzel-cli itself runs; set by the program rows.
struct TCliSettings {
    bool UseMainConfig = true;
    QString SaveConfig;       // write the settings there at the end
    int Jobs = 0;             // images at once; 0: one per core
    bool Quiet = false;       // errors only
    bool Verbose = false;     // one line per file written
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

struct TCliContext {
    TProgramState &State;
    TCliSettings &Cli;
};

using TOptionAction = void (*)(TCliContext &context, const QString &value);

struct TLongOption {
    const char *Name;    // without the leading "--"
    const char *Value;   // what the value is ("N", "FOLDER"); nullptr: none
    const char *Choices; // the values it takes, "|"-separated, for completion; may be nullptr
    TOptionPhase Phase;
    const char *Help;    // what it does; several sentences are fine, no line breaks
    TOptionAction Apply; // value is empty for options without one
    bool Hidden = false; // left out of --help, the manual and completion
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
    QStringList ParserArguments;     // for the shared parser, program path first
};

// Sorts the process arguments (program path first): long options are
// recognised, checked and taken out ("--" ends them); everything else goes to
// the shared parser. Throws ECliUsage for an unknown option, a missing or
// refused value.
TCliArguments ReadCliArguments(const QStringList &arguments);

// Applies the job options in order.
void ApplyJobOptions(TProgramState &state, TCliSettings &settings, const QList<TJobOptionUse> &options);

// Helpers for the rows' actions; they throw ECliUsage naming `option`.
int ReadWholeNumber(const QString &option, const QString &value, int minimum, int maximum);
// The index of `value` in `choices` ("a|b|c"), compared exactly.
int ReadChoice(const QString &option, const QString &value, const char *choices);
