// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "TransparentImage.h"

#include <QPainter>

TransparentImage::TransparentImage(QWidget* parent) : QWidget(parent) {}

void TransparentImage::setPictureFile(const QString& path)
{
    path_ = path;
    // Dropping the old image forces a rebuild: prepareShown() compares only size and ratio, and
    // would keep the previous file's picture.
    shown_ = QImage();
    prepareShown();
    update();
}

QImage TransparentImage::picture() const
{
    return path_.isEmpty() ? QImage() : QImage(path_);
}

QImage TransparentImage::maskedPicture() const
{
    // Converted in place: a second full-size copy would only raise the peak memory.
    QImage masked = picture();
    if (!masked.isNull()) {
        // The key is taken before the loop, which zeroes the bottom-left pixel itself. The
        // comparison masks out alpha, so 0xFF102030 and 0x80102030 count as the same colour.
        const QRgb key = masked.pixel(0, masked.height() - 1);
        masked.convertTo(QImage::Format_ARGB32);
        for (int y = 0; y < masked.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(masked.scanLine(y));
            for (int x = 0; x < masked.width(); ++x)
                if ((line[x] & 0x00FFFFFF) == (key & 0x00FFFFFF))
                    line[x] = 0;
        }
    }
    return masked;
}

void TransparentImage::prepareShown()
{
    const qreal ratio = devicePixelRatioF();
    // The size in device pixels: a 100 x 50 widget at ratio 1.5 needs 150 x 75.
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (pixels.isEmpty() || (shown_.size() == pixels && shown_.devicePixelRatio() == ratio))
        return;
    const QImage masked = maskedPicture();
    // With no readable picture shown_ stays null, its size never matches, and the next paint tries
    // the file again.
    if (masked.isNull()) {
        shown_ = QImage();
        return;
    }
    // Stretched once, the way a paint would stretch it, instead of on every paint.
    shown_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage starts with undefined pixels, and the masked areas drawn over it would leave
    // them visible.
    shown_.fill(Qt::transparent);
    QPainter painter(&shown_);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(shown_.rect(), masked);
    painter.end();
    // Set only after painting: with the ratio already in place the painter would scale
    // shown_.rect(), given in device pixels, a second time.
    shown_.setDevicePixelRatio(ratio);
}

void TransparentImage::paintEvent(QPaintEvent*)
{
    prepareShown();
    if (shown_.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(rect(), shown_);
}
