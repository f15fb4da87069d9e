// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/WindowPlacement.h"

#include <algorithm>

// Chooses one screen area by overlap, then settles the size before the position, because the
// position's limits depend on the final size.
QRect FitOnScreens(const QRect &bounds, const QList<QRect> &available, const QSize &minimum)
{
    if (available.isEmpty())
        return bounds;
    QRect area = available.constFirst();
    qint64 best = 0;
    for (const QRect &screen : available) {
        const QRect common = screen.intersected(bounds);
        const qint64 overlap = common.isEmpty() ? 0 : qint64(common.width()) * common.height();
        // The strict comparison keeps the earlier screen on a tie.
        if (overlap > best) {
            best = overlap;
            area = screen;
        }
    }
    // The area is applied last, so it beats the minimum: 800 wanted on a 640 wide area gives 640.
    // This also keeps the clamp bounds below in order.
    const int width = std::min(std::max(bounds.width(), minimum.width()), area.width());
    const int height = std::min(std::max(bounds.height(), minimum.height()), area.height());
    const int left = std::clamp(bounds.left(), area.left(), area.left() + area.width() - width);
    const int top = std::clamp(bounds.top(), area.top(), area.top() + area.height() - height);
    return QRect(left, top, width, height);
}
