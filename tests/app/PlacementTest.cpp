#include "AppTestSupport.h"

#include "settings/ConfFile.h"
#include "settings/ProgramState.h"

#include <QFile>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// Opens a window on `conf`, lets `arrange` place it, closes it (which saves
// the main configuration) and returns what was saved.
template <class F>
TPreferences CloseAfter(const QString &conf, F arrange)
{
    TScriptedDialogs dialogs;
    TLanguageManager languages(QCoreApplication::applicationDirPath(), QStringLiteral(":/langs/Brimzel"));
    TMainWindowOptions options;
    options.MainConfPath = conf;
    options.Dialogs = &dialogs;
    TBrimzelMain window(languages, options);
    window.show();
    QCoreApplication::processEvents();
    arrange(window);
    QCoreApplication::processEvents();
    window.close();
    TProgramState saved;
    LoadConf(saved, conf, csFull);
    return saved.Preferences();
}

} // namespace

TEST(MainWindowPlacement, BoundsStateAndColumnsComeBack)
{
    QTemporaryDir dir;
    const QString conf = dir.filePath(QStringLiteral("configuration.xml"));

    TPreferences saved = CloseAfter(conf, [](TBrimzelMain &w) {
        w.move(130, 70);
        w.resize(900, 640);
        w.lvFiles->setColumnWidth(1, 123);
    });
    EXPECT_EQ(saved.Window.State, 0);
    EXPECT_EQ(saved.Window.Left, 130);
    EXPECT_EQ(saved.Window.Top, 70);
    EXPECT_EQ(saved.Window.Width, 900);
    EXPECT_EQ(saved.Window.Height, 640);
    EXPECT_EQ(saved.ColumnWidths[1], 123);

    // The next start comes back where the last one ended, then is maximised:
    // the file keeps state 2 and no bounds, so the normal bounds stay.
    saved = CloseAfter(conf, [](TBrimzelMain &w) {
        EXPECT_EQ(w.pos(), QPoint(130, 70));
        EXPECT_EQ(w.size(), QSize(900, 640));
        EXPECT_EQ(w.lvFiles->columnWidth(1), 123);
        w.showMaximized();
    });
    EXPECT_EQ(saved.Window.State, 2);
    QFile file(conf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.contains("<WindowState>2</WindowState>"));
    EXPECT_FALSE(text.contains("<Left>"));

    CloseAfter(conf, [](TBrimzelMain &w) { EXPECT_TRUE(w.isMaximized()); });
}
