#include "TerminalFrontEnd.h"

#include "i18n/LangConsts.h"

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>

namespace {

volatile std::sig_atomic_t gInterrupted = 0;

void OnInterrupt(int)
{
    gInterrupted = 1;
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
    std::signal(SIGINT, OnInterrupt);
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
        if (!std::getline(std::cin, line)) {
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
