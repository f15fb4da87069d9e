// SPDX-License-Identifier: GPL-3.0-or-later
#include "DrawOnDemand.h"

#include "CliOptions.h"
#include "OnDemand.h"

#include "batch/JobSettings.h"
#include "common/Error.h"
#include "watermark/DrawWatermark.h"

namespace {

using TStartGui = QCoreApplication *(*)(int *argc, char **argv);
using TDraw = void (*)(TRasterImage *image, const TWatermarkStyle *style, int cacheUse, const QString *fullText);
// The plugin's entries, in its table's order.
enum { kStartGui, kDraw };
constexpr char kDrawingPlugin[] = "brimzel-cli-draw.so";

int *gArgc = nullptr;
char **gArgv = nullptr;
bool gGui = false;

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
    // A plugin that cannot be loaded is said by the images that need it.
    void *const *entries = TryOnDemandEntries(kDrawingPlugin, nullptr);
    if (!text || gGui || !entries)
        return;
    // Fonts need a GUI application. Nothing of the program's waits on the
    // plain one's event loop, so it is replaced between two runs.
    const QString name = QCoreApplication::applicationName();
    const QString version = QCoreApplication::applicationVersion();
    delete QCoreApplication::instance();
    reinterpret_cast<TStartGui>(entries[kStartGui])(gArgc, gArgv);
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
    void *const *entries = OnDemandEntries(kDrawingPlugin);
    // A text needs the GUI application that PrepareWatermarkDrawing makes.
    if (style.WatermarkType == wtText && !gGui)
        throw EBrimzel(CliText("msg_CliCannotRead", {QString::fromLatin1(kDrawingPlugin)}));
    reinterpret_cast<TDraw>(entries[kDraw])(&image, &style, int(cacheUse), &fullText);
}
