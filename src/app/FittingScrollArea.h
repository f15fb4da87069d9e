// SPDX-License-Identifier: GPL-3.0-or-later
// A scroll area that asks for its whole content when there is room and
// scrolls only when the window is too small for it (a small screen, a large
// scale factor).
#pragma once

#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

class TFittingScrollArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

    QSize sizeHint() const override
    {
        if (!widget())
            return QScrollArea::sizeHint();
        const int frame = 2 * frameWidth();
        return widget()->sizeHint() + QSize(frame, frame);
    }

    // As wide as the content (it never scrolls sideways on a screen the
    // window fits), a few lines high.
    QSize minimumSizeHint() const override
    {
        if (!widget())
            return QScrollArea::minimumSizeHint();
        const int frame = 2 * frameWidth();
        const QSize content = widget()->minimumSizeHint();
        const int lines = 6 * fontMetrics().height();
        return QSize(content.width() + verticalScrollBar()->sizeHint().width() + frame,
                     std::min(content.height(), lines) + frame);
    }
};
