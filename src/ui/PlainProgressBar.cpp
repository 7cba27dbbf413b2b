#include "PlainProgressBar.h"

#include <QPainter>
#include <QPalette>
#include <qdrawutil.h>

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
    // The style's own bar (gradients, rounded antialiased shapes, an animation while it runs)
    // costs far more than the programming run around it on a slow processor; this one is a
    // few rectangles, whatever the style.
    QPainter painter(this);
    const QPalette& colours = palette();
    const QRect face = rect().adjusted(kFrameWidth, kFrameWidth, -kFrameWidth, -kFrameWidth);
    painter.fillRect(face, colours.button());
    qDrawShadePanel(&painter, rect(), colours, true, kFrameWidth);
    const QRect track = trackRect();
    const int width = fillWidth();
    if (width > 0)
        painter.fillRect(QRect(track.topLeft(), QSize(width, track.height())),
                         colours.highlight());
}
