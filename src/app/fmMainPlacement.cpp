// SPDX-License-Identifier: GPL-3.0-or-later
// The window's bounds, state and list column widths: stored in the program
// state when the window closes and applied when the main configuration has
// been loaded. The bounds are the window's own area without the desktop's
// frame: it is what the window can set exactly before the desktop has framed
// it (a frame position given then is taken for the window's own, and the
// window crept up by a title bar at every start).
#include "app/fmMain.h"

#include "app/WindowPlacement.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <array>

void TBrimzelMain::ApplyPlacement()
{
    const TPreferences &prefs = FState.Preferences();
    for (int i = 0; i < int(prefs.ColumnWidths.size()); ++i)
        lvFiles->setColumnWidth(i, qMax(15, prefs.ColumnWidths[i]));
    const TWindowPlacement &w = prefs.Window;
    if (w == TWindowPlacement{})
        return;
    if (w.State == 2) {
        setWindowState(windowState() | Qt::WindowMaximized);
        return;
    }
    // A window closed while minimised comes back as a normal window, and
    // bounds from a bigger or missing screen are brought onto this one.
    const QRect bounds = FitOnScreens(QRect(w.Left, w.Top, w.Width, w.Height), AvailableScreenAreas(), minimumSize());
    setGeometry(bounds);
}

void TBrimzelMain::KeepTitleBarOnScreen()
{
    if (FTitleBarChecked || isMaximized() || isMinimized() || !isVisible())
        return;
    const QRect frame = frameGeometry();
    const QRect client = geometry();
    if (frame == client) {
        // No frame yet (or a desktop without one): looked at again a few
        // times while the desktop frames the window.
        if (++FTitleBarLooks < 8)
            QTimer::singleShot(250, this, &TBrimzelMain::KeepTitleBarOnScreen);
        return;
    }
    FTitleBarChecked = true;
    const QList<QRect> areas = AvailableScreenAreas();
    if (areas.isEmpty())
        return;
    const QRect fitted = FitOnScreens(frame, areas, frame.size());
    if (fitted.topLeft() != frame.topLeft())
        move(fitted.topLeft());
}

QList<QRect> TBrimzelMain::AvailableScreenAreas() const
{
    if (!FOptions.ScreenAreas.isEmpty())
        return FOptions.ScreenAreas;
    QList<QRect> areas;
    for (const QScreen *screen : QGuiApplication::screens())
        areas.append(screen->availableGeometry());
    return areas;
}

void TBrimzelMain::ApplyDefaultSize()
{
    // Room for the settings and eight rows of the list, within the screen.
    const int row = std::max(lvFiles->sizeHintForRow(0), lvFiles->fontMetrics().height() + 6);
    const int rows = 8 * row + lvFiles->header()->sizeHint().height() + 2 * lvFiles->frameWidth();
    // The settings without scrolling when the screen has room for them.
    const int settings = std::max(0, saPasses->sizeHint().height() - saPasses->minimumSizeHint().height());
    const QSize wanted(std::max(808, minimumSizeHint().width()),
                       minimumSizeHint().height() + settings
                           + std::max(0, rows - lvFiles->minimumSizeHint().height()));
    const QList<QRect> areas = AvailableScreenAreas();
    // Room for a title bar above the window.
    const QRect area = areas.isEmpty() ? QRect(QPoint(0, 0), wanted) : areas.constFirst().adjusted(0, 0, 0, -30);
    FitSettingsArea();
    const QRect bounds = FitOnScreens(QRect(area.topLeft(), wanted), {area}, minimumSizeHint());
    resize(bounds.size());
}

void TBrimzelMain::FitSettingsArea()
{
    // The settings scroll only when the screen is too small for them: the
    // list yields its height first. Measured again once texts and style
    // are in place.
    const QList<QRect> areas = AvailableScreenAreas();
    if (areas.isEmpty())
        return;
    saPasses->setMinimumHeight(0);
    const int row = std::max(lvFiles->sizeHintForRow(0), lvFiles->fontMetrics().height() + 6);
    const int others = minimumSizeHint().height() - saPasses->minimumSizeHint().height();
    const int room = areas.constFirst().height() - 30 - others - 2 * row;
    saPasses->setMinimumHeight(
        std::max(saPasses->minimumSizeHint().height(), std::min(saPasses->sizeHint().height(), room)));
}

void TBrimzelMain::StorePlacement()
{
    const bool maximized = isMaximized();
    const bool minimized = isMinimized();
    const QRect bounds = minimized ? normalGeometry() : geometry();
    const QPoint position = bounds.topLeft();
    const QSize extent = bounds.size();
    std::array<int, 4> widths{};
    for (int i = 0; i < int(widths.size()); ++i)
        widths[i] = lvFiles->columnWidth(i);
    FState.EditPreferences([&](TPreferences &prefs) {
        prefs.ColumnWidths = widths;
        prefs.Window.State = maximized ? 2 : minimized ? 1 : 0;
        // A maximised window keeps the bounds it will come back to.
        if (!maximized) {
            prefs.Window.Left = position.x();
            prefs.Window.Top = position.y();
            prefs.Window.Width = extent.width();
            prefs.Window.Height = extent.height();
        }
    });
}
