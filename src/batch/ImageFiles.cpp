/*
 * Classifies paths by extension text alone, and separately asks the file system whether one is a
 * regular file.
 */
#include "batch/ImageFiles.h"

#include <QFile>

#include <sys/stat.h>

QString FileExtension(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // A dot before the last slash belongs to a folder: "/a.b/c" has no extension.
    if (dot < 0 || dot < slash)
        return {};
    return path.mid(dot).toLower();
}

bool ExtAllowed(const QString &extension)
{
    return extension == u".jpg" || extension == u".jpeg" || extension == u".bmp" || extension == u".png";
}

bool IsRegularFile(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}
