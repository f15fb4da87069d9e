// brimzel-cli: the batch job without a window. It starts from the main
// configuration (the file Brimzel itself reads), applies its long options and
// the shared command-line parser's arguments, runs the job with progress on
// the terminal and saves nothing unless asked to. CliOptions.h says how the
// long options are declared; CliHelp.h how --help and the manuals are made.

#include "CliHelp.h"
#include "CliOptions.h"
#include "CliRun.h"
#include "TerminalFrontEnd.h"

#include "i18n/LangConsts.h"
#include "i18n/LanguageManager.h"
#include "settings/CmdLine.h"
#include "settings/CmdLineHelper.h"
#include "settings/ConfFile.h"
#include "settings/ProgramState.h"
#include "common/Error.h"
#include "common/InstallLayout.h"
#include "common/Licence.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>

#include <cstdio>
#include <unistd.h>

namespace {

// Messages in the configured language, else the system's, else English.
void ApplyLanguage(TLanguageManager &languages, const QString &code)
{
    const QString system = QLocale::system().name().section(QLatin1Char('_'), 0, 0);
    for (const QString &candidate : {code, system, QStringLiteral("en")}) {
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

} // namespace

int main(int argc, char **argv)
{
    // Text watermarks need fonts, which need a GUI application; the offscreen
    // platform gives them without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("brimzel-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(BRIMZEL_VERSION));

    TCliArguments arguments;
    try {
        arguments = ReadCliArguments(QCoreApplication::arguments());
    } catch (const ECliUsage &error) {
        std::fprintf(stderr, "brimzel-cli: %s\nTry 'brimzel-cli --help' for more information.\n",
                     error.Text.toLocal8Bit().constData());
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
        Print(ManPage(cli.ManPage == u"Brimzel" ? hpWindow : hpCli, QStringLiteral(BRIMZEL_VERSION)));
        return ecOk;
    }
    if (!cli.Completion.isEmpty()) {
        Print(CompletionScript(cli.Completion == u"zsh" ? shZsh : cli.Completion == u"fish" ? shFish : shBash));
        return ecOk;
    }

    // From here on Ctrl+C (and SIGTERM, SIGHUP) cancels, even while the
    // configuration loads.
    InstallInterruptHandler();
    const QString programFolder = QCoreApplication::applicationDirPath();
    TProgramState state;
    TLanguageManager languages(programFolder, QStringLiteral(":/langs/Brimzel"));
    languages.setDataFolder(InstalledDataFolder(programFolder));
    if (cli.UseMainConfig) {
        // An installed copy keeps it in the user's folder only.
        const QString firstFolder = IsInstalledProgram(programFolder) ? UserConfigFolder() : programFolder;
        const QString mainConfig = LocateMainConfig(firstFolder, UserConfigFolder(), lmReadOnly);
        if (QFileInfo::exists(mainConfig)) {
            try {
                LoadConf(state, mainConfig, csFull);
            } catch (const EBrimzel &error) {
                ApplyLanguage(languages, state.Preferences().Language);
                PrintError(error.text());
                return ecError;
            }
        }
    }
    ApplyLanguage(languages, state.Preferences().Language);

    const bool terminal = isatty(STDERR_FILENO) != 0;
    const TInteraction interaction = terminal && isatty(STDIN_FILENO) ? inAsk : inNoAsk;
    TTerminalFrontEnd frontEnd(TRunOptions{cli.Jobs}, interaction, terminal && !cli.Quiet);
    frontEnd.SetOutputLevel(cli.Quiet ? olQuiet : cli.Verbose ? olVerbose : olNormal);
    if (Interrupted())
        return ecCancelled;

    TCmdLineParser parser(state, frontEnd);
    RunCliCommandLine(state, parser, frontEnd, arguments);

    if (Interrupted() && !frontEnd.HadError())
        return ecCancelled;
    if (!cli.SaveConfig.isEmpty()) {
        try {
            SaveConf(state, QFileInfo(cli.SaveConfig).absoluteFilePath(), csPartial);
        } catch (const EBrimzel &error) {
            PrintError(error.text());
            return ecError;
        }
    }
    return ExitStatus(frontEnd);
}
