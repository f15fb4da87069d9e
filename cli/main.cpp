// SPDX-License-Identifier: GPL-3.0-or-later
// brimzel-cli: the batch job without a window. It starts from the initial
// settings (Brimzel's main configuration only with --main-config), applies
// its long options and the command line's steps, runs the job with progress
// on the terminal and saves nothing unless asked to. Data goes to stdout,
// everything else to stderr, all in the language of the process's locale.
// CliOptions.h says how the long options are declared; CliHelp.h how --help
// and the manuals are made.

#include "CliHelp.h"
#include "CliOptions.h"
#include "CliRun.h"
#include "DrawOnDemand.h"
#include "SignalExit.h"
#include "TerminalFrontEnd.h"

#include "i18n/LangConsts.h"
#include "i18n/LanguageManager.h"
#include "settings/CmdLine.h"
#include "settings/CmdLineHelper.h"
#include "settings/ConfFile.h"
#include "settings/ProgramState.h"
#include "common/Error.h"
#include "common/FileNames.h"
#include "common/InstallLayout.h"
#include "common/Licence.h"

#include <QFileInfo>

#include <cstdio>
#include <unistd.h>

namespace {

// The language of the messages, as the C library picks it for a program:
// LC_ALL, else LC_MESSAGES, else LANG ("fr_FR.UTF-8" -> "fr"); the C and
// POSIX locales are English; GNU's LANGUAGE list comes first otherwise.
QString LocaleLanguage()
{
    QString locale;
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        locale = qEnvironmentVariable(name);
        if (!locale.isEmpty())
            break;
    }
    const auto code = [](const QString &value) {
        return value.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0).section(QLatin1Char('_'), 0, 0).toLower();
    };
    if (locale.isEmpty() || locale == u"C" || locale.startsWith(QLatin1String("C.")) || locale == u"POSIX")
        return QStringLiteral("en");
    const QString preferred = qEnvironmentVariable("LANGUAGE").section(QLatin1Char(':'), 0, 0);
    return code(preferred.isEmpty() ? locale : preferred);
}

// Messages in the locale's language when Brimzel has it, else in English;
// every text of the run then comes from that one language.
void ApplyLanguage(TLanguageManager &languages, const QString &code)
{
    for (const QString &candidate : {code, QStringLiteral("en")}) {
        if (candidate.isEmpty())
            continue;
        languages.SetLanguageCode(candidate);
        if (languages.LastError().isEmpty() && !languages.LanguageCode().isEmpty())
            break;
    }
    LangConsts::ReloadMessages(languages);
    LangConsts::ReloadLibraryTexts(languages);
}

void PrintError(const QString &text)
{
    QString copy = text;
    copy.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    std::fprintf(stderr, "%s\n", copy.toLocal8Bit().constData());
}

void Print(const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stdout);
}

void PrintUsageError(const QString &text)
{
    QString copy = text;
    copy.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    std::fprintf(stderr, "brimzel-cli: %s\n%s\n", copy.toLocal8Bit().constData(),
                 CliText("msg_CliTryHelp").toLocal8Bit().constData());
}

// Qt's own notices ("QStandardPaths: XDG_RUNTIME_DIR not set ...", font
// warnings of the offscreen platform) say nothing about the job; only a
// fatal error is shown.
void QtMessage(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtFatalMsg)
        std::fprintf(stderr, "brimzel-cli: %s\n", text.toLocal8Bit().constData());
}

} // namespace

int main(int argc, char **argv)
{
    qInstallMessageHandler(QtMessage);
    // Text watermarks need fonts, which need a GUI application (made when a
    // run draws one); the offscreen platform gives them without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const TCliApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("brimzel-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(BRIMZEL_VERSION));

    // The language first, so that even a refused command line is told in it.
    const QString programFolder = QCoreApplication::applicationDirPath();
    TLanguageManager languages(programFolder, QStringLiteral(":/langs/Brimzel"));
    languages.setDataFolder(InstalledDataFolder(programFolder));
    ApplyLanguage(languages, LocaleLanguage());

    TCliArguments arguments;
    try {
        arguments = ReadCliArguments(ProgramArguments());
    } catch (const ECliUsage &error) {
        PrintUsageError(error.Text);
        return ecUsage;
    }
    const TCliSettings &cli = arguments.Settings;
    if (cli.Help) {
        Print(CliHelpText());
        return ecOk;
    }
    if (cli.Version) {
        Print(QStringLiteral("brimzel-cli %1\n").arg(QStringLiteral(BRIMZEL_VERSION))
              + QString::fromLatin1(kVersionLicenceLines));
        return ecOk;
    }
    if (!cli.ManPage.isEmpty()) {
        Print(ManPage(cli.ManPage == u"brimzel" ? hpWindow : hpCli, QStringLiteral(BRIMZEL_VERSION),
                      QStringLiteral(BRIMZEL_RELEASE_DATE)));
        return ecOk;
    }
    if (!cli.Completion.isEmpty()) {
        Print(CompletionScript(cli.Completion == u"zsh" ? shZsh : cli.Completion == u"fish" ? shFish : shBash));
        return ecOk;
    }
    if (!NamesWork(arguments)) {
        PrintUsageError(CliText("msg_CliNoInput"));
        return ecUsage;
    }

    // From here on Ctrl+C (and SIGTERM, SIGHUP) cancels, even while the
    // configuration loads; the program then ends by that signal.
    InstallInterruptHandler();
    const TEndBySignal endBySignal;
    TProgramState state;
    if (cli.UseMainConfig) {
        // An installed copy keeps it in the user's folder only.
        const QString firstFolder = IsInstalledProgram(programFolder) ? UserConfigFolder() : programFolder;
        const QString mainConfig = LocateMainConfig(firstFolder, UserConfigFolder(), lmReadOnly);
        if (QFileInfo::exists(mainConfig)) {
            try {
                LoadConf(state, mainConfig, csFull);
            } catch (const EBrimzel &error) {
                PrintError(error.text());
                return ecError;
            }
        }
    }

    const bool terminal = isatty(STDERR_FILENO) != 0;
    // A list read from stdin leaves no one there to answer a question.
    const TInteraction interaction =
        terminal && isatty(STDIN_FILENO) && !ReadsStdin(arguments.Steps) ? inAsk : inNoAsk;
    TTerminalFrontEnd frontEnd(TRunOptions{cli.Jobs}, interaction, terminal && !cli.Quiet);
    frontEnd.SetOutputLevel(cli.Quiet ? olQuiet : cli.Verbose ? olVerbose : olNormal);
    frontEnd.SetJsonReport(cli.Json);
    frontEnd.SetBeforeRun(PrepareWatermarkDrawing);
    if (Interrupted())
        return ecCancelled;

    TCmdLineParser parser(state, frontEnd);
    RunCliCommandLine(state, parser, frontEnd, arguments);

    const bool cancelled = Interrupted() && !frontEnd.HadError();
    if (!cancelled && !cli.SaveConfig.isEmpty()) {
        try {
            SaveConf(state, QFileInfo(cli.SaveConfig).absoluteFilePath(), csPartial);
        } catch (const EBrimzel &error) {
            frontEnd.ShowError(error.text());
        }
    }
    if (cli.Json)
        frontEnd.WriteJsonReport();
    if (cancelled)
        return ecCancelled;
    return ExitStatus(frontEnd);
}
