// SPDX-License-Identifier: GPL-3.0-or-later
#include "help/HelpFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

const char kHelpBaseName[] = "brimzel_help";

// Removes a file or a link at `path` (never what a link points to). A folder
// at the path is not ours and stays.
void RemoveFile(const QString &path)
{
    const QFileInfo info(path);
    if (info.isSymLink() || info.isFile())
        QFile::remove(path);
}

bool Occupied(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

THelpFile::THelpFile(QString folder) : FFolder(std::move(folder))
{
    if (!FFolder.isEmpty() && !FFolder.endsWith(QLatin1Char('/')))
        FFolder += QLatin1Char('/');
}

QString THelpFile::Path() const
{
    return FFolder + QLatin1String(kHelpBaseName) + QLatin1String(".qch");
}

QString THelpFile::CollectionPath() const
{
    return FFolder + QLatin1String(kHelpBaseName) + QLatin1String(".qhc");
}

QString THelpFile::IndexFolder() const
{
    // Where Qt Help keeps the search index of a collection: a hidden folder
    // named after the collection, beside it.
    return FFolder + QLatin1Char('.') + QLatin1String(kHelpBaseName);
}

QString THelpFile::HelpResource(const QString &languageCode)
{
    const QString path = QStringLiteral(":/help/HELP") + languageCode.toUpper();
    return !languageCode.isEmpty() && QFileInfo::exists(path) ? path : QString();
}

void THelpFile::RemoveStale()
{
    RemoveFiles();
}

void THelpFile::RemoveFiles() const
{
    RemoveFile(Path());
    RemoveFile(CollectionPath());
    // The search index is a folder of Qt Help's own making.
    const QFileInfo index(IndexFolder());
    if (index.isDir() && !index.isSymLink())
        QDir(IndexFolder()).removeRecursively();
    else
        RemoveFile(IndexFolder());
}

bool THelpFile::EnsureHelpFile(const QString &languageCode)
{
    if (FWritten && QFileInfo(Path()).isFile())
        return true;

    QString code = FWritten ? FLanguageCode : languageCode.toLower();
    QString resource = HelpResource(code);
    if (resource.isEmpty()) {
        code = QStringLiteral("en");
        resource = HelpResource(code);
    }
    QFile source(resource);
    if (resource.isEmpty() || !source.open(QIODevice::ReadOnly))
        return false;

    // A file at the path goes first; when something stays (a folder), the
    // request is dropped.
    RemoveFile(Path());
    if (Occupied(Path()))
        return false;
    QSaveFile file(Path());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(source.readAll()) < 0 || !file.commit())
        return false;

    FWritten = true;
    FLanguageCode = code;
    return true;
}

void THelpFile::RemoveAtExit()
{
    if (FWritten)
        RemoveFiles();
}
