// SPDX-License-Identifier: GPL-3.0-or-later
// The entry table of brimzel-cli's watermark drawing plugin
// (brimzel-cli-draw.so, cli/OnDemand.h): the GUI application that fonts
// need, and the drawing. Everything else the drawing uses comes from the
// program.
#include "watermark/DrawWatermark.h"

#include <QGuiApplication>

namespace {

// The GUI application that replaces the program's plain one (already gone).
QCoreApplication *StartGui(int *argc, char **argv)
{
    auto *app = new QGuiApplication(*argc, argv);
    InitWatermarkScreenDpi();
    return app;
}

void Draw(TRasterImage *image, const TWatermarkStyle *style, int cacheUse, const QString *fullText)
{
    DrawWatermark(*image, *style, TWatermarkCacheUse(cacheUse), *fullText);
}

} // namespace

extern "C" __attribute__((visibility("default"))) void *const *BrimzelLibraryEntries()
{
    static void *const entries[] = {reinterpret_cast<void *>(&StartGui), reinterpret_cast<void *>(&Draw), nullptr};
    return entries;
}
