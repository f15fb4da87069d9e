#include "TerminalFrontEnd.h"

#include "i18n/LangConsts.h"

#include "batch/OutputFile.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t gInterrupted = 0;
int gWakePipe[2] = {-1, -1}; // written by the handler, so a waiting prompt wakes up

// The first SIGINT, SIGTERM or SIGHUP asks the run to end at its next safe
// point (temporary files are removed as it unwinds). A second one ends the
// process at once: our temporary files are removed here, then the signal's
// default action runs.
void OnInterrupt(int signal)
{
    if (gInterrupted == 0) {
        gInterrupted = 1;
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
    return copy.toLocal8Bit();
}

constexpr int kBarWidth = 30;

} // namespace

QString RunSummary(const TRunCounts &counts, TRunOutcome outcome)
{
    QString line = QStringLiteral("%1 written, %2 skipped (%3 existing, %4 missing), %5 failed")
                       .arg(counts.Written)
                       .arg(counts.SkippedExisting + counts.SkippedMissing)
                       .arg(counts.SkippedExisting)
                       .arg(counts.SkippedMissing)
                       .arg(counts.Failed);
    if (outcome == roCancelled)
        line += QStringLiteral(", cancelled");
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

TTerminalFrontEnd::TTerminalFrontEnd(const TRunOptions &options, TInteraction interaction, bool showProgress)
    : FOptions(options), FInteraction(interaction), FShowProgress(showProgress)
{
}

void TTerminalFrontEnd::ShowError(const QString &text)
{
    EndProgressLine();
    FHadError = true;
    std::fprintf(stderr, "%s\n", ForTerminal(text).constData());
    std::fflush(stderr);
}

TRunResult TTerminalFrontEnd::RunBatch(const TJobSettings &settings, const QStringList &files)
{
    FMaximum = 0;
    FPosition = 0;
    FInformation.clear();
    const TRunResult result = ::RunBatch(settings, files, *this, FOptions);
    EndProgressLine();
    if (result.Outcome == roCancelled)
        FCancelled = true;
    if (FLevel != olQuiet) {
        std::printf("%s\n", RunSummary(result.Counts, result.Outcome).toLocal8Bit().constData());
        std::fflush(stdout);
    }
    return result;
}

void TTerminalFrontEnd::RunFinished(TFinishAction action, const QString &folder)
{
    // There is no folder window to offer; both message actions say the run
    // is done and where the files went.
    if (FLevel != olQuiet && (action == faMessageSimple || action == faMessageOpenDir)) {
        std::printf("%s\n%s\n", ForTerminal(LangConsts::Text(QStringLiteral("msg_Finished"))).constData(),
                    ForTerminal(folder).constData());
        std::fflush(stdout);
    }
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
            std::fprintf(stderr, "%s\nNo terminal to answer: the file is skipped.\n", ForTerminal(question).constData());
        return eaNo;
    }
    while (true) {
        std::fprintf(stderr, "%s\n[y]es, [n]o, [c]ancel, [N]o to all, [Y]es to all: ",
                     ForTerminal(question).constData());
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
            std::fprintf(stderr, "\nNo answer: the file is skipped.\n");
            return eaNo;
        }
        if (line == "y")
            return eaYes;
        if (line == "n")
            return eaNo;
        if (line == "c" || line == "C")
            return eaCancel;
        if (line == "N")
            return eaNoToAll;
        if (line == "Y")
            return eaYesToAll;
    }
}

void TTerminalFrontEnd::FileWritten(const QString &path)
{
    if (FLevel != olVerbose)
        return;
    EndProgressLine();
    std::printf("%s\n", ForTerminal(path).constData());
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
