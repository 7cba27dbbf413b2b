// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// Lets Enter press the button that has the focus, as Space does.
//
// Qt's push buttons take Enter only inside a dialog (as its default button); in a plain
// window a focused button ignores it, and the user who moved to a button with Tab expects
// Enter to press it.

#include <QObject>

class QAbstractButton;

class EnterKeyFilter : public QObject
{
    Q_OBJECT
public:
    explicit EnterKeyFilter(QObject* parent = nullptr) : QObject(parent) {}

    // Watches the key presses `button` receives while it has the focus.
    void watch(QAbstractButton& button);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
