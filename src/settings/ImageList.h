// SPDX-License-Identifier: GPL-3.0-or-later
// The rules of the image list that do not need a window: which extensions it
// takes, how a file's size is shown, and the row a path becomes.
#pragma once

#include "batch/ImageFiles.h"

#include <QString>
#include <QtGlobal>

// One row of the list: file name, size text, full path. The full path is the
// row's identity; everything that works on files reads it.
struct TImageRow {
    QString Name;
    QString SizeText;
    QString FullPath;
    // The folder (with a trailing '/') this file was added with, when it was
    // added with its subfolders; empty for a file added on its own.
    QString AddedUnder{};
    // The size in bytes; -1 for a file that was not there.
    qint64 Bytes = -1;

    bool operator==(const TImageRow &) const = default;
};

// The size of the file at `path` in bytes; 0 when there is no such file.
qint64 GetFileSize(const QString &path);
// "1024 bytes", "1.5 KB", "1 GB": at most two decimals, no trailing zeros,
// the user's decimal separator.
QString FormatFileSize(qint64 size);
// The row for `path` as it is now on disk.
TImageRow MakeImageRow(const QString &path);
// The row for `path` with what one look at the file found.
TImageRow MakeImageRow(const QString &path, const TFileFacts &facts);
