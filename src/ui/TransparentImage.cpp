#include "TransparentImage.h"

#include <QPainter>

TransparentImage::TransparentImage(QWidget* parent) : QWidget(parent) {}

void TransparentImage::setPicture(const QImage& picture)
{
    picture_ = picture;
    masked_ = picture.convertToFormat(QImage::Format_ARGB32);
    if (!masked_.isNull()) {
        const QRgb key = picture.pixel(0, picture.height() - 1);
        for (int y = 0; y < masked_.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(masked_.scanLine(y));
            for (int x = 0; x < masked_.width(); ++x)
                if ((line[x] & 0x00FFFFFF) == (key & 0x00FFFFFF))
                    line[x] = 0;
        }
    }
    update();
}

void TransparentImage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect(), masked_);
}
