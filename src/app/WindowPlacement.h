// SPDX-License-Identifier: GPL-3.0-or-later
// Where a window may be restored: saved bounds come from a configuration that
// may have been written on another (bigger) screen or with a window closed
// while minimised.
#pragma once

#include <QList>
#include <QRect>
#include <QSize>

// `bounds` moved (and shrunk when needed) onto the available area it
// overlaps most, the first one when it overlaps none. The size never goes
// below `minimum` unless the area itself is smaller.
QRect FitOnScreens(const QRect &bounds, const QList<QRect> &available, const QSize &minimum);
