// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppTestSupport.h"

#include "settings/ConfFile.h"
#include "app/WindowPlacement.h"
#include "settings/ProgramState.h"

#include <QFile>
#include <QHeaderView>
#include <QScrollBar>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// Opens a window on `conf`, lets `arrange` place it, closes it (which saves
// the main configuration) and returns what was saved.
template <class F>
TPreferences CloseAfter(const QString &conf, F arrange)
{
    // Dialogs and languages must outlive the window, so they are declared before it.
    TScriptedDialogs dialogs;
    TLanguageManager languages(QCoreApplication::applicationDirPath(), QStringLiteral(":/langs/Brimzel"));
    TMainWindowOptions options;
    options.MainConfPath = conf;
    options.Dialogs = &dialogs;
    options.ScreenAreas = {QRect(0, 0, 1920, 1080)};
    TBrimzelMain window(languages, options);
    window.show();
    QCoreApplication::processEvents();
    arrange(window);
    // Lets the events caused by `arrange` arrive before the window is closed and its placement
    // saved.
    QCoreApplication::processEvents();
    window.close();
    // Loaded into a fresh state, so the result shows what is in the file and not what the window
    // had in memory.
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
        w.setGeometry(130, 70, 900, 640);
        w.lvFiles->setColumnWidth(1, 123);
        w.lvFiles->setColumnWidth(3, 77);
    });
    EXPECT_EQ(saved.Window.State, 0);
    EXPECT_EQ(saved.Window.Left, 130);
    EXPECT_EQ(saved.Window.Top, 70);
    EXPECT_EQ(saved.Window.Width, 900);
    EXPECT_EQ(saved.Window.Height, 640);
    EXPECT_EQ(saved.ColumnWidths[1], 123);
    EXPECT_EQ(saved.ColumnWidths[3], 77);

    // The next start comes back where the last one ended, then is maximised:
    // the file keeps state 2 and no bounds, so the normal bounds stay.
    saved = CloseAfter(conf, [](TBrimzelMain &w) {
        EXPECT_EQ(w.geometry(), QRect(130, 70, 900, 640));
        EXPECT_EQ(w.lvFiles->columnWidth(1), 123);
        EXPECT_EQ(w.lvFiles->columnWidth(3), 77);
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

// The window comes back exactly where and as large as it was, start after
// start (it used to move up by its title bar's height each time).
TEST(MainWindowPlacement, BoundsStayPutOverFiveRestarts)
{
    QTemporaryDir dir;
    const QString conf = dir.filePath(QStringLiteral("configuration.xml"));
    const QRect first(212, 96, 930, 660);
    CloseAfter(conf, [&](TBrimzelMain &w) { w.setGeometry(first); });
    for (int start = 1; start <= 5; ++start) {
        SCOPED_TRACE(start);
        QRect shown;
        const TPreferences saved = CloseAfter(conf, [&](TBrimzelMain &w) { shown = w.geometry(); });
        EXPECT_EQ(shown, first);
        EXPECT_EQ(QRect(saved.Window.Left, saved.Window.Top, saved.Window.Width, saved.Window.Height), first);
    }
}

TEST(WindowPlacement, BoundsAreBroughtOntoAnAvailableScreen)
{
    const QList<QRect> laptop{QRect(0, 0, 1366, 740)};
    // The second screen begins where the first one ends, at x = 1920, and is less high.
    const QList<QRect> twoScreens{QRect(0, 0, 1920, 1050), QRect(1920, 0, 1280, 1024)};
    const QSize minimum(700, 520);
    // Size is limited first, then position. At x = 3000 a window 900 wide is moved to 1366 - 900 =
    // 466. One of 2400 x 1300 shrinks to the full 1366 x 740 and can then only sit at 0, 0. Bounds
    // of 200 x 100 grow to the minimum of 700 x 520.
    struct {
        const char *Name;
        QRect Bounds;
        QList<QRect> Screens;
        QRect Expected;
    } rows[] = {
        {"fits: unchanged", QRect(100, 50, 900, 640), laptop, QRect(100, 50, 900, 640)},
        {"from a bigger screen: shrunk and moved", QRect(300, 200, 2400, 1300), laptop, QRect(0, 0, 1366, 740)},
        {"off to the right: moved back", QRect(3000, 100, 900, 640), laptop, QRect(466, 100, 900, 640)},
        {"above and left: moved in", QRect(-500, -300, 900, 640), laptop, QRect(0, 0, 900, 640)},
        {"mostly on the second screen stays there", QRect(2000, 100, 900, 640), twoScreens,
         QRect(2000, 100, 900, 640)},
        {"second screen gone: first screen", QRect(2000, 100, 900, 640), laptop, QRect(466, 100, 900, 640)},
        {"too small: the minimum", QRect(10, 10, 200, 100), laptop, QRect(10, 10, 700, 520)},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Name);
        EXPECT_EQ(FitOnScreens(row.Bounds, row.Screens, minimum), row.Expected);
    }
}

TEST(MainWindowPlacement, NeverMinimisedAndAlwaysOnTheScreen)
{
    QTemporaryDir dir;
    const QString conf = dir.filePath(QStringLiteral("configuration.xml"));
    TProgramState written;
    // State 1 is the minimised one. The bounds are both too large and entirely outside the laptop
    // screen used below, so size and position must each be corrected.
    written.EditPreferences([](TPreferences &prefs) {
        prefs.Window.State = 1;
        prefs.Window.Left = 2600;
        prefs.Window.Top = 1500;
        prefs.Window.Width = 2400;
        prefs.Window.Height = 1300;
    });
    SaveConf(written, conf, csFull);

    TScriptedDialogs dialogs;
    TLanguageManager languages(QCoreApplication::applicationDirPath(), QStringLiteral(":/langs/Brimzel"));
    TMainWindowOptions options;
    options.MainConfPath = conf;
    options.Dialogs = &dialogs;
    const QRect laptop(0, 0, 1366, 740);
    options.ScreenAreas = {laptop};
    TBrimzelMain window(languages, options);
    window.show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(window.isMinimized());
    // The whole rectangle has to lie inside the screen, not just a corner of it.
    EXPECT_TRUE(laptop.contains(QRect(window.pos(), window.size())))
        << window.x() << "," << window.y() << " " << window.width() << "x" << window.height();
    // Hidden rather than closed, as closing would save the configuration again.
    window.hide();
}

// A first start (no configuration) opens at a size that shows eight rows of
// the list and fits a 1366 x 768 screen at 100 %, 125 % and 150 % scaling
// (the areas in the window's own pixels, a panel of 28 screen pixels taken
// off) and a 1024 x 768 screen.
TEST(MainWindowPlacement, FirstStartFitsSmallScreens)
{
    for (const QRect &area : {QRect(0, 0, 1366, 740), QRect(0, 0, 1093, 590), QRect(0, 0, 910, 493),
                              QRect(0, 0, 1024, 740)}) {
        SCOPED_TRACE(area.width());
        QTemporaryDir dir;
        TScriptedDialogs dialogs;
        TLanguageManager languages(QCoreApplication::applicationDirPath(), QStringLiteral(":/langs/Brimzel"));
        TMainWindowOptions options;
        options.MainConfPath = dir.filePath(QStringLiteral("configuration.xml"));
        options.Dialogs = &dialogs;
        options.ScreenAreas = {area};
        TBrimzelMain window(languages, options);
        window.show();
        QCoreApplication::processEvents();
        // Room left for a title bar of about 30 pixels.
        EXPECT_LE(window.minimumSizeHint().height() + 30, area.height());
        EXPECT_LE(window.minimumSizeHint().width(), area.width());
        EXPECT_LE(window.height(), area.height());
        EXPECT_LE(window.width(), area.width());
        // At its smallest the list still shows rows.
        window.resize(window.minimumSizeHint());
        QCoreApplication::processEvents();
        EXPECT_GE(window.lvFiles->viewport()->height(), 3 * window.lvFiles->fontMetrics().height());
        window.hide();
    }
    QTemporaryDir dir;
    TShownWindow t;
    for (int i = 0; i < 12; ++i)
        t.Window->AddFiles({WriteImage(t.File(QStringLiteral("p%1.png").arg(i, 2, 10, QLatin1Char('0'))))});
    QCoreApplication::processEvents();
    const QRect eighth = t.Window->lvFiles->visualItemRect(t.Window->lvFiles->topLevelItem(7));
    EXPECT_LE(eighth.bottom(), t.Window->lvFiles->viewport()->height());
}

// On a first start the list's columns fit in it, in both languages: no
// horizontal scroll bar before the user widens a column.
TEST(MainWindowPlacement, FirstStartColumnsFitTheList)
{
    TShownWindow t;
    TBrimzelMain &w = *t.Window;
    for (const char *code : {"en", "fr"}) {
        SCOPED_TRACE(code);
        t.Languages.SetLanguageCode(QString::fromLatin1(code));
        w.AddFiles({WriteImage(t.File(QStringLiteral("a.png")))});
        QCoreApplication::processEvents();
        EXPECT_LE(w.lvFiles->header()->length(), w.lvFiles->viewport()->width())
            << w.lvFiles->columnWidth(0) << " " << w.lvFiles->columnWidth(1) << " " << w.lvFiles->columnWidth(3)
            << " " << w.lvFiles->columnWidth(2) << " in " << w.lvFiles->viewport()->width();
        EXPECT_FALSE(w.lvFiles->horizontalScrollBar()->isVisible());
        // The path, last, takes the room left.
        EXPECT_EQ(w.lvFiles->header()->logicalIndex(3), 2);
    }
}

// The file dialogs open where the user last was, also after a restart.
TEST(MainWindowPlacement, LastDialogFolderComesBack)
{
    QTemporaryDir dir;
    const QString conf = dir.filePath(QStringLiteral("configuration.xml"));
    // Keeps the folder in memory only, in place of the real file dialogs.
    struct TFolderDialogs : TScriptedDialogs {
        QString Last;
        QString LastFolder() const override { return Last; }
        void SetLastFolder(const QString &folder) override { Last = folder; }
    };
    // Plays one run of the program and returns the folder that the window handed to the dialogs at
    // its start. The dialogs are new each time, so a folder can reach them only through the
    // configuration file.
    const auto session = [&](const QString &setDuring) {
        TFolderDialogs dialogs;
        TLanguageManager languages(QCoreApplication::applicationDirPath(), QStringLiteral(":/langs/Brimzel"));
        TMainWindowOptions options;
        options.MainConfPath = conf;
        options.Dialogs = &dialogs;
        options.ScreenAreas = {QRect(0, 0, 1920, 1080)};
        TBrimzelMain window(languages, options);
        window.show();
        QCoreApplication::processEvents();
        // Taken before `setDuring` replaces it, otherwise the session would return its own new
        // folder.
        const QString given = dialogs.Last;
        if (!setDuring.isEmpty())
            dialogs.Last = setDuring;
        // Closing reads the folder back from the dialogs and saves it.
        window.close();
        return given;
    };
    // The order matters: the first session finds no file and starts with an empty folder, the
    // second must receive what the first one left.
    EXPECT_EQ(session(QStringLiteral("/srv/photos/2024")), QString());
    EXPECT_EQ(session(QString()), QStringLiteral("/srv/photos/2024"));
}
