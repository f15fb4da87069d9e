// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/ImageFiles.h"

#include "common/FileNames.h"
#include "imaging/CodecTable.h"

#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>

QString FileExtension(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // A dot in front of the last slash belongs to a folder: in "/a.b/photo" the dot is at 2 and
    // the slash at 4, so the result is empty. Without a slash the position is -1, and a missing
    // dot is what decides.
    if (dot < 0 || dot < slash)
        return {};
    return path.mid(dot).toLower();
}

bool ExtAllowed(const QString &extension)
{
    // Built on the first call and kept for the life of the process. The match is exact, dot and
    // case included, which the lower-case result of FileExtension meets.
    static const QStringList kAllowed = ListSourceExtensions();
    return kAllowed.contains(extension);
}

QString ListDialogFilter()
{
    std::size_t count = 0;
    const TImageCodec *const *codecs = ImageCodecs(count);
    const auto patterns = [](const TImageCodec &codec) {
        QStringList list;
        // The extension array ends with a null pointer, not with a count.
        for (const char *const *e = codec.Extensions; *e; ++e)
            list << QLatin1Char('*') + QLatin1String(*e);
        return list.join(QLatin1Char(';'));
    };
    QStringList all;
    QString groups;
    for (std::size_t i = 0; i < count; ++i) {
        if (!codecs[i]->ListSource)
            continue;
        all << patterns(*codecs[i]);
        // Both values go into one arg() call, so a '%' in the first is not taken for a place
        // marker.
        groups += QStringLiteral("|Images %1|%2").arg(QLatin1String(codecs[i]->Name), patterns(*codecs[i]));
    }
    return QLatin1Char('|') + all.join(QLatin1Char(';')) + groups;
}

bool IsRegularFile(const QString &path)
{
    return StatFile(path).Regular;
}

TFileFacts StatFile(const QString &path)
{
    TFileFacts facts;
    struct stat st {};
    // Any failure, a dangling link or a denied folder included, leaves Exists false, the same as a
    // path that is not there.
    if (path.isEmpty() || ::stat(EncodeFileName(path).constData(), &st) != 0)
        return facts;
    facts.Exists = true;
    facts.Regular = S_ISREG(st.st_mode);
    facts.Folder = S_ISDIR(st.st_mode);
    facts.Size = qint64(st.st_size);
    facts.Device = quint64(st.st_dev);
    facts.Inode = quint64(st.st_ino);
    return facts;
}

bool MakeFolders(const QString &folder)
{
    if (StatFile(folder).Folder)
        return true;
    // The walk starts at 1 so that a leading '/' gives no empty prefix: "/a/b" tries "/a", then
    // "/a/b". An empty folder runs no step and ends at ENOTDIR below.
    const QByteArray path = EncodeFileName(folder);
    // Each prefix that ends before a '/', then the whole path.
    for (qsizetype at = 1; at <= path.size(); ++at) {
        if (at < path.size() && path.at(at) != '/')
            continue;
        const QByteArray prefix = path.left(at);
        // EEXIST also comes back when a plain file has the name, so it proves no folder; the
        // StatFile after the loop settles that.
        if (::mkdir(prefix.constData(), 0777) != 0 && errno != EEXIST)
            return false;
    }
    if (StatFile(folder).Folder)
        return true;
    errno = ENOTDIR; // something else is in its place
    return false;
}

bool IsNewerFile(const QString &target, const QString &source)
{
    struct stat t {};
    // The target is looked at first, so when both files are missing the answer is false.
    if (::stat(EncodeFileName(target).constData(), &t) != 0)
        return false;
    struct stat s {};
    if (::stat(EncodeFileName(source).constData(), &s) != 0)
        return true;
    auto milliseconds = [](const struct stat &st) {
        // Times of 5.0001 s and 5.0009 s both become 5000, and the strict comparison then says not
        // newer.
        return qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
    };
    return milliseconds(t) > milliseconds(s);
}

QString FileIdentityKey(const TFileFacts &facts)
{
    // An inode number is unique only within its device. Facts of a missing file give "0:0", so
    // callers check Exists first.
    return QString::number(facts.Device) + QLatin1Char(':') + QString::number(facts.Inode);
}

TFolderEntries ListFolder(const QString &folder)
{
    TFolderEntries entries;
    DIR *dir = ::opendir(EncodeFileName(folder).constData());
    // A folder that cannot be opened gives the same empty lists as one with nothing in it.
    if (!dir)
        return entries;
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray raw(entry->d_name);
        if (raw == "." || raw == "..")
            continue;
        const QString path = prefix + DecodeFileName(raw);
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
            // Some file systems do not give the type: ask without following
            // a link, so links to folders stay out here too.
            struct stat st {};
            if (::lstat(EncodeFileName(path).constData(), &st) != 0)
                continue;
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        // Folders are taken before the extension test, so one named "x.jpg" still counts as a
        // subfolder. Links are followed only once their extension has passed, which spares a
        // stat() for every other link.
        if (type == DT_DIR)
            entries.Subfolders.append(path);
        else if (!ExtAllowed(FileExtension(path)))
            continue;
        else if (type == DT_REG || (type == DT_LNK && StatFile(path).Regular))
            entries.ImageFiles.append(path);
    }
    ::closedir(dir);
    return entries;
}

QString RecoverQtDecodedPath(const QString &path)
{
    // A name that really holds U+FFFD exists as it stands and is left alone.
    if (!path.contains(QChar(0xFFFD)) || StatFile(path).Exists)
        return path;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return path;
    // The damaged name may be higher up, so the parent is repaired first; the recursion ends at a
    // part without U+FFFD, one that exists or one without a slash.
    const QString folder = RecoverQtDecodedPath(path.left(slash));
    const QString name = path.mid(slash + 1);
    QString found;
    DIR *dir = ::opendir(EncodeFileName(folder.isEmpty() ? QStringLiteral("/") : folder).constData());
    if (!dir)
        return path;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray raw(entry->d_name);
        // The raw bytes are decoded with the same loss as the given name, so equal text marks a
        // candidate; the kept result uses the lossless decoding.
        if (QString::fromUtf8(raw) != name)
            continue;
        // Two names that Qt reads alike cannot be told apart: keep the path.
        if (!found.isEmpty()) {
            found.clear();
            break;
        }
        found = folder + QLatin1Char('/') + DecodeFileName(raw);
    }
    ::closedir(dir);
    // Without a single match the given path returns whole, even if its folder part was repaired.
    return found.isEmpty() ? path : found;
}
