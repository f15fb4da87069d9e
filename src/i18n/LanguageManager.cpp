// SPDX-License-Identifier: GPL-3.0-or-later
#include "i18n/LanguageManager.h"

#include "i18n/LngFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Finds language files on disk and in the Qt resources, and loads one language into lookup tables
// held by the manager. A listing and a load start the same way: the folders are scanned into
// source records, then the bytes of each chosen source are read and parsed. A load empties the
// tables first, then merges source after source, so the reading order decides which text wins.
// Read failures gather in the last-error text, and the change signal goes out only when that text
// is still empty. Lookups afterwards work on the tables alone and touch no file.
const QLatin1String kNotFound("Language not found");

// The code of a language file: the text between the last two dots of its
// name, in lower case; empty when the name has no such part.
QString codeOfFileName(const QString &fileName)
{
    // For "App.FR.lng" the last dot is at 6 and the one before at 3, so the four-character tail is
    // dropped and "fr" remains. A result of 0 must stop here too: the next search would start at
    // -1, which Qt counts from the end of the string.
    const qsizetype last = fileName.lastIndexOf(QLatin1Char('.'));
    if (last <= 0)
        return {};
    const qsizetype before = fileName.lastIndexOf(QLatin1Char('.'), last - 1);
    if (before < 0)
        return {};
    return fileName.mid(before + 1, last - before - 1).toLower();
}

// On failure error holds a full sentence with the native path and bytes must not be used, since a
// read that broke off may have left part of the file there.
bool readBytes(const QString &path, QByteArray &bytes, QString &error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("Cannot open file \"%1\". %2").arg(QDir::toNativeSeparators(path), file.errorString());
        return false;
    }
    bytes = file.readAll();
    // readAll() has no failure result of its own, so an interrupted read shows only in the file's
    // error state.
    if (file.error() != QFileDevice::NoError) {
        error = QStringLiteral("Cannot read file \"%1\". %2").arg(QDir::toNativeSeparators(path), file.errorString());
        return false;
    }
    return true;
}

} // namespace

TLanguageManager::TLanguageManager(const QString &programDir, const QString &resourcePrefix, QObject *parent)
    : QObject(parent), FProgramDir(programDir), FResourcePrefix(resourcePrefix)
{
}

void TLanguageManager::setProgramDir(const QString &programDir)
{
    FProgramDir = programDir;
}

void TLanguageManager::setResourcePrefix(const QString &resourcePrefix)
{
    FResourcePrefix = resourcePrefix;
}

// The disk is checked on every call, so a "Langs" folder created later is picked up by the next
// scan.
QString TLanguageManager::languagesFolder() const
{
    const QDir program(FProgramDir);
    const QString langs = program.filePath(QStringLiteral("Langs"));
    return QFileInfo(langs).isDir() ? langs : program.path();
}

void TLanguageManager::setDataFolder(const QString &dataFolder)
{
    FDataFolder = dataFolder;
}

QList<TLanguageManager::Source> TLanguageManager::diskSources() const
{
    // Only the folders themselves, no sub-folders; grouped .lng, .lngz,
    // .lngu, each group in folder order, each folder in (name) order.
    QStringList folders{languagesFolder()};
    if (!FDataFolder.isEmpty()) {
        const QString data = QDir(FDataFolder).filePath(QStringLiteral("Langs"));
        // Canonical paths resolve links and "..", so a data folder that is really the same folder
        // is not read twice.
        if (QFileInfo(data).isDir() && QFileInfo(data).canonicalFilePath() != QFileInfo(folders[0]).canonicalFilePath())
            folders.append(data);
    }
    QFileInfoList files;
    for (const QString &folder : folders) {
        // A dangling link is listed too, so that its failure to open is
        // reported instead of the language silently missing.
        const QFileInfoList entries =
            QDir(folder).entryInfoList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name | QDir::IgnoreCase);
        for (const QFileInfo &info : entries) {
            // The System filter that lets dangling links through also lists devices and sockets,
            // which this test drops.
            if (info.isFile() || (info.isSymLink() && !info.exists()))
                files.append(info);
        }
    }
    QList<Source> result;
    // The kind is the outer loop, so a .lng file of the data folder still comes before a .lngu
    // file beside the program.
    for (const Source::Kind kind : {Source::Lng, Source::Lngz, Source::Lngu}) {
        const QLatin1String ext = kind == Source::Lng ? QLatin1String("lng")
                                  : kind == Source::Lngz ? QLatin1String("lngz")
                                                         : QLatin1String("lngu");
        for (const QFileInfo &info : files) {
            if (info.suffix().compare(ext, Qt::CaseInsensitive) != 0)
                continue;
            const QString code = codeOfFileName(info.fileName());
            if (!code.isEmpty())
                result.append({kind, info.filePath(), code});
        }
    }
    return result;
}

// The whole resource name is the code, in its own case ("EN"), while codes from disk are lower
// case; callers therefore compare without regard to case.
QList<TLanguageManager::Source> TLanguageManager::resourceSources() const
{
    QList<Source> result;
    // An empty path would make QDir list the current directory.
    if (FResourcePrefix.isEmpty())
        return result;
    const QDir dir(FResourcePrefix);
    for (const QString &name : dir.entryList(QDir::Files, QDir::Name))
        result.append({Source::Resource, dir.filePath(name), name});
    return result;
}

QStringList TLanguageManager::GetAvailableLanguages() const
{
    QStringList result;
    QStringList seen; // lower-case codes
    QList<Source> sources = diskSources();
    sources += resourceSources();
    for (const Source &source : sources) {
        if (source.kind == Source::Lngz || seen.contains(source.code.toLower()))
            continue;
        QByteArray bytes;
        QString error;
        if (!readBytes(source.path, bytes, error))
            continue;
        // A file must be read and parsed in full just to learn its language name.
        const QString name = ParseLngFile(bytes).value(QLatin1String(kLngHeaderSection), QStringLiteral("languagename"));
        if (name.isEmpty())
            continue;
        // The code is marked as seen only once a name was found, so an unreadable or nameless file
        // does not hide a later source of the same code.
        seen.append(source.code.toLower());
        result.append(source.code + QLatin1Char('=') + name);
    }
    return result;
}

// Code, name, direction and error text are left alone; SetLanguageCode resets those itself.
void TLanguageManager::clearLoaded()
{
    FConstants.clear();
    FLibraryConstants.clear();
    FWindowEntries.clear();
    FMessages.clear();
}

void TLanguageManager::AddError(const QString &line)
{
    if (!FLastError.isEmpty())
        FLastError += QLatin1String("\r\n");
    FLastError += line;
}

void TLanguageManager::SetLanguageCode(const QString &code)
{
    FLastError.clear();
    if (code.isEmpty())
        return;
    // The previous language is dropped before the search, so an unknown code leaves the manager
    // with no language at all, and no signal tells the windows.
    clearLoaded();
    FCode = code;
    FName.clear();
    FRightToLeft = false;

    QList<Source> lng;
    QList<Source> lngu;
    for (const Source &source : diskSources()) {
        if (source.code.compare(code, Qt::CaseInsensitive) != 0)
            continue;
        (source.kind == Source::Lngu ? lngu : lng).append(source);
    }
    QList<Source> resources;
    for (const Source &source : resourceSources()) {
        if (source.code.compare(code, Qt::CaseInsensitive) == 0)
            resources.append(source);
    }
    if (lng.isEmpty() && lngu.isEmpty() && resources.isEmpty()) {
        FCode.clear();
        FLastError = kNotFound;
        return;
    }
    // Files beside the program are read before the built-in ones and keep
    // their entries; .lngu additions come last and replace entries.
    for (const Source &source : lng) {
        if (source.kind == Source::Lng)
            readSource(source);
    }
    for (const Source &source : resources)
        readSource(source);
    for (const Source &source : lngu)
        readSource(source);

    // One unreadable source suppresses the signal, yet the texts read from the other sources stay
    // loaded and can be looked up.
    if (FLastError.isEmpty() && FCode == code)
        emit languageChanged();
}

// Merges one source into the tables. A failure is recorded and the method returns, so the caller
// goes on with the next source.
void TLanguageManager::readSource(const Source &source)
{
    QByteArray bytes;
    QString error;
    if (!readBytes(source.path, bytes, error)) {
        AddError(error);
        return;
    }
    const TLngFile file = ParseLngFile(bytes);
    const bool replace = source.kind == Source::Lngu;
    // With "msg_a" in a .lng file and in a resource, the .lng text stays because it was stored
    // first; a .lngu text then overwrites it, and among several .lngu files the last one wins.
    const auto store = [replace](auto &map, const QString &key, const auto &value) {
        if (replace || !map.contains(key))
            map.insert(key, value);
    };

    for (auto s = file.sections.constBegin(); s != file.sections.constEnd(); ++s) {
        const QString &section = s.key();
        if (section == QLatin1String(kLngHeaderSection)) {
            // The first non-empty name is kept, even against a .lngu file. Right-to-left works
            // differently: one source with "rtl=1" switches it on and no later source switches it
            // off.
            if (FName.isEmpty())
                FName = s->entries.value(QStringLiteral("languagename")).value;
            if (s->entries.value(QStringLiteral("rtl")).value == QLatin1String("1"))
                FRightToLeft = true;
        } else if (section == QLatin1String(kLngConstantsSection)) {
            for (auto e = s->entries.constBegin(); e != s->entries.constEnd(); ++e) {
                // Keys come from the parser in lower case, and LangText and HasLangText choose the
                // table by the same "@" test; the three must stay in step.
                auto &target = e.key().startsWith(QLatin1Char('@')) ? FLibraryConstants : FConstants;
                store(target, e.key(), e->value);
            }
        } else {
            auto &entries = FWindowEntries[section];
            for (auto e = s->entries.constBegin(); e != s->entries.constEnd(); ++e)
                store(entries, e.key(), qMakePair(e->name, e->value));
        }
    }
    // Message pairs are appended without a check for duplicates, in the order the sources are
    // read.
    FMessages += file.messages;
}

// The fallback is for missing keys only; an entry stored with an empty text returns that empty
// text.
QString TLanguageManager::LangText(const QString &key, const QString &fallback) const
{
    const QString lower = key.toLower();
    const auto &map = lower.startsWith(QLatin1Char('@')) ? FLibraryConstants : FConstants;
    const auto it = map.constFind(lower);
    return it == map.constEnd() ? fallback : *it;
}

bool TLanguageManager::HasLangText(const QString &key) const
{
    const QString lower = key.toLower();
    return (lower.startsWith(QLatin1Char('@')) ? FLibraryConstants : FConstants).contains(lower);
}

// Message pairs, language code and name also stay, so LanguageCode() still reports the language
// after this.
void TLanguageManager::ClearConstants()
{
    FConstants.clear();
    FLibraryConstants.clear();
}

// The order comes from the map's lower-case keys, while the names returned keep the spelling of
// the file. An unknown section gives an empty list.
QList<QPair<QString, QString>> TLanguageManager::SectionEntries(const QString &section) const
{
    QList<QPair<QString, QString>> result;
    const auto it = FWindowEntries.constFind(section.toLower());
    if (it == FWindowEntries.constEnd())
        return result;
    for (const auto &entry : *it)
        result.append(entry);
    return result;
}
