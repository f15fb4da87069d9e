/*
 * Turns the sorted arguments into changes of the program state and, when files are named, into one
 * run. RunCliCommandLine asks HasFileArguments first, since the answer decides both whether the
 * loaded image list is emptied and whether a run follows. The job options go in before the shared
 * parser works, and again through its configuration hook. ExitStatus reads afterwards what the
 * front end has recorded.
 */
#include "CliRun.h"

#include "SlashOptions.h"
#include "TerminalFrontEnd.h"

#include "common/Error.h"
#include "settings/CmdLine.h"
#include "settings/CmdLineHelper.h"
#include "settings/FrontEnd.h"
#include "settings/ProgramState.h"

#include <QFileInfo>

namespace {

// The option name as the shared parser reads it: no leading "/", up to the
// first "=", lower case.
QString OptionName(const QString &argument)
{
    QString name = argument.startsWith(QLatin1Char('/')) ? argument.mid(1) : argument;
    const qsizetype equals = name.indexOf(QLatin1Char('='));
    if (equals >= 0)
        name.truncate(equals);
    return name.toLower();
}

bool IsSharedOption(const QString &name)
{
    // This second spelling of /watermark stands only in a help text, so the table lookup below
    // would miss it.
    if (name == u"watermarktext")
        return true;
    for (const TSlashOptionDoc &row : SlashOptionDocs()) {
        if (OptionName(QString::fromLatin1(row.Name)) == name)
            return true;
    }
    return false;
}

} // namespace

bool HasFileArguments(const QStringList &parserArguments)
{
    for (qsizetype i = 1; i < parserArguments.size(); ++i) {
        const QString &argument = parserArguments.at(i);
        const QString name = OptionName(argument);
        QString value;
        if (name == u"file" || name == u"dir") {
            if (TCmdLineParser::GetOptionValue(argument, value))
                return true;
        } else if (!IsSharedOption(name) && QFileInfo::exists(ResolveCommandLinePath(argument))) {
            return true;
        }
    }
    return false;
}

void RunCliCommandLine(TProgramState &state, TCmdLineParser &parser, TFrontEnd &frontEnd, TCliArguments &arguments)
{
    const QStringList &parserArguments = arguments.ParserArguments;
    const bool namesFiles = HasFileArguments(parserArguments);
    // The list must be emptied before parsing, or the files the parser adds would be lost too.
    if (namesFiles)
        state.ClearImages();

    ApplyJobOptions(state, arguments.Settings, arguments.JobOptions);
    parser.SetConfigLoadedHook([&] { ApplyJobOptions(state, arguments.Settings, arguments.JobOptions); });

    bool applied = true;
    bool startsItself = false;
    if (parserArguments.size() > 1) {
        for (qsizetype i = 1; i < parserArguments.size(); ++i)
            startsItself = startsItself || OptionName(parserArguments.at(i)) == u"start";
        applied = parser.ParseCommandLine(BuildCommandLine(parserArguments));
    }
    // The hook refers to this call's state and arguments, so it is taken out before they can go
    // away.
    parser.SetConfigLoadedHook({});

    if (!applied || !namesFiles || startsItself || arguments.Settings.NoRun)
        return;
    try {
        StartRun(state, frontEnd);
    } catch (const EBrimzel &error) {
        frontEnd.ShowError(error.text());
    }
}

TExitCode ExitStatus(const TTerminalFrontEnd &frontEnd)
{
    // The order ranks the outcomes: a run with an error that was also cancelled gives 1, not 3.
    if (frontEnd.HadError())
        return ecError;
    if (frontEnd.WasCancelled())
        return ecCancelled;
    if (frontEnd.UnaskedSkips() > 0)
        return ecSkippedUnasked;
    return ecOk;
}
