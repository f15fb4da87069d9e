// SPDX-License-Identifier: GPL-3.0-or-later
#include "CliRun.h"

#include "SharedOptions.h"
#include "TerminalFrontEnd.h"

#include "batch/ImageFiles.h"
#include "common/Error.h"
#include "common/FileNames.h"
#include "settings/CmdLine.h"
#include "settings/CmdLineHelper.h"
#include "settings/FrontEnd.h"
#include "settings/ProgramState.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <unistd.h>

namespace {

QString ValueOf(const QString &argument)
{
    QString value;
    TCmdLineParser::GetOptionValue(argument, value);
    return value;
}

QStringList SplitList(const QString &value)
{
    return value.split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

// Applies the steps in order. Files given one after another are added in one
// go, so a long list costs no more than a folder of the same size.
class TStepRunner {
public:
    TStepRunner(TProgramState &state, TCmdLineParser &parser, TFrontEnd &frontEnd, const TCliSettings &settings)
        : FState(state), FParser(parser), FFrontEnd(frontEnd), FSettings(settings)
    {
    }

    void Run(const QList<TCliStep> &steps)
    {
        for (const TCliStep &step : steps) {
            if (FStopped)
                break;
            switch (step.Kind) {
            case skOperand: Operand(step.Text); break;
            case skList: List(step.Text); break;
            case skShared: Shared(step.Text); break;
            }
        }
        Flush();
    }

    bool Failed() const { return FFailed; }
    bool Started() const { return FStarted; }

private:
    void Error(const char *key, const QString &argument)
    {
        FFailed = true;
        FFrontEnd.ShowError(QStringLiteral("brimzel-cli: ") + CliText(key, {argument}));
    }

    // An operand that names no file but reads like an option written
    // without its slash ("output=web") gets a hint.
    void Missing(const QString &written)
    {
        QString text = QStringLiteral("brimzel-cli: ") + CliText("msg_CliNoSuchFile", {written});
        if (!written.startsWith(QLatin1Char('/')) && IsSharedOptionName(SharedOptionName(written)))
            text += QLatin1Char('\n') + CliText("msg_CliDidYouMean", {QLatin1Char('/') + written});
        FFailed = true;
        FFrontEnd.ShowError(text);
    }

    void Operand(const QString &written)
    {
        const QString path = ResolveCommandLinePath(written);
        // By the name's bytes: a name that is not UTF-8 is a file like any other.
        const TFileFacts facts = StatFile(path);
        if (!facts.Exists) {
            Missing(written);
            return;
        }
        if (facts.Folder) {
            Folder(written, path);
            return;
        }
        if (!facts.Regular || ::access(EncodeFileName(path).constData(), R_OK) != 0) {
            Error("msg_CliCannotRead", written);
            return;
        }
        FPending.append(path);
    }

    void Folder(const QString &written, const QString &path)
    {
        Flush();
        if (::access(EncodeFileName(path).constData(), R_OK | X_OK) != 0) {
            Error("msg_CliCannotRead", written);
            return;
        }
        const qsizetype before = FState.Rows().size();
        FParser.AddFolderFiles(path);
        if (FState.Rows().size() == before && !HoldsImages(path))
            Error("msg_CliEmptyFolder", written);
    }

    // True when the folder (with its subfolders when they are added) holds a
    // file the list would take: nothing was added because it was listed
    // already.
    bool HoldsImages(const QString &path) const
    {
        const bool deep = FState.Job().Processing.Subfolders;
        QDirIterator it(path, QDir::Files | QDir::Hidden | QDir::System,
                        deep ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
        while (it.hasNext()) {
            const QString extension = FileExtension(it.next());
            if (ExtAllowed(extension) && !FParser.ExcludesExt().contains(extension, Qt::CaseInsensitive))
                return true;
        }
        return false;
    }

    void Flush()
    {
        if (FPending.isEmpty())
            return;
        FParser.RemoveExcludedFiles(FPending);
        for (const QString &message : FState.AddFiles(FPending)) {
            FFailed = true;
            FFrontEnd.ShowError(message);
        }
        FPending.clear();
    }

    void List(const QString &source)
    {
        QFile file;
        bool opened = false;
        if (source == u"-") {
            opened = file.open(stdin, QIODevice::ReadOnly);
        } else {
            file.setFileName(ResolveCommandLinePath(source));
            opened = file.open(QIODevice::ReadOnly);
        }
        if (!opened) {
            if (QFileInfo::exists(file.fileName()))
                Error("msg_CliCannotRead", source);
            else
                Missing(source);
            return;
        }
        const QByteArray data = file.readAll();
        const char separator = FSettings.NullSeparated ? '\0' : '\n';
        for (QByteArray line : data.split(separator)) {
            if (separator == '\n' && line.endsWith('\r'))
                line.chop(1);
            if (!line.isEmpty())
                Operand(DecodeFileName(line));
        }
    }

    void Shared(const QString &argument)
    {
        const QString name = SharedOptionName(argument);
        // Files and folders named by the shared options are checked as the
        // ones named alone.
        if (name == u"file" || name == u"dir") {
            for (const QString &item : SplitList(ValueOf(argument)))
                Operand(item);
            return;
        }
        Flush();
        if (name == u"start" && FFailed)
            return; // an input was refused: nothing runs
        if (name == u"config") {
            const QString written = ValueOf(argument);
            const QFileInfo info(ResolveCommandLinePath(written));
            if (!info.exists()) {
                Missing(written);
                return;
            }
            if (!info.isFile()) {
                Error("msg_CliCannotRead", written);
                return;
            }
        }
        if (name == u"start")
            FStarted = true;
        // One argument at a time, so files can go between them; the parser's
        // exclusion list carries over from one call to the next.
        if (!FParser.ParseCommandLine(BuildCommandLine({QStringLiteral("brimzel-cli"), argument}))) {
            // As in one command line: an error skips the arguments after it.
            FFailed = true;
            FStopped = true;
        }
    }

    TProgramState &FState;
    TCmdLineParser &FParser;
    TFrontEnd &FFrontEnd;
    const TCliSettings &FSettings;
    QStringList FPending;
    bool FFailed = false;
    bool FStopped = false;
    bool FStarted = false;
};

} // namespace

bool NamesFiles(const QList<TCliStep> &steps)
{
    for (const TCliStep &step : steps) {
        if (step.Kind != skShared)
            return true;
        const QString name = SharedOptionName(step.Text);
        if ((name == u"file" || name == u"dir") && !ValueOf(step.Text).isEmpty())
            return true;
    }
    return false;
}

bool NamesWork(const TCliArguments &arguments)
{
    if (!arguments.Settings.SaveConfig.isEmpty() || NamesFiles(arguments.Steps))
        return true;
    for (const TCliStep &step : arguments.Steps) {
        // /start runs the list the main configuration holds.
        const QString name = SharedOptionName(step.Text);
        if (name == u"config" || (name == u"start" && arguments.Settings.UseMainConfig))
            return true;
    }
    return false;
}

bool ReadsStdin(const QList<TCliStep> &steps)
{
    for (const TCliStep &step : steps) {
        if (step.Kind == skList && step.Text == u"-")
            return true;
    }
    return false;
}

void RunCliCommandLine(TProgramState &state, TCmdLineParser &parser, TFrontEnd &frontEnd, TCliArguments &arguments)
{
    const bool namesFiles = NamesFiles(arguments.Steps);
    if (namesFiles)
        state.ClearImages();

    ApplyJobOptions(state, arguments.Settings, arguments.JobOptions);
    parser.SetConfigLoadedHook([&] { ApplyJobOptions(state, arguments.Settings, arguments.JobOptions); });
    TStepRunner runner(state, parser, frontEnd, arguments.Settings);
    runner.Run(arguments.Steps);
    parser.SetConfigLoadedHook({});

    if (runner.Failed() || !namesFiles || runner.Started() || arguments.Settings.NoRun)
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
