// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// The window's progress bar, drawn plainly: a sunken one-pixel frame and a solid fill in the
// palette's highlight colour, left to right, with no text and no animation.

#include <QProgressBar>

class PlainProgressBar : public QProgressBar
{
    Q_OBJECT
public:
    explicit PlainProgressBar(QWidget* parent = nullptr);

    // Where the fill goes, inside the frame and its one-pixel margin.
    QRect trackRect() const;
    // The width of the fill in pixels for the current value.
    int fillWidth() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};
