// Which files the pipeline reads and writes, told by their extension. The
// image list, the command line and the run engine all ask here.
#pragma once

#include <QString>

// The extension of `path` from the last dot of its last segment, dot
// included, in lower case; empty when the name has no dot.
QString FileExtension(const QString &path);
// True for ".jpg", ".jpeg", ".bmp" and ".png" (callers lower-case first).
bool ExtAllowed(const QString &extension);
// True when `path` is (or links to) a regular file: folders, pipes, sockets
// and devices are never listed or read as images.
bool IsRegularFile(const QString &path);
