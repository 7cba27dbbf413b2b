// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "PlainProgressBar.h"

#include <QPainter>
#include <QPalette>

namespace {
// The frame, then a margin of the face colour between it and the fill.
constexpr int kFrameWidth = 1;
constexpr int kMargin = 1;
} // namespace

PlainProgressBar::PlainProgressBar(QWidget* parent) : QProgressBar(parent)
{
    // Every pixel is painted below, so the window's background need not be painted first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QRect PlainProgressBar::trackRect() const
{
    const int inset = kFrameWidth + kMargin;
    return rect().adjusted(inset, inset, -inset, -inset);
}

int PlainProgressBar::fillWidth() const
{
    const QRect track = trackRect();
    const qint64 span = qint64(maximum()) - minimum();
    if (span <= 0 || track.width() <= 0)
        return 0;
    const qint64 done = qBound<qint64>(0, qint64(value()) - minimum(), span);
    return int(done * track.width() / span);
}

void PlainProgressBar::paintEvent(QPaintEvent*)
{
    // The style's own bar (gradients, rounded antialiased shapes) cost more processor time
    // than the rest of the window's run; this one is a few solid rectangles, whatever the
    // style. Even the frame's edges are rectangles: the painter's lines cost several times
    // more than the whole rest of the picture.
    QPainter painter(this);
    const QPalette& colours = palette();
    const QRect all = rect();
    const QRect face = all.adjusted(kFrameWidth, kFrameWidth, -kFrameWidth, -kFrameWidth);
    // Sunken: the shadow along the top and the left, the light along the bottom and the right.
    painter.fillRect(QRect(all.left(), all.top(), all.width() - kFrameWidth, kFrameWidth),
                     colours.dark());
    painter.fillRect(QRect(all.left(), all.top(), kFrameWidth, all.height() - kFrameWidth),
                     colours.dark());
    painter.fillRect(QRect(all.left(), face.bottom() + 1, all.width(), kFrameWidth),
                     colours.light());
    painter.fillRect(QRect(face.right() + 1, all.top(), kFrameWidth, all.height()),
                     colours.light());
    painter.fillRect(face, colours.button());
    const QRect track = trackRect();
    const int width = fillWidth();
    if (width > 0)
        painter.fillRect(QRect(track.topLeft(), QSize(width, track.height())),
                         colours.highlight());
}
