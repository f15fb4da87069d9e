// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/BatchRun.h"

#include "batch/CpuCount.h"
#include "batch/ImageFiles.h"
#include "batch/OutputNames.h"
#include "batch/Pipeline.h"
#include "batch/TargetSize.h"
#include "batch/SourceOptions.h"
#include "common/Error.h"
#include "common/FileNames.h"
#include "common/LibraryTexts.h"
#include "i18n/LangConsts.h"
#include "i18n/TextFormat.h"
#include "imaging/CancelCheck.h"
#include "imaging/CodecTable.h"
#include "imaging/DecodeBudget.h"
#include "watermark/BBCode.h"
#include "watermark/DrawWatermark.h"
#include "watermark/PhotoCodes.h"
#include "watermark/WatermarkImageCache.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

TPassSettings TPassSettings::OutputDefaults() { return TPassSettings{}; }

double TPassSettings::SizeValue() const
{
    switch (SizeMode) {
    case smLongEdge:
        return LongEdge;
    case smShortEdge:
        return ShortEdge;
    case smPercent:
        return ScalePercent;
    case smMegapixels:
        return Megapixels;
    case smBox:
        break;
    }
    return 0;
}

TPassSettings TPassSettings::ThumbnailDefaults()
{
    TPassSettings pass;
    pass.Width = 128;
    pass.Height = 96;
    pass.LongEdge = 128;
    pass.ShortEdge = 96;
    pass.ScalePercent = 10;
    pass.Megapixels = 0.1;
    pass.Suffix = QStringLiteral("_min");
    return pass;
}

QString OutputExtension(TOutputFormat format, const QString &originalExt)
{
    switch (format) {
    case ofJpg: return QStringLiteral(".jpg");
    case ofBmp: return QStringLiteral(".bmp");
    case ofPng: return QStringLiteral(".png");
    case ofWebp: return QStringLiteral(".webp");
    case ofJxl: return QStringLiteral(".jxl");
    case ofAvif: return QStringLiteral(".avif");
    case ofHeic: return QStringLiteral(".heic");
    case ofTiff: return QStringLiteral(".tif");
    case ofOriginal: break;
    }
    // Sources of a format the program only reads (camera raw) are written as JPEG.
    const TImageCodec *codec = CodecForExtension(originalExt);
    if (codec && codec->ListSource && !codec->Save)
        return QStringLiteral(".jpg");
    return originalExt;
}

namespace {

// A catalog text, then the path and the system's reason on a line of their own.
QString WithReason(const char *key, const QString &path, int error)
{
    return LangConsts::Text(QLatin1String(key)) + QStringLiteral("\r\n") + QDir::toNativeSeparators(path)
        + QStringLiteral(": ") + qt_error_string(error);
}

// Why the destination cannot take the run's files (created with its parents
// when missing), or an empty text when it can.
QString DestinationProblem(const QString &folder)
{
    const QString path = folder.isEmpty() ? QStringLiteral(".") : folder;
    if (!MakeFolders(path))
        return WithReason("msg_CannotCreateDir", path, errno);
    // Writing a file into a folder needs the right to write it and to enter
    // it; a folder on a file system mounted read-only refuses both.
    const QByteArray native = EncodeFileName(path);
    if (::faccessat(AT_FDCWD, native.constData(), W_OK | X_OK, AT_EACCESS) != 0) {
        const int error = errno;
        return WithReason("msg_CannotWriteDir", path, error);
    }
    return {};
}

} // namespace

TStartCheck PrepareOutputFolder(QString &folder, int itemCount)
{
    if (itemCount <= 0)
        return scEmptyList;
    if (folder.size() < 3)
        return scNoFolder;
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    if (!MakeFolders(folder))
        throw EBrimzel(WithReason("msg_CannotCreateDir", folder, errno));
    return scStart;
}

namespace {

// Base name: the file name without folder and without its last extension.
QString BaseName(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

} // namespace

TItemNames NamePassItem(const TJobSettings &settings, const TPassSettings &pass, const QString &listedPath,
                        const QString &subFolder, const QString &stem)
{
    TItemNames n;
    n.FFile = listedPath;
    n.FFileName = BaseName(listedPath);
    n.FFileExt = FileExtension(listedPath);
    n.FFileNewName = (stem.isNull() ? n.FFileName : stem) + pass.Suffix;
    n.FFileNewExt = OutputExtension(pass.OutputFormat, n.FFileExt);
    n.FFileNewPathNameExt = settings.OutputFolder + subFolder + n.FFileNewName + n.FFileNewExt;
    return n;
}

TItemNames NameOutputItem(const TJobSettings &settings, const QString &listedPath, const QString &subFolder,
                          const QString &stem)
{
    return NamePassItem(settings, settings.Output, listedPath, subFolder, stem);
}

TItemNames NameThumbnailItem(const TJobSettings &settings, const QString &listedPath, const QString &subFolder,
                             const QString &stem)
{
    TItemNames n;
    n.FFile = listedPath;
    n.FFileName = BaseName(listedPath);
    const QString base = stem.isNull() ? n.FFileName : stem;
    if (settings.ThumbnailSource == tsFromOutput) {
        // Read the output pass's file: F + B + S1 + E1.
        n.FFileExt = OutputExtension(settings.Output.OutputFormat, FileExtension(listedPath));
        n.FFile = settings.OutputFolder + subFolder + base + settings.Output.Suffix + n.FFileExt;
        n.FFileNewName = base + settings.Output.Suffix + settings.Thumbnail.Suffix;
    } else {
        n.FFileExt = FileExtension(listedPath);
        n.FFileNewName = base + settings.Thumbnail.Suffix;
    }
    n.FFileNewExt = OutputExtension(settings.Thumbnail.OutputFormat, FileExtension(n.FFile));
    n.FFileNewPathNameExt = settings.OutputFolder + subFolder + n.FFileNewName + n.FFileNewExt;
    return n;
}

TPassSettings SizeSetPass(const TJobSettings &job, const TSizeSet &set)
{
    TPassSettings pass = job.Output;
    // The long edge, as the output pass's own long edge mode sizes it, so
    // a set gives what a run with that long edge gives, whatever mode the
    // output pass itself is in.
    pass.Resize = true;
    pass.SizeMode = smLongEdge;
    pass.LongEdge = set.LongEdge;
    if (set.OwnFormat)
        pass.OutputFormat = set.Format;
    pass.Suffix = set.OwnSuffix ? set.Suffix : QStringLiteral("_%1").arg(set.LongEdge) + job.Output.Suffix;
    if (set.OwnWatermark) {
        pass.WatermarkStyle.WatermarkType = set.WatermarkType;
        pass.WatermarkFullText.clear();
        if (set.WatermarkType == wtText) {
            pass.WatermarkStyle.Text.Assign(set.WatermarkText);
            if (pass.WatermarkStyle.Text.ToString() != set.WatermarkText)
                pass.WatermarkFullText = set.WatermarkText;
        } else if (set.WatermarkType == wtImage) {
            pass.WatermarkStyle.Image.Assign(set.WatermarkImage);
        }
    }
    return pass;
}

QString CommonSourceFolder(const QStringList &files)
{
    QString common;
    for (const QString &file : files) {
        QString folder = QFileInfo(file).absolutePath();
        if (!folder.endsWith(QLatin1Char('/')))
            folder += QLatin1Char('/');
        if (common.isNull()) {
            common = folder;
            continue;
        }
        // Shorten to the longest shared prefix that ends at a separator.
        qsizetype i = 0;
        while (i < common.size() && i < folder.size() && common.at(i) == folder.at(i))
            ++i;
        common.truncate(common.lastIndexOf(QLatin1Char('/'), i - 1) + 1);
    }
    return common;
}

QString MirroredSubfolder(const TJobSettings &settings, const QString &listed)
{
    if (!settings.Processing.Subfolders)
        return {};
    const QString root = settings.MirrorRoots.value(listed);
    if (root.isEmpty())
        return {};
    QString folder = QDir::cleanPath(QFileInfo(listed).absolutePath());
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder.startsWith(root) ? folder.mid(root.size()) : QString();
}

QStringList ShardFiles(const QStringList &files, int shardIndex, int shardCount)
{
    if (shardCount <= 1)
        return files;
    // Ranks in the order of the paths' bytes: the same on every machine
    // whatever its language settings, where the list's own name order
    // follows the locale's collation.
    QList<QByteArray> keys;
    keys.reserve(files.size());
    for (const QString &file : files)
        keys.append(EncodeFileName(file));
    std::vector<qsizetype> byKey(std::size_t(files.size()));
    std::iota(byKey.begin(), byKey.end(), qsizetype(0));
    std::stable_sort(byKey.begin(), byKey.end(), [&](qsizetype a, qsizetype b) { return keys.at(a) < keys.at(b); });
    std::vector<bool> taken(std::size_t(files.size()), false);
    for (std::size_t rank = std::size_t(shardIndex); rank < byKey.size(); rank += std::size_t(shardCount))
        taken[std::size_t(byKey[rank])] = true;
    // The shard keeps the list's order, so its questions and progress come
    // in the order the user sees.
    QStringList shard;
    for (qsizetype i = 0; i < files.size(); ++i) {
        if (taken[std::size_t(i)])
            shard.append(files.at(i));
    }
    return shard;
}

namespace {

// The four steps of one image, in the order progress reports them.
enum TStep { stLoad, stResize, stWatermark, stSave, stCount };

// A pool of threads that runs queued tasks; the destructor drops what has not
// started and joins the threads. Threads are started as work comes, up to the
// pool's size, so a run of one small picture starts one or two, not one per
// processor.
class TWorkerPool {
public:
    // Up to `count` threads. When the system refuses more (a process limit,
    // memory), the pool works with those it has; with none at all, tasks run
    // on the posting thread.
    explicit TWorkerPool(int count) : FMax(std::max(1, count)) {}
    int Size() const { return FMax; }
    ~TWorkerPool()
    {
        {
            std::lock_guard lock(FMutex);
            FStop = true;
            FTasks.clear();
        }
        FWake.notify_all();
        for (std::thread &t : FThreads)
            t.join();
    }
    void Post(std::function<void()> task)
    {
        {
            std::unique_lock lock(FMutex);
            FTasks.push_back({std::move(task), false});
            // Every waiting worker already has a task of the queue coming.
            if (int(FTasks.size()) > FIdle && int(FThreads.size()) < FMax && !Spawn()) {
                if (FThreads.empty()) {
                    std::function<void()> run = std::move(FTasks.back().Run);
                    FTasks.pop_back();
                    lock.unlock();
                    run();
                    return;
                }
            }
        }
        FWake.notify_one();
    }
    // Runs `task` on a worker that is waiting with nothing queued, or on a new
    // one while the pool is below its size, and returns true; false at once
    // when there is none. The worker is promised to the task, so it starts at
    // once.
    bool TryLend(std::function<void()> task)
    {
        // Asked at every block a busy worker decodes: mostly no, without the lock.
        if (FIdleHint.load(std::memory_order_relaxed) == 0 && FFull.load(std::memory_order_relaxed))
            return false;
        {
            std::lock_guard lock(FMutex);
            if (FStop || !FTasks.empty())
                return false;
            if (FIdle == 0) {
                if (int(FThreads.size()) >= FMax)
                    return false;
                // The new worker counts itself waiting as it starts, and the
                // promise takes that back.
                FTasks.push_back({std::move(task), true});
                FIdleHint.store(--FIdle, std::memory_order_relaxed);
                if (!Spawn()) {
                    FIdleHint.store(++FIdle, std::memory_order_relaxed);
                    FTasks.pop_back();
                    return false;
                }
                return true;
            }
            FIdleHint.store(--FIdle, std::memory_order_relaxed);
            FTasks.push_back({std::move(task), true});
        }
        FWake.notify_one();
        return true;
    }

private:
    // One more thread; false when the system refuses it. Called with the lock.
    bool Spawn()
    {
        if (FRefused)
            return false;
        try {
            FThreads.emplace_back([this] { Work(); });
        } catch (const std::system_error &) {
            FRefused = true;
            FFull.store(true, std::memory_order_relaxed);
            return false;
        }
        if (int(FThreads.size()) >= FMax)
            FFull.store(true, std::memory_order_relaxed);
        return true;
    }

    void Work()
    {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(FMutex);
                FIdleHint.store(++FIdle, std::memory_order_relaxed);
                FWake.wait(lock, [this] { return FStop || !FTasks.empty(); });
                if (FStop)
                    return;
                // A lent task was promised a waiting worker when it came.
                if (!FTasks.front().Lent)
                    FIdleHint.store(--FIdle, std::memory_order_relaxed);
                task = std::move(FTasks.front().Run);
                FTasks.pop_front();
            }
            task();
        }
    }

    struct TTask {
        std::function<void()> Run;
        bool Lent;
    };
    const int FMax;
    std::mutex FMutex;
    std::condition_variable FWake;
    std::deque<TTask> FTasks;
    int FIdle = 0; // workers waiting, less those promised to a lent task
    std::atomic<int> FIdleHint{0}; // FIdle, for a look without the lock
    std::atomic<bool> FFull{false}; // no more threads will be started
    std::vector<std::thread> FThreads;
    bool FRefused = false;
    bool FStop = false;
};

// One list item on its way through a pass. A skipped item carries no work and
// only advances the progress when its turn comes.
// A size set's output of an item: made by the output pass's worker from the
// same read, committed right after the item's output.
struct TExtraOutput {
    TItemNames Names;
    bool Skip = false;
    bool UpToDate = false;
    bool KeepExisting = false;
    // Filled by the worker:
    TPendingOutput Output;
    TMetadataNotes Notes;
    int Width = 0;
    int Height = 0;
    int Quality = 0; // under a file size limit: the quality written
};

struct TItemJob {
    TItemNames Names;
    QString Listed;         // the list item
    bool Thumbnail = false; // of the thumbnail pass
    bool Skip = false;
    bool UpToDate = false;  // skipped because the target is newer
    // The target did not exist when the item was queued and the policy does
    // not overwrite without asking: a file that appears there before the
    // commit is kept and this output dropped.
    bool KeepExisting = false;
    // The output's own target is kept (skipped) while size sets of the item
    // are still made; Skip is set only when every target is kept.
    bool OutputSkipped = false;
    std::vector<TExtraOutput> Extras; // the size sets, in their order
    QStringList TargetKeys;
    // Filled by the worker:
    TPendingOutput Output;
    int FailedStep = stCount; // the step that failed; stCount when none did
    QString Error;
    TMetadataNotes Notes; // what the output was written without
    int Width = 0; // of the image encoded
    int Height = 0;
    int Quality = 0; // under a file size limit: the quality written
    std::promise<void> DoneSignal;
    std::future<void> Done = DoneSignal.get_future();
};

struct TPassEnded {}; // thrown inside a pass when it ends early without error

// The identities of a path, so two items that name one file differently
// (through a symbolic link, a bind mount, a hard link) are seen as one: the
// file's device and inode when it exists, and always its folder's device and
// inode with the name, which also matches a file that does not exist yet.
QStringList FileKeys(const QString &path)
{
    QStringList keys;
    struct stat st {};
    if (::stat(EncodeFileName(path).constData(), &st) == 0)
        keys.append(QStringLiteral("i%1:%2").arg(st.st_dev).arg(st.st_ino));
    const QFileInfo info(path);
    if (::stat(EncodeFileName(info.absolutePath()).constData(), &st) == 0)
        keys.append(QStringLiteral("d%1:%2/").arg(st.st_dev).arg(st.st_ino) + info.fileName());
    else
        keys.append(QStringLiteral("p") + info.absoluteFilePath());
    return keys;
}

// What a source looked like when it was read: a file replaced (a new
// inode) or written to (size, modification or change time) since then is
// read again.
struct TFileStamp {
    bool Valid = false;
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Size = 0;
    std::int64_t Modified = 0; // nanoseconds
    std::int64_t Changed = 0;

    bool operator==(const TFileStamp &) const = default;
};

TFileStamp StampOf(const QString &path)
{
    TFileStamp stamp;
    struct stat st {};
    if (::stat(EncodeFileName(path).constData(), &st) != 0)
        return stamp;
    stamp.Valid = true;
    stamp.Device = st.st_dev;
    stamp.Inode = st.st_ino;
    stamp.Size = st.st_size;
    stamp.Modified = std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    stamp.Changed = std::int64_t(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
    return stamp;
}

// A thumbnail made during the output pass from the source it read, waiting
// for its turn in the thumbnail pass: the resized pixels and what the output
// carries from the source, as the thumbnail pass's own read would give them
// while the source stays as it was.
struct THeldThumbnail {
    TRasterImage Image;
    TOutputExtras Extras;
    TFileStamp Stamp;
};

enum TPassRole { prOutput, prThumbnail };

constexpr std::uint64_t kDefaultThumbnailHoldBytes = std::uint64_t(256) << 20;

class TBatchRunner {
public:
    TBatchRunner(TJobSettings settings, const QStringList &files, TBatchObserver &observer, int workers,
                 std::int64_t holdBytes)
        : S(std::move(settings)),
          FFiles(ShardFiles(files, S.Processing.ShardIndex, S.Processing.ShardCount)), FNamer(S, files),
          Obs(observer), FWorkers(workers)
    {
        for (const TSizeSet &set : S.SizeSets)
            FSetPasses.push_back(SizeSetPass(S, set));
        if (S.MakeThumbnails && S.ThumbnailSource == tsFromOriginal && holdBytes != 0) {
            FHoldLimit = holdBytes > 0 ? std::uint64_t(holdBytes)
                                       : std::min(kDefaultThumbnailHoldBytes, DecodeBudgetBytes() / 4);
            if (FHoldLimit > 0)
                FHeld.resize(std::size_t(FFiles.size()));
        }
    }

    TRunResult Run()
    {
        TRunResult result;
        // Before any image is read: a destination that cannot take files
        // would fail every output, each time for the same reason.
        if (const QString problem = DestinationProblem(S.OutputFolder); !problem.isEmpty()) {
            result.Outcome = roFailed;
            result.ErrorText = problem;
            return result;
        }
        // Names that cannot be made, or that two outputs would share, are
        // said before anything is read: a run would overwrite its own work.
        QString naming = FNamer.PatternError();
        if (naming.isEmpty() && FNamer.NeedsCollisionCheck())
            naming = FNamer.Collision(FFiles);
        if (!naming.isEmpty()) {
            result.Outcome = roFailed;
            result.ErrorText = naming;
            return result;
        }
        const int n = int(FFiles.size());
        Obs.ProgressMaximum(4 * n);
        Obs.ProgressPosition(0);
        Obs.Information(LangConsts::Text(QStringLiteral("msg_Resize")));
        try {
            RunPass(prOutput, S.Output, QStringLiteral("msg_ConfirmErase"),
                    [this](const QString &listed, const QString &sub) { return FNamer.Output(listed, sub); });
            FreeWatermarkImageCache();
            if (S.MakeThumbnails) {
                FPosition = 0;
                Obs.ProgressPosition(0);
                Obs.Information(LangConsts::Text(QStringLiteral("msg_CreateThumb")));
                RunPass(prThumbnail, S.Thumbnail, QStringLiteral("msg_ConfirmEraseThumb"),
                        [this](const QString &listed, const QString &sub) { return FNamer.Thumbnail(listed, sub); });
                FreeWatermarkImageCache();
                FHeld.clear();
            }
        } catch (const TPassEnded &) {
            result.Outcome = roCancelled;
        } catch (const EBrimzel &e) {
            result.Outcome = roFailed;
            result.ErrorText = e.text();
            result.ErrorFile = FFailedFile;
            ++FCounts.Failed; // the image whose step failed ends the run
        }
        FreeWatermarkImageCache();
        result.Counts = FCounts;
        result.Failures = FFailures;
        result.Warnings = FWarnings;
        return result;
    }

private:
    using TNamer = std::function<TItemNames(const QString &listed, const QString &subFolder)>;

    QString SubFolderOf(const QString &listed) const { return MirroredSubfolder(S, listed); }

    // An output newer than what it is made from is kept as it is.
    bool UpToDate(const TItemNames &names) const
    {
        if (!S.Processing.SkipUpToDate)
            return false;
        return IsNewerFile(names.FFileNewPathNameExt, names.FFile);
    }

    void RunPass(TPassRole role, const TPassSettings &pass, const QString &questionKey, const TNamer &namer)
    {
        // "Yes to all" and "No to all" hold for the rest of the run, the
        // thumbnail pass included.
        TExistsState &state = FExists;
        const auto templateOf = [](const TPassSettings &p) {
            return ReplaceBBCodeDate(p.WatermarkFullText.isEmpty() ? p.WatermarkStyle.Text.ToString()
                                                                   : p.WatermarkFullText);
        };
        const QString watermarkTemplate = templateOf(pass);
        std::vector<QString> setTemplates;
        if (role == prOutput)
            for (const TPassSettings &setPass : FSetPasses)
                setTemplates.push_back(templateOf(setPass));
        // Outputs already handed to workers and not yet reported, in list order.
        std::deque<std::shared_ptr<TItemJob>> inFlight;
        // Targets of the items in flight, by file identity (see FileKeys), with
        // how many items hold each key.
        QHash<QString, int> inFlightTargets;
        // Set when the pass ends early (cancel, an error): workers skip what
        // they have not started, and the steps they are in stop at their
        // next block of rows, so the pass ends without waiting for them.
        std::atomic<bool> abandon{false};
        RemoveStaleTemporaries(S.OutputFolder);
        TWorkerPool pool(FWorkers); // declared last: joined before the jobs go
        const std::size_t window = std::size_t(pool.Size()) * 2;

        auto inFlightHolds = [&](const QString &path) {
            for (const QString &key : FileKeys(path))
                if (inFlightTargets.contains(key))
                    return true;
            return false;
        };
        auto reportOldest = [&] {
            std::shared_ptr<TItemJob> job = inFlight.front();
            inFlight.pop_front();
            for (const QString &key : job->TargetKeys) {
                if (--inFlightTargets[key] <= 0)
                    inFlightTargets.remove(key);
            }
            // Waiting for the worker, the run still answers a cancel within
            // a moment: the pass ends once the workers finish their step.
            while (job->Done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
                if (Obs.CancelRequested())
                    PollCancel();
            }
            Report(*job);
        };
        auto reportAll = [&] {
            while (!inFlight.empty())
                reportOldest();
        };

        try {
            for (qsizetype index = 0; index < FFiles.size(); ++index) {
                const QString &listed = FFiles.at(index);
                auto job = std::make_shared<TItemJob>();
                job->Names = namer(listed, SubFolderOf(listed));
                job->Listed = listed;
                job->Thumbnail = role == prThumbnail;
                const TItemNames &names = job->Names;
                // An earlier item may write the file this one reads or writes:
                // let it finish first so this item sees what a one-at-a-time
                // run would see.
                bool held = inFlightHolds(names.FFile) || inFlightHolds(names.FFileNewPathNameExt);
                if (role == prOutput)
                    for (std::size_t set = 0; set < FSetPasses.size() && !held; ++set)
                        held = inFlightHolds(FNamer.SizeSet(int(set), listed, SubFolderOf(listed)).FFileNewPathNameExt);
                if (held)
                    reportAll();
                // Only regular files are read: a missing file, a folder, a
                // pipe or a device is skipped without progress.
                if (!IsRegularFile(names.FFile)) {
                    ++FCounts.SkippedMissing;
                    Obs.ItemDone(TItemReport{job->Thumbnail, listed, names.FFileNewPathNameExt, isSkippedMissing});
                    continue;
                }
                // What becomes of one target that may exist: kept, kept as up
                // to date, or written (keeping a file that appears meanwhile
                // unless every existing file is overwritten).
                const auto decide = [&](const TItemNames &target, bool &skip, bool &upToDate, bool &keepExisting) {
                    const bool targetExists = StatFile(target.FFileNewPathNameExt).Exists;
                    if (!targetExists)
                        keepExisting = state != esOverwriteAll;
                    if (targetExists && UpToDate(target)) {
                        skip = true;
                        upToDate = true;
                    } else if (targetExists) {
                        if (S.OnExists == oeAbandon) {
                            reportAll();
                            throw TPassEnded{};
                        }
                        if (state == esAskSkip || state == esAskOverwrite) {
                            reportAll();
                            PollCancel();
                            const QString question = FormatText(LangConsts::Text(questionKey),
                                                                {target.FFileNewName + target.FFileNewExt});
                            switch (Obs.AskExists(question)) {
                            case eaYes: state = esAskOverwrite; break;
                            case eaNoToAll: state = esSkipAll; break;
                            case eaYesToAll: state = esOverwriteAll; break;
                            case eaCancel: throw TPassEnded{};
                            case eaNo:
                            default: state = esAskSkip; break;
                            }
                        }
                        // Overwriting replaces the file when the new one is complete,
                        // so a source that is also the target is read before it goes.
                        skip = state == esAskSkip || state == esSkipAll;
                    }
                };
                decide(names, job->Skip, job->UpToDate, job->KeepExisting);
                if (role == prOutput && !FSetPasses.empty()) {
                    bool allKept = job->Skip;
                    job->Extras.resize(FSetPasses.size());
                    for (std::size_t set = 0; set < FSetPasses.size(); ++set) {
                        TExtraOutput &extra = job->Extras[set];
                        extra.Names = FNamer.SizeSet(int(set), listed, SubFolderOf(listed));
                        decide(extra.Names, extra.Skip, extra.UpToDate, extra.KeepExisting);
                        allKept = allKept && extra.Skip;
                    }
                    // The source is still read for the sets that are made.
                    job->OutputSkipped = job->Skip && !allKept;
                    job->Skip = allKept;
                }
                const QString subFolder = SubFolderOf(listed).isEmpty()
                    ? QString()
                    : QFileInfo(names.FFileNewPathNameExt).absolutePath();
                if (!job->Skip && !subFolder.isEmpty() && !MakeFolders(subFolder)) {
                    // Its output has nowhere to go; the reason is its error.
                    job->FailedStep = stSave;
                    job->Error = WithReason("msg_CannotCreateDir", subFolder, errno);
                    job->DoneSignal.set_value();
                } else if (job->Skip) {
                    job->DoneSignal.set_value();
                } else {
                    job->TargetKeys = FileKeys(names.FFileNewPathNameExt);
                    for (const TExtraOutput &extra : job->Extras)
                        job->TargetKeys += FileKeys(extra.Names.FFileNewPathNameExt);
                    for (const QString &key : job->TargetKeys)
                        ++inFlightTargets[key];
                    pool.Post([this, job, role, index, &pass, &watermarkTemplate, &setTemplates, &abandon, &pool] {
                        // A worker left without images of its own resamples
                        // what this one decodes.
                        const TLendWork lend = [&pool](std::function<void()> task) {
                            return pool.TryLend(std::move(task));
                        };
                        if (!abandon.load()) {
                            const TCancelScope cancel(abandon);
                            Process(*job, role, std::size_t(index), pass, watermarkTemplate, setTemplates, lend);
                        }
                        job->DoneSignal.set_value();
                    });
                }
                inFlight.push_back(std::move(job));
                while (inFlight.size() > window)
                    reportOldest();
            }
            reportAll();
        } catch (...) {
            abandon = true; // the pool joins once the workers have stopped
            throw;
        }
    }

    static TPipelineParams ParamsFor(const TItemNames &n, const TPassSettings &pass,
                                     const TProcessingOptions &options, bool fast)
    {
        TPipelineParams params;
        params.FFile = n.FFile;
        params.FFileExt = n.FFileExt;
        params.FFileNewPathNameExt = n.FFileNewPathNameExt;
        params.FFileNewExt = n.FFileNewExt;
        SetPassSize(params, pass);
        params.FOptions = options;
        params.FFast = fast;
        return params;
    }

    // A thumbnail read from the original in fast mode decodes as the output
    // pass does, so the output pass's read can make it and a second read
    // gives the same bytes.
    TPipelineParams ThumbnailParamsFor(const TItemNames &n, const TProcessingOptions &options) const
    {
        TPipelineParams params = ParamsFor(n, S.Thumbnail, options, S.Fast);
        if (S.Fast && S.ThumbnailSource == tsFromOriginal) {
            TPipelineParams::TSharedDecode &share = params.FFastShare;
            share.Set = true;
            share.Resize = S.Output.Resize;
            share.Width = S.Output.Width;
            share.Height = S.Output.Height;
            share.KeepRatio = S.Output.KeepRatio;
            share.CutIfKeepRatio = S.Output.CutIfKeepRatio;
            share.SizeMode = S.Output.SizeMode;
            share.SizeValue = S.Output.SizeValue();
        }
        return params;
    }

    // Runs on a worker: load, resize, watermark, encode to a temporary file.
    // The output pass also makes the item's thumbnail from the same read when
    // the thumbnail pass will read the same source; the thumbnail pass uses
    // it when the source has not changed since.
    // A size set's read: as the output's, and in fast mode at no smaller a
    // scale than the output's, so the output's read can make it.
    TPipelineParams SetParamsFor(const TItemNames &n, const TPassSettings &setPass) const
    {
        TPipelineParams params = ParamsFor(n, setPass, S.Processing, S.Fast);
        if (S.Fast) {
            TPipelineParams::TSharedDecode &share = params.FFastShare;
            share.Set = true;
            share.Resize = S.Output.Resize;
            share.Width = S.Output.Width;
            share.Height = S.Output.Height;
            share.KeepRatio = S.Output.KeepRatio;
            share.CutIfKeepRatio = S.Output.CutIfKeepRatio;
        }
        return params;
    }

    void Process(TItemJob &job, TPassRole role, std::size_t index, const TPassSettings &pass,
                 const QString &watermarkTemplate, const std::vector<QString> &setTemplates, const TLendWork &lend)
    {
        const TItemNames &n = job.Names;
        const TProcessingOptions &options = S.Processing;
        const TPipelineParams params =
            role == prThumbnail ? ThumbnailParamsFor(n, options) : ParamsFor(n, pass, options, S.Fast);
        std::unique_ptr<THeldThumbnail> held;
        std::unique_ptr<TSideResize> side;
        TFileStamp stamp;
        if (!FHeld.empty()) {
            if (role == prThumbnail) {
                held = std::move(FHeld[index]);
            } else if (const std::uint64_t used = FHeldBytes.load();
                       used < FHoldLimit && (stamp = StampOf(n.FFile)).Valid) {
                side = std::make_unique<TSideResize>();
                side->Params = ThumbnailParamsFor(n, options);
                side->Resize = S.Thumbnail.Resize ? rsResize : rsSkip;
                side->MaxBytes = FHoldLimit - used;
            }
        }
        // The size sets' results come from the same read.
        std::vector<std::unique_ptr<TSideResize>> setSides(job.Extras.size());
        TSideResizes sides;
        if (side)
            sides.push_back(side.get());
        for (std::size_t set = 0; set < job.Extras.size(); ++set) {
            if (job.Extras[set].Skip)
                continue;
            setSides[set] = std::make_unique<TSideResize>();
            setSides[set]->Params = SetParamsFor(job.Extras[set].Names, FSetPasses[set]);
            setSides[set]->Resize = rsResize;
            setSides[set]->MaxBytes = UINT64_MAX;
            sides.push_back(setSides[set].get());
        }
        int step = stLoad;
        try {
            TRasterImage image;
            RefuseUnknownFormat(n.FFile, n.FFileExt);
            TOutputExtras extras;
            if (held && StampOf(n.FFile) == held->Stamp) {
                // Made from this very file in the output pass.
                image = std::move(held->Image);
                extras = held->Extras;
                step = stResize;
            } else if (PreparesBeforeResize(params)) {
                // The source is turned or converted before the box applies
                // (in fast mode, at the reduced scale).
                extras = LoadPreparedImage(image, params, pass.Resize ? rsResize : rsSkip, sides,
                                           [&] { step = stResize; });
            } else {
                const TResizeStep resize = pass.Resize ? rsResize : rsSkip;
                const auto loaded = [&] { step = stResize; };
                LoadAndResizeImage(image, params, resize, loaded, sides, lend);
                extras = PrepareSourceImage(image, params); // metadata and profile only
            }
            held.reset();
            if (side && side->Made)
                Hold(index, std::move(side->Image), extras, stamp, n.FFile);
            side.reset();
            // A set the read could not make (fast mode decoding it at another
            // scale) reads the source on its own.
            std::vector<TRasterImage> setImages(job.Extras.size());
            for (std::size_t set = 0; set < job.Extras.size(); ++set) {
                if (!setSides[set])
                    continue;
                if (setSides[set]->Made)
                    setImages[set] = std::move(setSides[set]->Image);
                else
                    LoadPreparedImage(setImages[set], setSides[set]->Params, rsResize);
                setSides[set].reset();
            }
            // Every resized result is sharpened (when asked) before its watermark.
            if (pass.Resize)
                SharpenResizedImage(image, options);
            for (std::size_t set = 0; set < job.Extras.size(); ++set)
                if (!job.Extras[set].Skip)
                    SharpenResizedImage(setImages[set], options);
            step = stWatermark;
            // Read once per item, for the output and its size sets alike.
            std::optional<TCaptureFacts> facts;
            const auto drawWatermark = [&](TRasterImage &on, const TPassSettings &with, const QString &textTemplate,
                                           const TItemNames &names) {
                TWatermarkStyle style = with.WatermarkStyle;
                QString text = ReplaceBBCodeFileNames(textTemplate, n.FFileName + n.FFileExt,
                                                      names.FFileNewName + names.FFileNewExt);
                // The photo's own facts come from the listed file, also for
                // thumbnails made from the outputs (which may carry no EXIF).
                if (HasPhotoCodes(textTemplate)) {
                    if (!facts)
                        facts = ReadCaptureFacts(job.Listed);
                    text = ReplaceBBCodePhoto(text, *facts);
                }
                style.Text.Assign(text);
                // A text the record cannot hold is drawn as typed.
                DrawWatermark(on, style, TWatermarkCacheUse::Keep, with.WatermarkFullText.isEmpty() ? QString() : text);
            };
            drawWatermark(image, pass, watermarkTemplate, n);
            for (std::size_t set = 0; set < job.Extras.size(); ++set)
                if (!job.Extras[set].Skip)
                    drawWatermark(setImages[set], FSetPasses[set], setTemplates[set], job.Extras[set].Names);
            step = stSave;
            RefuseUnknownFormat(n.FFileNewPathNameExt, n.FFileNewExt);
            job.Width = image.Width();
            job.Height = image.Height();
            if (!job.OutputSkipped) {
                TMetadataNotes notes = extras.Notes;
                TPipelineParams encodeParams = params;
                encodeParams.FQualityHint = &FQualityHints[role == prThumbnail ? 1 : 0];
                TEncodeChoice choice;
                job.Output = EncodeOutputImage(image, encodeParams, extras, notes, choice);
                job.Notes = std::move(notes);
                job.Width = choice.Width;
                job.Height = choice.Height;
                job.Quality = choice.Quality;
            }
            for (std::size_t set = 0; set < job.Extras.size(); ++set) {
                TExtraOutput &extra = job.Extras[set];
                if (extra.Skip)
                    continue;
                RefuseUnknownFormat(extra.Names.FFileNewPathNameExt, extra.Names.FFileNewExt);
                extra.Width = setImages[set].Width();
                extra.Height = setImages[set].Height();
                TMetadataNotes notes = extras.Notes;
                TPipelineParams setParams = ParamsFor(extra.Names, FSetPasses[set], options, S.Fast);
                setParams.FQualityHint = &FQualityHints[2];
                TEncodeChoice choice;
                extra.Output = EncodeOutputImage(setImages[set], setParams, extras, notes, choice);
                extra.Notes = std::move(notes);
                extra.Width = choice.Width;
                extra.Height = choice.Height;
                extra.Quality = choice.Quality;
                setImages[set] = TRasterImage();
            }
        } catch (const EBrimzel &e) {
            job.FailedStep = step;
            job.Error = e.text();
        } catch (const std::bad_alloc &) {
            // A memory limit (or a full memory) met outside the checks that
            // size images up front: said with the file it happened to.
            job.FailedStep = step;
            job.Error = WithReason("msg_NotEnoughMemory", step == stSave ? n.FFileNewPathNameExt : n.FFile, ENOMEM);
        } catch (const std::exception &e) {
            job.FailedStep = step;
            job.Error = QString::fromLocal8Bit(e.what());
        }
    }

    // Keeps a thumbnail made in the output pass when the source did not
    // change while it was read and the held thumbnails stay within bounds.
    void Hold(std::size_t index, TRasterImage image, const TOutputExtras &extras, const TFileStamp &stamp,
              const QString &file)
    {
        if (StampOf(file) != stamp)
            return;
        const std::uint64_t bytes = std::uint64_t(image.Stride()) * std::uint64_t(image.Height())
            + image.Palette().size() * sizeof(TPixelRGB) + std::uint64_t(extras.IccProfile.size());
        std::uint64_t used = FHeldBytes.load();
        do {
            if (used + bytes > FHoldLimit)
                return;
        } while (!FHeldBytes.compare_exchange_weak(used, used + bytes));
        FHeld[index] = std::make_unique<THeldThumbnail>(THeldThumbnail{std::move(image), extras, stamp});
    }

    // Only the four image extensions can be read or written; anything else
    // (which only a configuration file can put in the list) is an error.
    static void RefuseUnknownFormat(const QString &path, const QString &ext)
    {
        if (ExtAllowed(ext))
            return;
        const QString format = ext.isEmpty() ? QString() : ext.mid(1).toUpper();
        throw EBrimzel(FormatText(LibraryTexts::text(QStringLiteral("@EnMsg.msgFileFormatNotSupported")), {format})
                       + QStringLiteral(": ") + QDir::toNativeSeparators(path));
    }

    // Tells the observer, in list order, what one item did: one progress step
    // per finished step with a cancel poll before each, as a one-at-a-time run
    // would; the output is committed at its save step.
    void Report(TItemJob &job)
    {
        TItemReport report{job.Thumbnail, job.Listed, job.Names.FFileNewPathNameExt};
        // The size sets' outputs that were kept as they are.
        const auto reportKeptExtras = [&] {
            for (std::size_t set = 0; set < job.Extras.size(); ++set) {
                const TExtraOutput &extra = job.Extras[set];
                if (!extra.Skip)
                    continue;
                ++FCounts.SkippedExisting;
                TItemReport kept{false, job.Listed, extra.Names.FFileNewPathNameExt};
                kept.SizeSet = int(set);
                kept.Status = extra.UpToDate ? isSkippedUpToDate : isSkippedExisting;
                Obs.ItemDone(kept);
            }
        };
        if (job.Skip) {
            PollCancel();
            ++FCounts.SkippedExisting;
            FPosition += 4;
            Obs.ProgressPosition(FPosition);
            report.Status = job.UpToDate ? isSkippedUpToDate : isSkippedExisting;
            Obs.ItemDone(report);
            reportKeptExtras();
            return;
        }
        for (int step = stLoad; step < stCount; ++step) {
            PollCancel();
            try {
                if (step == job.FailedStep) {
                    FFailedFile = job.Names.FFile;
                    throw EBrimzel(job.Error);
                }
                if (step == stSave) {
                    job.Output.Commit(job.KeepExisting ? cmKeepExisting : cmReplace);
                    for (TExtraOutput &extra : job.Extras)
                        extra.Output.Commit(extra.KeepExisting ? cmKeepExisting : cmReplace);
                }
            } catch (const EBrimzel &e) {
                report.Status = isFailed;
                report.Reason = e.text();
                Obs.ItemDone(report);
                if (!S.Processing.ContinueOnError)
                    throw;
                // Reported, and the item's remaining steps count as done.
                FFailures.append(TFailedItem{job.Names.FFile, e.text()});
                ++FCounts.Failed;
                FPosition += stCount - step;
                Obs.ProgressPosition(FPosition);
                return;
            }
            Obs.ProgressPosition(++FPosition);
        }
        // Each note once per file and pass, whichever of its outputs has it.
        QStringList noted;
        const auto warn = [&](const TMetadataNotes &notes, TItemReport &into) {
            if (notes.isEmpty())
                return;
            ++FCounts.Warned;
            for (const TMetadataNote &note : notes) {
                const QString text = MetadataNoteText(note);
                into.Warnings.append(text);
                if (noted.contains(text))
                    continue;
                noted.append(text);
                FWarnings.append(TRunWarning{job.Names.FFile, text});
            }
        };
        if (job.OutputSkipped) {
            ++FCounts.SkippedExisting;
            report.Status = job.UpToDate ? isSkippedUpToDate : isSkippedExisting;
        } else {
            ++FCounts.Written;
            warn(job.Notes, report);
            Obs.FileWritten(job.Names.FFileNewPathNameExt);
            report.Width = job.Width;
            report.Height = job.Height;
            report.Quality = job.Quality;
        }
        Obs.ItemDone(report);
        reportKeptExtras();
        for (std::size_t set = 0; set < job.Extras.size(); ++set) {
            const TExtraOutput &extra = job.Extras[set];
            if (extra.Skip)
                continue;
            ++FCounts.Written;
            TItemReport made{false, job.Listed, extra.Names.FFileNewPathNameExt};
            made.SizeSet = int(set);
            warn(extra.Notes, made);
            Obs.FileWritten(extra.Names.FFileNewPathNameExt);
            made.Width = extra.Width;
            made.Height = extra.Height;
            made.Quality = extra.Quality;
            Obs.ItemDone(made);
        }
    }

    void PollCancel()
    {
        if (Obs.Cancelled())
            throw TPassEnded{};
    }

    const TJobSettings S;
    const QStringList FFiles;
    const TOutputNamer FNamer;
    // The size sets' pass settings, in their order.
    std::vector<TPassSettings> FSetPasses;
    TBatchObserver &Obs;
    const int FWorkers;
    int FPosition = 0;
    TExistsState FExists = S.OnExists == oeAutoSkip ? esSkipAll
        : S.OnExists == oeAutoErase                 ? esOverwriteAll
                                                    : esAskSkip;
    // Thumbnails made in the output pass, by list index (see Hold).
    std::uint64_t FHoldLimit = 0;
    std::atomic<std::uint64_t> FHeldBytes{0};
    // Where the next file size search starts: the last answer of the output
    // pass, the thumbnail pass and the size sets.
    TQualityHint FQualityHints[3];
    std::vector<std::unique_ptr<THeldThumbnail>> FHeld;
    QString FFailedFile;
    TRunCounts FCounts;
    QList<TFailedItem> FFailures;
    QList<TRunWarning> FWarnings;
};

} // namespace

TRunResult RunBatch(TJobSettings settings, const QStringList &files, TBatchObserver &observer,
                    const TRunOptions &options)
{
    int workers = options.Workers;
    if (workers <= 0)
        workers = UsableCpuCount();
    TBatchRunner runner(std::move(settings), files, observer, workers, options.ThumbnailHoldBytes);
    return runner.Run();
}
