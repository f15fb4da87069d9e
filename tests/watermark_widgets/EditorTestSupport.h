// SPDX-License-Identifier: GPL-3.0-or-later
// Shared set-up of the editor tests: English texts and catalogs, a private
// temporary folder (also the program's temp folder), sample pictures written
// with our own encoders, and the widgets of an editor found by objectName.
#pragma once

#include "i18n/LangConsts.h"
#include "i18n/LanguageManager.h"
#include "imaging/Codecs.h"
#include "imaging/RasterImage.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

// A widget of `window` by its objectName (the component name).
template <typename T>
T *Child(QWidget *window, const char *name)
{
    T *child = window->findChild<T *>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

class EditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        FOldTemp = qgetenv("TEMP");
        qputenv("TEMP", Dir.path().toLocal8Bit());
        Languages = std::make_unique<TLanguageManager>(Dir.path(), QStringLiteral(":/langs/Brimzel"));
        Languages->SetLanguageCode(QStringLiteral("en"));
        ASSERT_EQ(Languages->LastError(), QString());
        LangConsts::ReloadMessages(*Languages);
    }
    void TearDown() override
    {
        LangConsts::ResetMessages();
        qputenv("TEMP", FOldTemp);
    }

    // A photo-like true-colour picture whose pixels tell where they are.
    static TRasterImage Gradient(int width, int height)
    {
        TRasterImage image(width, height, ifTrueColor);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.SetPixel(x, y, PackRGB((x * 7) & 0xFF, (y * 5) & 0xFF, ((x + y) * 3) & 0xFF));
        return image;
    }
    QString WritePng(const QString &name, int width, int height)
    {
        const QString path = Dir.filePath(name);
        SavePngFile(Gradient(width, height), path);
        return path;
    }
    QString WriteJpeg(const QString &name, int width, int height)
    {
        const QString path = Dir.filePath(name);
        SaveJpegFile(Gradient(width, height), path);
        return path;
    }

    QTemporaryDir Dir;
    std::unique_ptr<TLanguageManager> Languages;

private:
    QByteArray FOldTemp;
};
