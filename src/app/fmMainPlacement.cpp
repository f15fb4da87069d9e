// The window's bounds, state and list column widths: stored in the program
// state when the window closes and applied when the main configuration has
// been loaded.
#include "app/fmMain.h"

#include <array>

void TBrimzelMain::ApplyPlacement()
{
    const TPreferences &prefs = FState.Preferences();
    for (int i = 0; i < 3; ++i)
        lvFiles->setColumnWidth(i, qMax(15, prefs.ColumnWidths[i]));
    const TWindowPlacement &w = prefs.Window;
    if (w == TWindowPlacement{})
        return;
    if (w.State == 2) {
        setWindowState(windowState() | Qt::WindowMaximized);
        return;
    }
    move(w.Left, w.Top);
    resize(w.Width, w.Height);
    if (w.State == 1)
        setWindowState(windowState() | Qt::WindowMinimized);
}

void TBrimzelMain::StorePlacement()
{
    const bool maximized = isMaximized();
    const bool minimized = isMinimized();
    const QPoint position = minimized ? normalGeometry().topLeft() : pos();
    const QSize extent = minimized ? normalGeometry().size() : size();
    std::array<int, 3> widths{};
    for (int i = 0; i < 3; ++i)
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
