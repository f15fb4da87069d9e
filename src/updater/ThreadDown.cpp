// SPDX-License-Identifier: GPL-3.0-or-later
#include "updater/ThreadDown.h"

#include "common/Error.h"
#include "update/HttpClient.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QTime>

#include <cerrno>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <limits>
#include <unistd.h>

namespace {

// Kept from one download to the next within a run of the updater: a download
// after a cancelled one goes on from the cancelled one's start time.
std::atomic<bool> gDownloadCancelled{false};
std::atomic<qint64> gDownloadStartTime{0}; // ms since the epoch

// Becomes null by itself when the worker is deleted.
QPointer<TTDown> gActive;

// Round half to even into a 32-bit field; false when the value does not fit
// (the field then keeps its value).
bool RoundInto(double value, qint32 &field)
{
    // Catches the infinities and NaN that a division by zero would give.
    if (!std::isfinite(value))
        return false;
    const double rounded = std::nearbyint(value); // the default mode: to even
    // The range is tested before the cast, since converting an unrepresentable double to an
    // integer is undefined.
    if (rounded < double(std::numeric_limits<qint32>::min()) || rounded > double(std::numeric_limits<qint32>::max()))
        return false;
    field = qint32(rounded);
    return true;
}

} // namespace

qint64 DownloadLimit(qint32 announcedSize)
{
    if (announcedSize <= 0)
        return kDownloadHardLimit;
    return qMin(2 * qint64(announcedSize) + kDownloadSlackBytes, kDownloadHardLimit);
}

// With 51200 of 204800 bytes after 2 seconds, Pourcent is 25, TimeLeft is 2 / 51200 x 204800 - 2 =
// 6 and SpeedDown is 50 / 2 = 25. With a total of 0, Pourcent is left alone and TimeLeft becomes
// -seconds, which FormatTimeLeft shows as 00:00:00.
void ComputeProgress(TDownloadProgress &progress, qint64 n, qint64 total, qint64 seconds)
{
    const double bytes = double(n);
    const double size = double(total);
    const double t = double(seconds);
    if (total != 0)
        RoundInto(bytes / size * 100.0, progress.Pourcent);
    if (n != 0)
        RoundInto(t / bytes * size - t, progress.TimeLeft);
    if (seconds != 0)
        RoundInto(bytes / 1024.0 / t, progress.SpeedDown);
}

QString FormatTimeLeft(qint64 seconds)
{
    const qint64 s = qMax<qint64>(0, seconds) % 86400;
    return QTime(0, 0).addSecs(int(s)).toString(QStringLiteral("hh:mm:ss"));
}

TTDown::TTDown(const TConf &conf, std::shared_ptr<TDownloadLink> link)
    : FConf(conf), FLink(std::move(link)), FProgressOpen(std::make_shared<std::atomic<bool>>(true))
{
    // The worker deletes itself through the event loop of the thread that created it, so the
    // creator must not delete it. The thread starts inside this constructor, which is why the
    // members it reads are set in the initializer list.
    connect(this, &QThread::finished, this, &QObject::deleteLater);
    gActive = this;
    start();
}

TTDown *TTDown::Active()
{
    // Between the end of the thread and its deferred deletion the pointer is still set, so
    // isFinished has to be asked too.
    return gActive && !gActive->isFinished() ? gActive.data() : nullptr;
}

// Must not be called on the user-interface thread: a blocking queued call to one's own thread
// never returns. Alive only saves a useless call; the test of Ui inside the lambda decides,
// because the window can go away before the lambda runs. Exceptions are caught there, since they
// cannot travel through the event loop, and just their text is carried back in a new EBrimzel.
template <typename Step>
void TTDown::Synchronize(Step step)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || !FLink->Alive)
        return;
    QString failure;
    bool failed = false;
    QMetaObject::invokeMethod(
        app,
        [&] {
            if (!FLink->Ui)
                return;
            try {
                step(*FLink->Ui);
            } catch (const EBrimzel &e) {
                failed = true;
                failure = e.text();
            } catch (const std::exception &e) {
                failed = true;
                failure = QString::fromLocal8Bit(e.what());
            }
        },
        Qt::BlockingQueuedConnection);
    if (failed)
        throw EBrimzel(failure);
}

// Does not wait, so the lambda takes its own share of the link and a copy of the step: it may run
// after this call, or even the worker, has ended. Nothing brings an exception of the step back to
// the worker.
template <typename Step>
void TTDown::Queue(Step step)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || !FLink->Alive)
        return;
    QMetaObject::invokeMethod(
        app,
        [link = FLink, step] {
            if (link->Ui)
                step(*link->Ui);
        },
        Qt::QueuedConnection);
}

void TTDown::run()
{
    setObjectName(QStringLiteral("Download"));
    DownloadFile();
}

void TTDown::DownloadFile()
{
    TDownloadProgress progress;
    try {
        if (!IsConnected(FConf.FileToDown)) {
            Synchronize([](TDownloadUi &ui) { ui.NoConnectionStep(); });
            return;
        }

        bool reload = true;
        if (gDownloadCancelled) {
            gDownloadCancelled = false;
            reload = false;
        } else {
            gDownloadStartTime = QDateTime::currentMSecsSinceEpoch();
        }
        Queue([](TDownloadUi &ui) { ui.DownloadingStep(); });

        // The public name is cleared first: a download kept for a later
        // attempt goes there, and a link planted under it is removed, never
        // followed. The bytes themselves go to a private file that stays open
        // until they are installed.
        const QByteArray publicName = QFile::encodeName(FConf.NewApp);
        if (::unlink(publicName.constData()) != 0 && errno != ENOENT) {
            const int why = errno;
            struct stat st {};
            if (::lstat(publicName.constData(), &st) == 0)
                throw EBrimzel(QStringLiteral("Cannot create file \"%1\". %2")
                                   .arg(FConf.NewApp, QString::fromLocal8Bit(std::strerror(why))));
        }
        // What an updater that ended in the middle of a download left.
        TDownloadedFile::RemoveAbandoned(FConf.NewApp);
        QString createError;
        TDownloadedFile file = TDownloadedFile::Create(FConf.NewApp, &createError);
        if (!file.IsOpen())
            throw EBrimzel(QStringLiteral("Cannot create file \"%1\". %2").arg(FConf.NewApp, createError));

        qint64 written = 0;
        qint64 nextProgressMs = 0;
        int writeError = 0;
        auto progressOpen = FProgressOpen;

        TFetchRequest request;
        request.Url = FConf.FileToDown;
        request.UserAgent = FConf.AppName;
        request.MaxBytes = DownloadLimit(FConf.FileSize);
        request.ChunkBytes = 1024;
        request.Reload = reload;
        request.Cancelled = [this] { return isInterruptionRequested(); };
        request.OnData = [&](const char *data, qsizetype size) {
            if (!file.Write(data, size)) {
                writeError = errno;
                return false;
            }
            written += size;
            const qint64 elapsedMs = QDateTime::currentMSecsSinceEpoch() - gDownloadStartTime;
            if (elapsedMs > nextProgressMs) {
                nextProgressMs = elapsedMs + 250;
                ComputeProgress(progress, written, FConf.FileSize, elapsedMs / 1000);
                const TDownloadProgress snapshot = progress;
                Queue([progressOpen, snapshot](TDownloadUi &ui) {
                    if (*progressOpen)
                        ui.ProgressStep(snapshot);
                });
            }
            return true;
        };
        // A refused address, a broken transfer or an oversized body leaves
        // what was read; the digest check then reports the damaged file.
        const bool cancelled = Fetch(request) == TFetchStatus::fsCancelled;
        if (writeError != 0)
            throw EBrimzel(QStringLiteral("Cannot write file \"%1\". %2")
                               .arg(FConf.NewApp, QString::fromLocal8Bit(std::strerror(writeError))));
        if (cancelled) {
            gDownloadCancelled = true;
            file.Discard();
            Synchronize([](TDownloadUi &ui) { ui.CancelledStep(); });
            return;
        }
        *FProgressOpen = false;
        Synchronize([](TDownloadUi &ui) { ui.CompleteStep(); });
        Synchronize([&file](TDownloadUi &ui) { ui.MakeUpdate(file); });
        // The window went before it could check the file: it stays under the
        // public name, and a later start checks it and installs it.
        if (file.IsOpen())
            file.Keep();
    } catch (const EBrimzel &e) {
        const QString message = e.text();
        try {
            Synchronize([message](TDownloadUi &ui) { ui.ErrorStep(QStringLiteral("EBrimzel"), message); });
        } catch (...) {
        }
    }
}
