// SPDX-License-Identifier: GPL-3.0-or-later
// Which files the pipeline reads and writes, told by their extension, and
// what the system says about one of them. The image list, the command line
// and the run engine all ask here.
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// The extension of `path` from the last dot of its last segment, dot
// included, in lower case; empty when the name has no dot.
QString FileExtension(const QString &path);
// True for the extensions of the formats the list takes (".jpg", ".jpeg",
// ".jpe", ".jfif", ".png", ".bmp": the codec table's list sources); callers
// lower-case first.
bool ExtAllowed(const QString &extension);
// The open dialog's filter after its "all images" title: "|*.jpg;...;*.bmp"
// and then one "|Images JPEG|*.jpg;..." group per format the list takes.
QString ListDialogFilter();
// True when `path` is (or links to) a regular file: folders, pipes, sockets
// and devices are never listed or read as images.
bool IsRegularFile(const QString &path);

// One stat() of a path, links followed. Names that are not UTF-8 are
// reached through their escaped form (common/FileNames.h).
struct TFileFacts {
    bool Exists = false;
    bool Regular = false;
    bool Folder = false;
    qint64 Size = 0;
    quint64 Device = 0;
    quint64 Inode = 0;
};
TFileFacts StatFile(const QString &path);
// Creates `folder` and the folders above it that are missing; true when it
// is a folder afterwards, else errno says why.
bool MakeFolders(const QString &folder);
// True when `target` exists and was modified after `source`, to the
// millisecond (a missing source counts as older than any file).
bool IsNewerFile(const QString &target, const QString &source);
// "device:inode" of an existing file: two paths name the same file exactly
// when their keys are equal (hard links, symbolic links, "./" and "../").
QString FileIdentityKey(const TFileFacts &facts);

// A path that Qt's own classes read (a file dialog's choice): where a name
// that is not UTF-8 became U+FFFD and so names nothing, the entry of its
// folder that reads the same way is taken, with its name kept whole. Any
// other path comes back unchanged.
QString RecoverQtDecodedPath(const QString &path);

// The entries of one folder as the system lists them (no sorting), every
// name read without loss: the regular files (links to them included) whose
// extension the list takes, and the subfolders (links to folders left out).
struct TFolderEntries {
    QStringList ImageFiles; // full paths
    QStringList Subfolders; // full paths
};
TFolderEntries ListFolder(const QString &folder);
