// SPDX-License-Identifier: GPL-3.0-or-later
// File names as the system stores them (bytes) and as the program holds them
// (QString), without loss. Names in UTF-8 read as Qt reads them; a byte that
// does not belong to valid UTF-8 (a Latin-1 "café.jpg" from an old archive)
// is carried as the lone surrogate U+DC00 + byte and written back as that
// byte, so such a file can be listed, read and named in an output.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The program's form of a name or path read from the system.
QString DecodeFileName(const QByteArray &name);
// The system's bytes for a name or path: the inverse of DecodeFileName.
QByteArray EncodeFileName(const QString &name);
// True when `name` holds bytes that are not UTF-8 (it went through the
// escape above); Qt's own file classes cannot reach such a file.
bool HasEscapedBytes(const QString &name);
// The program's arguments after the application object took its own:
// argv[0] to argv[argc - 1], each through DecodeFileName.
QStringList DecodeArguments(int argc, char **argv);
// QCoreApplication::arguments() with every argument that Qt could not read
// as UTF-8 taken again, without loss, from the bytes the process started
// with.
QStringList ProgramArguments();
