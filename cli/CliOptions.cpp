/*
 * Splits the command line into long options, found in a registry that TOptionRegistrar objects
 * fill, and other arguments that are passed on in their order. ReadCliArguments() applies program
 * options at once but only tries job options on throwaway objects and queues them;
 * ApplyJobOptions() replays that queue on the real state. Registration must be finished before
 * parsing, because the queue holds pointers into the registry.
 */
#include "CliOptions.h"

#include "settings/ProgramState.h"

#include <algorithm>

namespace {

std::vector<TOptionGroup> &Registry()
{
    // Built on the first call, so a registrar constructed during static initialisation finds it
    // ready whatever the order of the files.
    static std::vector<TOptionGroup> groups;
    return groups;
}

QString Dashed(const QString &name) { return QStringLiteral("--") + name; }

} // namespace

TOptionRegistrar::TOptionRegistrar(const TOptionGroup &group)
{
    Registry().push_back(group);
}

std::vector<TOptionGroup> OptionGroups()
{
    // Sorts a copy, leaving the registry alone; groups with equal Order keep their order of
    // registration.
    std::vector<TOptionGroup> groups = Registry();
    std::stable_sort(groups.begin(), groups.end(),
                     [](const TOptionGroup &a, const TOptionGroup &b) { return a.Order < b.Order; });
    return groups;
}

const TLongOption *FindLongOption(const QString &name)
{
    // Searches the registry itself, because a pointer into the copy from OptionGroups() would
    // dangle. Names match exactly, case included, and the first match wins.
    for (const TOptionGroup &group : Registry()) {
        for (const TLongOption &row : group.Rows) {
            if (name == QLatin1String(row.Name))
                return &row;
        }
    }
    return nullptr;
}

int ReadWholeNumber(const QString &option, const QString &value, int minimum, int maximum)
{
    bool ok = false;
    const int number = value.toInt(&ok);
    // Both limits are allowed values, and empty text or trailing letters fail the conversion.
    if (!ok || number < minimum || number > maximum)
        throw ECliUsage{QStringLiteral("%1 takes a whole number from %2 to %3, not \"%4\"")
                            .arg(Dashed(option)).arg(minimum).arg(maximum).arg(value)};
    return number;
}

int ReadChoice(const QString &option, const QString &value, const char *choices)
{
    const QStringList list = QString::fromLatin1(choices).split(QLatin1Char('|'));
    const qsizetype index = list.indexOf(value);
    if (index < 0)
        throw ECliUsage{QStringLiteral("%1 takes one of %2, not \"%3\"")
                            .arg(Dashed(option), list.join(QStringLiteral(", ")), value)};
    return int(index);
}

TCliArguments ReadCliArguments(const QStringList &arguments)
{
    TCliArguments result;
    // value(0) gives an empty string for an empty list, so the program name's place is always
    // filled.
    result.ParserArguments.append(arguments.value(0));
    // Job options are checked on a scratch state, so a refused value stops
    // the program before anything is loaded or written.
    TProgramState scratch;
    TCliSettings scratchSettings;
    TCliContext check{scratch, scratchSettings};
    TCliContext program{scratch, result.Settings};

    bool optionsEnded = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (optionsEnded || !argument.startsWith(QLatin1String("--"))) {
            result.ParserArguments.append(argument);
            continue;
        }
        if (argument == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        const qsizetype equals = argument.indexOf(QLatin1Char('='));
        // For --width=1600 the "=" is at 7, so the name is the 5 characters from 2 and the value
        // starts at 8.
        const QString name = argument.mid(2, equals < 0 ? -1 : equals - 2);
        const TLongOption *option = FindLongOption(name);
        if (!option)
            throw ECliUsage{QStringLiteral("unknown option %1").arg(Dashed(name))};
        QString value;
        if (option->Value) {
            if (equals >= 0) {
                value = argument.mid(equals + 1);
            } else if (i + 1 < arguments.size()) {
                // The next argument is taken whatever it looks like, even when it begins with
                // "--".
                value = arguments.at(++i); // "--width 1600"
            } else {
                throw ECliUsage{QStringLiteral("%1 needs a value (%2)").arg(Dashed(name), QLatin1String(option->Value))};
            }
        } else if (equals >= 0) {
            throw ECliUsage{QStringLiteral("%1 takes no value").arg(Dashed(name))};
        }
        if (option->Phase == opProgram) {
            option->Apply(program, value);
        } else {
            option->Apply(check, value);
            // The scratch result is dropped; just the option and its text are kept for later.
            result.JobOptions.append({option, value});
        }
    }
    return result;
}

void ApplyJobOptions(TProgramState &state, TCliSettings &settings, const QList<TJobOptionUse> &options)
{
    TCliContext context{state, settings};
    // Uses run in command-line order, so a repeated option is applied last with its last value.
    for (const TJobOptionUse &use : options)
        use.Option->Apply(context, use.Value);
}
