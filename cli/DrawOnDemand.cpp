// SPDX-License-Identifier: GPL-3.0-or-later
#include "DrawOnDemand.h"

#include "CliOptions.h"

#include "batch/JobSettings.h"
#include "common/Error.h"
#include "watermark/DrawWatermark.h"

#include <QDir>
#include <QFileInfo>

#include <dlfcn.h>
#include <memory>
#include <mutex>

namespace {

using TStartGui = QCoreApplication *(*)(int *argc, char **argv);
using TDraw = void (*)(TRasterImage *image, const TWatermarkStyle *style, int cacheUse, const QString *fullText);

struct TDrawingLibrary {
    std::once_flag Once;
    QString Error; // why it could not be loaded
    TStartGui StartGui = nullptr;
    TDraw Draw = nullptr;
};
TDrawingLibrary gLibrary;

int *gArgc = nullptr;
char **gArgv = nullptr;
bool gGui = false;

// Beside the program (a build tree, an unpacked copy), else where the
// install puts it relative to the program folder.
QString LibraryPath()
{
    const QString programFolder = QCoreApplication::applicationDirPath();
    const QString name = QStringLiteral("brimzel-cli-draw.so");
    const QString beside = programFolder + QLatin1Char('/') + name;
    if (QFileInfo::exists(beside))
        return beside;
    return QDir::cleanPath(programFolder + QStringLiteral("/" BRIMZEL_CLI_LIBRARY_DIR "/") + name);
}

void LoadLibrary()
{
    std::call_once(gLibrary.Once, [] {
        const QString path = LibraryPath();
        void *handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (handle) {
            gLibrary.StartGui = reinterpret_cast<TStartGui>(dlsym(handle, "BrimzelDrawStartGui"));
            gLibrary.Draw = reinterpret_cast<TDraw>(dlsym(handle, "BrimzelDrawWatermark"));
        }
        if (!gLibrary.StartGui || !gLibrary.Draw) {
            const char *reason = dlerror();
            gLibrary.Error = CliText("msg_CliCannotRead", {path});
            if (reason)
                gLibrary.Error += QStringLiteral("\n") + QString::fromLocal8Bit(reason);
            gLibrary.StartGui = nullptr;
            gLibrary.Draw = nullptr;
        }
    });
}

bool DrawsText(const TPassSettings &pass)
{
    return pass.WatermarkStyle.WatermarkType == wtText;
}

} // namespace

TCliApplication::TCliApplication(int &argc, char **argv)
{
    gArgc = &argc;
    gArgv = argv;
    new QCoreApplication(argc, argv);
}

TCliApplication::~TCliApplication() { delete QCoreApplication::instance(); }

void PrepareWatermarkDrawing(const TJobSettings &settings)
{
    // Every pass the run makes: the output, the thumbnails, the size sets.
    QList<TPassSettings> passes = {settings.Output};
    if (settings.MakeThumbnails)
        passes.append(settings.Thumbnail);
    for (const TSizeSet &set : settings.SizeSets)
        passes.append(SizeSetPass(settings, set));
    bool any = false, text = false;
    for (const TPassSettings &pass : passes) {
        any = any || pass.WatermarkStyle.WatermarkType != wtNone;
        text = text || DrawsText(pass);
    }
    if (!any)
        return;
    LoadLibrary();
    if (!text || gGui || !gLibrary.StartGui)
        return;
    // Fonts need a GUI application. Nothing of the program's waits on the
    // plain one's event loop, so it is replaced between two runs.
    const QString name = QCoreApplication::applicationName();
    const QString version = QCoreApplication::applicationVersion();
    delete QCoreApplication::instance();
    gLibrary.StartGui(gArgc, gArgv);
    QCoreApplication::setApplicationName(name);
    QCoreApplication::setApplicationVersion(version);
    gGui = true;
}

// The program's DrawWatermark: the drawing library's, loaded before the run.
void DrawWatermark(TRasterImage &image, const TWatermarkStyle &style, TWatermarkCacheUse cacheUse)
{
    DrawWatermark(image, style, cacheUse, QString());
}

void DrawWatermark(TRasterImage &image, const TWatermarkStyle &style, TWatermarkCacheUse cacheUse,
                   const QString &fullText)
{
    if (style.WatermarkType == wtNone)
        return;
    LoadLibrary();
    if (!gLibrary.Draw)
        throw EBrimzel(gLibrary.Error);
    // A text needs the GUI application that PrepareWatermarkDrawing makes.
    if (style.WatermarkType == wtText && !gGui)
        throw EBrimzel(CliText("msg_CliCannotRead", {QStringLiteral("brimzel-cli-draw.so")}));
    gLibrary.Draw(&image, &style, int(cacheUse), &fullText);
}
