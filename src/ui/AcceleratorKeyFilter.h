// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// Keeps the accelerator keys of the window's buttons from being typed as text.
//
// Alt plus a button's underlined letter clicks the button. While the button is disabled Qt
// no longer treats the key as its shortcut and hands it to the widget with the focus, and the
// status log, being editable, would take the letter as typed text.

#include <QList>
#include <QObject>
#include <QPointer>

class QAbstractButton;

class AcceleratorKeyFilter : public QObject
{
    Q_OBJECT
public:
    AcceleratorKeyFilter(const QList<QAbstractButton*>& buttons, QObject* parent = nullptr);

    // Watches the key presses `widget` receives.
    void watch(QObject& widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QList<QPointer<QAbstractButton>> buttons_;
};
