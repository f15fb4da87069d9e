// SPDX-License-Identifier: GPL-3.0-or-later
// TTDown: the updater's download worker. It fetches the new program file into
// a private file beside TConf::NewApp (TDownloadedFile) in pieces of 1 KiB, reports progress, speed and time left to
// the window about four times a second, stops when asked, and hands over to
// the window's installation step at the end. It never touches the window: it
// runs steps on the user-interface thread, and a step finds out there whether
// the window still exists, so the window may close during a download.
#pragma once

#include "updater/Conf.h"
#include "updater/DownloadedFile.h"

#include <QPointer>
#include <QString>
#include <QThread>

#include <atomic>
#include <memory>

// The progress record of one download; all fields start at 0.
struct TDownloadProgress {
    qint32 TimeLeft = 0;  // seconds
    qint32 SpeedDown = 0; // KiB per second
    qint32 Pourcent = 0;
};

// One progress computation: with n bytes written of `total` after `seconds`
// whole seconds, Pourcent = n / total x 100, TimeLeft = seconds / n x total -
// seconds and SpeedDown = n / 1024 / seconds, each in floating point, rounded
// half to even. A field whose computation divides by zero (or leaves the
// 32-bit range) keeps its previous value.
void ComputeProgress(TDownloadProgress &progress, qint64 n, qint64 total, qint64 seconds);

// The announced size only bounds the download (the digest decides whether the
// file is right): a body may be up to twice the announced size plus 1 MiB,
// and never over 1 GiB, which is also the bound when no size was announced.
inline constexpr qint64 kDownloadHardLimit = qint64(1) << 30;
inline constexpr qint64 kDownloadSlackBytes = qint64(1) << 20;
qint64 DownloadLimit(qint32 announcedSize);

// "hh:nn:ss" of a time of day; negative counts as 0, whole days drop away
// (65 -> 00:01:05, 90000 -> 01:00:00).
QString FormatTimeLeft(qint64 seconds);

// The steps a download runs on the window, on the user-interface thread.
class TDownloadUi {
public:
    virtual ~TDownloadUi() = default;
    virtual void DownloadingStep() = 0;
    virtual void ProgressStep(const TDownloadProgress &progress) = 0;
    virtual void CompleteStep() = 0;
    virtual void CancelledStep() = 0;
    virtual void ErrorStep(const QString &className, const QString &message) = 0;
    virtual void NoConnectionStep() = 0;
    // The window's installation step, given the downloaded file; an
    // exception it throws ends the download in the error step. What the step
    // leaves open in `file` is kept under the public name.
    virtual void MakeUpdate(TDownloadedFile &file) = 0;
};

// Shared by the window and its workers. Ui is read and cleared on the
// user-interface thread only; Alive tells a worker not to call at all.
struct TDownloadLink {
    TDownloadUi *Ui = nullptr;
    std::atomic<bool> Alive{true};
};

class TTDown : public QThread {
    Q_OBJECT
public:
    // Starts a download of `conf` (copied: the worker never reads the
    // window's record, which may go away before the worker ends).
    TTDown(const TConf &conf, std::shared_ptr<TDownloadLink> link);

    // The most recent worker while it runs, for the program's end.
    static TTDown *Active();

protected:
    void run() override;

private:
    void DownloadFile();
    // Runs `step` on the user-interface thread and waits; an exception
    // thrown there is thrown again here.
    template <typename Step>
    void Synchronize(Step step);
    template <typename Step>
    void Queue(Step step);

    const TConf FConf;
    std::shared_ptr<TDownloadLink> FLink;
    // Cleared before the complete step: progress steps still queued then do
    // nothing, so no stale progress follows 100 %.
    std::shared_ptr<std::atomic<bool>> FProgressOpen;
};
