// brimzel-cli: the batch job without a window. It starts from the main
// configuration (the file Brimzel itself reads), applies its arguments with
// the same command-line parser, runs the job with progress on the terminal
// and saves nothing unless asked to.

#include "TerminalFrontEnd.h"

#include "i18n/LangConsts.h"
#include "i18n/LanguageManager.h"
#include "settings/CmdLine.h"
#include "settings/CmdLineHelper.h"
#include "settings/ConfFile.h"
#include "settings/ProgramState.h"
#include "common/Error.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>

#include <cstdio>
#include <unistd.h>

namespace {

enum TExitCode {
    ecOk = 0,
    ecError = 1,     // an error was shown, or a file could not be read or written
    ecUsage = 2,     // our own options were wrong
    ecCancelled = 3, // the run was cancelled or abandoned
};

const char kUsage[] =
    "Usage: brimzel-cli [--no-main-config] [--save-config=FILE] [--jobs=N] [OPTION|FILE|FOLDER]...\n"
    "\n"
    "Runs Brimzel's batch job without a window. Settings start from Brimzel's main\n"
    "configuration; the arguments then change them as they would in Brimzel:\n"
    "  /config=FILE  /clear  /exclude=EXT;...  /file=PATH;...  /dir=FOLDER;...\n"
    "  /output=FOLDER  /onexists=0|1|2|3  /end=0|1|2|3\n"
    "  /watermarknone  /watermark=TEXT  /watermarkimage=PICTURE\n"
    "  /thumbnailsactive=0|1  /thumbnailsfrom=0|1  /thumbnailswatermark=TEXT\n"
    "  /thumbnailswatermarknone  /thumbnailswatermarktext=TEXT\n"
    "  /thumbnailswatermarkimage=PICTURE  /start\n"
    "A file or folder given alone is added to the list.\n"
    "\n"
    "  --no-main-config   start from the initial settings, not the main configuration\n"
    "  --save-config=FILE write the resulting settings to FILE at the end\n"
    "  --jobs=N           images processed at once (default: one per core)\n"
    "  --help             show this text\n"
    "\n"
    "When a run asks whether to overwrite a file and there is no terminal to\n"
    "answer, the file is skipped. Exit status: 0 done, 1 error, 2 bad usage,\n"
    "3 cancelled.\n";

struct TCliOptions {
    bool UseMainConfig = true;
    QString SaveConfig;
    int Jobs = 0;
    bool Help = false;
    QStringList ParserArguments; // program path first
};

// Takes our own "--" options out; everything else is for the shared parser.
bool ReadCliOptions(const QStringList &arguments, TCliOptions &options, QString &error)
{
    options.ParserArguments.append(arguments.value(0));
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (!argument.startsWith(QLatin1String("--"))) {
            options.ParserArguments.append(argument);
        } else if (argument == u"--no-main-config") {
            options.UseMainConfig = false;
        } else if (argument == u"--help") {
            options.Help = true;
        } else if (argument.startsWith(QLatin1String("--save-config="))) {
            options.SaveConfig = argument.section(QLatin1Char('='), 1);
            if (options.SaveConfig.isEmpty()) {
                error = QStringLiteral("--save-config needs a file name");
                return false;
            }
        } else if (argument.startsWith(QLatin1String("--jobs="))) {
            bool ok = false;
            options.Jobs = argument.section(QLatin1Char('='), 1).toInt(&ok);
            if (!ok || options.Jobs < 1) {
                error = QStringLiteral("--jobs needs a positive whole number");
                return false;
            }
        } else {
            error = QStringLiteral("unknown option %1").arg(argument);
            return false;
        }
    }
    return true;
}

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

    TCliOptions options;
    QString usageError;
    if (!ReadCliOptions(QCoreApplication::arguments(), options, usageError)) {
        std::fprintf(stderr, "brimzel-cli: %s\n\n%s", usageError.toLocal8Bit().constData(), kUsage);
        return ecUsage;
    }
    if (options.Help) {
        std::fputs(kUsage, stdout);
        return ecOk;
    }

    // From here on Ctrl+C (and SIGTERM, SIGHUP) cancels, even while the
    // configuration loads.
    InstallInterruptHandler();
    TProgramState state;
    TLanguageManager languages(QCoreApplication::applicationDirPath(), QStringLiteral(":/langs/Brimzel"));
    if (options.UseMainConfig) {
        const QString mainConfig =
            LocateMainConfig(QCoreApplication::applicationDirPath(), UserConfigFolder(), lmReadOnly);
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
    TTerminalFrontEnd frontEnd(TRunOptions{options.Jobs}, interaction, terminal);
    if (Interrupted())
        return ecCancelled;

    TCmdLineParser parser(state, frontEnd);
    if (options.ParserArguments.size() > 1)
        parser.ParseCommandLine(BuildCommandLine(options.ParserArguments));

    if (Interrupted() && !frontEnd.HadError())
        return ecCancelled;
    if (!options.SaveConfig.isEmpty()) {
        try {
            SaveConf(state, QFileInfo(options.SaveConfig).absoluteFilePath(), csPartial);
        } catch (const EBrimzel &error) {
            PrintError(error.text());
            return ecError;
        }
    }

    if (frontEnd.HadError())
        return ecError;
    if (frontEnd.WasCancelled())
        return ecCancelled;
    return ecOk;
}
