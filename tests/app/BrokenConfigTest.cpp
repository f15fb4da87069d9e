// SPDX-License-Identifier: GPL-3.0-or-later
// A main configuration that cannot be read (here 150,000 nested elements,
// which once overflowed the stack at every start): the window starts with
// the defaults, says why, and keeps the bad file aside instead of replacing
// it when it saves at close.
#include "AppTestSupport.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

TEST(BrokenMainConfiguration, WindowStartsWithDefaultsAndKeepsTheFileAside)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("configuration.xml"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<?xml version=\"1.0\"?>\r\n<Configuration>" + QByteArray("<a>").repeated(150000)
                   + QByteArray("</a>").repeated(150000) + "</Configuration>\r\n");
    }
    TScriptedDialogs dialogs;
    TLanguageManager languages(QCoreApplication::applicationDirPath(), QStringLiteral(":/langs/Brimzel"));
    TMainWindowOptions options;
    options.MainConfPath = path;
    options.Dialogs = &dialogs;
    auto window = std::make_unique<TBrimzelMain>(languages, options);
    window->show();
    QCoreApplication::processEvents();

    ASSERT_EQ(dialogs.Errors.size(), 1);
    EXPECT_TRUE(dialogs.Errors[0].contains(path + QStringLiteral(".bad"))) << dialogs.Errors[0].toStdString();
    EXPECT_TRUE(dialogs.Errors[0].contains(QStringLiteral("nested deeper"))) << dialogs.Errors[0].toStdString();
    EXPECT_TRUE(QFileInfo(path + QStringLiteral(".bad")).isFile());

    window->close();
    window.reset();
    // The settings saved at close went to a fresh file; the bad one is still there.
    EXPECT_TRUE(QFileInfo(path).isFile());
    EXPECT_GT(QFileInfo(path + QStringLiteral(".bad")).size(), 1000000);
}
