// SPDX-License-Identifier: GPL-3.0-or-later
// The batch run: checks the destination, then runs the output pass and the
// optional thumbnail pass over a list of files. Images are processed on a pool
// of worker threads, but everything the front end sees through TBatchObserver
// (progress, information lines, questions, cancel polls, the error) happens in
// the order and with the values of a run that handles one image at a time, and
// outputs are committed in list order.
#pragma once

#include "batch/JobSettings.h"

#include <QString>
#include <QStringList>

#include <cstdint>

// Answers to the "file already exists" question. Anything a dialog returns
// that is none of these counts as eaNo.
enum TExistsAnswer { eaYes, eaNo, eaCancel, eaNoToAll, eaYesToAll };

// What became of one item of a pass, for a front end that reports per file.
enum TItemStatus {
    isWritten,         // the output was committed
    isSkippedExisting, // the target existed and was kept (policy or answer)
    isSkippedUpToDate, // the target was newer than its source
    isSkippedMissing,  // nothing to read
    isFailed,          // Reason says why
};

struct TItemReport {
    bool Thumbnail = false;
    QString Listed; // the list item the output is made for
    QString Target; // the path written, or that would have been
    TItemStatus Status = isWritten;
    QString Reason{}; // isFailed: the error's text
    int Width = 0;    // isWritten: the pixel size written
    int Height = 0;
    QStringList Warnings{}; // isWritten: what the output was written without
    int Quality = 0;        // isWritten under a file size limit: the quality written; 0 otherwise
    int SizeSet = -1;       // an extra output of the source: its place among the job's size sets
};

// What a run asks of its front end (progress window, terminal, test script).
// All calls come from the thread that called RunBatch.
class TBatchObserver {
public:
    virtual ~TBatchObserver() = default;
    virtual void ProgressMaximum(int maximum) = 0;
    virtual void ProgressPosition(int position) = 0;
    virtual void Information(const QString &text) = 0;
    // `question` is the formatted catalog text naming the existing file.
    virtual TExistsAnswer AskExists(const QString &question) = 0;
    // Polled between steps; true ends the run at once.
    virtual bool Cancelled() = 0;
    // Checked often while the run waits for a worker (a long step): true
    // makes the run poll Cancelled() right away instead of after the step.
    // Must not change what Cancelled() answers next.
    virtual bool CancelRequested() { return false; }
    // An output has been committed at `path` (after its last progress step).
    virtual void FileWritten(const QString &path) { (void)path; }
    // Every item of both passes that the run reached, in list order, once
    // its fate is known (after FileWritten for a written one).
    virtual void ItemDone(const TItemReport &report) { (void)report; }
};

enum TStartCheck {
    scStart,     // the folder is ready; run
    scEmptyList, // nothing to do, say nothing
    scNoFolder,  // show msg_MustChooseDir
};

// The checks before a run: an empty list does nothing; a folder text shorter
// than 3 characters is refused; a trailing '/' is appended to `folder` (the
// caller shows the result); a missing folder is created with its parents.
// Throws EBrimzel with msg_CannotCreateDir when it cannot be created.
TStartCheck PrepareOutputFolder(QString &folder, int itemCount);

// Names of one item of a pass: what is read and what is written.
struct TItemNames {
    QString FFile;               // path read
    QString FFileName;           // base name of the listed file
    QString FFileExt;            // extension of what is read, lower case
    QString FFileNewName;        // base name written (with suffixes)
    QString FFileNewExt;         // extension written, lower case
    QString FFileNewPathNameExt; // full path written
};
// `settings.OutputFolder` must end with '/'.
// `subFolder` ("" or "2024/june/") goes between the destination folder and
// the names written (and read back, for thumbnails made from the outputs).
// `stem`, when given, stands where the listed file's base name stands in the
// names written (a name pattern's result); the thumbnails made from the
// outputs read and extend the output's name, so theirs is the output's stem.
TItemNames NameOutputItem(const TJobSettings &settings, const QString &listedPath,
                          const QString &subFolder = QString(), const QString &stem = QString());
TItemNames NameThumbnailItem(const TJobSettings &settings, const QString &listedPath,
                             const QString &subFolder = QString(), const QString &stem = QString());
// The output of `pass` (a size set's) read from the listed file: F + stem +
// the pass's suffix and extension.
TItemNames NamePassItem(const TJobSettings &settings, const TPassSettings &pass, const QString &listedPath,
                        const QString &subFolder, const QString &stem);

enum TRunOutcome {
    roCompleted, // both passes went through: the finish action follows
    roCancelled, // Cancel, a Cancel answer or the abandon policy: nothing follows
    roFailed,    // an image failed: ErrorText says why, nothing follows
};

// An image that failed in a run that goes on after failures.
struct TFailedItem {
    QString Path;  // the file read
    QString Error; // why
};

// Something an output was written without (a colour profile it cannot
// hold, metadata that could not be read): the image went through, but the
// user is told.
struct TRunWarning {
    QString Path; // the file read
    QString Text; // what was left out, and why
    bool operator==(const TRunWarning &) const = default;
};

// What a run did with the items of both passes, for a summary.
struct TRunCounts {
    int Written = 0;         // outputs committed
    int SkippedExisting = 0; // targets that existed and were kept
    int SkippedMissing = 0;  // sources that did not exist
    int Failed = 0;          // images that failed (a failure ends the run unless it goes on)
    int Warned = 0;          // outputs written with something left out (see TRunWarning)

    bool operator==(const TRunCounts &) const = default;
};

struct TRunResult {
    TRunOutcome Outcome = roCompleted;
    QString ErrorText;
    TRunCounts Counts;
    // roFailed: the listed file whose processing failed.
    QString ErrorFile;
    // Filled when the job's ContinueOnError option is on: the images that
    // failed (in list order, both passes) while the run went on.
    QList<TFailedItem> Failures{};
    // Outputs written without something of their source, in list order (both
    // passes), each note once per file and pass.
    QList<TRunWarning> Warnings{};
};

struct TRunOptions {
    int Workers = 0; // 0: one per core
    // Thumbnails made from the originals are made while the output pass
    // reads each source and kept for the thumbnail pass, up to this many
    // bytes in all; the rest read their source again. -1: 256 MiB, or a
    // quarter of the decode budget when that is less. 0: every thumbnail
    // reads its source again.
    std::int64_t ThumbnailHoldBytes = -1;
};

// The deepest folder holding every file of `files` (with a trailing '/').
QString CommonSourceFolder(const QStringList &files);
// The folder below the destination ("" or "2024/june/") that mirrors where
// `listed` lies under the folder it was added with (settings.MirrorRoots):
// empty without the Subfolders option and for a file added on its own.
QString MirroredSubfolder(const TJobSettings &settings, const QString &listed);
// `files` reduced to the items of one shard, in list order: ranked by the
// bytes of their full paths, the items whose rank % count == index. The
// locale plays no part, so machines with other language settings that list
// the same files cut the same shards.
QStringList ShardFiles(const QStringList &files, int shardIndex, int shardCount);

// The run body over `files` (full paths, in list order). `settings` is taken
// by value: the run works on its own copy whatever happens to the caller's.
TRunResult RunBatch(TJobSettings settings, const QStringList &files, TBatchObserver &observer,
                    const TRunOptions &options = {});
