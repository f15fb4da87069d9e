// SPDX-License-Identifier: GPL-3.0-or-later
// The names one run gives its outputs, worked out once for the whole list:
// the listed file's base name as always, or what the job's name pattern
// makes of each file (its place in the list, its EXIF, the size its output
// will have), and the check that no two outputs of the run share a name.
// Used from one thread; the facts of each file are read once and kept.
#pragma once

#include "batch/BatchRun.h"
#include "batch/NamePattern.h"

#include <QHash>
#include <QSize>
#include <QStringList>

class TOutputNamer {
public:
    // `files` is the whole list, in list order: a counter counts places in
    // it, so the shards of one list never give two files one number.
    TOutputNamer(const TJobSettings &settings, const QStringList &files);

    // Empty when the pattern can be used; otherwise the user's message.
    const QString &PatternError() const { return FPatternError; }
    // Whether names can meet: a pattern or size sets are in use.
    bool NeedsCollisionCheck() const;

    TItemNames Output(const QString &listed, const QString &subFolder) const;
    TItemNames Thumbnail(const QString &listed, const QString &subFolder) const;
    TItemNames SizeSet(int set, const QString &listed, const QString &subFolder) const;

    // msg_NameCollision for the first output name of the run (in the order it
    // writes: each file's output and size sets, then the thumbnails) that
    // another file's output takes too; empty when every name is its own.
    // Sources that are not there are passed over, as the run passes them.
    // With a policy that may write over existing files, also the output
    // that would replace another listed file (msg_NameTakesSource): that
    // image would be lost, or read back resized.
    QString Collision(const QStringList &shard) const;
    // The listed file of `shard` other than `listed` that `target` names
    // (the same file, by identity); empty when none.
    QString OtherSourceAt(const QString &target, const QString &listed, const QStringList &shard) const;

private:
    struct TFacts {
        bool Photo = false;
        bool Size = false;
        QDateTime Taken;
        QString Camera;
        QSize Upright; // the source's size once turned upright
    };
    const TFacts &FactsOf(const QString &listed) const;
    QString Stem(const QString &listed, const TPassSettings &pass) const;
    QString SubFolderOf(const QString &listed) const;

    const TJobSettings &S;
    TNamePattern FPattern;
    QString FPatternError;
    QList<TPassSettings> FSetPasses;
    QHash<QString, qint64> FPositions;
    mutable QHash<QString, TFacts> FFacts;
    mutable QHash<QString, QString> FSourceKeys; // identity key -> listed file, of the shard indexed
    mutable QStringList FIndexedShard;
};

// The width and height the file's header gives (turned by its EXIF
// orientation with `autoOrient`, as the run turns it); invalid when it
// cannot be read.
QSize UprightSourceSize(const QString &path, bool autoOrient);
