// SPDX-License-Identifier: GPL-3.0-or-later
#include "OnDemand.h"

#include "CliOptions.h"

#include "common/Error.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>
#include <map>
#include <mutex>
#include <string>

namespace {

// The lasting result of one load: either a table, or null with the text that says why.
struct TLoaded {
    void *const *Entries = nullptr;
    QString Error;
};

// Beside the program (a build tree, an unpacked copy), else where the
// install puts plugins, relative to the program's folder.
QString PluginPath(const char *fileName)
{
    // Qt needs the application object to exist before it can tell this folder.
    const QString programFolder = QCoreApplication::applicationDirPath();
    const QString name = QString::fromLatin1(fileName);
    const QString beside = programFolder + QLatin1Char('/') + name;
    if (QFileInfo::exists(beside))
        return beside;
    // Not checked for existence; if the file is missing here too, dlopen fails and supplies the
    // reason.
    return QDir::cleanPath(programFolder + QStringLiteral("/" BRIMZEL_CLI_LIBRARY_DIR "/") + name);
}

TLoaded Load(const char *fileName)
{
    TLoaded loaded;
    const QString path = PluginPath(fileName);
    using TEntries = void *const *(*)();
    // RTLD_NOW makes an unresolved symbol fail here rather than in the middle of an image. The
    // handle is not closed, since the table points into the library.
    if (void *handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL)) {
        if (auto entries = reinterpret_cast<TEntries>(dlsym(handle, "BrimzelLibraryEntries")))
            loaded.Entries = entries();
    }
    // Also reached when the library opens but lacks the entry function or returns no table.
    if (!loaded.Entries) {
        loaded.Error = CliText("msg_CliCannotRead", {path});
        if (const char *reason = dlerror())
            loaded.Error += QStringLiteral("\n") + QString::fromLocal8Bit(reason);
    }
    return loaded;
}

} // namespace

void *const *TryOnDemandEntries(const char *fileName, QString *error)
{
    // Loaded once, by whichever worker asks first; the others wait for it.
    static std::mutex mutex;
    static std::map<std::string, TLoaded> loaded;
    // Held during the load itself, so a call for a different plugin waits too.
    const std::lock_guard lock(mutex);
    auto it = loaded.find(fileName);
    // A failure is stored like a success and is not tried again.
    if (it == loaded.end())
        it = loaded.emplace(fileName, Load(fileName)).first;
    if (!it->second.Entries && error)
        *error = it->second.Error;
    return it->second.Entries;
}

void *const *OnDemandEntries(const char *fileName)
{
    QString error;
    void *const *entries = TryOnDemandEntries(fileName, &error);
    if (!entries)
        throw EBrimzel(error);
    return entries;
}
