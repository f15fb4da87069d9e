// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's help: F1 in the output watermark text asks for its own
// page, Help > Main window for the window's, and the help files of the run
// are gone when the window goes.
#include "AppTestSupport.h"

#include "app/fmMain.h"
#include "help/fmHelp.h"
#include "platform/InstanceTemp.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

THelpWindow *OpenHelpWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *help = qobject_cast<THelpWindow *>(widget); help && help->isVisible())
            return help;
    return nullptr;
}

TEST(HelpWiring, F1InTheWatermarkTextAndTheMainWindowEntry)
{
    QTemporaryDir temp;
    const QByteArray oldTemp = qgetenv("TEMP");
    qputenv("TEMP", QFile::encodeName(temp.path()));
    {
        TShownWindow shown;
        auto *type = shown.Window->findChild<QComboBox *>(QStringLiteral("cbOutputWatermarkType"));
        auto *text = shown.Window->findChild<QLineEdit *>(QStringLiteral("eOutputWatermark"));
        ASSERT_TRUE(type && text);
        type->setCurrentIndex(1);
        shown.Window->activateWindow();
        text->setFocus();
        QTest::keyClick(text, Qt::Key_F1);

        // In this instance's own folder inside TEMP.
        EXPECT_TRUE(QFile::exists(InstanceTempFolder() + QStringLiteral("brimzel_help.qch")));
        EXPECT_EQ(QFileInfo(QDir::cleanPath(InstanceTempFolder())).absolutePath(), QFileInfo(temp.path()).absoluteFilePath());
        THelpWindow *help = OpenHelpWindow();
        ASSERT_NE(help, nullptr);
        EXPECT_TRUE(help->CurrentPage().path().endsWith(QLatin1String("/watermarks.html")));
        EXPECT_EQ(help->CurrentPage().fragment(), QStringLiteral("text"));

        shown.Window->findChild<QAction *>(QStringLiteral("Fentreprincipal1"))->trigger();
        EXPECT_TRUE(help->CurrentPage().path().endsWith(QLatin1String("/main-window.html")));
        // The help window does not keep the program alive after the main window.
        EXPECT_FALSE(help->testAttribute(Qt::WA_QuitOnClose));
    }
    EXPECT_TRUE(QDir(InstanceTempFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    qputenv("TEMP", oldTemp);
}

} // namespace
