// SPDX-License-Identifier: GPL-3.0-or-later
// The entry points of brimzel-cli's watermark drawing library
// (brimzel-cli-draw.so): the program looks these two names up once it has
// loaded the library. Everything else the drawing uses comes from the program.
#include "watermark/DrawWatermark.h"

#include <QGuiApplication>

extern "C" {

// The GUI application that replaces the program's plain one (already gone).
__attribute__((visibility("default"))) QCoreApplication *BrimzelDrawStartGui(int *argc, char **argv)
{
    auto *app = new QGuiApplication(*argc, argv);
    InitWatermarkScreenDpi();
    return app;
}

__attribute__((visibility("default"))) void BrimzelDrawWatermark(TRasterImage *image, const TWatermarkStyle *style,
                                                                 int cacheUse, const QString *fullText)
{
    DrawWatermark(*image, *style, TWatermarkCacheUse(cacheUse), *fullText);
}
}
