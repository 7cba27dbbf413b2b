// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// A picture stretched over its whole box, drawn without the pixels that have the colour of
// its bottom-left pixel, so the window's background shows through there.

#include <QImage>
#include <QString>
#include <QWidget>

class TransparentImage : public QWidget
{
    Q_OBJECT
public:
    explicit TransparentImage(QWidget* parent = nullptr);
    // The picture is read from `path` when it is needed. The widget keeps only what it paints,
    // the masked picture at the widget's size: the logo's full-size copies would hold more
    // memory than the rest of the window.
    void setPictureFile(const QString& path);
    // The picture at full size, read again on each call.
    QImage picture() const;
    // The picture with its transparent colour taken out, at full size.
    QImage maskedPicture() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void prepareShown();

    QString path_;
    QImage shown_; // maskedPicture() stretched over the box, as painted
};
