// SPDX-License-Identifier: GPL-3.0-or-later
#include "TerminalFrontEnd.h"

#include "i18n/LangConsts.h"
#include "i18n/TextFormat.h"

#include "batch/OutputFile.h"
#include "common/FileNames.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <csignal>
#include <iterator>
#include <optional>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t gInterrupted = 0; // the first signal's number
int gWakePipe[2] = {-1, -1}; // written by the handler, so a waiting prompt wakes up

// The first SIGINT, SIGTERM or SIGHUP asks the run to end at its next safe
// point (temporary files are removed as it unwinds). A second one ends the
// process at once: our temporary files are removed here, then the signal's
// default action runs.
void OnInterrupt(int signal)
{
    if (gInterrupted == 0) {
        gInterrupted = signal;
        const int saved = errno;
        if (gWakePipe[1] >= 0)
            (void)!::write(gWakePipe[1], "x", 1);
        errno = saved;
        return;
    }
    RemoveOwnTemporaries();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

enum TLineRead { lrLine, lrEnd, lrInterrupted };

// One line from stdin, read a byte at a time so nothing is buffered past it,
// waiting on the wake pipe too so that an interrupt ends the wait.
TLineRead ReadAnswerLine(std::string &line)
{
    line.clear();
    for (;;) {
        if (gInterrupted)
            return lrInterrupted;
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {gWakePipe[0], POLLIN, 0}};
        const int ready = ::poll(fds, gWakePipe[0] >= 0 ? 2 : 1, -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return lrEnd;
        }
        if (gInterrupted)
            return lrInterrupted;
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
            continue;
        char c = 0;
        const ssize_t got = ::read(STDIN_FILENO, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return line.empty() ? lrEnd : lrLine;
        if (c == '\n')
            return lrLine;
        line += c;
    }
}

// Catalog texts break lines with CR LF; a terminal wants LF.
QByteArray ForTerminal(const QString &text)
{
    QString copy = text;
    copy.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // A path whose name is not UTF-8 is printed with its own bytes, so a
    // script reading --verbose gets a name it can open.
    if (HasEscapedBytes(copy))
        return EncodeFileName(copy);
    return copy.toLocal8Bit();
}

constexpr int kBarWidth = 30;

} // namespace

std::optional<TExistsAnswer> ReadExistsAnswer(const QString &typed)
{
    // One group of accepted words per answer, in this order; a language
    // that gives them in another shape gets the built-in groups.
    static constexpr TExistsAnswer kAnswers[] = {eaYes, eaNo, eaYesToAll, eaNoToAll, eaCancel};
    QStringList groups = LangConsts::Text(QStringLiteral("msg_CliExistsAnswers")).split(QLatin1Char('|'));
    if (groups.size() != int(std::size(kAnswers)))
        groups = LangConsts::BuiltIn(QStringLiteral("msg_CliExistsAnswers")).split(QLatin1Char('|'));
    const QString word = typed.trimmed();
    if (word.isEmpty())
        return std::nullopt;
    // Should a translation give one word to two answers, the more careful
    // one counts: cancel, then no and skip, before any overwrite.
    for (int index : {4, 1, 3, 0, 2}) {
        for (const QString &accepted : groups.value(index).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            if (word.compare(accepted, Qt::CaseInsensitive) == 0)
                return kAnswers[index];
        }
    }
    return std::nullopt;
}

QString RunSummary(const TRunCounts &counts, TRunOutcome outcome)
{
    QString line = FormatText(LangConsts::Text(QStringLiteral("msg_CliSummary")),
                              {counts.Written, counts.SkippedExisting + counts.SkippedMissing, counts.SkippedExisting,
                               counts.SkippedMissing, counts.Failed});
    if (counts.Warned > 0)
        line += FormatText(LangConsts::Text(QStringLiteral("msg_CliSummaryWarned")), {counts.Warned});
    if (outcome == roCancelled)
        line += LangConsts::Text(QStringLiteral("msg_CliSummaryCancelled"));
    return line;
}

void InstallInterruptHandler()
{
    if (gWakePipe[0] < 0 && ::pipe2(gWakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        gWakePipe[0] = gWakePipe[1] = -1;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: a blocking read returns at once
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

bool Interrupted()
{
    return gInterrupted != 0;
}

int InterruptSignal()
{
    return gInterrupted;
}

TTerminalFrontEnd::TTerminalFrontEnd(const TRunOptions &options, TInteraction interaction, bool showProgress)
    : FOptions(options), FInteraction(interaction), FShowProgress(showProgress)
{
}

void TTerminalFrontEnd::ShowError(const QString &text)
{
    EndProgressLine();
    FHadError = true;
    if (FJson)
        FErrors.append(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    std::fprintf(stderr, "%s\n", ForTerminal(text).constData());
    std::fflush(stderr);
}

TRunResult TTerminalFrontEnd::RunBatch(const TJobSettings &settings, const QStringList &files)
{
    FMaximum = 0;
    FPosition = 0;
    FInformation.clear();
    if (FBeforeRun)
        FBeforeRun(settings);
    const TRunResult result = ::RunBatch(settings, files, *this, FOptions);
    EndProgressLine();
    if (result.Outcome == roCancelled)
        FCancelled = true;
    FTotals.Written += result.Counts.Written;
    FTotals.SkippedExisting += result.Counts.SkippedExisting;
    FTotals.SkippedMissing += result.Counts.SkippedMissing;
    FTotals.Failed += result.Counts.Failed;
    FTotals.Warned += result.Counts.Warned;
    // The summary is a diagnostic: stdout carries only data.
    if (FLevel != olQuiet) {
        std::fprintf(stderr, "%s\n", ForTerminal(RunSummary(result.Counts, result.Outcome)).constData());
        std::fflush(stderr);
    }
    return result;
}

void TTerminalFrontEnd::RunFinished(TFinishAction, const QString &)
{
    // The window's finish messages (and the folder it offers to open) have
    // nothing to add to the summary line on a terminal.
}

void TTerminalFrontEnd::ProgressMaximum(int maximum)
{
    FMaximum = maximum;
    DrawProgress();
}

void TTerminalFrontEnd::ProgressPosition(int position)
{
    FPosition = position;
    DrawProgress();
}

void TTerminalFrontEnd::Information(const QString &text)
{
    FInformation = text;
    DrawProgress();
}

void TTerminalFrontEnd::DrawProgress()
{
    if (!FShowProgress)
        return;
    const int filled = FMaximum > 0 ? int(qint64(FPosition) * kBarWidth / FMaximum) : 0;
    const std::string bar = std::string(std::size_t(filled), '#') + std::string(std::size_t(kBarWidth - filled), '.');
    const int percent = FMaximum > 0 ? int(qint64(FPosition) * 100 / FMaximum) : 0;
    // \r and erase-to-end-of-line redraw the bar in place.
    std::fprintf(stderr, "\r[%s] %3d%% %s\x1b[K", bar.c_str(), percent, ForTerminal(FInformation).constData());
    std::fflush(stderr);
    FLineOpen = true;
}

void TTerminalFrontEnd::EndProgressLine()
{
    if (!FLineOpen)
        return;
    std::fputc('\n', stderr);
    FLineOpen = false;
}

TExistsAnswer TTerminalFrontEnd::AskExists(const QString &question)
{
    EndProgressLine();
    if (FInteraction == inNoAsk || FStdinClosed) {
        ++FUnaskedSkips;
        if (FLevel != olQuiet)
            std::fprintf(stderr, "%s\n%s\n", ForTerminal(question).constData(),
                         ForTerminal(LangConsts::Text(QStringLiteral("msg_CliExistsNoTerminal"))).constData());
        return eaNo;
    }
    while (true) {
        std::fprintf(stderr, "%s\n%s ", ForTerminal(question).constData(),
                     ForTerminal(LangConsts::Text(QStringLiteral("msg_CliExistsPrompt"))).constData());
        std::fflush(stderr);
        std::string line;
        const TLineRead read = ReadAnswerLine(line);
        if (read == lrInterrupted) {
            std::fputc('\n', stderr);
            return eaCancel;
        }
        if (read == lrEnd) {
            FStdinClosed = true;
            ++FUnaskedSkips;
            std::fprintf(stderr, "\n%s\n",
                         ForTerminal(LangConsts::Text(QStringLiteral("msg_CliExistsNoAnswer"))).constData());
            return eaNo;
        }
        if (const std::optional<TExistsAnswer> answer = ReadExistsAnswer(QString::fromLocal8Bit(line)))
            return *answer;
    }
}

void TTerminalFrontEnd::FileWritten(const QString &)
{
    // The verbose line is printed with the item's report, which follows.
}

void TTerminalFrontEnd::ItemDone(const TItemReport &report)
{
    if (!FJson) {
        if (FLevel != olVerbose || report.Status != isWritten)
            return;
        EndProgressLine();
        // The path alone, as scripts read it; an output kept under a file
        // size limit adds its quality after a tab.
        const QByteArray quality =
            report.Quality > 0 ? QByteArrayLiteral("\tquality ") + QByteArray::number(report.Quality) : QByteArray();
        std::printf("%s%s\n", ForTerminal(report.Target).constData(), quality.constData());
        std::fflush(stdout);
        return;
    }
    static const char *const kStatus[] = {"written", "skipped", "skipped", "skipped", "failed"};
    static const char *const kReason[] = {"", "exists", "up-to-date", "missing", ""};
    QJsonObject output{{QStringLiteral("pass"), report.Thumbnail ? QStringLiteral("thumbnail") : QStringLiteral("output")},
                       {QStringLiteral("path"), QDir::toNativeSeparators(report.Target)},
                       {QStringLiteral("status"), QLatin1String(kStatus[report.Status])}};
    if (report.Status == isFailed)
        output.insert(QStringLiteral("reason"), QString(report.Reason).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    else if (*kReason[report.Status])
        output.insert(QStringLiteral("reason"), QLatin1String(kReason[report.Status]));
    if (report.Status == isWritten) {
        output.insert(QStringLiteral("bytes"), QFileInfo(report.Target).size());
        output.insert(QStringLiteral("width"), report.Width);
        output.insert(QStringLiteral("height"), report.Height);
        if (report.Quality > 0)
            output.insert(QStringLiteral("quality"), report.Quality);
        if (!report.Warnings.isEmpty())
            output.insert(QStringLiteral("warnings"), QJsonArray::fromStringList(report.Warnings));
    }
    qsizetype &index = FFileIndex[report.Listed];
    if (index == 0) {
        FFiles.append(QJsonObject{{QStringLiteral("source"), QDir::toNativeSeparators(report.Listed)},
                                  {QStringLiteral("outputs"), QJsonArray()}});
        index = FFiles.size(); // one past, so 0 means "not yet"
    }
    QJsonObject file = FFiles.at(index - 1).toObject();
    QJsonArray outputs = file.value(QStringLiteral("outputs")).toArray();
    outputs.append(output);
    file.insert(QStringLiteral("outputs"), outputs);
    FFiles.replace(index - 1, file);
}

void TTerminalFrontEnd::WriteJsonReport() const
{
    const QJsonObject totals{{QStringLiteral("written"), FTotals.Written},
                             {QStringLiteral("skipped"), FTotals.SkippedExisting + FTotals.SkippedMissing},
                             {QStringLiteral("failed"), FTotals.Failed},
                             {QStringLiteral("warned"), FTotals.Warned},
                             {QStringLiteral("cancelled"), FCancelled}};
    QJsonObject report{{QStringLiteral("files"), FFiles}, {QStringLiteral("totals"), totals},
                       {QStringLiteral("errors"), FErrors}};
    if (!FDryRun.isEmpty())
        report.insert(QStringLiteral("dryRun"), FDryRun);
    std::fputs(QJsonDocument(report).toJson(QJsonDocument::Indented).constData(), stdout);
    std::fflush(stdout);
}

bool TTerminalFrontEnd::Cancelled()
{
    return gInterrupted != 0;
}

bool TTerminalFrontEnd::CancelRequested()
{
    return gInterrupted != 0;
}
