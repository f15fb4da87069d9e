// SPDX-License-Identifier: GPL-3.0-or-later
// brimzel-cli's front end: errors on stderr, a progress bar on the terminal
// (only when stderr is one), the "file exists" question asked on the terminal
// when there is someone to answer, and Ctrl+C as Cancel.
#pragma once

#include "settings/FrontEnd.h"

#include <QHash>
#include <QJsonArray>

#include <functional>
#include <optional>

enum TInteraction {
    inAsk,    // stdin and stderr are a terminal: questions are asked
    inNoAsk,  // no one to ask: "ask" skips the file and says so
};

enum TOutputLevel {
    olQuiet,   // errors only
    olNormal,  // notices and one summary line per run, on stderr
    olVerbose, // and the path of every file written, on stdout
};

// "3 written, 2 skipped (1 existing, 1 missing), 0 failed", with
// ", cancelled" when the run was cancelled, in the run's language.
QString RunSummary(const TRunCounts &counts, TRunOutcome outcome);

// The answer a typed line gives to the "file exists" question, in the
// current language (msg_CliExistsAnswers: the letters and words of yes, no,
// yes to all, skip all and cancel), without regard to case; nothing for a
// line that is none of them, which asks again.
std::optional<TExistsAnswer> ReadExistsAnswer(const QString &typed);

class TTerminalFrontEnd : public TFrontEnd, private TBatchObserver {
public:
    TTerminalFrontEnd(const TRunOptions &options, TInteraction interaction, bool showProgress);

    void ShowError(const QString &text) override;
    TRunResult RunBatch(const TJobSettings &settings, const QStringList &files) override;
    void RunFinished(TFinishAction action, const QString &folder) override;
    void ShowDryRun(const QString &listing) override; // in ProcessingOptions.cpp
    void ShowRunWarnings(const QString &warnings) override; // in ProcessingOptions.cpp

    void SetOutputLevel(TOutputLevel level) { FLevel = level; }
    // Collect what every run did for WriteJsonReport; no path lines then.
    void SetJsonReport(bool on) { FJson = on; }
    // Called on this thread before each run starts, with its job.
    void SetBeforeRun(std::function<void(const TJobSettings &)> beforeRun) { FBeforeRun = std::move(beforeRun); }
    // The report of every run so far, as one JSON document on stdout.
    void WriteJsonReport() const;

    bool HadError() const { return FHadError; }
    bool WasCancelled() const { return FCancelled; }
    // Files skipped because they existed and nobody could be asked.
    int UnaskedSkips() const { return FUnaskedSkips; }

private:
    void ProgressMaximum(int maximum) override;
    void ProgressPosition(int position) override;
    void Information(const QString &text) override;
    TExistsAnswer AskExists(const QString &question) override;
    bool Cancelled() override;
    bool CancelRequested() override;
    void FileWritten(const QString &path) override;
    void ItemDone(const TItemReport &report) override;

    void DrawProgress();
    void EndProgressLine();

    TRunOptions FOptions;
    TInteraction FInteraction;
    bool FShowProgress;
    bool FHadError = false;
    bool FCancelled = false;
    bool FStdinClosed = false;
    int FMaximum = 0;
    int FPosition = 0;
    QString FInformation;
    bool FLineOpen = false;
    TOutputLevel FLevel = olNormal;
    int FUnaskedSkips = 0;
    // The JSON report.
    bool FJson = false;
    std::function<void(const TJobSettings &)> FBeforeRun;
    QJsonArray FFiles;              // one object per file read
    QHash<QString, qsizetype> FFileIndex; // listed path -> its place in FFiles
    TRunCounts FTotals;
    QJsonArray FErrors;
    QJsonArray FDryRun;
};

// Routes SIGINT, SIGTERM and SIGHUP to the front end's cancel poll (and ends
// a waiting question); a second signal ends the process at once without
// leaving temporary files.
void InstallInterruptHandler();
// True once one of those signals arrived.
bool Interrupted();
// The first of those signals that arrived, or 0.
int InterruptSignal();
