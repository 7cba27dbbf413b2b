#pragma once
// A picture stretched over its whole box, drawn without the pixels that have the colour of
// its bottom-left pixel, so the window's background shows through there.

#include <QImage>
#include <QWidget>

class TransparentImage : public QWidget
{
    Q_OBJECT
public:
    explicit TransparentImage(QWidget* parent = nullptr);
    void setPicture(const QImage& picture);
    const QImage& picture() const { return picture_; }
    // The picture with its transparent colour taken out.
    const QImage& maskedPicture() const { return masked_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage picture_;
    QImage masked_;
};
