// SPDX-License-Identifier: GPL-3.0-or-later
#include "CliOptions.h"

#include "SharedOptions.h"

#include "i18n/LangConsts.h"
#include "i18n/TextFormat.h"
#include "settings/ProgramState.h"
#include "watermark/WatermarkScale.h"

#include <QFileInfo>

#include <algorithm>

namespace {

// Function-local static, so it is built on first use: registrars in other source files run their
// constructors before main in no fixed order, and a plain global vector might not exist yet.
std::vector<TOptionGroup> &Registry()
{
    static std::vector<TOptionGroup> groups;
    return groups;
}

// The option as the user reads it in a message: a bare row name gets its
// "--"; "/name" and "-x" stay as they are.
QString Shown(const QString &option)
{
    if (option.startsWith(QLatin1Char('/')) || option.startsWith(QLatin1Char('-')))
        return option;
    return QStringLiteral("--") + option;
}

// The short forms, one letter each. -h is the height (as the width is -w),
// so help is --help or -?.
struct TShortOption {
    char Letter;
    const char *Long;
};
const TShortOption kShortOptions[] = {
    {'o', "output"}, {'w', "width"},   {'h', "height"}, {'f', "format"}, {'j', "jobs"},
    {'q', "quiet"},  {'v', "verbose"}, {'0', "null"},   {'?', "help"},
};

// Goes through the long name, so "-w" and "--width" end at the same row. Gives nullptr for an
// unknown letter, and also when no registered group has the long name.
const TLongOption *FindShortOption(QChar letter)
{
    for (const TShortOption &option : kShortOptions) {
        if (letter == QLatin1Char(option.Letter))
            return FindLongOption(QLatin1String(option.Long));
    }
    return nullptr;
}

// Counts the insertions, deletions and substitutions that turn a into b, keeping a single row:
// after round i, row[j] is the distance between the first i letters of a and the first j of b.
// Swapped neighbours cost two, so "widht" is 2 away from "width".
int EditDistance(const QString &a, const QString &b)
{
    std::vector<int> row(std::size_t(b.size()) + 1);
    for (std::size_t j = 0; j < row.size(); ++j)
        row[j] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        // Keeps the previous round's value for j - 1, which row[j - 1] no longer holds once it has
        // been overwritten.
        int diagonal = row[0];
        row[0] = int(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int above = row[std::size_t(j)];
            row[std::size_t(j)] = std::min({above + 1, row[std::size_t(j - 1)] + 1,
                                            diagonal + (a.at(i - 1) == b.at(j - 1) ? 0 : 1)});
            diagonal = above;
        }
    }
    return row.back();
}

// Strips the leading dashes and slashes and lowers the case, so that "--Width", "/width" and
// "width" compare as equal.
QString Bare(const QString &name)
{
    qsizetype start = 0;
    while (start < name.size() && (name.at(start) == u'-' || name.at(start) == u'/'))
        ++start;
    return name.mid(start).toLower();
}

// Hidden rows are left out so that a "did you mean" hint never suggests them, although
// FindLongOption still accepts them.
QStringList VisibleLongNames()
{
    QStringList names;
    for (const TOptionGroup &group : Registry()) {
        for (const TLongOption &row : group.Rows) {
            if (!row.Hidden)
                names.append(QStringLiteral("--") + QLatin1String(row.Name));
        }
    }
    return names;
}

QStringList SlashNames()
{
    QStringList names;
    for (const QString &name : SharedOptionNames())
        names.append(QLatin1Char('/') + name);
    return names;
}

// Builds the error for the caller to throw. With an empty candidate list, as for short letters,
// there is no hint line.
ECliUsage UnknownOption(const QString &shown, const QStringList &candidates)
{
    QString text = CliText("msg_CliUnknownOption", {shown});
    const QString near = NearestName(shown, candidates);
    if (!near.isEmpty())
        text += QLatin1Char('\n') + CliText("msg_CliDidYouMean", {near});
    return ECliUsage{text};
}

// "/name" or "/name=..." where the name is a word (no further slash): a
// mistyped shared option rather than a path. Paths that merely begin with
// "/" ("/photos", "/home/ann/a.jpg") are files or folders.
bool LooksLikeSlashOption(const QString &argument, const QString &name)
{
    if (name.isEmpty())
        return false;
    for (QChar c : name) {
        if (!(c >= u'a' && c <= u'z'))
            return false;
    }
    // With "=" a word of small letters is enough, even if it resembles no option; without "=" it
    // must be close to a known name, so that "/photos" can stay a path.
    return argument.contains(QLatin1Char('=')) || !NearestName(name, SlashNames()).isEmpty();
}

} // namespace

TOptionRegistrar::TOptionRegistrar(const TOptionGroup &group)
{
    // Copies the group but not its rows: the span keeps pointing into the caller's table, which
    // must outlive every lookup.
    Registry().push_back(group);
}

std::vector<TOptionGroup> OptionGroups()
{
    std::vector<TOptionGroup> groups = Registry();
    // Sorts a copy; groups with the same Order stay in the order they were registered.
    std::stable_sort(groups.begin(), groups.end(),
                     [](const TOptionGroup &a, const TOptionGroup &b) { return a.Order < b.Order; });
    return groups;
}

// Matches exactly, case included. The pointer leads into the row table, not into the registry's
// vector, so parsed arguments can keep it.
const TLongOption *FindLongOption(const QString &name)
{
    for (const TOptionGroup &group : Registry()) {
        for (const TLongOption &row : group.Rows) {
            if (name == QLatin1String(row.Name))
                return &row;
        }
    }
    return nullptr;
}

char ShortOptionOf(const char *longName)
{
    for (const TShortOption &option : kShortOptions) {
        if (qstrcmp(option.Long, longName) == 0)
            return option.Letter;
    }
    return 0;
}

// Prefers the smallest edit distance within the limit and falls back to a prefix that fits one
// name only. "form" may be one letter off and "format" is two away, so only the prefix rule finds
// it.
QString NearestName(const QString &typed, const QStringList &names)
{
    const QString bare = Bare(typed);
    if (bare.isEmpty())
        return {};
    // A few letters off for a word of some length, one for a short word.
    const int allowed = bare.size() <= 4 ? 1 : 2;
    QString best;
    // Starting one above the limit lets the strict comparison below do two jobs: it refuses names
    // too far off and keeps the first of several equally near ones.
    int bestDistance = allowed + 1;
    QStringList prefixed;
    for (const QString &name : names) {
        const QString candidate = Bare(name);
        const int distance = EditDistance(bare, candidate);
        if (distance < bestDistance) {
            best = name;
            bestDistance = distance;
        }
        if (bare.size() >= 3 && candidate.startsWith(bare))
            prefixed.append(name);
    }
    if (best.isEmpty() && prefixed.size() == 1)
        return prefixed.first(); // "--form" -> "--format"
    return best;
}

QString CliText(const char *key, const QVariantList &args)
{
    return FormatText(LangConsts::Text(QLatin1String(key)), args);
}

int ReadWholeNumber(const QString &option, const QString &value, int minimum, int maximum)
{
    bool ok = false;
    // A number too large for int also leaves ok false, so it gets the same message as one outside
    // the range.
    const int number = value.toInt(&ok);
    // Digits only (a leading minus aside): no "+", no blanks.
    if (!ok || number < minimum || number > maximum || value.startsWith(QLatin1Char('+'))
        || value.trimmed() != value)
        throw ECliUsage{CliText("msg_CliWholeNumber", {Shown(option), minimum, maximum, value})};
    return number;
}

std::int32_t ReadPercentTenths(const QString &option, const QString &value, std::int32_t minimum,
                               std::int32_t maximum)
{
    std::int32_t tenths = -1;
    if (!ParseTenthsOfPercent(value, tenths) || tenths < minimum || tenths > maximum) {
        // Turns tenths back into what the user would type: 120 becomes "12" and 125 becomes
        // "12.5".
        auto shown = [](std::int32_t t) {
            return t % 10 == 0 ? QString::number(t / 10) : QString::number(t / 10.0, 'f', 1);
        };
        throw ECliUsage{CliText("msg_CliPercent", {Shown(option), shown(minimum), shown(maximum), value})};
    }
    return tenths;
}

// The result is a position, "b" in "a|b|c" giving 1, so reordering the choices changes what
// callers receive.
int ReadChoice(const QString &option, const QString &value, const char *choices)
{
    const QStringList list = QString::fromLatin1(choices).split(QLatin1Char('|'));
    const qsizetype index = list.indexOf(value);
    if (index < 0)
        throw ECliUsage{CliText("msg_CliChoice", {Shown(option), list.join(QStringLiteral(", ")), value})};
    return int(index);
}

QString NeedValue(const QString &option, const QString &value)
{
    // The parser lets "--name=" through with an empty value; rows that cannot work with one refuse
    // it here.
    if (value.isEmpty())
        throw ECliUsage{CliText("msg_CliNeedsValue", {Shown(option)})};
    return value;
}

TCliArguments ReadCliArguments(const QStringList &arguments)
{
    TCliArguments result;
    // Job options are checked on a scratch state, so a refused value stops
    // the program before anything is loaded or written.
    TProgramState scratch;
    TCliSettings scratchSettings;
    TCliContext check{scratch, scratchSettings};
    TCliContext program{scratch, result.Settings, &result.Steps};
    // Program rows take effect at once, on the result's settings and steps. Job rows are only
    // tried on the scratch state, then recorded for ApplyJobOptions to replay; a refused value
    // throws before it is recorded.
    const auto use = [&](const TLongOption *option, const QString &value) {
        if (option->Phase == opProgram) {
            option->Apply(program, value);
        } else {
            option->Apply(check, value);
            result.JobOptions.append({option, value});
        }
    };
    const auto operand = [&](const QString &argument) { result.Steps.append({skOperand, argument}); };

    bool optionsEnded = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (optionsEnded) {
            operand(argument);
        } else if (argument == u"--") {
            // Only the first "--" is swallowed; a later one is an operand, since optionsEnded is
            // tested first.
            optionsEnded = true;
        } else if (argument == u"-") {
            result.Steps.append({skList, argument});
        } else if (argument.startsWith(QLatin1String("--"))) {
            // Splits at the first "=", so the value may contain more of them. In "--width=800" it
            // is at 7, and five characters from position 2 give "width".
            const qsizetype equals = argument.indexOf(QLatin1Char('='));
            const QString name = argument.mid(2, equals < 0 ? -1 : equals - 2);
            const TLongOption *option = FindLongOption(name);
            if (!option)
                throw UnknownOption(Shown(name), VisibleLongNames());
            QString value;
            if (option->Value) {
                // A required value is taken from the next argument whatever it looks like, so one
                // beginning with "-" is not read as an option.
                if (equals >= 0)
                    value = argument.mid(equals + 1);
                else if (option->OptionalValue)
                    ; // the option alone
                else if (i + 1 < arguments.size())
                    value = arguments.at(++i); // "--width 1600"
                else
                    throw ECliUsage{CliText("msg_CliNeedsValueOf", {Shown(name), QLatin1String(option->Value)})};
            } else if (equals >= 0) {
                throw ECliUsage{CliText("msg_CliTakesNoValue", {Shown(name)})};
            }
            use(option, value);
        } else if (argument.startsWith(QLatin1Char('-'))) {
            // Letters in a cluster ("-qv"); one that takes a value takes the
            // rest of the argument ("-w800") or the next one ("-w 800").
            for (qsizetype j = 1; j < argument.size(); ++j) {
                const QString shown = QLatin1Char('-') + argument.at(j);
                const TLongOption *option = FindShortOption(argument.at(j));
                if (!option)
                    throw UnknownOption(shown, {});
                if (!option->Value) {
                    use(option, QString());
                    continue;
                }
                // In "-qw800" the q is applied alone and w takes "800"; an empty rest means the
                // letter came last and the next argument is used.
                QString value = argument.mid(j + 1);
                if (value.isEmpty()) {
                    if (i + 1 >= arguments.size())
                        throw ECliUsage{CliText("msg_CliNeedsValueOf", {shown, QLatin1String(option->Value)})};
                    value = arguments.at(++i);
                }
                use(option, value);
                // The remaining characters were the value, so they must not be read as letters.
                break;
            }
        } else if (argument.startsWith(QLatin1Char('/')) && !QFileInfo(argument).isFile()) {
            // Regular files never get here, but folders do: a known option name wins over a folder
            // of the same path.
            const QString name = SharedOptionName(argument);
            if (IsSharedOptionName(name)) {
                // Checked now so that a bad value stops the program before any step runs; the
                // argument is kept whole because the shared parser reads it again later.
                CheckSharedOption(argument);
                result.Steps.append({skShared, argument});
            } else if (!QFileInfo::exists(argument) && LooksLikeSlashOption(argument, name)) {
                throw UnknownOption(QLatin1Char('/') + name, SlashNames() + VisibleLongNames());
            } else {
                // A path that does not exist is still accepted here; the step runner reports it
                // when its turn comes.
                operand(argument);
            }
        } else {
            operand(argument);
        }
    }
    return result;
}

// Runs once before the steps and again after each loaded configuration, so a row's action must
// bear being repeated. When two options set the same thing, the later one wins. The context
// carries no step list, so job rows must not use Steps.
void ApplyJobOptions(TProgramState &state, TCliSettings &settings, const QList<TJobOptionUse> &options)
{
    TCliContext context{state, settings};
    for (const TJobOptionUse &use : options)
        use.Option->Apply(context, use.Value);
}
